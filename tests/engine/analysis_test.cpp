// The response analysis against a model computed straight from the complete list of records,
// for a table of settings over small recordings: followed refresh by refresh, its numbers are the
// model's at every step, and those of one rebuild at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "analysisfixture.h"
#include "enginefixture.h"
#include "records.h"
#include "simulation.h"
#include "unitoverview.h"

namespace {

using namespace enginetest;
using namespace analysistest;

// Tolerance is relative for large numbers and absolute for small ones, since the scale does not
// drop below 1. For 1000 the allowed difference is 1e-6; for 0.001 it is still 1e-9. A NaN on
// either side makes the comparison false, so NaN does not pass even against NaN.
bool Near(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

// Null and a number are different answers, so presence has to agree before the values are
// compared. The assertion ends just this helper when it fails, which also keeps *got from being
// read while empty; the calling test goes on.
void ExpectNear(const std::optional<double> &got, const std::optional<double> &want, const std::string &what)
{
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (want) {
        EXPECT_TRUE(Near(*got, *want)) << what << ": " << *got << " against " << *want;
    }
}

// Applies the single-value check bin by bin. The sizes are asserted first because the loop runs
// over want and indexes got with the same j; the index goes into the label, so a failure reads
// like "condition 2 mean[14]".
void ExpectNear(const std::vector<std::optional<double>> &got, const std::vector<std::optional<double>> &want,
    const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t j = 0; j < want.size(); ++j)
        ExpectNear(got[j], want[j], what + "[" + std::to_string(j) + "]");
}

// Compares an engine's result with the model's. Counts, times and the Responsive verdict must be
// equal, while rates, deviations and z scores get the tolerance of Near, as the two sides reach
// them by different arithmetic. The response test fields, OnsetMs and OffsetMs are not looked at
// here; ExpectSame covers those between two engines.
void ExpectModel(const AnalysisResult &got, const AnalysisResult &want)
{
    EXPECT_EQ(got.TotalRead, want.TotalRead);
    EXPECT_EQ(got.NewestMs, want.NewestMs);
    EXPECT_EQ(got.BinStartsMs, want.BinStartsMs);
    // The loop indexes got by want's count, so a differing number of conditions has to end the
    // helper here.
    ASSERT_EQ(got.Conditions.size(), want.Conditions.size());
    for (std::size_t k = 0; k < want.Conditions.size(); ++k) {
        const AnalysisConditionResult &g = got.Conditions[k], &w = want.Conditions[k];
        const std::string c = "condition " + std::to_string(k) + " ";
        EXPECT_EQ(g.Trials, w.Trials) << c;
        EXPECT_EQ(g.TriggerMs, w.TriggerMs) << c;
        ExpectNear(g.Mean, w.Mean, c + "mean");
        ExpectNear(g.Sem, w.Sem, c + "sem");
        ExpectNear(g.Smoothed, w.Smoothed, c + "smoothed");
        ExpectNear(g.Z, w.Z, c + "z");
        ExpectNear(g.BaselineRate, w.BaselineRate, c + "baseline_rate");
        ExpectNear(g.BaselineSd, w.BaselineSd, c + "baseline_sd");
        ExpectNear(g.LatencyMs, w.LatencyMs, c + "latency_ms");
        ExpectNear(g.PeakMs, w.PeakMs, c + "peak_ms");
        ExpectNear(g.PeakRate, w.PeakRate, c + "peak_rate");
        ExpectNear(g.MaxZ, w.MaxZ, c + "max_z");
        EXPECT_EQ(g.Responsive, w.Responsive) << c;
    }
}

// Bit for bit: both hold the same integer sums, whatever order they came in.
void ExpectSame(const AnalysisResult &a, const AnalysisResult &b)
{
    // Doubles are compared with plain equality from here on, without Near. That holds as long as
    // both engines derive them from equal sums by the same steps; a change that makes following
    // and rebuilding add floating-point numbers in different orders would break it.
    EXPECT_EQ(a.TotalRead, b.TotalRead);
    EXPECT_EQ(a.NewestMs, b.NewestMs);
    EXPECT_EQ(a.BinStartsMs, b.BinStartsMs);
    ASSERT_EQ(a.Conditions.size(), b.Conditions.size());
    for (std::size_t k = 0; k < a.Conditions.size(); ++k) {
        const AnalysisConditionResult &x = a.Conditions[k], &y = b.Conditions[k];
        EXPECT_EQ(x.Trials, y.Trials) << k;
        EXPECT_EQ(x.TriggerMs, y.TriggerMs) << k;
        EXPECT_EQ(x.Mean, y.Mean) << k;
        EXPECT_EQ(x.Sem, y.Sem) << k;
        EXPECT_EQ(x.Smoothed, y.Smoothed) << k;
        EXPECT_EQ(x.Z, y.Z) << k;
        EXPECT_EQ(x.BaselineRate, y.BaselineRate) << k;
        EXPECT_EQ(x.BaselineSd, y.BaselineSd) << k;
        EXPECT_EQ(x.LatencyMs, y.LatencyMs) << k;
        EXPECT_EQ(x.PeakMs, y.PeakMs) << k;
        EXPECT_EQ(x.PeakRate, y.PeakRate) << k;
        EXPECT_EQ(x.MaxZ, y.MaxZ) << k;
        EXPECT_EQ(x.Responsive, y.Responsive) << k;
        // The cast picks out the base part, so the comparison is that of ResponseTestFields alone.
        // Being a plain true or false, a failure here names the condition but prints no values.
        EXPECT_TRUE(static_cast<const ResponseTestFields &>(x) == static_cast<const ResponseTestFields &>(y)) << k;
        EXPECT_EQ(x.OnsetMs, y.OnsetMs) << k;
        EXPECT_EQ(x.OffsetMs, y.OffsetMs) << k;
    }
}

// The last two members are left blank: the tests match conditions by their position in the list,
// not by a label.
AnalysisCondition Cond(std::uint32_t value, std::uint32_t mask = 0)
{
    return {value, mask, "", 0};
}

// One case of the table. Name becomes part of the test's name, so it must be unique in the table
// and hold nothing but letters, digits and underscores, or GoogleTest refuses it.
struct Row {
    const char *Name;
    AnalysisSettings Settings;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures and
// listings instead of a dump of the struct's bytes.
void PrintTo(const Row &r, std::ostream *os)
{
    *os << r.Name;
}

// Sets what every case has to choose and leaves the other settings at their defaults. Pre and Post
// must be multiples of Bin or ValidateAnalysis refuses them. A bin of 10 with 50 before and 100
// after gives 15 bins, starting at -50 and ending with the one at 90.
AnalysisSettings Make(std::vector<AnalysisCondition> conds, std::uint32_t bin, std::uint32_t pre, std::uint32_t post)
{
    AnalysisSettings s;
    s.Conditions = std::move(conds);
    s.Bin = bin;
    s.Pre = pre;
    s.Post = post;
    return s;
}

// Takes the settings by value and returns the changed copy, so a shared base stays as it was and a
// variant can be written inside an initialiser, as in the table below or for a const variable.
template<class F>
AnalysisSettings With(AnalysisSettings s, F &&f)
{
    f(s);
    return s;
}

// Must stay above kRows: both are built at start-up in the order they are defined in this file,
// and the rows copy this list. Below them, it would still be empty when copied.
const std::vector<AnalysisCondition> kWords = {Cond(1), Cond(2), Cond(0xFFFF8001u), Cond(100, 1), Cond(0, ~0u)};

// Each row aims at one edge of the computation and has to pass ValidateAnalysis, which the test
// asserts first. Settings that are meant to be refused belong in the table of EachRangeIsNamed.
const Row kRows[] = {
    {"Defaults", With(Make({Cond(1)}, 10, 500, 1000), [](AnalysisSettings &) {})},
    {"SeveralConditions", Make(kWords, 10, 100, 300)},
    {"SmoothingAtTheEdges", With(Make(kWords, 10, 50, 100), [](AnalysisSettings &s) { s.Smooth = 25; })},
    {"SmoothingOddBins", With(Make({Cond(1), Cond(2)}, 3, 30, 300), [](AnalysisSettings &s) { s.Smooth = 7; })},
    {"SmoothingWiderThanTheWindow",
        With(Make({Cond(1), Cond(2)}, 20, 40, 100), [](AnalysisSettings &s) { s.Smooth = 1000; })},
    {"BaselineEmpty",
        With(Make(kWords, 10, 100, 200),
            [](AnalysisSettings &s) {
                // With bins of 10 ms counted from -100, the neighbours are -20 to -10 and -10 to
                // 0, and neither lies whole inside -15 to -5. The span itself is 10 ms long, so
                // validation accepts it although no whole bin fits.
                s.BaselineFrom = -15;
                s.BaselineTo = -5;
            })},
    {"BaselineOneBin",
        With(Make(kWords, 10, 100, 200),
            [](AnalysisSettings &s) {
                // Exactly the bin from -20 to -10: the smallest baseline that holds a whole bin,
                // where the spread over bins has a single value to work with.
                s.BaselineFrom = -20;
                s.BaselineTo = -10;
            })},
    {"BaselineAfterTheTrigger",
        With(Make({Cond(1), Cond(3)}, 5, 0, 250),
            [](AnalysisSettings &s) {
                // Pre is 0, so the window has nothing before the trigger and the baseline must be
                // put after it: 0 to 25 ms is five bins of 5 ms.
                s.BaselineFrom = 0;
                s.BaselineTo = 25;
                s.ZThreshold = 0.5;
                s.ZBins = 1;
            })},
    {"LowThreshold",
        With(Make({Cond(1), Cond(2), Cond(3)}, 10, 200, 300),
            [](AnalysisSettings &s) {
                s.ZThreshold = 1.5;
                s.ZBins = 3;
                s.Smooth = 10;
            })},
    {"LastThreeWithTies", With(Make(kWords, 10, 100, 200), [](AnalysisSettings &s) { s.LastN = 3; })},
    {"LastOne", With(Make(kWords, 20, 100, 200), [](AnalysisSettings &s) { s.LastN = 1; })},
    {"RequireAtTheSpanEnds",
        With(Make(kWords, 10, 100, 200),
            [](AnalysisSettings &s) {
                s.Require = AnalysisFilter {kFilterWord, 0, -20, 40};
            })},
    {"ExcludeAtTheSpanEnds",
        With(Make(kWords, 10, 100, 200),
            [](AnalysisSettings &s) {
                s.Exclude = AnalysisFilter {kFilterWord, 0, -20, 40};
            })},
    {"ExcludeBeforeOnly",
        With(Make(kWords, 10, 100, 200),
            [](AnalysisSettings &s) {
                // A span of a single millisecond, one before the -20 that opens the spans of the
                // two rows above, so an error of one at that end shows up.
                s.Exclude = AnalysisFilter {kFilterWord, 0, -21, -21};
            })},
    {"BothFiltersLateSpansAndLastN",
        With(Make(kWords, 10, 100, 100),
            [](AnalysisSettings &s) {
                // Both filters look outside the counted window of -100 to 100 ms: the required
                // word may come as late as 700 and the excluded one as early as -400. A trial
                // therefore cannot be settled as soon as its own bins are complete, and LastN then
                // has to choose among trials settled late.
                s.Require = AnalysisFilter {kFilterWord, 0, 10, 700};
                s.Exclude = AnalysisFilter {1, 0, -400, 41};
                s.LastN = 4;
            })},
    {"TriggersBeforePre", Make({Cond(1), Cond(0, ~0u)}, 50, 2000, 3000)},
    {"OtherUnit",
        With(Make({Cond(1), Cond(2)}, 25, 250, 500),
            [](AnalysisSettings &s) {
                s.Unit = 2;
                s.Smooth = 30;
            })},
};

// Follows a hand-made recording refresh by refresh, a random number of blocks at a time, and
// compares with the model at every refresh; at the end with one rebuild.
class Settings : public ::testing::TestWithParam<Row>
{
};

// Runs one row over three recordings. The same engine folds each refresh and is compared with a
// model recomputed from all records so far, so an error shows at the refresh that caused it and
// not just in the final sums.
TEST_P(Settings, FollowingMatchesTheModelAndARebuild)
{
    const AnalysisSettings &s = GetParam().Settings;
    // An engine with refused settings gives a result without conditions, so a bad row has to be
    // stopped here with a clear message.
    ASSERT_FALSE(ValidateAnalysis(s));
    // Totals over all three seeds, checked at the end: without them, a recording that produced no
    // trials or hardly any refreshes would let every comparison pass on empty results.
    std::size_t counted = 0, checks = 0;
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<Ev> ev = HandRecording(seed, 30000);
        LiveFile f;
        TAnalysisEngine inc(f.Store, s);
        std::mt19937 rng(seed);
        for (std::size_t at = 0; at < ev.size();) {
            // AppendSome takes the position by reference and moves it on, which is what ends this
            // loop. When it returns false there is nothing to compare for this round, and the loop
            // goes on with the next blocks.
            if (!AppendSome(f, ev, at, rng, 120))
                continue;
            inc.Update();
            // About one refresh in four is folded twice. If Update took its records from the
            // store's latest batch without remembering how far it had got, they would be counted
            // double here.
            if (rng() % 4 == 0)
                inc.Update(); // a second call after one refresh changes nothing
            ++checks;
            ExpectModel(inc.Compute(), Model(f.All, s));
            // A failed assertion inside ExpectModel returns from that helper alone. Leaving here
            // keeps one error from being reported again at each later refresh.
            if (HasFailure())
                return;
        }
        const AnalysisResult followed = inc.Compute();
        TAnalysisEngine re(f.Store, s);
        // A second engine on the same store, which has seen none of the refreshes, reads all
        // records in one pass. Its sums must equal those gathered piece by piece.
        re.Rebuild();
        ExpectSame(followed, re.Compute());
        for (const AnalysisConditionResult &c : followed.Conditions)
            counted += c.Trials;
    }
    EXPECT_GT(counted, 3u) << "the recordings must give trials to count";
    EXPECT_GT(checks, 30u);
}

INSTANTIATE_TEST_SUITE_P(
    Analysis, Settings, ::testing::ValuesIn(kRows), [](const auto &param) { return std::string(param.param.Name); });

// Eight channels firing fast, trials every 900 ms or so, no waveforms: many records, small files.
SimConfig BusyRecording()
{
    SimConfig config;
    config.Channels = 8;
    config.BaseRate = 30;
    config.PeakRate = 80;
    config.WaveformWords = 0;
    config.ItiMs = 300;
    config.TrialMs = 600;
    return config;
}

// Any split of the file into appends, also inside blocks and in stretches longer than the
// store's recent buffer, gives the numbers of one rebuild at the end, which are the model's.
TEST(AnalysisProperty, AppendsSplitAnywhereFoldToTheRebuild)
{
    SimConfig config = BusyRecording();
    // Three kinds of engine follow the same store side by side: every trial counted, the last 7
    // with a required word, and an excluded word with another unit. The second needs records up to
    // 2500 ms after a trigger though its window ends at 2000; the third looks 5000 ms back though
    // its window begins at -200.
    const AnalysisSettings settings[] = {
        Make({Cond(100), Cond(101), Cond(102), Cond(103), Cond(0)}, 10, 500, 1000),
        With(Make({Cond(100, 3), Cond(255)}, 20, 1000, 2000),
            [](AnalysisSettings &s) {
                s.LastN = 7;
                s.Require = AnalysisFilter {255, 0, 0, 2500};
                s.Smooth = 40;
            }),
        With(Make({Cond(101), Cond(103)}, 5, 200, 400),
            [](AnalysisSettings &s) {
                s.Exclude = AnalysisFilter {102, 0, -5000, 5};
                s.Unit = 2;
            }),
    };
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        config.Seed = seed;
        Simulation sim(config);
        std::vector<unsigned char> all = sim.HeaderBytes();
        sim.Generate(sim.MsToTicks(90000), all);
        AppendTail(all);
        // The recording must be several times longer than the store's recent buffer, or the
        // engines would never have to reach for records that have left it.
        ASSERT_GT(sim.StoredRecords(), 3 * TPlxData::kCapacity);

        TempDir dir;
        const std::string path = dir.File("split.plx");
        // The store is opened on an empty file, so even the header arrives in pieces. The last
        // argument true starts the file afresh; the appends below pass false.
        ASSERT_TRUE(plxwriter::WriteFile(path, {}, true));
        TPlxData store(path.c_str());
        std::vector<std::unique_ptr<TAnalysisEngine>> inc;
        for (const AnalysisSettings &s : settings)
            inc.push_back(std::make_unique<TAnalysisEngine>(store, s));
        std::vector<TimeStampStruct> seen;
        std::mt19937 rng(static_cast<std::uint32_t>(seed));
        // One step of all followers. The new records are copied from the store right after its
        // Update, because the range from GetLast to GetCurrent belongs to that update and the next
        // one moves it. The returned count lets the final loop see when nothing more comes.
        const auto refresh = [&] {
            const std::uint32_t n = store.Update();
            for (std::uint32_t i = store.GetLast(); i < store.GetCurrent(); ++i)
                seen.push_back(store[i]);
            for (auto &e : inc)
                e->Update();
            return n;
        };
        for (std::size_t written = 0; written < all.size();) {
            // Mostly small pieces, now and then one of several recent buffers.
            const std::size_t most = rng() % 10 == 0 ? 900000 : 9000;
            // At least one byte, so the loop always moves on, and at most what is left. A draw
            // with remainder 0 writes a single byte, which leaves a block cut in the middle until
            // a later piece completes it.
            const std::size_t n = std::min(all.size() - written, std::size_t {1 + rng() % most});
            ASSERT_TRUE(plxwriter::WriteFile(path, {all.data() + written, n}, false));
            written += n;
            // One update may take just part of a long piece, so it is repeated until the store has
            // caught up with what is written so far.
            do
                refresh();
            while (store.IsBehind());
        }
        while (refresh() != 0) { }
        // Shows that no record was lost or read twice at the cuts. The model below is computed
        // from seen, so it would be worthless if this list were wrong.
        ASSERT_EQ(seen.size(), sim.StoredRecords());
        for (std::size_t k = 0; k < inc.size(); ++k) {
            SCOPED_TRACE("settings " + std::to_string(k));
            TAnalysisEngine re(store, settings[k]);
            re.Rebuild();
            const AnalysisResult followed = inc[k]->Compute();
            ExpectSame(followed, re.Compute());
            ExpectModel(followed, Model(seen, settings[k]));
            std::uint64_t trials = 0;
            for (const AnalysisConditionResult &c : followed.Conditions)
                trials += c.Trials;
            EXPECT_GT(trials, 5u);
        }
    }
}

