// What the NWB writer takes from a store: every spike and strobed event whatever the store keeps,
// the new recording's only once the store has started over, and the file the schema's validator
// passes; the checks of the metadata plxnwb, the module and the window share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dataproc.h"
#include "h5writer.h"
#include "nwbexport.h"
#include "plxtail.h"
#include "plxwriter.h"
#include "records.h"
#include "simulation.h"
#include "strobes.h"
#include "tempdir.h"
#include "unitoverview.h"

namespace {

using Spikes = std::map<std::pair<int, int>, std::vector<std::uint32_t>>;

// The seed is the only varying part of the file name, so recordings of different seeds can share a
// directory, while the same seed writes to the same path again.
std::string Simulated(const TempDir &dir, std::uint64_t seed, double seconds)
{
    SimConfig config;
    config.Seed = seed;
    config.Channels = 3;
    config.Units = 2;
    Simulation sim(config);
    std::vector<unsigned char> bytes = sim.HeaderBytes();
    sim.Generate(sim.MsToTicks(seconds * 1000.0), bytes);
    const std::string path = dir.File("rec" + std::to_string(seed) + ".plx");
    EXPECT_TRUE(plxwriter::WriteFile(path, bytes, true));
    return path;
}

// Keyed by channel and unit in a sorted map, so two results compare equal whatever order Units()
// lists them in.
Spikes SpikesOf(const nwb::TRecordsTaken &taken)
{
    Spikes out;
    for (const nwb::TRecordsTaken::Unit *u : taken.Units())
        out[{u->Key.Channel, u->Key.Unit}] = u->Ticks;
    return out;
}

// Every record of a whole read, kept in memory.
struct WholeRead {
    // The expected values come from the store's records directly and not through TRecordsTaken, so
    // the class under test is not compared with itself.
    explicit WholeRead(const std::string &path)
    {
        store.SetCacheInMemory(true);
        store.SetEndMargin(0);
        store.ReadDataFile(path.c_str());
        // Update is called until it returns 0, which leaves the whole file read before the first
        // record is looked at.
        while (store.Update() != 0) { }
        TStoreRecords rec(store);
        // If the first record cannot be read, both lists stay empty; the test asserts that the
        // spikes are not empty, so this cannot pass as two equal empty results.
        if (!rec.CanRead(0))
            return;
        for (std::uint32_t i = 0; i < rec.Total(); ++i) {
            const TimeStampStruct r = rec(i);
            if (r.Type == kSpikeRecord)
                spikes[{r.Channel, r.Unit}].push_back(r.Tick);
            if (IsStrobeRecord(r))
                strobes.push_back(r.Tick);
        }
    }
    // The store stays a member because the test goes on using it after the constructor: for its
    // total, and as the source of a second TRecordsTaken.
    TPlxData store;
    Spikes spikes;
    std::vector<std::uint32_t> strobes;
};

// Only the ticks are compared here; the restart test checks the strobed values in a loop of its
// own.
std::vector<std::uint32_t> StrobeTicks(const nwb::TRecordsTaken &taken)
{
    std::vector<std::uint32_t> out;
    for (const nwb::TRecordsTaken::Strobe &s : taken.Strobes())
        out.push_back(s.Tick);
    return out;
}

// A store that keeps only a window of its newest records, taken Update by Update, as plxnwb reads
// a long recording: the same spikes and strobed events as a whole read.
TEST(NwbRecords, AWindowedReadTakesEveryRecord)
{
    TempDir dir;
    const std::string path = Simulated(dir, 3, 900);
    const WholeRead whole(path);
    // The recording must be longer than four windows, or the windowed store below could hold it
    // whole and the test would show nothing.
    ASSERT_GT(whole.store.GetTotalRead(), 4 * kRecentRecords);
    ASSERT_FALSE(whole.spikes.empty());
    TPlxData store;
    store.SetCacheInMemory(true);
    store.SetEndMargin(0);
    store.SetCacheWindow(kRecentRecords, 0);
    // The limit for one Update equals the window, so a Take after each Update gets to the new
    // records before later ones push them out.
    store.SetUpdateLimit(kRecentRecords);
    store.ReadDataFile(path.c_str());
    nwb::TRecordsTaken taken(store);
    while (store.Update() != 0)
        taken.Take();
    ASSERT_GT(store.GetCacheFirst(), 0u) << "the window has dropped records: the case this checks";
    EXPECT_EQ(SpikesOf(taken), whole.spikes);
    EXPECT_EQ(StrobeTicks(taken), whole.strobes);
    EXPECT_EQ(taken.TotalRead(), whole.store.GetTotalRead());
    // A limit takes the first records only, however many the store has.
    nwb::TRecordsTaken first(whole.store);
    // The limit counts spikes and strobed events together: the strobes and the ticks of all units
    // add up to exactly 1000.
    first.SetRecordLimit(1000);
    first.Take();
    std::size_t n = first.Strobes().size();
    for (const auto &[key, ticks] : SpikesOf(first))
        n += ticks.size();
    EXPECT_EQ(n, 1000u);
}

// A recording put in the file's place: what is taken and written is the new recording's alone.
TEST(NwbRecords, ARecordingThatStartedOverLeavesNothingOfTheOld)
{
    TempDir dir;
    const std::string path = dir.File("live.plx");
    std::vector<unsigned char> a;
    plxwriter::AppendFileHeader(a, plxwriter::MakeHeader(40000));
    // 200 steps give 200 spikes on 1/1, 200 on 2/0 and ten strobes (t = 0, 20, ... 180), 410
    // blocks in all. The first tick is 1000 and the last 1100 + 199 * 400 = 80700.
    for (std::uint64_t t = 0; t < 200; ++t) {
        plxwriter::AppendBlock(a, plxwriter::Spike(1000 + t * 400, 1, 1));
        plxwriter::AppendBlock(a, plxwriter::Spike(1100 + t * 400, 2, 0));
        if (t % 20 == 0)
            plxwriter::AppendBlock(a, plxwriter::Event(1200 + t * 400, kStrobedChannel, 7));
    }
    AppendTail(a);
    ASSERT_TRUE(plxwriter::WriteFile(path, a, true));
    TPlxData store;
    store.SetCacheInMemory(true);
    store.ReadDataFile(path.c_str());
    nwb::TRecordsTaken taken(store);
    TUnitOverview overview(store);
    AnalysisSettings s;
    s.Conditions = {{5, 0, "five", 0}};
    s.Pre = 10;
    s.Post = 20;
    overview.SetAnalysis(s);
    // The store is updated first; taken and overview both read from it and are brought up to date
    // after it.
    store.Update();
    taken.Take();
    overview.Update();
    // The spikes of unit 0 on channel 2 count as a unit of their own beside 1/1.
    ASSERT_EQ(taken.Units().size(), 2u);

    // A shorter file in its place: channel 3 only, and strobes of -3 (sign-extended).
    std::vector<unsigned char> b;
    plxwriter::AppendFileHeader(b, plxwriter::MakeHeader(40000));
    std::vector<std::uint32_t> ticks, strobes;
    for (std::uint32_t t = 0; t < 30; ++t) {
        ticks.push_back(50 + t * 4000);
        plxwriter::AppendBlock(b, plxwriter::Spike(ticks.back(), 3, 1));
        // True for t = 5, 15 and 25, so the strobes fall at 20060, 60060 and 100060, each ten
        // ticks after the spike of the same step.
        if (t % 10 == 5) {
            strobes.push_back(60 + t * 4000);
            plxwriter::AppendBlock(b, plxwriter::Event(strobes.back(), kStrobedChannel, -3));
        }
    }
    AppendTail(b);
    ASSERT_TRUE(plxwriter::WriteFile(path, b, true));
    store.Update();
    ASSERT_TRUE(store.WasRestarted());
    // The same taken and overview go on across the restart with no reset from the test: Take and
    // Update have to drop the old recording by themselves.
    taken.Take();
    overview.Update();
    // The whole map is compared, so a leftover 1/1 or 2/0 fails as surely as a wrong tick.
    EXPECT_EQ(SpikesOf(taken), (Spikes {{{3, 1}, ticks}}));
    EXPECT_EQ(StrobeTicks(taken), strobes);
    for (const nwb::TRecordsTaken::Strobe &e : taken.Strobes())
        EXPECT_EQ(e.Value, -3);
    // The new recording runs from 50 to 50 + 29 * 4000 = 116050, where the old one began at 1000,
    // so a first tick kept from before would show.
    EXPECT_EQ(taken.FirstTick(), 50u);
    EXPECT_EQ(taken.LastTick(), strobes.back() > ticks.back() ? strobes.back() : ticks.back());

    // The header is read again from the path, which by now holds the second recording.
    const std::optional<PL_FileHeader> header = nwb::ReadHeader(path);
    ASSERT_TRUE(header);
    const std::string out = dir.File("out.nwb");
    std::vector<std::string> warnings;
    // The metadata is left empty, so this also shows that a file without a subject, lab or time
    // zone passes the validator.
    nwb::WriteNwb(out, {}, *header, store.GetADFreq(), taken, overview, warnings);
    EXPECT_EQ(warnings,
        std::vector<std::string> {"the header's date is not a date: the session starts at 1970-01-01T00:00:00"});
    const std::string validate = std::string(NWB_VALIDATE) + " " + out + " > " + dir.File("validate.txt");
    EXPECT_EQ(std::system(validate.c_str()), 0);
    // The validator's output went into the same directory and has to go before the files are
    // counted.
    std::filesystem::remove(dir.File("validate.txt"));
    EXPECT_EQ(dir.Count(), 2u) << "the recording and the file, nothing beside";
}

TEST(NwbMetadata, ChecksOfTheValues)
{
    // The table covers the edges of a duration: hours need the T before them (P1H fails, PT1H
    // passes), a T needs something after it, and a fraction may stand only in the last part, so
    // P0.5D passes and P1.5Y2M fails.
    const struct {
        std::string Value;
        bool Good;
    } ages[]
        = {{"P90D", true}, {"P1Y2M3W4DT5H6M7.5S", true}, {"PT1H", true}, {"P0.5D", true}, {"P", false}, {"PT", false},
            {"90D", false}, {"P1DT", false}, {"P1H", false}, {"p90d", false}, {"P-1D", false}, {"P1.5Y2M", false}};
    for (const auto &a : ages)
        EXPECT_EQ(nwb::AgeProblem(a.Value).empty(), a.Good) << a.Value;
    for (const char *sex : {"M", "F", "U", "O"})
        EXPECT_EQ(nwb::SexProblem(sex), "");
    for (const char *sex : {"", "m", "X", "MF"})
        EXPECT_NE(nwb::SexProblem(sex), "") << sex;
    EXPECT_EQ(nwb::SessionIdProblem("day 3"), "");
    EXPECT_NE(nwb::SessionIdProblem("a/b"), "");
    // An offset needs a sign, two digits, a colon and two digits. The sign covers the minutes too:
    // -05:30 is -(5 * 60 + 30) = -330. +14:00 is still accepted, +15:00 is not.
    const struct {
        std::string Zone;
        std::optional<int> Minutes;
    } zones[] = {{"+09:00", 540}, {"-05:30", -330}, {"+00:00", 0}, {"+14:00", 840}, {"+15:00", {}}, {"09:00", {}},
        {"+9:00", {}}, {"+09:60", {}}, {"Z", {}}, {"+0900", {}}};
    for (const auto &z : zones) {
        // Declared anew for each zone, so a refused one must leave it empty and cannot pass on the
        // value of the zone before.
        std::optional<int> minutes;
        EXPECT_EQ(nwb::TimezoneProblem(z.Zone, minutes).empty(), z.Minutes.has_value()) << z.Zone;
        EXPECT_EQ(minutes, z.Minutes) << z.Zone;
    }
}

TEST(NwbMetadata, SessionStartFromTheHeader)
{
    // A null Start marks a date that must be refused. 2024 is a leap year; 1900 is not, being
    // divisible by 100 but not by 400.
    const struct {
        int Year, Month, Day, Hour, Minute, Second;
        const char *Start; // at +09:00
    } dates[] = {
        {2026, 3, 14, 15, 9, 26, "2026-03-14T15:09:26+09:00"},
        {2024, 2, 29, 0, 0, 0, "2024-02-29T00:00:00+09:00"},
        {2023, 2, 29, 0, 0, 0, nullptr},
        {1900, 2, 29, 0, 0, 0, nullptr},
        {2026, 13, 1, 0, 0, 0, nullptr},
        {2026, 4, 31, 0, 0, 0, nullptr},
        {2026, 1, 1, 24, 0, 0, nullptr},
        {2026, 1, 1, 0, 60, 0, nullptr},
        {0, 0, 0, 0, 0, 0, nullptr},
    };
    for (const auto &d : dates) {
        PL_FileHeader h;
        h.Year = d.Year;
        h.Month = d.Month;
        h.Day = d.Day;
        h.Hour = d.Hour;
        h.Minute = d.Minute;
        h.Second = d.Second;
        bool invalid = false;
        const std::string start = nwb::SessionStart(h, 540, invalid);
        EXPECT_EQ(invalid, d.Start == nullptr) << start;
        // One bad field discards the whole date: hour 24 on a good day gives the start of 1970,
        // not that day. The offset is kept either way.
        EXPECT_EQ(start, d.Start ? d.Start : "1970-01-01T00:00:00+09:00");
    }
}

} // namespace
