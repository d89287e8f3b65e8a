// The served session with no window: its messages are the numbers of the engines counted afresh
// on the records they name, its decisions come once each and in order, and the access rule.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "access.h"
#include "analysisitem.h"
#include "enginefixture.h"
#include "jsontext.h"
#include "numbers.h"
#include "overviewitem.h"
#include "refreshcycle.h"
#include "servedsession.h"
#include "servehub.h"
#include "session.h"
#include "sessionreport.h"

namespace {

using enginetest::LiveFile;
using json = nlohmann::ordered_json;

// Whatever the session would tell the user counts as a failure here, since the recordings are
// meant to be read without complaint.
class TFailingReport : public TSessionReport
{
public:
    void Show(const QString &text) override { ADD_FAILURE() << text.toStdString(); }
};

// Keeps every message, parsed.
class TKeptMessages : public TServeSink
{
public:
    // Only a reference is kept, so the vector must outlive the hub that owns this sink; the test
    // declares it before the hub for that reason.
    explicit TKeptMessages(std::vector<std::pair<std::string, json>> &into) : Into(into) { }
    void Send(std::string_view topic, const std::string &text) override
    {
        // Parsing throws on text that is not JSON, so a malformed message cannot slip into the
        // list unnoticed.
        Into.emplace_back(std::string(topic), json::parse(text));
    }

private:
    std::vector<std::pair<std::string, json>> &Into;
};

// A trial every 300 ms: a strobe of one of three values, spikes of two units on two channels
// before it, and unit 1 of channel 1 answering value 1 strongly 40 ms after it.
void Trials(LiveFile &file, std::uint32_t from, int count)
{
    for (int i = 0; i < count; ++i) {
        // The first spikes lie up to 90 before the strobe and the time is unsigned, so `from` must
        // be at least 90 or they wrap round.
        const std::uint32_t t = from + 300 * static_cast<std::uint32_t>(i);
        const auto value = static_cast<std::int16_t>(1 + i % 3);
        file.Strobe(t, value);
        // The remainder is 0 to 79, so these spikes fall from 90 to 11 before the strobe. For i =
        // 0, channel 1, unit 1 it is 16, which puts the spike at t - 74.
        for (std::int16_t ch = 1; ch <= 2; ++ch)
            for (std::int16_t unit = 1; unit <= 2; ++unit)
                file.Spike(t - 90 + static_cast<std::uint32_t>((i * 37 + ch * 11 + unit * 5) % 80), ch, unit);
        // Every third trial, starting with the first, has value 1 and gets six extra spikes from t
        // + 40 to t + 90. This is the response that makes a condition significant.
        if (value == 1)
            for (std::uint32_t k = 0; k < 6; ++k)
                file.Spike(t + 40 + 10 * k, 1, 1);
    }
}

// The three conditions match the three strobe values that Trials writes. With 100 before and 150
// after, a window spans 250 of the 300 between strobes.
AnalysisSettings Conditions(int channel, int unit)
{
    AnalysisSettings s;
    s.Channel = channel;
    s.Unit = unit;
    s.Conditions = {{1, 0, "one", 0}, {2, 0, "two", 0}, {3, 0, "three", 0}};
    s.Pre = 100; // the trials' windows do not overlap
    s.Post = 150;
    return s;
}

// Until the session has read, folded, counted and published what the file holds.
void Settle(TSession &session, int moreMs = 0)
{
    QElapsedTimer t;
    t.start();
    do
        QCoreApplication::processEvents();
    while ((session.Refresh().IsRefreshing() || session.Counts().IsCounting()) && t.elapsed() < 10000);
    const qint64 settled = t.elapsed();
    while (t.elapsed() < settled + 20 + moreMs)
        QCoreApplication::processEvents(); // the publishing after the event loop's turn
}

// The records' numbers counted afresh, as plxpeth --until-record counts and writes them.
std::string UnitsUntil(const TPlxData &whole, const AnalysisSettings &s, std::uint32_t records)
{
    TUnitOverview fresh(whole);
    fresh.SetRecordLimit(records);
    fresh.SetAnalysis(s);
    fresh.Update();
    std::string text = UnitsJson(fresh);
    text.pop_back(); // its newline
    return text;
}

// The same recount for one analysis, but compared as a JSON value rather than as text.
json AnalysisUntil(const TPlxData &whole, const AnalysisSettings &s, std::uint32_t records)
{
    TAnalysisEngine fresh(whole, s);
    fresh.SetRecordLimit(records);
    fresh.Rebuild();
    return AnalysisJsonValue(s, fresh.Compute());
}

std::vector<std::string> Events(const std::vector<std::pair<std::string, json>> &messages)
{
    std::vector<std::string> events;
    for (const auto &[topic, m] : messages)
        if (topic == "decision")
            events.push_back(m["decision"]["event"].get<std::string>());
    return events;
}

// A session on a recording the test grows, in the event loop its timers run on.
struct TLive {
    int Argc = 1;
    char Name[11] = "serve_test";
    char *Argv[2] = {Name, nullptr};
    QCoreApplication App {Argc, Argv};
    TFailingReport Report;
    TPlxData Store;
    LiveFile File {&Store};
    TSession Session {Store, Report, Conditions(1, 1)};