// A store that keeps only a window of its newest records in memory, handed to its readers at
// every Update as a batch tool does, gives them what a store of every record gives a rebuild:
// viewers, analyses and the table of units. A reader reaching past the window is refused and
// counted, never answered from records that are gone.
TEST(WindowedStore, ReadersHandedEveryUpdateGiveWhatEveryRecordGives)
{
    Simulation sim(BusyRecording());
    std::vector<unsigned char> bytes = sim.HeaderBytes();
    sim.Generate(sim.MsToTicks(240000), bytes);
    ASSERT_GT(sim.StoredRecords(), 12 * TPlxData::kCapacity); // several windows of the smallest size
    TempDir dir;
    const std::string path = dir.File("windowed.plx");
    ASSERT_TRUE(plxwriter::WriteFile(path, bytes, true));

    const AnalysisSettings settings[] = {
        Make({Cond(100), Cond(101), Cond(102), Cond(103), Cond(0)}, 10, 500, 1000),
        With(Make({Cond(100, 3), Cond(255)}, 20, 1000, 2000),
            [](AnalysisSettings &s) {
                s.Require = AnalysisFilter {255, 0, -2500, 2500};
                s.Smooth = 40;
            }),
    };
    const DisplayStruct params[] = {Params(1, 10, 100, 50, 200, 30), Params(10, 20, 50, 150, 200, 40, 100, 3)};
    // Before the trigger 1000 ms, after it 2000 and the filter's 2500 add up to 5500 ms. Settings
    // with a longer reach need a larger value here, or readers would miss records and the count of
    // misses below would no longer be 0.
    const std::uint32_t keepMs = 1000 + 2000 + 2500; // the widest reach of these readers

    // The same file is read twice: whole keeps every record and serves as the reference, windowed
    // lets old ones go. The window is set before the file is opened, so it holds from the first
    // record on.
    TPlxData whole, windowed;
    whole.SetCacheInMemory(true);
    whole.ReadDataFile(path.c_str());
    while (whole.Update() != 0) { }
    windowed.SetCacheInMemory(true);
    windowed.SetCacheWindow(1, keepMs); // the smallest window
    windowed.ReadDataFile(path.c_str());

    // The viewers, engines and table are made before the reading loop, as each must be handed
    // every batch while it is in the window; one made later could not get the early records back.
    std::vector<std::unique_ptr<TRasterViewer>> viewers;
    for (const DisplayStruct &p : params) {
        viewers.push_back(std::make_unique<TRasterViewer>(windowed));
        viewers.back()->Set(p, 2, 1);
    }
    std::vector<std::unique_ptr<TAnalysisEngine>> engines;
    for (const AnalysisSettings &s : settings)
        engines.push_back(std::make_unique<TAnalysisEngine>(windowed, s));
    TUnitOverview table(windowed);
    table.SetAnalysis(settings[1]);
    std::uint32_t most = 0;
    while (windowed.Update() != 0) {
        // The number of records held at this moment. The largest is kept, so that the check after
        // the loop covers every step and not just the state at the end.
        most = std::max(most, windowed.GetCacheRecords() - windowed.GetCacheFirst());
        // Each viewer is driven until it has caught up before the next windowed.Update, which may
        // drop the records it still has to read. A single Update per batch could leave it behind.
        for (auto &v : viewers)
            do
                v->Update();
            while (v->IsBehind());
        for (auto &e : engines)
            e->Update();
        // Take is called for every batch, while the one Update after the loop comes before the
        // rows are read.
        table.Take();
    }
    table.Update();
    // Has to be checked before the deliberate misses at the end of the test, which raise this same
    // counter.
    EXPECT_EQ(windowed.WindowMisses(), 0u);
    EXPECT_EQ(windowed.GetTotalRead(), whole.GetTotalRead());
    // These two together prove that the window did its work: more than four buffers of records are
    // gone from its front, and at no step were more than four held, out of a recording of over
    // twelve.
    EXPECT_GT(windowed.GetCacheFirst(), 4 * TPlxData::kCapacity); // the window moved on
    EXPECT_LE(most, 4 * TPlxData::kCapacity);

    for (std::size_t k = 0; k < std::size(params); ++k) {
        SCOPED_TRACE("viewer " + std::to_string(k));
        TRasterViewer re(whole);
        // The reference viewer must get the same parameters and the same 2 and 1 as the followed
        // one, or the pictures would differ for that reason alone.
        re.Set(params[k], 2, 1);
        const TRasterPicture pic = Picture(re);
        EXPECT_GT(pic.Trials, 10u);
        ExpectSamePicture(Picture(*viewers[k]), pic);
    }
    for (std::size_t k = 0; k < std::size(settings); ++k) {
        SCOPED_TRACE("settings " + std::to_string(k));
        TAnalysisEngine re(whole, settings[k]);
        re.Rebuild();
        ExpectSame(engines[k]->Compute(), re.Compute());
    }
    TUnitOverview wholeTable(whole);
    wholeTable.SetAnalysis(settings[1]);
    wholeTable.Update();
    // The rows are compared by position, so both tables must list the same units in the same
    // order; the unit is compared first in each row for that reason.
    ASSERT_EQ(table.Rows().size(), wholeTable.Rows().size());
    for (std::size_t r = 0; r < table.Rows().size(); ++r) {
        const UnitRow &a = table.Rows()[r], &b = wholeTable.Rows()[r];
        EXPECT_EQ(a.Unit, b.Unit);
        EXPECT_EQ(a.Spikes, b.Spikes);
        EXPECT_EQ(a.Best, b.Best);
        ASSERT_EQ(a.Conditions.size(), b.Conditions.size());
        for (std::size_t c = 0; c < a.Conditions.size(); ++c) {
            EXPECT_EQ(a.Conditions[c].Trials, b.Conditions[c].Trials);
            EXPECT_EQ(a.Conditions[c].MaxZ, b.Conditions[c].MaxZ);
            EXPECT_EQ(a.Conditions[c].QValue, b.Conditions[c].QValue);
            EXPECT_TRUE(static_cast<const ResponseTestFields &>(a.Conditions[c])
                == static_cast<const ResponseTestFields &>(b.Conditions[c]));
        }
    }

    // The records before the window: refused to a reader by number, to one of the whole cache,
    // and to a rebuild, each counted.
    TStoreRecords rec(windowed);
    // The counter stands at 0 here. Record 0 is refused and makes it 1; the window's first record
    // is granted and leaves it at 1; opening a view of the whole cache makes it 2. The order of
    // these calls matters, as the expected numbers build on one another.
    EXPECT_FALSE(rec.CanRead(0));
    EXPECT_TRUE(rec.CanRead(windowed.GetCacheFirst()));
    EXPECT_EQ(windowed.WindowMisses(), 1u);
    TCacheView all;
    EXPECT_EQ(all.Open(windowed, windowed.GetTotalRead()), TCacheView::NoMapping);
    EXPECT_EQ(windowed.WindowMisses(), 2u);
    TAnalysisEngine rebuilt(windowed, settings[0]);
    rebuilt.Rebuild();
    EXPECT_GT(windowed.WindowMisses(), 2u);
}

