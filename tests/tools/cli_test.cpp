// The command lines of plxsim and plxws as scripts use them, and the JSON text the tools share.
#include <array>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "analysisstate.h"
#include "commandline.h"
#include "cp932.h"
#include "dataproc.h"
#include "jsontext.h"
#include "tempdir.h"
#include "workspacefile.h"

namespace {

// Status keeps -1 when the tool could not be started, could not be waited for, or was ended by a
// signal, so a check for 0 or 2 fails in each of those cases.
struct Outcome {
    int Status = -1;
    std::string Out, Err;
};

// Reads in binary so that recordings compare byte for byte. A file that cannot be opened gives an
// empty string, just as an empty file does, so callers check the tool's exit status before they
// rely on the text.
std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Runs `program` with `args` in `dir`, its output and errors caught in files there.
Outcome RunTool(const char *program, const std::vector<std::string> &args, const TempDir &dir)
{
    // Both paths are formed before the fork, because the child opens these files and the parent
    // reads them once the child has ended.
    const std::string out = dir.File(".out"), err = dir.File(".err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The files are opened before the chdir, so their paths resolve in the child as they do in
        // the parent. O_TRUNC matters where a test runs the tool several times in one directory:
        // each run starts with empty files and does not show the output of the last one.
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Any failure in setting up ends the child with 127, which no test expects, so it shows up
        // as a wrong status. _exit is used and not exit, so that the forked copy neither flushes
        // the test program's buffered output a second time nor runs its exit handlers.
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(dir.Path.c_str()) != 0)
            ::_exit(127);
        // execv wants pointers to non-const char but does not change the strings, hence the casts.
        // The first entry is the program itself. It is executed after the chdir and without a
        // search of PATH, so a relative program path would be resolved inside the test's
        // directory.
        std::vector<char *> argv {const_cast<char *>(program)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        // execv finds the end of the arguments by this null pointer. It returns only when it
        // fails, and then the child must leave at once, or a second copy of the test program would
        // go on running the tests.
        argv.push_back(nullptr);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    int status = 0;
    // The test for a failed fork comes first because waitpid with -1 would wait for any child at
    // all. Waiting before the files are read also makes sure that the tool has written everything
    // it is going to write.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return {};
    // WEXITSTATUS has a meaning only after a normal exit; a tool killed by a signal is given -1 so
    // that a crash cannot pass for a refusal.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
}

// Names the failing case in a test message. Each argument gets a space before it, so the text
// follows straight on from other words: {"--out", "a.plx"} gives " --out a.plx".
std::string Joined(const std::vector<std::string> &args)
{
    std::string s;
    for (const std::string &a : args)
        s += " " + a;
    return s;
}

// Err is compared with the whole of the error output, newline included. It is a borrowed pointer:
// text that is not a literal must be kept alive by the test until ExpectRefused returns.
struct RefusedCase {
    std::vector<std::string> Args;
    const char *Err;
};

// A refusal is exit status 2, one exact message on the error output and nothing on the standard
// output. Each case runs in a directory of its own, so that a file left by one case cannot be
// counted in the next.
void ExpectRefused(const char *program, const std::vector<RefusedCase> &cases)
{
    for (const RefusedCase &c : cases) {
        TempDir dir;
        const Outcome run = RunTool(program, c.Args, dir);
        EXPECT_EQ(run.Status, 2) << Joined(c.Args);
        EXPECT_EQ(run.Err, c.Err) << Joined(c.Args);
        EXPECT_EQ(run.Out, "") << Joined(c.Args);
        // The two files are .out and .err, which RunTool makes itself. A third would mean that the
        // tool had begun its output file before it refused the command line.
        EXPECT_EQ(dir.Count(), 2u) << "nothing written but the caught output:" << Joined(c.Args);
    }
}

// Every option of the table appears in the generated help, which is the only output.
void ExpectHelpLists(const char *program, const std::vector<std::string> &options)
{
    // The unknown option comes before the help flag on purpose: help must win over a problem found
    // earlier in the line, with status 0 and no error text.
    for (const char *flag : {"--help", "-h"}) {
        TempDir dir;
        const Outcome run = RunTool(program, {"--bogus", flag}, dir);
        EXPECT_EQ(run.Status, 0) << flag;
        EXPECT_EQ(run.Err, "");
        // The space after the name keeps a longer option from standing in for a shorter one:
        // "--overview " is not found in "--overview-source", where "--overview" alone would be.
        for (const std::string &o : options)
            EXPECT_NE(run.Out.find(o + " "), std::string::npos) << o << " missing from:\n" << run.Out;
    }
}

// Three kinds of refusal differ in their text. A value that its option rejects is quoted, an
// option that ends the line with no value is told so with a pointer to the help, and a value that
// parses but breaks a rule of the settings, such as a speed of 0, gets that rule's sentence. An
// empty string counts as a value given, so it is quoted as a bad one.
TEST(PlxsimCommandLine, RefusesWithTheMessagesScriptsKnow)
{
    ExpectRefused(PLXSIM_BINARY,
        {
            {{}, "plxsim: --out FILE is required (see --help)\n"},
            {{"--out", "a.plx", "--now"}, "plxsim: --now needs --duration, --records or --size\n"},
            {{"--out", "a.plx", "--speed", "0"},
                "plxsim: rates must not be negative; trial, interval and speed must be positive\n"},
            {{"--out", "a.plx", "--rate", "-1"},
                "plxsim: rates must not be negative; trial, interval and speed must be positive\n"},
            {{"--out", "a.plx", "--channels", "129"}, "plxsim: bad value '129' for --channels\n"},
            {{"--out", "a.plx", "--units", "2.5"}, "plxsim: bad value '2.5' for --units\n"},
            {{"--out", "a.plx", "--seed", "x"}, "plxsim: bad value 'x' for --seed\n"},
            {{"--out", "a.plx", "--size", "10x"}, "plxsim: bad value '10x' for --size\n"},
            {{"--out", "a.plx", "--duration", ""}, "plxsim: bad value '' for --duration\n"},
            {{"--out", "a.plx", "--duration"}, "plxsim: option --duration needs a value (see --help)\n"},
            {{"--frob", "1", "--out", "a.plx"}, "plxsim: unknown option --frob (see --help)\n"},
            // The first problem in the order typed is the one reported.
            {{"--frob", "1", "--channels", "0"}, "plxsim: unknown option --frob (see --help)\n"},
            {{"--channels", "0", "--frob", "1"}, "plxsim: bad value '0' for --channels\n"},
            {{"--channels", "0", "--out"}, "plxsim: bad value '0' for --channels\n"},
        });
}

// A number is taken whole, finite and within its range: none makes a recording that never ends.
TEST(PlxsimCommandLine, RefusesNumbersThatAreNotWholeFiniteOrInRange)
{
    // The cases hold pointers into the strings of the deque declared next, so both have to live
    // until ExpectRefused has run.
    std::vector<RefusedCase> cases;
    std::deque<std::string> says; // where each case's text lives
    // Each pair is added to a command line that is complete without it, so the refusal can come
    // only from that pair. For --duration the bad value repeats an option already given well, and
    // must be refused all the same. The values cover not-a-number, infinity, sizes beyond the
    // range, and text left over after a number, as in 4abc or 1KK.
    for (const auto &[option, value] : std::vector<std::pair<std::string, std::string>> {{"--duration", "nan"},
             {"--duration", "inf"}, {"--duration", "1e300"}, {"--duration", "1000001"}, {"--rate", "1e300"},
             {"--rate", "nan"}, {"--peak", "inf"}, {"--trial-ms", "nan"}, {"--iti-ms", "1e300"}, {"--speed", "nan"},
             {"--speed", "1e300"}, {"--size", "1e300"}, {"--size", "inf"}, {"--size", "nanK"}, {"--size", "1025G"},
             {"--size", "1KK"}, {"--channels", "4abc"}, {"--channels", "1e1"}, {"--seed", "0x"},
             {"--records", "0x10000000001"}, {"--response-gain", "nan"}, {"--responsive-share", "-nan"}})
        cases.push_back({{"--out", "a.plx", "--now", "--duration", "1", option, value},
            says.emplace_back("plxsim: bad value '" + value + "' for " + option + "\n").c_str()});
    // The pointers taken with c_str() are still good here because a deque leaves its elements in
    // place when it grows at the end. A vector of strings would move them as it grew, and the
    // pointers could dangle.
    ExpectRefused(PLXSIM_BINARY, cases);
}

TEST(PlxsimCommandLine, HelpListsEveryOption)
{
    // The list is kept by hand: an option added to the tool is covered by this test only once its
    // name is added here.
    ExpectHelpLists(PLXSIM_BINARY,
        {"--out", "--now", "--duration", "--records", "--size", "--seed", "--ad-frequency", "--channels", "--units",
            "--rate", "--peak", "--conditions", "--trial-ms", "--iti-ms", "--start-word", "--condition-base",
            "--end-word", "--waveform-words", "--slow-channels", "--event-channels", "--latency-ms",
            "--responsive-share", "--response-gain", "--response-ms", "--truth", "--speed", "--chunk", "--version"});
}

TEST(PlxsimCommandLine, RefusesPlantedResponsesItCannotPlantOrTell)
{
    // The 5 is the time in ms from a trial's start word to its condition word, from which the
    // latency counts. With a latency range the upper end decides: 0:1696 gives 5 + 1696 + 300 =
    // 2001, one more than the default trial of 2000, and 100 with a trial of 404 gives 405, again
    // one too many.
    const std::string fit = "plxsim: a planted response must end within its trial: 5 + --latency-ms + --response-ms "
                            "must not exceed --trial-ms\n";
    // A condition word equal to the start or end word could not be told from it in the recording.
    // From a base of -3 the words run -3, -2, -1, 0, so the fourth condition meets the start word
    // 0. With only two conditions the same base is accepted, as
    // DeterministicAndTheTruthLeavesTheRecordingAlone shows.
    const std::string words = "plxsim: with --latency-ms, the condition words (--condition-base + 0 to --conditions - "
                              "1) must differ from --start-word and --end-word\n";
    const std::vector<std::string> now {"--out", "a.plx", "--now", "--duration", "1"};
    // Takes its argument by value so that it can put the common options in front and hand the same
    // vector back. The options under test therefore come last on the line.
    const auto with = [&now](std::vector<std::string> extra) {
        extra.insert(extra.begin(), now.begin(), now.end());
        return extra;
    };
    // The two shared messages are passed as pointers into fit and words, which outlive the call.
    // Two cases reach further than their text. With --response-ms typed before --response-gain it
    // is the gain that is named, so this check does not go by the order typed. And a truth file
    // that cannot be written must leave no recording behind, since ExpectRefused counts the files.
    ExpectRefused(PLXSIM_BINARY,
        {
            {with({"--latency-ms", "10001"}), "plxsim: bad value '10001' for --latency-ms\n"},
            {with({"--latency-ms", "-1"}), "plxsim: bad value '-1' for --latency-ms\n"},
            {with({"--latency-ms", "50:20"}), "plxsim: bad value '50:20' for --latency-ms\n"},
            {with({"--latency-ms", "20:"}), "plxsim: bad value '20:' for --latency-ms\n"},
            {with({"--latency-ms", "2.5"}), "plxsim: bad value '2.5' for --latency-ms\n"},
            {with({"--latency-ms", "20", "--responsive-share", "1.01"}),
                "plxsim: bad value '1.01' for --responsive-share\n"},
            {with({"--latency-ms", "20", "--responsive-share", "-0.1"}),
                "plxsim: bad value '-0.1' for --responsive-share\n"},
            {with({"--latency-ms", "20", "--response-gain", "0.99"}), "plxsim: bad value '0.99' for --response-gain\n"},
            {with({"--latency-ms", "20", "--response-gain", "101"}), "plxsim: bad value '101' for --response-gain\n"},
            {with({"--latency-ms", "20", "--response-ms", "0"}), "plxsim: bad value '0' for --response-ms\n"},
            {with({"--latency-ms", "20", "--response-ms", "10001"}), "plxsim: bad value '10001' for --response-ms\n"},
            // The shaping options and the truth mean nothing without planted responses.
            {with({"--truth", "t.json"}), "plxsim: --truth needs --latency-ms\n"},
            {with({"--response-ms", "100", "--response-gain", "2"}), "plxsim: --response-gain needs --latency-ms\n"},
            // The default trial is 2000 ms and a response 300 ms.
            {with({"--latency-ms", "0:1696"}), fit.c_str()},
            {with({"--latency-ms", "100", "--trial-ms", "404"}), fit.c_str()},
            {with({"--latency-ms", "20", "--condition-base", "-3"}), words.c_str()},
            {with({"--latency-ms", "20", "--end-word", "103"}), words.c_str()},
            {with({"--latency-ms", "20", "--truth", "no/such/folder/t.json"}),
                "plxsim: cannot write no/such/folder/t.json\n"},
        });
}

// Every stored record of a finished recording, in store order.
std::vector<TimeStampStruct> StoredRecords(const std::string &file)
{
    // Reads the file through the same store that the application uses, not through a parser of the
    // test's own. Each Update brings in a further part, whose records are copied to the result
    // before the next Update; a return of 0 is taken as the end. The result belongs to the caller
    // and does not depend on the store, which is gone on return.
    TPlxData store;
    store.SetCacheInMemory(true);
    store.SetEndMargin(0);
    store.ReadDataFile(file.c_str());
    std::vector<TimeStampStruct> all;
    while (store.Update() != 0) {
        const auto latest = store.LatestRecords();
        all.insert(all.end(), latest.begin(), latest.end());
    }
    return all;
}

// A clock too slow for a tick every 100 ms still makes its recording, to its end.
TEST(PlxsimCommandLine, ASlowClockStillAdvances)
{
    // At 1 Hz a step of 100 ms is 0.1 of a clock tick and at 4 Hz it is 0.4. Cut down to whole
    // ticks both would be 0, and the time of the recording would stand still.
    for (const char *hz : {"1", "4"}) {
        TempDir dir;
        const Outcome run
            = RunTool(PLXSIM_BINARY, {"--out", "a.plx", "--now", "--duration", "30", "--ad-frequency", hz}, dir);
        ASSERT_EQ(run.Status, 0) << hz << ": " << run.Err;
        // The store gives times in ms whatever the clock of the file, so 30 s is 30000 in both
        // runs. The lower bound of 20000 leaves room for a last record some way before the end but
        // fails a recording that stopped early.
        const std::vector<TimeStampStruct> records = StoredRecords(dir.File("a.plx"));
        ASSERT_FALSE(records.empty()) << hz;
        EXPECT_LE(records.back().Time, 30000u) << hz;
        EXPECT_GT(records.back().Time, 20000u) << hz;
    }
}

nlohmann::json ReadJson(const std::string &path)
{
    // The last argument turns exceptions off: text that is not JSON, or the empty string of a file
    // that could not be read, gives a discarded value. Callers find that out by asserting
    // is_object() before they look inside.
    return nlohmann::json::parse(Slurp(path), nullptr, false);
}

// What the truth file says is in the recording: condition words on the trials' strobes, and
// spike rates that step up at the planted latency for the planted pairs only. The windows
// hold hundreds of spikes, so the margins stand several standard deviations off.
TEST(PlxsimPlantedResponses, TheRecordingHoldsWhatTheTruthSays)
{
    TempDir dir;
    // A trial of 500 ms and a gap of 500 ms make one trial a second, so 600 s hold about 600
    // trials, or 200 for each of the three conditions. The latest response ends 5 + 150 + 300 =
    // 455 ms after its trial's start and so fits in the trial.
    const Outcome run = RunTool(PLXSIM_BINARY,
        {"--out", "p.plx", "--truth", "t.json", "--now", "--duration", "600", "--seed", "5", "--channels", "3",
            "--units", "2", "--conditions", "3", "--condition-base", "1", "--trial-ms", "500", "--iti-ms", "500",
            "--rate", "20", "--latency-ms", "20:150", "--waveform-words", "0"},
        dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const nlohmann::json truth = ReadJson(dir.File("t.json"));
    ASSERT_TRUE(truth.is_object());
    const std::vector<TimeStampStruct> records = StoredRecords(dir.File("p.plx"));
    ASSERT_FALSE(records.empty());

    std::vector<std::uint32_t> values;
    for (const auto &c : truth["conditions"])
        values.push_back(c["value"].get<std::uint32_t>());
    EXPECT_EQ(values, (std::vector<std::uint32_t> {1, 2, 3}));

    // Strobes: start word, condition word 5 ms later, end word; the trials of each condition.
    std::map<std::uint32_t, std::vector<std::int64_t>> trials;
    // Spike times by channel and unit. The times in each list must ascend, because the rates below
    // are counted by binary search; they do so as long as the store gives its records in time
    // order.
    std::map<std::pair<int, int>, std::vector<std::int64_t>> spikes;
    std::vector<TimeStampStruct> strobes;
    // Type 1 marks a spike. Of the other records only those on channel 257, the strobed words, are
    // kept, so events on other channels cannot come between a condition word and its neighbours.
    for (const TimeStampStruct &r : records) {
        if (r.Type == 1)
            spikes[{r.Channel, r.Unit}].push_back(r.Time);
        else if (r.Channel == 257)
            strobes.push_back(r);
    }
    ASSERT_GT(strobes.size(), 3u);
    // Stops one short of the end so that strobes[i + 1] exists. A condition word that is the very
    // last strobe, its trial cut off by the end of the recording, is thereby left out and not
    // reported as lacking its end word.
    for (std::size_t i = 0; i + 1 < strobes.size(); ++i) {
        // A strobe's word is stored signed. Widening it to 32 signed bits before the change to
        // unsigned keeps the sign, so that -3 becomes 4294967293, the form in which the truth file
        // gives such a word.
        const auto word = static_cast<std::uint32_t>(std::int32_t {strobes[i].Unit});
        // What is not a condition word has to be the default start word 0 or the default end word
        // 255, so a stray word in the recording fails here.
        if (std::find(values.begin(), values.end(), word) == values.end()) {
            EXPECT_TRUE(word == 0 || word == 255) << word;
            continue;
        }
        // The index is unsigned, so strobes[i - 1] at 0 would reach far outside the vector; the
        // assertion ends the test before that.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(strobes[i - 1].Unit, 0);
        EXPECT_NEAR(static_cast<double>(strobes[i].Time) - strobes[i - 1].Time, 5.0, 1.0);
        EXPECT_EQ(strobes[i + 1].Unit, 255);
        // The trigger is the time of the condition word, not of the start word 5 ms earlier,
        // because the planted latency is counted from the condition word.
        trials[word].push_back(strobes[i].Time);
    }
    // About 200 trials are expected for each condition. 150 allows for an uneven share and still
    // leaves enough triggers for the rates below, which divide by their number.
    for (const std::uint32_t v : values)
        EXPECT_GE(trials[v].size(), 150u) << v;

    // Mean rate in spikes per second over the window from `from` to `to` ms around each trigger.
    // With 200 triggers, a window of 300 ms and 1200 spikes it is 1200 * 1000 / (300 * 200) = 20.
    // There must be at least one trigger, and `to` must be greater than `from`.
    const auto rate = [&spikes](int channel, int unit, const std::vector<std::int64_t> &triggers, std::int64_t from,
                          std::int64_t to) {
        // The lookup adds an empty list for a pair without spikes, which then has a rate of 0 and
        // fails its comparison in the ordinary way. This is why the map is captured by a reference
        // that is not const.
        const std::vector<std::int64_t> &s = spikes[{channel, unit}];
        std::size_t n = 0;
        // Both ends are found with lower_bound, so a spike at t + from counts and one at t + to
        // does not. Windows that meet, such as those on either side of a latency, therefore share
        // no spike.
        for (const std::int64_t t : triggers)
            n += static_cast<std::size_t>(
                std::lower_bound(s.begin(), s.end(), t + to) - std::lower_bound(s.begin(), s.end(), t + from));
        return static_cast<double>(n) * 1000.0
            / (static_cast<double>(to - from) * static_cast<double>(triggers.size()));
    };
    const nlohmann::json &responses = truth["responses"];
    // Three channels, three units and three conditions: the units are the two sorted ones asked
    // for and unit 0, which the truth lists as well though nothing is planted on it.
    ASSERT_EQ(responses.size(), 3u * 3u * 3u);
    std::size_t responsive = 0;
    std::set<int> latencies;
    for (const auto &p : responses) {
        const int ch = p["channel"], unit = p["unit"];
        const std::string where = p.dump();
        const std::vector<std::int64_t> &t = trials[p["value"].get<std::uint32_t>()];
        // The window from -300 to -5 ms used next ends at the start word. The trial before it
        // ended 500 ms earlier, so the window lies wholly in the gap between trials and gives the
        // baseline on its own, for responsive and unresponsive pairs alike.
        const double base = p["baseline_rate"], response = p["response_rate"];
        // Before the trial's start word, where no response reaches.
        EXPECT_NEAR(rate(ch, unit, t, -300, -5) / base, 1.0, 0.2) << where;
        // A pair without a response must stay flat over every place where one could have been. The
        // latest possible response ends 150 + 300 = 450 ms after the condition word, which the
        // window to 455 ms covers, and the trial itself goes on to 495 ms.
        if (!p["responsive"].get<bool>()) {
            EXPECT_TRUE(p["latency_ms"].is_null()) << where;
            EXPECT_EQ(response, base) << where;
            EXPECT_NEAR(rate(ch, unit, t, 0, 455) / base, 1.0, 0.2) << where;
            continue;
        }
        ++responsive;
        // Unit 0 holds the unsorted spikes and must never be given a response.
        EXPECT_NE(unit, 0) << where;
        const int latency = p["latency_ms"];
        latencies.insert(latency);
        EXPECT_GE(latency, 20) << where;
        EXPECT_LE(latency, 150) << where;
        // No gain and no response length are given on the command line, so the defaults apply:
        // three times the baseline, for 300 ms from the latency.
        EXPECT_DOUBLE_EQ(response, 3.0 * base) << where;
        EXPECT_NEAR(rate(ch, unit, t, latency, latency + 300) / response, 1.0, 0.2) << where;
        // The step is at the latency: the 40 ms before it are baseline, the 40 ms after it not.
        EXPECT_LT(rate(ch, unit, t, latency - 40, latency), 1.5 * base) << where;
        // The two limits pin the step down in time. With a rate of 1 before it and 3 after, a step
        // 20 ms late would bring the mean of these 40 ms down to 2.0, and one 10 ms early would
        // raise the mean of the 40 ms before to 1.5; either would fail, leaving aside the scatter
        // of the counts.
        EXPECT_GT(rate(ch, unit, t, latency, latency + 40), 2.0 * base) << where;
    }
    EXPECT_EQ(responsive, 9u) << "half the 18 sorted unit x condition pairs";
    EXPECT_GT(latencies.size(), 1u) << "each pair draws its own latency";
}

// The same seed and settings give the same recording and truth; writing the truth changes
// nothing in the recording; condition words below zero are given as the triggers match them.
TEST(PlxsimPlantedResponses, DeterministicAndTheTruthLeavesTheRecordingAlone)
{
    TempDir dir;
    // Makes one recording, with or without its truth file, and returns the bytes of the recording.
    // A share of 1 plants a response in every sorted unit, and two conditions from -3 give the
    // words -3 and -2, which stay clear of the start word 0.
    const auto make = [&dir](const std::string &name, bool truth) {
        std::vector<std::string> args {"--out", name + ".plx", "--now", "--duration", "30", "--seed", "9",
            "--condition-base", "-3", "--conditions", "2", "--latency-ms", "60", "--responsive-share", "1"};
        if (truth)
            args.insert(args.end(), {"--truth", name + ".json"});
        const Outcome run = RunTool(PLXSIM_BINARY, args, dir);
        EXPECT_EQ(run.Status, 0) << run.Err;
        return Slurp(dir.File(name + ".plx"));
    };
    const std::string first = make("a", true);
    EXPECT_EQ(make("b", true), first);
    EXPECT_EQ(make("c", false), first);
    // The runs differ in the names of their files, so equal truth files also show that the truth
    // does not contain those names.
    EXPECT_EQ(Slurp(dir.File("a.json")), Slurp(dir.File("b.json")));
    // The two caught outputs, three recordings and two truth files: the run named c was not asked
    // for a truth and must not have written one.
    EXPECT_EQ(dir.Count(), 2u + 5u);

    const nlohmann::json truth = ReadJson(dir.File("a.json"));
    ASSERT_TRUE(truth.is_object());
    std::set<std::uint32_t> planted, recorded;
    for (const auto &c : truth["conditions"])
        planted.insert(c["value"].get<std::uint32_t>());
    // These are -3 and -2 as unsigned 32-bit numbers: 4294967296 - 3 and 4294967296 - 2.
    EXPECT_EQ(planted, (std::set<std::uint32_t> {4294967293u, 4294967294u}));
    // Leaves out spikes and the start and end words 0 and 255, so that what remains is the
    // condition words. Comparing them as sets asks that both planted words occur and that no other
    // does, whatever the order of the trials.
    for (const TimeStampStruct &r : StoredRecords(dir.File("a.plx")))
        if (r.Type != 1 && r.Unit != 0 && r.Unit != 255)
            recorded.insert(static_cast<std::uint32_t>(std::int32_t {r.Unit}));
    EXPECT_EQ(recorded, planted);
    for (const auto &p : truth["responses"])
        EXPECT_EQ(p["responsive"].get<bool>(), p["unit"].get<int>() != 0) << p.dump();
}

// A repeated option's last value counts; values may be negative or 0x-hexadecimal.
TEST(PlxsimCommandLine, TheLastOfARepeatedOptionCounts)
{
    TempDir dir;
    // The start word of -5 shows that an argument beginning with a dash is taken as a value when
    // it follows an option that needs one.
    const std::vector<std::string> common {"--now", "--duration", "5", "--start-word", "-5", "--seed", "0x10"};
    // Runs the tool with the common options and then the extra ones, so an extra option that
    // repeats a common one is the later of the two and counts. The file is named without a folder
    // because RunTool starts the tool inside the test's directory.
    const auto file = [&](const std::string &name, std::vector<std::string> extra) {
        std::vector<std::string> args {"--out", name};
        args.insert(args.end(), common.begin(), common.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const Outcome run = RunTool(PLXSIM_BINARY, args, dir);
        EXPECT_EQ(run.Status, 0) << run.Err;
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the output begins with the file's name without scanning the rest.
        EXPECT_EQ(run.Out.rfind(name + ": ", 0), 0u) << run.Out;
        return Slurp(dir.File(name));
    };
    const std::string twice = file("twice.plx", {"--channels", "3", "--channels", "2"});
    EXPECT_EQ(twice, file("two.plx", {"--channels", "2"}));
    // Shows that the number of channels does change the bytes; without this the equality above
    // would also hold if --channels were ignored.
    EXPECT_NE(twice, file("three.plx", {"--channels", "3"}));
    // The later --seed 16 replaces the common 0x10, and the same bytes show that the two are read
    // as the same number.
    EXPECT_EQ(file("hex.plx", {"--channels", "2", "--seed", "16"}), twice);
}

TEST(PlxwsCommandLine, RefusesWithTheMessagesScriptsKnow)
{
    const char *const kWindowTakes
        = "plxws: --window takes CH:UNIT[:TITLE], channel 1 to 128, unit 0 to 4 (see --help)\n";
    // The huge numbers are chosen to look valid if cut to 32 bits: less 4294967296, 4294967297 is
    // channel or unit 1, 4294967298 is 2 columns, 4294967716 is a width of 420 and 4294967346 a
    // height of 50. A size that is read properly but exceeds 16384 gets a message of its own,
    // quoting it, so the two kinds of refusal stay apart.
    ExpectRefused(PLXWS_BINARY,
        {
            {{}, "plxws: --out and at least one --window are needed (see --help)\n"},
            {{"--window", "1:1"}, "plxws: --out and at least one --window are needed (see --help)\n"},
            {{"--out", "w.plxws", "--window", "0:1"},
                "plxws: --window takes CH:UNIT[:TITLE], channel 1 to 128, unit 0 to 4 (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:5"},
                "plxws: --window takes CH:UNIT[:TITLE], channel 1 to 128, unit 0 to 4 (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--columns", "33"},
                "plxws: --columns takes 1 to 32 (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--cell", "49x300"},
                "plxws: --cell takes WxH, each at least 50 (see --help)\n"},
            {{"--out", "w.plxws", "--window"}, "plxws: --window needs a value (see --help)\n"},
            {{"--out", "w.plxws", "--window="}, "plxws: --window= needs a value (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--frob", "2"}, "plxws: unknown option --frob (see --help)\n"},
            {{"--analysis", "1:1:0/0"}, "plxws: --out and at least one --window are needed (see --help)\n"},
            {{"--out", "w.plxws", "--analysis", "1:1:0/0:A", "--overview-source", "B"},
                "plxws: --overview-source names no --analysis window (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--overview-dock", "centre"},
                "plxws: --overview-dock takes left, right, top or bottom (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--overview-dock", "Bottom"},
                "plxws: --overview-dock takes left, right, top or bottom (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--overview-size", "900x49"},
                "plxws: --overview-size takes WxH, each at least 50 (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--overview-size", "900x300x2"},
                "plxws: --overview-size takes WxH, each at least 50 (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--analysis-cell", "600x40"},
                "plxws: --analysis-cell takes WxH, each at least 50 (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--analysis-cell", "600"},
                "plxws: --analysis-cell takes WxH, each at least 50 (see --help)\n"},
            // Every number is taken whole and within its range: none wraps, and none is cut short.
            {{"--out", "w.plxws", "--window", "4294967297:1"}, kWindowTakes},
            {{"--out", "w.plxws", "--window", "1:4294967297"}, kWindowTakes},
            {{"--out", "w.plxws", "--window", "1:1abc"}, kWindowTakes},
            {{"--out", "w.plxws", "--window", "-1:1"}, kWindowTakes},
            {{"--out", "w.plxws", "--window", "1"}, kWindowTakes},
            {{"--out", "w.plxws", "--window", "1:1", "--columns", "3.7"},
                "plxws: --columns takes 1 to 32 (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--columns", "4294967298"},
                "plxws: --columns takes 1 to 32 (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--cell", "420x260junk"},
                "plxws: --cell takes WxH, each at least 50 (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--cell", "4294967716x260"},
                "plxws: --cell takes WxH, each at least 50 (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--window", "2:1", "--window", "3:1", "--cell", "2147483647x260"},
                "plxws: --cell: 2147483647x260 is larger than 16384x16384 (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--cell", "300x16385"},
                "plxws: --cell: 300x16385 is larger than 16384x16384 (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--analysis-cell", "16385x300"},
                "plxws: --analysis-cell: 16385x300 is larger than 16384x16384 (see --help)\n"},
            {{"--out", "w.plxws", "--window", "1:1", "--overview-size", "300x4294967346"},
                "plxws: --overview-size takes WxH, each at least 50 (see --help)\n"},
        });
}