    // Appends trials from `from` on, and has the session read, fold and publish them.
    void Grow(std::uint32_t from, int trials, int moreMs = 0)
    {
        if (trials > 0)
            Trials(File, from, trials);
        File.Write();
        Session.Refresh().EvTimer(TRefreshCycle::kTimerId);
        Settle(Session, moreMs);
    }
};

} // namespace

TEST(ServedSession, MessagesAreTheNumbersOfTheirRecordsAndDecisionsComeOnceInOrder)
{
    TLive t;
    TPlxData &store = t.Store;
    TSession &live = t.Session;
    TAnalysisItem *analysis = live.AddAnalysis(Conditions(1, 1));
    std::vector<std::pair<std::string, json>> sent;
    TServeHub hub;
    hub.Add(std::make_unique<TKeptMessages>(sent));
    TServedSession served(live, hub, 300);
    EXPECT_EQ(served.IdOf(analysis), 1);
    // Lets the session publish before any trial is written, which gives the message of the header
    // alone.
    Settle(live);
    std::vector<std::uint32_t> steps;
    // Each step adds six trials, 1800 in time, so steps follow on without a gap. Every fourth step
    // also adds two late spikes and a second read: 24 steps give 30 entries in `steps`.
    for (int step = 0; step < 24; ++step) {
        const std::uint32_t from = 1000 + 300u * 6u * static_cast<std::uint32_t>(step);
        // The 600 ms at step 11 outlast the 300 given to the served session, so it reports that
        // growth stopped. As 11 % 4 is 3, the two late spikes of the same step are the next
        // growth.
        t.Grow(from, 6, step == 11 ? 600 : 0); // a pause past the idle time halfway
        steps.push_back(store.GetTotalRead());
        if (step % 4 == 3) {
            // Spikes within the last trial's window, which stays incomplete: the table's rates
            // change, its summaries do not.
            t.File.Spike(from + 1600, 2, 2);
            // The last strobe is at from + 1500 and its window runs to from + 1650, so both spikes
            // fall inside it. The channel is 5 at step 3 and 9 at step 7, then these repeat, so
            // unit 3 is new only those two times.
            t.File.Spike(from + 1610, static_cast<std::int16_t>(2 + step % 8), 3); // at times a unit first met
            t.Grow(0, 0);
            steps.push_back(store.GetTotalRead());
        }
    }
    const std::size_t before = sent.size();
    // This short settle stays well under the idle time, so no decision about stopped growth is due
    // either.
    t.Grow(0, 0); // nothing new: nothing sent
    EXPECT_EQ(sent.size(), before);

    // A second store reads the finished file in one go. Every message is then checked against it,
    // cut off at the record count the message names.
    TPlxData whole;
    whole.ReadDataFile(t.File.Path.c_str());
    while (whole.Update() != 0) { }
    ASSERT_EQ(whole.GetTotalRead(), store.GetTotalRead());
    std::uint64_t seq = 0;
    std::size_t units = 0, analyses = 0;
    // Remembers which unit and condition have been significant. A decision is due only the first
    // time, even if the condition loses its significance and regains it later.
    std::set<std::tuple<int, int, std::size_t>> significant;
    std::set<std::size_t> reached;
    // The decisions the numbers call for, in order, with the records of the numbers; and those sent.
    std::vector<std::pair<std::string, std::uint32_t>> wanted, told;
    for (const auto &[topic, m] : sent) {
        EXPECT_EQ(m["schema"], 1);
        // One sequence runs through all topics, so a message lost or sent twice shows here
        // whatever its topic.
        EXPECT_EQ(m["seq"], ++seq) << "numbered one by one";
        const auto records = m["total_read"].get<std::uint32_t>();
        if (topic == "units") {
            ++units;
            if (records != 0) {
                EXPECT_EQ(numbers::JsonText(m["units"]), UnitsUntil(whole, Conditions(1, 1), records)) << records;
            }
            // The flag is tested before the insertion, so only significant conditions enter the
            // set; `second` is true just for the first insertion.
            for (const json &u : m["units"])
                for (std::size_t k = 0; k < u["conditions"].size(); ++k)
                    if (u["conditions"][k]["significant"] == true
                        && significant.emplace(u["channel"].get<int>(), u["unit"].get<int>(), k).second)
                        wanted.emplace_back("significant", records);
        } else if (topic == "analysis.1") {
            ++analyses;
            EXPECT_EQ(m["analysis"], AnalysisUntil(whole, Conditions(1, 1), records)) << records;
            EXPECT_EQ(m["count_from"], 0);
            const json &conditions = m["analysis"]["conditions"];
            // The same rule for the trials still needed: the first message that shows 0 for a
            // condition calls for one decision.
            for (std::size_t k = 0; k < conditions.size(); ++k)
                if (conditions[k]["trials_needed"] == 0 && reached.insert(k).second)
                    wanted.emplace_back("trials_needed_reached_zero", records);
        } else {
            ASSERT_EQ(topic, "decision");
            const std::string event = m["decision"]["event"].get<std::string>();
            // The other events follow from time and from the file, not from the numbers, so they
            // are checked separately below.
            if (event == "significant" || event == "trials_needed_reached_zero")
                told.emplace_back(event, records);
        }
    }
    // A message per step that read, for each topic; the first is of the header alone.
    EXPECT_GE(units, steps.size());
    EXPECT_GE(analyses, steps.size() - 1);
    // Without this, two empty lists would compare equal and the check that follows would prove
    // nothing.
    ASSERT_FALSE(wanted.empty()) << "unit 1 of channel 1 answers value 1: significant in the table";
    // Compares order and record counts too: a decision must name the same records as the numbers
    // that caused it.
    EXPECT_EQ(told, wanted);
    std::vector<std::string> events = Events(sent);
    const auto stop = std::find(events.begin(), events.end(), "stopped_growing");
    ASSERT_NE(stop, events.end());
    ASSERT_NE(stop + 1, events.end());
    EXPECT_EQ(*(stop + 1), "growing_again");
    EXPECT_EQ(std::count(events.begin(), events.end(), "stopped_growing"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "growing_again"), 1);

    // A late joiner gets the last message of each topic.
    const std::vector<TServeHub::Message> state = hub.State();
    // The three topics are "units", "analysis.1" and "decision". For each, the search from the
    // back finds the newest message sent.
    ASSERT_EQ(state.size(), 3u);
    for (const auto &[topic, text] : state) {
        const auto last = std::find_if(sent.rbegin(), sent.rend(), [&](const auto &m) { return m.first == topic; });
        ASSERT_NE(last, sent.rend());
        EXPECT_EQ(json::parse(*text), last->second) << topic;
    }

    // Another recording in the file's place: announced, and the numbers start over.
    LiveFile other;
    Trials(other, 1000, 9);
    other.Write();
    std::filesystem::copy_file(other.Path, t.File.Path, std::filesystem::copy_options::overwrite_existing);
    const std::size_t atRestart = sent.size();
    t.Grow(0, 0);
    ASSERT_GT(sent.size(), atRestart);
    // The announcement has to come before any new numbers, so that a client can drop the old ones
    // first.
    EXPECT_EQ(sent[atRestart].first, "decision");
    EXPECT_EQ(sent[atRestart].second["decision"]["event"], "new_recording");
    TPlxData fresh;
    fresh.ReadDataFile(other.Path.c_str());
    while (fresh.Update() != 0) { }
    bool unitsAgain = false;
    for (std::size_t i = atRestart + 1; i < sent.size(); ++i)
        if (sent[i].first == "units") {
            unitsAgain = true;
            const auto records = sent[i].second["total_read"].get<std::uint32_t>();
            EXPECT_LT(records, steps.back());
            EXPECT_EQ(numbers::JsonText(sent[i].second["units"]), UnitsUntil(fresh, Conditions(1, 1), records));
        }
    EXPECT_TRUE(unitsAgain);
    // Messages are numbered from 1, so those sent before the swap have numbers up to `atRestart`.
    // A larger number proves that the kept message was sent after it.
    for (const auto &[topic, text] : hub.State())
        EXPECT_GT(json::parse(*text)["seq"].get<std::uint64_t>(), atRestart) << topic << " is of the recording before";
}