// The store starting over on a new recording under the same name: nothing of the old one stays.
TEST(AnalysisEngine, ANewRecordingStartsOver)
{
    const AnalysisSettings s = Make({Cond(1), Cond(2)}, 10, 100, 200);
    LiveFile f;
    TAnalysisEngine e(f.Store, s);
    const std::vector<Ev> first = HandRecording(4, 15000);
    std::vector<unsigned char> bytes;
    AppendEvents(bytes, first.data(), first.data() + first.size());
    f.Blocks(bytes);
    f.Refresh();
    e.Update();
    // Without trials from the first recording, left-over counts could not show up in the
    // comparison after the restart.
    ASSERT_GT(e.Compute().Conditions[0].Trials, 0u);

    // A shorter file in its place.
    const std::vector<Ev> second = HandRecording(5, 3000);
    // The file is replaced, not extended, so it needs a header of its own before the events.
    std::vector<unsigned char> file;
    plxwriter::AppendFileHeader(file, plxwriter::MakeHeader(kAdFrequency));
    AppendEvents(file, second.data(), second.data() + second.size());
    AppendTail(file);
    ASSERT_TRUE(plxwriter::WriteFile(f.Path, file, true));
    // Exactly one update, as WasRestarted speaks of the latest one. The engine is then updated
    // while the flag is still up; the next test covers the case where it has gone down again.
    f.Store.Update();
    ASSERT_TRUE(f.Store.WasRestarted());
    e.Update();
    std::vector<TimeStampStruct> now;
    TStoreRecords rec(f.Store);
    // The expected records are read back from the store itself, so the model sees the new
    // recording and nothing of the first one.
    for (std::uint32_t i = 0; i < rec.Total(); ++i)
        now.push_back(rec(i));
    ExpectModel(e.Compute(), Model(now, s));
    TAnalysisEngine re(f.Store, s);
    re.Rebuild();
    ExpectSame(e.Compute(), re.Compute());
}