// The largest cells at the grid's far corner keep their places; a long title is cut to 199
// bytes before the character that would not fit, never inside it.
TEST(PlxwsCommandLine, LargestCellsAndLongTitlesAreKeptWhole)
{
    TempDir dir;
    // In CP932, the encoding in which the file keeps titles, the last character takes two bytes.
    // The first title is 196 + 2 = 198 bytes and fits in 199. The second would be 200, so the
    // whole character goes and the 198 letters before it stay, not a 199th byte that is half a
    // character.
    const std::string fits = std::string(196, 'a') + "視", over = std::string(198, 'b') + "視";
    std::vector<std::string> args {"--out", "g.plxws", "--columns", "32", "--cell", "16384x16384", "--window",
        "1:1:" + fits, "--window", "2:1:" + over};
    // With the two titled windows this makes 64, which fill two rows of 32 columns. The last one
    // is in column 31 of row 1, counted from 0, so its place is 31 * 16384 = 507904 across and
    // 16384 down.
    for (int i = 0; i < 62; ++i)
        args.insert(args.end(), {"--window", "3:1"});
    const Outcome run = RunTool(PLXWS_BINARY, args, dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string bytes = Slurp(dir.File("g.plxws"));
    // The reader is given a view of the bytes and not a copy, so the string must be alive during
    // the call.
    const workspace::WorkspaceReadResult read
        = workspace::ReadWorkspaceStream({reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()});
    ASSERT_EQ(read.Outcome, workspace::ReadOutcome::Ok) << read.Message;
    const auto &w = read.Workspace.Windows;
    ASSERT_EQ(w.size(), 64u);
    EXPECT_EQ(workspace::Cp932ToUtf8(w[0].Title), fits);
    EXPECT_EQ(workspace::Cp932ToUtf8(w[1].Title), std::string(198, 'b'));
    EXPECT_EQ(
        std::vector<int>({w[63].X, w[63].Y, w[63].W, w[63].H}), std::vector<int>({31 * 16384, 16384, 16384, 16384}));
}

TEST(PlxwsCommandLine, HelpListsEveryOption)
{
    ExpectHelpLists(PLXWS_BINARY,
        {"--out", "--window", "--columns", "--cell", "--analysis", "--overview", "--overview-source", "--overview-dock",
            "--overview-size", "--analysis-cell", "--version"});
}

TEST(PlxwsCommandLine, RefusesAnalysisWindowsItCannotWrite)
{
    const char *says = "plxws: --analysis takes CH:UNIT:V/M[,V/M...][:TITLE], channel 1 to 128, unit 0 to 4, 1 to 8 "
                       "conditions (see --help)\n";
    // No --window is given, since an --analysis alone is enough for a workspace; each refusal
    // therefore comes from the value itself. The values include a condition without its mask,
    // empty entries around commas, nine conditions where eight are allowed, and 0x100000000, one
    // more than 32 bits can hold.
    std::vector<RefusedCase> cases;
    for (const char *v : {"1:1", "1:1:", "1:1:7", "0:1:1/0", "1:5:1/0", "x:1:1/0", "1:1:1/0,", "1:1:1/0,,2/0",
             "1:1:1/x", "1:1:0x100000000/0", "1:1:1/0,2/0,3/0,4/0,5/0,6/0,7/0,8/0,9/0"})
        cases.push_back({{"--out", "w.plxws", "--analysis", v}, says});
    ExpectRefused(PLXWS_BINARY, cases);
}

// Analysis windows go to the extension chunk, on the grid after the viewer windows and stacked
// above them; without them the file has no chunk, and alone the first is the active window.
TEST(PlxwsCommandLine, AnalysisWindowsFollowTheViewerWindowsInTheExtension)
{
    const auto read = [](const std::string &bytes) {
        return workspace::ReadWorkspaceStream({reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()});
    };
    TempDir dir;
    // The first title contains a comma and a space, which must not be read as the start of another
    // condition: commas separate conditions only before the colon that begins the title. The
    // second window has no title and the largest 32-bit value, 4294967295, which is still
    // accepted.
    Outcome run = RunTool(PLXWS_BINARY,
        {"--out", "a.plxws", "--window", "1:1", "--analysis", "2:0:1/0,0x10/0xF:左, 右", "--analysis",
            "128:4:4294967295/0", "--columns", "2", "--cell", "300x200"},
        dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    // A run that succeeds prints nothing at all, neither a file name nor a count.
    EXPECT_EQ(run.Out + run.Err, "");
    const workspace::WorkspaceReadResult r = read(Slurp(dir.File("a.plxws")));
    ASSERT_EQ(r.Outcome, workspace::ReadOutcome::Ok) << r.Message;
    EXPECT_EQ(r.ExtensionProblem, "");
    ASSERT_EQ(r.Workspace.Windows.size(), 1u);
    AnalysisWindowsState a;
    std::string error;
    ASSERT_TRUE(AnalysisWindowsFromJson(r.Extension, a, error)) << error;
    // The number that the next analysis window would take. The first window uses up number 1
    // although it has a title of its own, so the untitled second one is called Analysis 2 and 3
    // comes next.
    EXPECT_EQ(a.NextNumber, 3u);
    ASSERT_EQ(a.Windows.size(), 2u);
    const AnalysisWindowState &first = a.Windows[0], &second = a.Windows[1];
    EXPECT_EQ(first.Title, "左, 右");
    EXPECT_EQ(second.Title, "Analysis 2");
    EXPECT_EQ(first.Settings.Channel, 2);
    EXPECT_EQ(first.Settings.Unit, 0);
    // The value and mask may be decimal or hexadecimal. The command line gives conditions no
    // names, and their colours are dealt out in order, starting again from the first for each
    // window.
    EXPECT_EQ(first.Settings.Conditions,
        (std::vector<AnalysisCondition> {{1, 0, "", kConditionColors[0]}, {0x10, 0xF, "", kConditionColors[1]}}));
    EXPECT_EQ(second.Settings.Conditions, (std::vector<AnalysisCondition> {{0xFFFFFFFFu, 0, "", kConditionColors[0]}}));
    // In a grid of two columns and cells of 300 by 200, the viewer window has the first cell, at
    // 0, 0. The analysis windows take the next two: 300, 0 beside it, then 0, 200 at the start of
    // the second row.
    EXPECT_EQ(std::vector<int>({first.X, first.Y, first.W, first.H, second.X, second.Y}),
        std::vector<int>({300, 0, 300, 200, 0, 200}));
    // Stack places are counted on from the viewer windows: the one viewer has 1, so these have 2
    // and 3. With a viewer window present, no analysis window is marked active.
    EXPECT_EQ(first.Stack, 2u);
    EXPECT_EQ(second.Stack, 3u);
    EXPECT_FALSE(first.Active || second.Active);
    EXPECT_EQ(first.Settings.Bin, AnalysisSettings {}.Bin);

    // The same viewer window without analysis windows: the stream alone, as before, which the
    // file with them begins with.
    run = RunTool(PLXWS_BINARY, {"--out", "v.plxws", "--window", "1:1", "--columns", "2", "--cell", "300x200"}, dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string plain = Slurp(dir.File("v.plxws"));
    const std::string withChunk = Slurp(dir.File("a.plxws"));
    EXPECT_EQ(read(plain).Extension, "");
    EXPECT_EQ(read(plain).ExtensionProblem, "");
    // The extension is added after the complete stream, so the file with analysis windows is the
    // plain file and more bytes. Anything inserted into the stream or changed in it would fail
    // this check.
    EXPECT_TRUE(withChunk.size() > plain.size() && withChunk.starts_with(plain));

    run = RunTool(PLXWS_BINARY, {"--out", "o.plxws", "--analysis", "1:1:0/0"}, dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const workspace::WorkspaceReadResult only = read(Slurp(dir.File("o.plxws")));
    EXPECT_TRUE(only.Workspace.Windows.empty());
    // The state still holds the two windows read before, so the single window found next shows
    // that reading replaces the old contents and does not add to them.
    ASSERT_TRUE(AnalysisWindowsFromJson(only.Extension, a, error)) << error;
    ASSERT_EQ(a.Windows.size(), 1u);
    EXPECT_TRUE(a.Windows[0].Active);
    EXPECT_EQ(a.Windows[0].Title, "Analysis 1");
    EXPECT_EQ(a.Windows[0].Stack, 1u);
    EXPECT_FALSE(a.Overview);
}

// The unit overview is kept in the same extension: shown, with its own conditions or those of
// the analysis window it names, docked where and as large as asked (else on the right, sized by
// the main window).
TEST(PlxwsCommandLine, TheOverviewIsKeptInTheExtension)
{
    using Area = OverviewState::Area;
    // The options of one run and the overview they should give. A width and height of 0 stand for
    // no size asked for, which leaves the size to the main window.
    struct Case {
        std::vector<std::string> Args;
        std::string Source;
        Area Dock;
        int W, H;
    };
    TempDir dir;
    for (const Case &c : std::vector<Case> {
             {{"--overview"}, "", Area::Right, 0, 0},
             {{"--overview-source", "B"}, "B", Area::Right, 0, 0},
             {{"--overview-dock", "bottom"}, "", Area::Bottom, 0, 0},
             {{"--overview-dock", "left", "--overview-source", "A"}, "A", Area::Left, 0, 0},
             {{"--overview-size", "900x260"}, "", Area::Right, 900, 260},
             {{"--overview-dock", "top", "--overview-dock", "bottom", "--overview-size", "1200x300"}, "", Area::Bottom,
                 1200, 300},
         }) {
        // Two titled analysis windows are there in every case, so that --overview-source has a
        // choice to make. The same file is written again each time, so the tool must replace an
        // existing one.
        std::vector<std::string> all {
            "--out", "w.plxws", "--window", "1:1", "--analysis", "2:1:1/0:A", "--analysis", "3:1:2/0:B"};
        all.insert(all.end(), c.Args.begin(), c.Args.end());
        const Outcome run = RunTool(PLXWS_BINARY, all, dir);
        ASSERT_EQ(run.Status, 0) << run.Err;
        const std::string bytes = Slurp(dir.File("w.plxws"));
        const workspace::WorkspaceReadResult r
            = workspace::ReadWorkspaceStream({reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()});
        AnalysisWindowsState a;
        std::string error;
        ASSERT_TRUE(AnalysisWindowsFromJson(r.Extension, a, error)) << error;
        // Most cases do not give --overview itself: naming a source, a dock or a size is enough
        // for the overview to be shown.
        ASSERT_TRUE(a.Overview) << c.Args[0];
        OverviewState expected;
        expected.Shown = true;
        expected.Source = c.Source;
        expected.Dock = c.Dock;
        expected.W = c.W;
        expected.H = c.H;
        // The whole state is compared at once, so a setting that the options do not mention must
        // also have kept its default.
        EXPECT_EQ(*a.Overview, expected) << c.Args[0];
        EXPECT_EQ(a.Windows.size(), 2u);
    }
}

// With a size of their own, the analysis windows start a row below the viewer windows' last,
// as many to a row as fit in the grid's width; without it they take the grid's next cells.
TEST(PlxwsCommandLine, AnalysisWindowsInRowsOfTheirOwn)
{
    struct Case {
        std::vector<std::string> Args;
        std::vector<std::array<int, 4>> Placed; // X, Y, W, H of each analysis window
    };
    // Three viewer windows in two columns fill the cells at 0, 0 and 300, 0 and 0, 200. The grid's
    // next free cell is 300, 200, and the first row below the viewers' last starts at 400.
    const std::vector<std::string> windows {"--out", "w.plxws", "--window", "1:1", "--window", "1:2", "--window", "2:1",
        "--analysis", "1:1:1/0", "--analysis", "1:2:1/0", "--analysis", "2:1:1/0", "--columns", "2", "--cell",
        "300x200"};
    TempDir dir;
    // The grid is 2 * 300 = 600 wide. Windows 250 wide go two to a row, so the third starts at 400
    // + 150 = 550. Windows 900 wide are wider than the grid, yet each still gets a row of its own,
    // at 400, 550 and 700.
    for (const Case &c : std::vector<Case> {
             {{}, {{{300, 200, 300, 200}}, {{0, 400, 300, 200}}, {{300, 400, 300, 200}}}},
             {{"--analysis-cell", "250x150"}, {{{0, 400, 250, 150}}, {{250, 400, 250, 150}}, {{0, 550, 250, 150}}}},
             {{"--analysis-cell", "900x150"}, {{{0, 400, 900, 150}}, {{0, 550, 900, 150}}, {{0, 700, 900, 150}}}},
         }) {
        std::vector<std::string> all = windows;
        all.insert(all.end(), c.Args.begin(), c.Args.end());
        const Outcome run = RunTool(PLXWS_BINARY, all, dir);
        ASSERT_EQ(run.Status, 0) << run.Err;
        const std::string bytes = Slurp(dir.File("w.plxws"));
        const workspace::WorkspaceReadResult r
            = workspace::ReadWorkspaceStream({reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()});
        ASSERT_EQ(r.Workspace.Windows.size(), 3u);
        AnalysisWindowsState a;
        std::string error;
        ASSERT_TRUE(AnalysisWindowsFromJson(r.Extension, a, error)) << error;
        std::vector<std::array<int, 4>> placed;
        for (const AnalysisWindowState &w : a.Windows) {
            placed.push_back({w.X, w.Y, w.W, w.H});
            // The count is taken after the window has been added, so the stack places are 4, 5 and
            // 6, following the three viewer windows.
            EXPECT_EQ(w.Stack, static_cast<std::uint32_t>(placed.size() + 3));
        }
        // The first case has no options of its own, so there is no second argument to name it by.
        EXPECT_EQ(placed, c.Placed) << (c.Args.empty() ? "grid" : c.Args[1]);
    }
}

TEST(PlxwsCommandLine, WindowsInTheOrderGivenOnTheGrid)
{
    TempDir dir;
    // The repeated --columns shows that the last value counts here too: with 5 columns the third
    // window would stand at 600, 0, but with 2 it goes to 0, 200.
    const Outcome run = RunTool(PLXWS_BINARY,
        {"--out", "g.plxws", "--window", "1:1", "--window", "2:0:視覚野 V1", "--window", "128:4", "--columns", "5",
            "--columns", "2", "--cell", "300x200"},
        dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out + run.Err, "");
    const std::string bytes = Slurp(dir.File("g.plxws"));
    const workspace::WorkspaceReadResult read
        = workspace::ReadWorkspaceStream({reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()});
    ASSERT_EQ(read.Outcome, workspace::ReadOutcome::Ok) << read.Message;
    const auto &w = read.Workspace.Windows;
    ASSERT_EQ(w.size(), 3u);
    // A window without a title is named after its channel and unit. The Japanese title is given in
    // UTF-8, kept in CP932 and has to come back unchanged.
    struct Expected {
        const char *Title;
        int Channel, Unit, X, Y;
    } expected[] = {{"ch1 unit 1", 1, 1, 0, 0}, {"視覚野 V1", 2, 0, 300, 0}, {"ch128 unit 4", 128, 4, 0, 200}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(workspace::Cp932ToUtf8(w[i].Title), expected[i].Title);
        EXPECT_EQ(w[i].Channel, expected[i].Channel);
        EXPECT_EQ(w[i].Unit, expected[i].Unit);
        EXPECT_EQ(w[i].X, expected[i].X) << i;
        EXPECT_EQ(w[i].Y, expected[i].Y) << i;
        EXPECT_EQ(w[i].W, 300);
        EXPECT_EQ(w[i].H, 200);
    }
}

// The bytes scripts have read since the tools wrote JSON by hand.
TEST(JsonText, WritesTheToolsFormat)
{
    using J = nlohmann::ordered_json;
    struct Case {
        J Value;
        const char *Text;
    } cases[] = {
        {J(8.0), "8"},
        {J(1000.0 / 42.0), "23.80952380952381"},
        {J(0.1), "0.1"},
        {J(1e-7), "1e-07"},
        {J(4294967295u), "4294967295"},
        {J(-32768), "-32768"},
        {J(nullptr), "null"},
        {J::array(), "[]"},
        {J {{"z", 1}, {"a", J::array({1, 2})}, {"m", {{"k", true}}}}, R"({"z":1,"a":[1,2],"m":{"k":true}})"},
        {J("q\"b\\s\tc\x01\x7f視"), "\"q\\\"b\\\\s\\u0009c\\u0001\x7f視\""},
        // Bytes that are not UTF-8 go out as they are.
        {J(std::string("\xff\x81")), "\"\xff\x81\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(numbers::JsonText(c.Value), c.Text);
}

// One function words every tool's refusals: the wordings where the tools differ, on one option
// whose value can be refused and one data file.
TEST(Refusal, EachToolsWording)
{
    toolcli::Wording peth;
    peth.Program = "plxpeth";
    peth.Stray = [](const std::string &) { return std::string("more than one data file given"); };
    // With no Stray text set, a second data file is reported as an unknown option. Turning
    // HelpAfterRefusal off takes the pointer to the help away from a refused value only; an
    // unknown option and an option without its value keep it.
    toolcli::Wording sim;
    sim.Program = "plxsim";
    sim.MissingValue = "option ";
    sim.HelpAfterRefusal = false;
    // A copy of the first wording, so the program's name stays plxpeth. NoHelp turns a request for
    // help or the version into a refusal, and Name gives the option's name as the caller knows it:
    // --bin-ms becomes bin_ms, and the others stay as they are.
    toolcli::Wording python = peth;
    python.Stray = [](const std::string &v) { return "unexpected value " + v; };
    python.NoHelp = "--help and --version are not settings";
    python.Name = [](const std::string &option) { return option == "--bin-ms" ? std::string("bin_ms") : option; };
    // The wording is held by reference, so the three wordings have to be declared before the table
    // and outlive it. Problem is the bare reason; Line adds the program's name, the pointer to the
    // help where it applies, and the newline.
    struct Case {
        const toolcli::Wording &W;
        std::vector<std::string> Args;
        const char *Problem;
        const char *Line;
    };
    const Case cases[] = {
        {peth, {"a.plx", "b.plx"}, "more than one data file given",
            "plxpeth: more than one data file given (see --help)\n"},
        {peth, {"a.plx", "--bin-ms", "0"}, "--bin-ms: 0 is outside 1 to 1000",
            "plxpeth: --bin-ms: 0 is outside 1 to 1000 (see --help)\n"},
        {peth, {"--bogus"}, "unknown option --bogus", "plxpeth: unknown option --bogus (see --help)\n"},
        {peth, {"--bin-ms"}, "--bin-ms needs a value", "plxpeth: --bin-ms needs a value (see --help)\n"},
        {sim, {"--bin-ms", "0"}, "--bin-ms: 0 is outside 1 to 1000", "plxsim: --bin-ms: 0 is outside 1 to 1000\n"},
        {sim, {"--bin-ms"}, "option --bin-ms needs a value", "plxsim: option --bin-ms needs a value (see --help)\n"},
        {sim, {"a.plx", "b.plx"}, "unknown option b.plx", "plxsim: unknown option b.plx (see --help)\n"},
        {python, {"--bin-ms", "0"}, "bin_ms: 0 is outside 1 to 1000",
            "plxpeth: bin_ms: 0 is outside 1 to 1000 (see --help)\n"},
        {python, {"--pre-ms", "7"}, "--pre-ms: the bin's multiple",
            "plxpeth: --pre-ms: the bin's multiple (see --help)\n"},
        {python, {"a.plx", "b.plx"}, "unexpected value b.plx", "plxpeth: unexpected value b.plx (see --help)\n"},
        {python, {"--version"}, "--help and --version are not settings",
            "plxpeth: --help and --version are not settings (see --help)\n"},
    };
    for (const Case &c : cases) {
        // A new command line and a new file name for each case, because parsing writes the first
        // positional argument into the string: a name left from the case before could make the
        // first file look like a second.
        toolcli::CommandLine cl("tool", "");
        std::string file;
        cl.Positional("FILE", file, "");
        // The check returns the problem, or an empty string when the value is accepted. Its text
        // starts with the option's name, which is the part that the wording's Name replaces. The
        // option is captured by value because the loop variable does not outlive its turn.
        for (const char *option : {"--bin-ms", "--pre-ms"})
            cl.Value(option, "MS", "", [option](const std::string &v) {
                if (v == "0")
                    return std::string(option) + ": 0 is outside 1 to 1000";
                return v == "7" ? std::string(option) + ": the bin's multiple" : std::string();
            });
        // The first entry takes the program's place, as in the arguments of main. The pointers go
        // into the strings of the case, which live through the parse, and the count is passed with
        // them.
        std::vector<const char *> argv {"tool"};
        for (const std::string &a : c.Args)
            argv.push_back(a.c_str());
        const toolcli::Refusal r = toolcli::Refuse(cl.Parse(static_cast<int>(argv.size()), argv.data()), cl, c.W);
        EXPECT_EQ(r.Status, 2) << Joined(c.Args);
        EXPECT_EQ(r.Problem, c.Problem) << Joined(c.Args);
        EXPECT_EQ(r.Line, c.Line) << Joined(c.Args);
        EXPECT_EQ(r.Output, "") << Joined(c.Args);
    }
    // A problem found once the options are read, and a command line that runs or asks for help.
    toolcli::CommandLine cl("tool", "");
    // A problem that belongs to the options as a whole is treated as a refused value, so with this
    // wording it too ends without the pointer to the help.
    EXPECT_EQ(toolcli::Refuse(toolcli::Refused("--out is needed"), cl, sim).Line, "plxsim: --out is needed\n");
    // A result left at its defaults means that the tool should run: status 0 and no line to print.
    EXPECT_EQ(toolcli::Refuse({}, cl, peth).Status, 0);
    EXPECT_EQ(toolcli::Refuse({}, cl, peth).Line, "");
    // Help is not an error: its text goes to Output and the error line stays empty, so a tool can
    // print it on its standard output and end with status 0.
    const toolcli::Refusal help = toolcli::Refuse({toolcli::ParseResult::Kind::Help, "", ""}, cl, peth);
    EXPECT_EQ(help.Status, 0);
    EXPECT_EQ(help.Output, cl.Help());
    EXPECT_EQ(help.Line, "");
}

} // namespace