TEST(ServedSession, AnItemGoneIsNoLongerInTheState)
{
    TLive t;
    TSession &live = t.Session;
    TAnalysisItem *one = live.AddAnalysis(Conditions(1, 1));
    TAnalysisItem *two = live.AddAnalysis(Conditions(2, 1));
    TServeHub hub;
    TServedSession served(live, hub);
    EXPECT_EQ(served.IdOf(one), 1);
    EXPECT_EQ(served.IdOf(two), 2);
    t.Grow(1000, 12);
    // Picks out the analysis topics and leaves aside "units" and "decision", which do not belong
    // to an item.
    const auto topics = [&hub] {
        std::vector<std::string> kept;
        for (const auto &m : hub.State())
            if (m.first.starts_with("analysis."))
                kept.push_back(m.first);
        return kept;
    };
    EXPECT_EQ(topics(), (std::vector<std::string> {"analysis.1", "analysis.2"}));
    // The item is deleted while it is being served: its topic must leave the state, and the new
    // item must not inherit its id.
    delete one;
    TAnalysisItem *three = live.AddAnalysis(Conditions(2, 2));
    t.Grow(5000, 3);
    // A new item takes a new id, never the one gone.
    EXPECT_EQ(served.IdOf(three), 3);
    EXPECT_EQ(topics(), (std::vector<std::string> {"analysis.2", "analysis.3"}));
}