// A window that missed the refresh on which the store started over (hidden, or folding a slice
// at a time) still sees a new recording, though it has since grown past the old one.
TEST(AnalysisEngine, ANewRecordingStartsOverThoughARefreshWasMissed)
{
    const AnalysisSettings s = Make({Cond(1), Cond(2)}, 10, 100, 200);
    LiveFile f;
    TAnalysisEngine e(f.Store, s);
    TUnitOverview o(f.Store);
    o.SetAnalysis(s);
    // The first recording covers 3000 ms and the second 15000, the reverse of the test above. The
    // new total is then larger than the old one, so a reader that looked for a shrinking count
    // would take it for mere growth.
    const std::vector<Ev> first = HandRecording(4, 3000);
    std::vector<unsigned char> bytes;
    AppendEvents(bytes, first.data(), first.data() + first.size());
    f.Blocks(bytes);
    f.Refresh();
    e.Update();
    o.Update();
    const std::uint32_t before = f.Store.GetTotalRead();
    const std::uint64_t generation = f.Store.Generation();

    const std::vector<Ev> second = HandRecording(5, 15000);
    std::vector<unsigned char> file;
    plxwriter::AppendFileHeader(file, plxwriter::MakeHeader(kAdFrequency));
    AppendEvents(file, second.data(), second.data() + second.size());
    AppendTail(file);
    ASSERT_TRUE(plxwriter::WriteFile(f.Path, file, true));
    // Runs until an update brings nothing. That last update clears WasRestarted, while the
    // generation number stays raised and still tells the followers that their records belong to
    // another recording.
    while (f.Store.Update() != 0) { }
    ASSERT_FALSE(f.Store.WasRestarted()) << "the refresh that started over is past";
    ASSERT_GT(f.Store.GetTotalRead(), before);
    EXPECT_GT(f.Store.Generation(), generation);
    e.Update();
    o.Update();
    std::vector<TimeStampStruct> now;
    TStoreRecords rec(f.Store);
    for (std::uint32_t i = 0; i < rec.Total(); ++i)
        now.push_back(rec(i));
    ExpectModel(e.Compute(), Model(now, s));
    // A table made after the restart has no past, so its units and spike counts are what the
    // followed table must show.
    TUnitOverview fresh(f.Store);
    fresh.SetAnalysis(s);
    fresh.Update();
    ASSERT_EQ(o.Rows().size(), fresh.Rows().size());
    for (std::size_t r = 0; r < o.Rows().size(); ++r) {
        EXPECT_EQ(o.Rows()[r].Unit, fresh.Rows()[r].Unit);
        EXPECT_EQ(o.Rows()[r].Spikes, fresh.Rows()[r].Spikes);
    }
}

// Without a cache file, records the recent buffer has dropped cannot be read again: trials that
// need them are left out, and every trial counted is counted right.
TEST(AnalysisEngine, WithoutACacheTrialsReachingDroppedRecordsAreLeftOut)
{
    TempDir dir;
    TPlxData store;
    store.SetCacheDirectory(dir.Path + "/missing");
    store.SetMemoryFallback(false);
    const char *oldTmp = std::getenv("TMPDIR");
    // The value is copied at once because setenv may invalidate the pointer that getenv returned.
    // The pointer itself is used later just to tell whether the variable was set: if not, it is
    // removed again, since an empty variable is not the same as none.
    const std::string saved = oldTmp ? oldTmp : "";
    LiveFile f(&store);
    ::setenv("TMPDIR", (dir.Path + "/missing").c_str(), 1); // nowhere else to go either
    store.ReadDataFile(f.Path.c_str()); // opened again, now without a cache
    if (oldTmp)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    // Three seconds before each trigger hold some 3000 records of the busy channel added below, so
    // a window reaches far back and, after a long stretch, past what the recent buffer still
    // holds.
    const AnalysisSettings s = Make({Cond(1), Cond(2), Cond(0, ~0u)}, 10, 3000, 300);
    TAnalysisEngine e(store, s);
    std::vector<Ev> ev = HandRecording(8, 30000);
    for (std::uint32_t t = 0; t < 30000; ++t)
        ev.push_back({t, 3, false, 3, 1}); // a busy channel: 1000 records a second
    // The added records are brought into time order with the others, with Slot deciding within one
    // millisecond. The sort is stable, so events equal in both keep their order and the recording
    // is the same in every run.
    std::stable_sort(
        ev.begin(), ev.end(), [](const Ev &a, const Ev &b) { return a.Ms != b.Ms ? a.Ms < b.Ms : a.Slot < b.Slot; });
    std::mt19937 rng(8);
    for (std::size_t at = 0; at < ev.size();) {
        // Now and then a stretch longer than the recent buffer, read in steps of 10000 records.
        const std::size_t most = rng() % 6 == 0 ? 30000 : 400;
        const std::size_t n = std::min<std::size_t>(ev.size() - at, 1 + rng() % most);
        std::vector<unsigned char> bytes;
        AppendEvents(bytes, ev.data() + at, ev.data() + at + n);
        f.Blocks(bytes);
        at += n;
        // The engine is updated after each step of the store and not once after the whole stretch:
        // without a cache, records that leave the recent buffer between two updates cannot be
        // fetched later.
        do {
            f.Refresh();
            e.Update();
        } while (store.IsBehind());
    }
    // The premise of the test. Had the store found a place for its cache after all, no trial would
    // be left out.
    ASSERT_TRUE(store.CacheFailed());
    const AnalysisResult got = e.Compute();
    const AnalysisResult all = Model(f.All, s);
    std::uint64_t left = 0, counted = 0;
    for (std::size_t k = 0; k < s.Conditions.size(); ++k) {
        const std::vector<std::uint32_t> &have = got.Conditions[k].TriggerMs, &want = all.Conditions[k].TriggerMs;
        // The counted triggers must be part of the model's, with none invented. std::includes
        // needs both lists ascending and respects duplicates: two triggers at one time in have
        // need two in want.
        ASSERT_TRUE(std::includes(want.begin(), want.end(), have.begin(), have.end())) << k;
        left += want.size() - have.size();
        counted += have.size();
    }
    EXPECT_GT(left, 0u) << "some trials must reach into dropped records";
    EXPECT_GT(counted, 20u);
    // The trials counted are exactly those of the model restricted to them.
    for (std::size_t k = 0; k < s.Conditions.size(); ++k) {
        // One condition at a time, because the list of kept records depends on the condition: a
        // trigger left out for one may have been counted for another.
        AnalysisSettings one = s;
        one.Conditions = {s.Conditions[k]};
        std::vector<TimeStampStruct> kept;
        const std::vector<std::uint32_t> &have = got.Conditions[k].TriggerMs;
        // Keeps every record that is not a trigger of this condition, spikes included, and of its
        // triggers just those the engine counted. The model over this list must then give the
        // engine's numbers. The binary search relies on the trigger times being ascending.
        for (const TimeStampStruct &r : f.All)
            if (!ModelMatch(r, s.Conditions[k].Value, s.Conditions[k].Mask)
                || std::binary_search(have.begin(), have.end(), r.Time))
                kept.push_back(r);
        AnalysisResult want = Model(kept, one);
        // The removed triggers make the model's record total smaller and may change its newest
        // time, so both are taken over from the engine. What is left to compare is the condition
        // itself.
        want.TotalRead = got.TotalRead;
        want.NewestMs = got.NewestMs;
        AnalysisResult mine = got;
        mine.Conditions = {got.Conditions[k]};
        SCOPED_TRACE("condition " + std::to_string(k));
        ExpectModel(mine, want);
    }
}