// A problem means the endpoint cannot be used at all; not local without a problem means it is
// usable but reachable from outside. Names that merely begin with 127, such as 127.evil.com, must
// not pass as loopback.
TEST(Access, LoopbackHostsAndLocalEndpoints)
{
    const struct {
        const char *Endpoint;
        bool Local;
        bool Problem;
    } cases[] = {
        {"tcp://127.0.0.1:5557", true, false},
        {"tcp://127.0.0.1:*", true, false},
        {"tcp://127.1.2.3:80", true, false},
        {"tcp://localhost:5557", true, false},
        {"tcp://[::1]:5557", true, false},
        {"ipc:///tmp/rasterscope.sock", true, false},
        {"tcp://0.0.0.0:5557", false, false},
        {"tcp://*:5557", false, false},
        {"tcp://192.168.1.2:5557", false, false},
        {"tcp://127.0.0.256:5557", false, false},
        {"tcp://127.0.0.1.5:5557", false, false},
        {"tcp://127.evil.com:5557", false, false},
        {"tcp://eth0:5557", false, false},
        {"tcp://127.0.0.1", false, true},
        {"udp://127.0.0.1:5557", false, true},
        {"inproc://x", false, true},
    };
    for (const auto &c : cases) {
        std::string problem;
        EXPECT_EQ(IsLocalZmqEndpoint(c.Endpoint, problem), c.Local) << c.Endpoint;
        EXPECT_EQ(!problem.empty(), c.Problem) << c.Endpoint << ": " << problem;
    }
}

TEST(Access, TheTokenIsGivenReadOrMadeUpWhenNeeded)
{
    const enginetest::TempDir dir;
    const std::string file = dir.File("token");
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read. Its newline is not part of the token expected.
    std::ofstream(file) << "from-the-file-123\n";
    // No token is made up unless one is needed. Giving both a token and a file is refused, as are
    // a short token, one with a space, and a file that cannot be read.
    const struct {
        AccessOptions Options;
        bool Needed;
        bool Ok;
        const char *Token; // "*": made up
    } cases[] = {
        {{"", ""}, false, true, ""},
        {{"", ""}, true, true, "*"},
        {{"given-token", ""}, false, true, "given-token"},
        {{"given-token", ""}, true, true, "given-token"},
        {{"", file}, true, true, "from-the-file-123"},
        {{"given-token", file}, true, false, ""},
        {{"short", ""}, true, false, ""},
        {{"has a space", ""}, true, false, ""},
        {{"", dir.File("missing")}, true, false, ""},
        {{"", dir.Path}, true, false, ""},
    };
    for (const auto &c : cases) {
        std::string token, problem;
        bool generated = false;
        EXPECT_EQ(SettleToken(c.Options, c.Needed, token, generated, problem), c.Ok) << c.Options.Token << problem;
        EXPECT_EQ(problem.empty(), c.Ok);
        // Wrapped in a view because comparing two plain character pointers would compare
        // addresses, not text.
        if (std::string_view(c.Token) == "*") {
            EXPECT_TRUE(generated);
            EXPECT_EQ(token.size(), 32u);
        } else {
            EXPECT_FALSE(generated);
            EXPECT_EQ(token, c.Token);
        }
    }
    EXPECT_NE(NewToken(), NewToken());
    EXPECT_TRUE(SameToken("abcdefgh", "abcdefgh"));
    EXPECT_FALSE(SameToken("abcdefgh", "abcdefgi"));
    EXPECT_FALSE(SameToken("abcdefgh", "abcdefg"));
}