// With the last trials only and no cache, a trial leaving them may have a window that can no
// longer be read: its counts cannot be taken out, so the kept trials are counted afresh rather
// than left in sums that no longer match them.
TEST(AnalysisEngine, WithoutACacheTheLastTrialsStayTheTrialsCounted)
{
    TempDir dir;
    TPlxData store;
    const char *oldTmp = std::getenv("TMPDIR");
    const std::string saved = oldTmp ? oldTmp : "";
    LiveFile f(&store);
    store.SetCacheDirectory(dir.Path + "/missing");
    store.SetMemoryFallback(false);
    ::setenv("TMPDIR", (dir.Path + "/missing").c_str(), 1);
    store.ReadDataFile(f.Path.c_str());
    if (oldTmp)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    // LastN of 3 with a window reaching 3000 ms back: when a fourth trial is counted, the oldest
    // has to go, and by then the records of its window may no longer be readable.
    const AnalysisSettings s
        = With(Make({Cond(1), Cond(2), Cond(0, ~0u)}, 10, 3000, 300), [](AnalysisSettings &x) { x.LastN = 3; });
    TAnalysisEngine e(store, s);
    std::vector<Ev> ev = HandRecording(9, 30000);
    for (std::uint32_t t = 0; t < 30000; ++t)
        ev.push_back({t, 3, false, 3, 1}); // a busy channel: 1000 records a second
    std::stable_sort(
        ev.begin(), ev.end(), [](const Ev &a, const Ev &b) { return a.Ms != b.Ms ? a.Ms < b.Ms : a.Slot < b.Slot; });
    std::mt19937 rng(9);
    for (std::size_t at = 0; at < ev.size();) {
        const std::size_t n = std::min<std::size_t>(ev.size() - at, 1 + rng() % (rng() % 4 == 0 ? 30000 : 400));
        std::vector<unsigned char> bytes;
        AppendEvents(bytes, ev.data() + at, ev.data() + at + n);
        f.Blocks(bytes);
        at += n;
        // Result and trigger list are compared after every appended piece, not just at the end,
        // since a wrong sum could vanish again once the kept trials are counted afresh.
        do {
            f.Refresh();
            e.Update();
        } while (store.IsBehind());
        const AnalysisResult got = e.Compute();
        for (std::size_t k = 0; k < s.Conditions.size(); ++k) {
            const AnalysisConditionResult &c = got.Conditions[k];
            ASSERT_EQ(c.Trials, c.TriggerMs.size()) << "condition " << k << " after " << at << " events";
            ASSERT_LE(c.Trials, 3u);
            // The sums are those of the trials listed: the model over just those triggers.
            AnalysisSettings one = s;
            one.Conditions = {s.Conditions[k]};
            // The records given to the model already hold no more than the listed triggers, so it
            // must count all of them and not choose the last ones a second time.
            one.LastN = 0;
            // Triggers at one time are told apart by store order: the newest ones are kept.
            std::map<std::uint32_t, int> listed;
            for (const std::uint32_t t : c.TriggerMs)
                ++listed[t];
            std::vector<TimeStampStruct> kept;
            // Walks from the newest record to the oldest and uses up the count listed for each
            // time. With three triggers at 500 ms and 500 listed twice, the two stored last are
            // kept and the first is dropped. Records that are no trigger are tested first and so
            // use up no count. The reversal afterwards restores store order.
            for (auto r = f.All.rbegin(); r != f.All.rend(); ++r)
                if (!ModelMatch(*r, s.Conditions[k].Value, s.Conditions[k].Mask) || listed[r->Time]-- > 0)
                    kept.push_back(*r);
            std::reverse(kept.begin(), kept.end());
            AnalysisResult want = Model(kept, one);
            AnalysisResult mine = got;
            mine.Conditions = {c};
            want.TotalRead = mine.TotalRead;
            want.NewestMs = mine.NewestMs;
            ExpectModel(mine, want);
        }
    }
    ASSERT_TRUE(store.CacheFailed());
}

// Only the first records taken, as a snapshot of an earlier moment.
TEST(AnalysisEngine, ARecordLimitTakesTheFirstRecordsOnly)
{
    const AnalysisSettings s = With(Make(kWords, 10, 100, 200), [](AnalysisSettings &x) { x.LastN = 5; });
    LiveFile f;
    const std::vector<Ev> ev = HandRecording(6, 20000);
    std::vector<unsigned char> bytes;
    AppendEvents(bytes, ev.data(), ev.data() + ev.size());
    f.Blocks(bytes);
    f.Refresh();
    // From a single record, through two cuts inside the recording, to exactly all of it and far
    // more than it has. The last two must give the same trials, so a limit beyond the end has to
    // act like none.
    for (const std::uint32_t limit : {1u, 57u, 400u, static_cast<std::uint32_t>(f.All.size()), 1u << 30}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        TAnalysisEngine e(f.Store, s);
        // Set before Rebuild, which is the call that reads the records.
        e.SetRecordLimit(limit);
        e.Rebuild();
        const std::vector<TimeStampStruct> first(
            f.All.begin(), f.All.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(limit, f.All.size())));
        ExpectModel(e.Compute(), Model(first, s));
    }
}

// A reset: triggers before the record it names are not trials. Followed refresh by refresh with
// resets along the way (one past everything stored yet, one back to the start), and rebuilt from
// the whole file, the numbers are the model's without the earlier triggers.
TEST(AnalysisEngine, TrialsCountFromTheFirstRecordSet)
{
    // The reset is tried with every trial counted, with a ring of the last three, and with a
    // filter, as each keeps its own state that a reset has to clear.
    const AnalysisSettings settings[] = {
        Make(kWords, 10, 100, 200),
        With(Make(kWords, 10, 100, 200), [](AnalysisSettings &x) { x.LastN = 3; }),
        With(Make({Cond(1), Cond(2)}, 20, 200, 200),
            [](AnalysisSettings &x) {
                x.Require = AnalysisFilter {kFilterWord, 0, -30, 50};
            }),
    };
    for (const AnalysisSettings &s : settings) {
        SCOPED_TRACE("last " + std::to_string(s.LastN));
        const std::vector<Ev> ev = HandRecording(8, 30000);
        LiveFile f;
        TAnalysisEngine e(f.Store, s);
        std::size_t first = 0, refreshes = 0, counted = 0;
        std::mt19937 rng(8);
        for (std::size_t at = 0; at < ev.size();) {
            if (!AppendSome(f, ev, at, rng, 30))
                continue;
            ++refreshes;
            // Three resets in one run. At refresh 15 the first record is the next one to be
            // stored, so everything so far drops out; at 35 it goes back to 0 and the earlier
            // triggers must count again; at 55 it lies five records past the end, so even some
            // records yet to come are too early.
            if (refreshes == 15 || refreshes == 55) {
                first = f.All.size() + (refreshes == 55 ? 5 : 0); // the next trigger, or later
                e.SetFirstRecord(static_cast<std::uint32_t>(first));
            } else if (refreshes == 35) {
                first = 0;
                e.SetFirstRecord(0);
            }
            // Follows the reset directly, so one Update has to deal with the new first record and
            // this refresh's records together.
            e.Update();
            EXPECT_EQ(e.FirstRecord(), first);
            const AnalysisResult got = e.Compute();
            ExpectModel(got, Model(f.All, s, first));
            if (HasFailure())
                return;
            if (refreshes == 15) {
                EXPECT_EQ(got.Conditions[0].Trials, 0u) << "nothing after the reset has completed yet";
            }
        }
        // Makes sure that the run went past refresh 55 and all three resets took place.
        ASSERT_GT(refreshes, 60u);
        // The start, a third of the way, the last record, and ten past the end, where no trial can
        // remain. The count is taken at one third, where trials must still be found.
        for (const std::size_t from : {std::size_t {0}, f.All.size() / 3, f.All.size() - 1, f.All.size() + 10}) {
            TAnalysisEngine re(f.Store, s);
            re.SetFirstRecord(static_cast<std::uint32_t>(from));
            re.Rebuild();
            ExpectModel(re.Compute(), Model(f.All, s, from));
            if (from == f.All.size() / 3)
                counted = re.Compute().Conditions[0].Trials;
        }
        EXPECT_GE(counted, 3u) << "the recording must give trials after the reset";
    }
}

// The test valid at every look is over every trial since the count began: an engine keeping the
// last 3 gives what one keeping all gives, refresh by refresh, rebuilt, and counted again.
TEST(AnalysisEngine, TheLiveTestIgnoresTheLastN)
{
    const AnalysisSettings all = Make(kWords, 10, 100, 200);
    const AnalysisSettings last3 = With(all, [](AnalysisSettings &x) { x.LastN = 3; });
    const auto live = [](const AnalysisConditionResult &c) { return c.Live; };
    // Live is compared exactly, not within a tolerance, so both engines must feed their trials to
    // the test in the same order.
    const auto expectSameLive = [&](const AnalysisResult &a, const AnalysisResult &b) {
        ASSERT_EQ(a.Conditions.size(), b.Conditions.size());
        for (std::size_t k = 0; k < a.Conditions.size(); ++k)
            EXPECT_EQ(live(a.Conditions[k]), live(b.Conditions[k])) << k;
    };
    const std::vector<Ev> ev = HandRecording(9, 40000);
    LiveFile f;
    TAnalysisEngine windowed(f.Store, last3), whole(f.Store, all);
    std::mt19937 rng(9);
    std::size_t refreshes = 0;
    bool moved = false;
    for (std::size_t at = 0; at < ev.size();) {
        if (!AppendSome(f, ev, at, rng, 40))
            continue;
        ++refreshes;
        if (refreshes == 40) {
            // Both engines are reset to the same record halfway through what is stored, in the
            // same refresh, so that counting again is compared as well as following.
            windowed.SetFirstRecord(static_cast<std::uint32_t>(f.All.size() / 2));
            whole.SetFirstRecord(static_cast<std::uint32_t>(f.All.size() / 2));
        }
        windowed.Update();
        whole.Update();
        const AnalysisResult w = windowed.Compute(), a = whole.Compute();
        expectSameLive(w, a);
        if (HasFailure())
            return;
        // Remembers whether the live test of the first condition ever left 0; otherwise two
        // engines that do not compute it at all would agree.
        moved = moved || w.Conditions[0].Live.LogEValue != 0.0;
        EXPECT_LE(w.Conditions[0].Trials, 3u);
    }
    EXPECT_TRUE(moved) << "the recording must move the live test";
    TAnalysisEngine rebuilt(f.Store, last3);
    // The rebuilt engine must count from the same record as the followed ones, or its live test
    // would cover other trials.
    rebuilt.SetFirstRecord(whole.FirstRecord());
    rebuilt.Rebuild();
    expectSameLive(rebuilt.Compute(), whole.Compute());
    // Counted again from a later record: the live test starts over.
    rebuilt.SetFirstRecord(static_cast<std::uint32_t>(f.All.size() - 1));
    rebuilt.Update();
    const AnalysisResult again = rebuilt.Compute();
    EXPECT_EQ(live(again.Conditions[0]), live(AnalysisConditionResult {}));
}

// A spike stored after a later one (a damaged file, or a clock that went back) lies before
// some trials of the batch it is counted for: it counts only in the windows that hold its time.
TEST(AnalysisEngine, ASpikeOutOfTimeOrderCountsOnlyWhereItsTimeFalls)
{
    // Trials at 1000, 1100 and 1200 ms; the spike at 1050 comes after the one at 1150.
    const std::vector<Ev> ev = {{1000, 1, true, 0, 1}, {1100, 1, true, 0, 1}, {1150, 1, false, 1, 1},
        {1200, 1, true, 0, 1}, {1050, 2, false, 1, 1}, {1250, 1, false, 1, 1}, {3000, 1, false, 1, 1}};
    std::vector<unsigned char> bytes;
    AppendEvents(bytes, ev.data(), ev.data() + ev.size());
    LiveFile f;
    f.Blocks(bytes);
    f.Refresh();
    const AnalysisSettings s = Make({Cond(1)}, 10, 100, 200);
    // Both scopes must place the late spike alike, whether the engine counts a single unit or all
    // at once. The slot is asked for after Update, when the engine has met the units.
    for (const AnalysisScope scope : {AnalysisScope::OneUnit, AnalysisScope::AllUnits}) {
        TAnalysisEngine e(f.Store, s, scope);
        e.Update();
        const std::optional<std::size_t> slot = e.SlotOf({1, 1});
        ASSERT_TRUE(slot);
        AnalysisResult r;
        e.Compute(r, *slot);
        ExpectModel(r, Model(f.All, s));
    }
}

// With no trials there is nothing to divide by, so every mean, deviation and score is null and not
// 0. The axis does not depend on data: 50 and 100 ms in bins of 10 give 15 starts, the last being
// 100 - 10 = 90.
TEST(AnalysisEngine, WithoutRecordsEverythingIsNull)
{
    LiveFile f;
    TAnalysisEngine e(f.Store, Make({Cond(1), Cond(2)}, 10, 50, 100));
    e.Update();
    const AnalysisResult r = e.Compute();
    EXPECT_EQ(r.TotalRead, 0u);
    EXPECT_FALSE(r.NewestMs);
    ASSERT_EQ(r.BinStartsMs.size(), 15u);
    EXPECT_EQ(r.BinStartsMs.front(), -50);
    EXPECT_EQ(r.BinStartsMs.back(), 90);
    for (const AnalysisConditionResult &c : r.Conditions) {
        EXPECT_EQ(c.Trials, 0u);
        EXPECT_EQ(c.Mean, std::vector<std::optional<double>>(15));
        EXPECT_EQ(c.Sem, std::vector<std::optional<double>>(15));
        EXPECT_EQ(c.Z, std::vector<std::optional<double>>(15));
        // The optionals are tested for presence, so a stored 0.0 would fail here as well as any
        // other number.
        EXPECT_FALSE(c.BaselineRate || c.PeakMs || c.LatencyMs || c.MaxZ || c.Responsive);
    }
}

// Each setting out of range is named; the limits themselves pass.
TEST(AnalysisSettingsCheck, EachRangeIsNamed)
{
    const AnalysisSettings ok = Make({Cond(1)}, 10, 500, 1000);
    ASSERT_FALSE(ValidateAnalysis(ok));
    // One change to settings that are otherwise valid, and the field the check must blame. As each
    // case starts from a fresh copy of ok, a wrong answer can come from that change alone.
    struct Case {
        const char *What;
        void (*Change)(AnalysisSettings &);
        std::optional<AnalysisField> Field; // none: still valid
    };
    const Case cases[] = {
        {"no condition", [](AnalysisSettings &s) { s.Conditions.clear(); }, AnalysisField::Conditions},
        {"eight conditions", [](AnalysisSettings &s) { s.Conditions.assign(8, Cond(1)); }, std::nullopt},
        {"nine conditions", [](AnalysisSettings &s) { s.Conditions.assign(9, Cond(1)); }, AnalysisField::Conditions},
        {"channel 0", [](AnalysisSettings &s) { s.Channel = 0; }, AnalysisField::Channel},
        {"channel 128", [](AnalysisSettings &s) { s.Channel = 128; }, std::nullopt},
        {"channel 129", [](AnalysisSettings &s) { s.Channel = 129; }, AnalysisField::Channel},
        {"unit 0", [](AnalysisSettings &s) { s.Unit = 0; }, std::nullopt},
        {"unit 5", [](AnalysisSettings &s) { s.Unit = 5; }, AnalysisField::Unit},
        {"bin 0", [](AnalysisSettings &s) { s.Bin = 0; }, AnalysisField::Bin},
        {"bin 1000",
            [](AnalysisSettings &s) {
                // Pre and Post must be multiples of the bin, so both move along with it: 0 and
                // 1000 leave a single bin, and the baseline is stretched to cover it.
                s.Bin = 1000;
                s.Pre = 0;
                s.Post = 1000;
                s.BaselineTo = 1000;
            },
            std::nullopt},
        {"bin 1001", [](AnalysisSettings &s) { s.Bin = 1001; }, AnalysisField::Bin},
        {"pre not a multiple", [](AnalysisSettings &s) { s.Pre = 505; }, AnalysisField::Pre},
        {"pre 10000", [](AnalysisSettings &s) { s.Pre = 10000; }, std::nullopt},
        {"pre 10010", [](AnalysisSettings &s) { s.Pre = 10010; }, AnalysisField::Pre},
        {"post 0", [](AnalysisSettings &s) { s.Post = 0; }, AnalysisField::Post},
        {"post not a multiple", [](AnalysisSettings &s) { s.Post = 1001; }, AnalysisField::Post},
        {"post 10010", [](AnalysisSettings &s) { s.Post = 10010; }, AnalysisField::Post},
        {"2000 bins",
            [](AnalysisSettings &s) {
                // 10000 / 5 is exactly 2000 bins. The next case adds 5 ms before the trigger,
                // which makes 10005 / 5 = 2001; each length is within its own range there, and the
                // bin is the field blamed.
                s.Bin = 5;
                s.Pre = 0;
                s.Post = 10000;
                s.BaselineTo = 5;
            },
            std::nullopt},
        {"2001 bins",
            [](AnalysisSettings &s) {
                s.Bin = 5;
                s.Pre = 5;
                s.Post = 10000;
            },
            AnalysisField::Bin},
        {"smooth 1000", [](AnalysisSettings &s) { s.Smooth = 1000; }, std::nullopt},
        {"smooth 1001", [](AnalysisSettings &s) { s.Smooth = 1001; }, AnalysisField::Smooth},
        // The default span is then empty: the baseline's numbers are null, nothing is refused.
        {"pre 0 with the default baseline", [](AnalysisSettings &s) { s.Pre = 0; }, std::nullopt},
        {"pre 0 with an empty baseline given",
            [](AnalysisSettings &s) {
                // The counterpart of the case above: an empty span that comes from the defaults
                // passes, but the same empty span given explicitly is refused.
                s.Pre = 0;
                s.BaselineFrom = 0;
                s.BaselineTo = 0;
            },
            AnalysisField::Baseline},
        {"response to post",
            [](AnalysisSettings &s) {
                // The end may equal Post, here 1000; one millisecond more, in the next case, is
                // refused.
                s.ResponseFrom = 0;
                s.ResponseTo = 1000;
            },
            std::nullopt},
        {"response past post",
            [](AnalysisSettings &s) {
                s.ResponseFrom = 0;
                s.ResponseTo = 1001;
            },
            AnalysisField::Response},
        {"response before the trigger",
            [](AnalysisSettings &s) {
                s.ResponseFrom = -10;
                s.ResponseTo = 100;
            },
            AnalysisField::Response},
        {"response reversed",
            [](AnalysisSettings &s) {
                // Equal ends make an empty span, which is refused just like one that runs
                // backwards.
                s.ResponseFrom = 100;
                s.ResponseTo = 100;
            },
            AnalysisField::Response},
        {"response over 2000 ms",
            [](AnalysisSettings &s) {
                // Post is raised to 3000 so that 2001 stays inside the window and the length of
                // the span is the one thing wrong.
                s.Post = 3000;
                s.ResponseFrom = 0;
                s.ResponseTo = 2001;
            },
            AnalysisField::Response},
        {"default response with a short post", [](AnalysisSettings &s) { s.Post = 100; }, std::nullopt},
        {"alpha at its ends", [](AnalysisSettings &s) { s.Alpha = 0.5; }, std::nullopt},
        {"alpha too small", [](AnalysisSettings &s) { s.Alpha = 0.0000009; }, AnalysisField::Alpha},
        {"alpha too large", [](AnalysisSettings &s) { s.Alpha = 0.51; }, AnalysisField::Alpha},
        {"alpha not a number", [](AnalysisSettings &s) { s.Alpha = std::nan(""); }, AnalysisField::Alpha},
        {"baseline to post",
            [](AnalysisSettings &s) {
                s.BaselineFrom = -500;
                s.BaselineTo = 1000;
            },
            std::nullopt},
        {"baseline past post", [](AnalysisSettings &s) { s.BaselineTo = 1001; }, AnalysisField::Baseline},
        {"baseline before pre", [](AnalysisSettings &s) { s.BaselineFrom = -501; }, AnalysisField::Baseline},
        {"baseline reversed",
            [](AnalysisSettings &s) {
                s.BaselineFrom = 0;
                s.BaselineTo = 0;
            },
            AnalysisField::Baseline},
        {"threshold 0.1", [](AnalysisSettings &s) { s.ZThreshold = 0.1; }, std::nullopt},
        {"threshold 0.09", [](AnalysisSettings &s) { s.ZThreshold = 0.09; }, AnalysisField::ZThreshold},
        {"threshold 100.5", [](AnalysisSettings &s) { s.ZThreshold = 100.5; }, AnalysisField::ZThreshold},
        {"threshold NaN", [](AnalysisSettings &s) { s.ZThreshold = std::nan(""); }, AnalysisField::ZThreshold},
        {"z bins 0", [](AnalysisSettings &s) { s.ZBins = 0; }, AnalysisField::ZBins},
        {"z bins 21", [](AnalysisSettings &s) { s.ZBins = 21; }, AnalysisField::ZBins},
        {"last 100000", [](AnalysisSettings &s) { s.LastN = 100000; }, std::nullopt},
        {"last 100001", [](AnalysisSettings &s) { s.LastN = 100001; }, AnalysisField::LastN},
        {"require at the limits",
            [](AnalysisSettings &s) {
                s.Require = AnalysisFilter {1, 0, -10000, 10000};
            },
            std::nullopt},
        {"require one point",
            [](AnalysisSettings &s) {
                // A filter may have equal ends, unlike the baseline and the response, as its span
                // then still names one millisecond.
                s.Require = AnalysisFilter {1, 0, 7, 7};
            },
            std::nullopt},
        {"require reversed",
            [](AnalysisSettings &s) {
                s.Require = AnalysisFilter {1, 0, 8, 7};
            },
            AnalysisField::Require},
        {"exclude too early",
            [](AnalysisSettings &s) {
                s.Exclude = AnalysisFilter {1, 0, -10001, 0};
            },
            AnalysisField::Exclude},
        {"exclude too late",
            [](AnalysisSettings &s) {
                s.Exclude = AnalysisFilter {1, 0, 0, 10001};
            },
            AnalysisField::Exclude},
    };
    for (const Case &c : cases) {
        AnalysisSettings s = ok;
        c.Change(s);
        const std::optional<AnalysisProblem> p = ValidateAnalysis(s);
        // Ends the test on a mismatch, so below both the reported problem and the expected field
        // are present when they are read.
        ASSERT_EQ(p.has_value(), c.Field.has_value()) << c.What;
        if (p) {
            EXPECT_EQ(p->Field, *c.Field) << c.What;
        }
    }
    // An engine given settings out of range takes nothing.
    LiveFile f;
    // A bin of 0 would be a division by zero in any count of bins, so the engine has to notice it
    // when it is made. Rebuild must then be harmless, and Compute returns a result with no
    // conditions at all, which callers have to expect before indexing.
    AnalysisSettings bad = ok;
    bad.Bin = 0;
    TAnalysisEngine e(f.Store, bad);
    EXPECT_FALSE(e.IsValid());
    e.Rebuild();
    EXPECT_TRUE(e.Compute().Conditions.empty());
}

} // namespace
