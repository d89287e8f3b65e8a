// The unit overview against one analysis engine per unit and a count made straight from the
// records: followed refresh by refresh over hand-made recordings with a unit 0, a unit whose
// first spike comes late, and a unit outside the channels a window can show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "analysisfixture.h"
#include "enginefixture.h"
#include "unitoverview.h"

namespace {

using namespace enginetest;
using namespace analysistest;

AnalysisCondition Cond(std::uint32_t value, std::uint32_t mask = 0)
{
    return {value, mask, "", 0};
}

// HandRecording and three more units: channel 3's unit 0 firing now and then; channel 5's unit 3,
// silent until 20 s and then answering word 3 at 60 ms; channel 200's unit 7.
std::vector<Ev> Recording(std::uint32_t seed)
{
    constexpr std::uint32_t kMs = 30000;
    std::vector<Ev> ev = HandRecording(seed, kMs);
    std::mt19937 rng(seed + 100);
    const std::size_t strobes = ev.size();
    for (std::size_t i = 0; i < strobes; ++i)
        if (ev[i].Strobe && ev[i].Value == 3 && ev[i].Ms >= 20000)
            ev.push_back({ev[i].Ms + 60 + static_cast<std::uint32_t>(rng() % 20), 3, false, 5, 3});
    for (std::uint32_t t = 0; t < kMs; t += 1 + static_cast<std::uint32_t>(rng() % 150)) {
        ev.push_back({t, 2, false, 3, 0});
        if (rng() % 3 == 0)
            ev.push_back({t, 3, false, 200, 7});
    }
    std::stable_sort(
        ev.begin(), ev.end(), [](const Ev &a, const Ev &b) { return a.Ms != b.Ms ? a.Ms < b.Ms : a.Slot < b.Slot; });
    return ev;
}

void ExpectSummary(const AnalysisSummary &got, const AnalysisConditionResult &want, const std::string &what)
{
    EXPECT_EQ(got.Trials, want.Trials) << what;
    EXPECT_EQ(got.BaselineRate, want.BaselineRate) << what;
    EXPECT_EQ(got.BaselineSd, want.BaselineSd) << what;
    EXPECT_EQ(got.PeakMs, want.PeakMs) << what;
    EXPECT_EQ(got.PeakRate, want.PeakRate) << what;
    EXPECT_EQ(got.LatencyMs, want.LatencyMs) << what;
    EXPECT_EQ(got.MaxZ, want.MaxZ) << what;
    EXPECT_EQ(got.Responsive, want.Responsive) << what;
}

// Rows, spikes and rate from the records themselves; each row's summaries those of an engine
// of its own unit, bit for bit (the model's where a window could not show the unit).
void ExpectTable(const TUnitOverview &o, const LiveFile &f, const AnalysisSettings &s)
{
    std::map<UnitKey, std::uint64_t> spikes;
    for (const TimeStampStruct &r : f.All)
        if (r.Type == 1)
            ++spikes[{r.Channel, r.Unit}];
    const std::vector<UnitRow> &rows = o.Rows();
    ASSERT_EQ(rows.size(), spikes.size());
    ASSERT_FALSE(f.All.empty());
    const double span = static_cast<double>(f.All.back().Time) - static_cast<double>(f.All.front().Time);
    std::size_t r = 0;
    for (const auto &[key, n] : spikes) {
        const UnitRow &row = rows[r++];
        const std::string what = "channel " + std::to_string(key.Channel) + " unit " + std::to_string(key.Unit);
        ASSERT_EQ(row.Unit, key) << what;
        EXPECT_EQ(row.Spikes, n) << what;
        if (span > 0) {
            EXPECT_EQ(o.RateHz(row), static_cast<double>(n) * 1000.0 / span) << what;
        } else {
            EXPECT_FALSE(o.RateHz(row)) << what;
        }
        AnalysisSettings one = s;
        one.Channel = key.Channel;
        one.Unit = key.Unit;
        AnalysisResult want;
        if (ValidateAnalysis(one)) {
            want = Model(f.All, one);
        } else {
            TAnalysisEngine e(f.Store, one);
            e.Rebuild();
            want = e.Compute();
        }
        ASSERT_EQ(row.Conditions.size(), want.Conditions.size()) << what;
        int best = -1;
        for (std::size_t k = 0; k < want.Conditions.size(); ++k) {
            const std::string c = what + " condition " + std::to_string(k);
            if (ValidateAnalysis(one)) {
                EXPECT_EQ(row.Conditions[k].Trials, want.Conditions[k].Trials) << c;
                EXPECT_EQ(row.Conditions[k].Responsive, want.Conditions[k].Responsive) << c;
                EXPECT_EQ(row.Conditions[k].LatencyMs, want.Conditions[k].LatencyMs) << c;
                for (const auto &[got, model] : {std::pair {row.Conditions[k].PeakRate, want.Conditions[k].PeakRate},
                         std::pair {row.Conditions[k].BaselineRate, want.Conditions[k].BaselineRate},
                         std::pair {row.Conditions[k].MaxZ, want.Conditions[k].MaxZ}}) {
                    ASSERT_EQ(got.has_value(), model.has_value()) << c;
                    if (got) {
                        EXPECT_NEAR(*got, *model, 1e-9 * std::max(1.0, std::abs(*model))) << c;
                    }
                }
            } else {
                ExpectSummary(row.Conditions[k], want.Conditions[k], c);
            }
            const auto &z = want.Conditions[k].MaxZ;
            if (z && (best < 0 || *z > *want.Conditions[static_cast<std::size_t>(best)].MaxZ))
                best = static_cast<int>(k);
        }
        EXPECT_EQ(row.Best, best) << what;
        // The response test: each unit's own engine gives the same p; the table adjusts it.
        if (!ValidateAnalysis(one)) {
            TAnalysisEngine e(f.Store, one);
            e.Rebuild();
            const AnalysisResult own = e.Compute();
            for (std::size_t k = 0; k < own.Conditions.size(); ++k) {
                const AnalysisSummary &got = row.Conditions[k];
                EXPECT_EQ(got.PValue, own.Conditions[k].PValue) << what << " condition " << k;
                EXPECT_EQ(got.Direction, own.Conditions[k].Direction) << what << " condition " << k;
                EXPECT_EQ(got.QValue.has_value(), got.PValue.has_value()) << what;
                if (got.QValue) {
                    EXPECT_GE(*got.QValue, *got.PValue * (1 - 1e-15)) << what; // p × m / m may round down
                    EXPECT_EQ(got.Significant, *got.QValue <= s.Alpha) << what;
                }
            }
        }
    }
}

struct Case {
    const char *Name;
    AnalysisSettings Settings;
};

AnalysisSettings Make(std::uint32_t bin, std::uint32_t pre, std::uint32_t post, std::uint32_t lastN = 0)
{
    AnalysisSettings s;
    s.Conditions = {Cond(1), Cond(2), Cond(3), Cond(0, ~0u)};
    s.Bin = bin;
    s.Pre = pre;
    s.Post = post;
    s.LastN = lastN;
    return s;
}

std::vector<Case> Cases()
{
    std::vector<Case> cases = {{"Plain", Make(10, 100, 200)}, {"LastThree", Make(10, 100, 200, 3)}};
    AnalysisSettings smooth = Make(5, 50, 300);
    smooth.Smooth = 15;
    smooth.ZThreshold = 1.5;
    cases.push_back({"Smoothed", smooth});
    AnalysisSettings filtered = Make(10, 100, 200, 5);
    filtered.Require = AnalysisFilter {kFilterWord, 0, -20, 40};
    cases.push_back({"FilteredLastFive", filtered});
    return cases;
}

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.Name;
}

class Overview : public ::testing::TestWithParam<Case>
{
};

TEST_P(Overview, FollowedTableIsOneEnginePerUnit)
{
    const AnalysisSettings &s = GetParam().Settings;
    std::size_t checks = 0;
    for (std::uint32_t seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<Ev> ev = Recording(seed);
        LiveFile f;
        TUnitOverview o(f.Store);
        o.SetAnalysis(s);
        std::mt19937 rng(seed);
        bool lateSeen = false;
        for (std::size_t at = 0; at < ev.size();) {
            if (!AppendSome(f, ev, at, rng, 150))
                continue;
            o.Update();
            const bool late = std::any_of(o.Rows().begin(), o.Rows().end(), [](const UnitRow &r) {
                return r.Unit == UnitKey {5, 3};
            });
            // Check often near the late unit's arrival, now and then elsewhere.
            if (rng() % 4 == 0 || late != lateSeen) {
                ++checks;
                ExpectTable(o, f, s);
                if (HasFailure())
                    return;
            }
            lateSeen = late;
        }
        EXPECT_TRUE(lateSeen);
        ExpectTable(o, f, s);
    }
    EXPECT_GT(checks, 10u);
}

INSTANTIATE_TEST_SUITE_P(UnitOverview, Overview, ::testing::ValuesIn(Cases()),
    [](const auto &param) { return std::string(param.param.Name); });

// More units than the engine first makes room for, coming one after another while trials are
// being counted: each row stays what its own engine gives.
TEST(UnitOverview, ManyUnitsComingWhileTrialsAreCounted)
{
    std::vector<Ev> ev = HandRecording(4, 20000);
    std::mt19937 rng(4);
    for (std::int16_t k = 0; k < 150; ++k)
        for (std::uint32_t t = 100u * static_cast<std::uint32_t>(k); t < 20000;
             t += 20 + static_cast<std::uint32_t>(rng() % 200))
            ev.push_back({t, 3, false, static_cast<std::int16_t>(10 + k / 3), static_cast<std::int16_t>(1 + k % 3)});
    std::stable_sort(
        ev.begin(), ev.end(), [](const Ev &a, const Ev &b) { return a.Ms != b.Ms ? a.Ms < b.Ms : a.Slot < b.Slot; });
    for (const AnalysisSettings &s : {Make(10, 100, 200), Make(20, 200, 400, 3)}) {
        LiveFile f;
        TUnitOverview o(f.Store);
        o.SetAnalysis(s);
        int checks = 0;
        for (std::size_t at = 0; at < ev.size();) {
            if (!AppendSome(f, ev, at, rng, 800))
                continue;
            o.Update();
            if (rng() % 4 == 0 || at == ev.size()) {
                ++checks;
                ExpectTable(o, f, s);
                if (HasFailure())
                    return;
            }
        }
        EXPECT_GT(o.Rows().size(), 150u);
        EXPECT_GT(checks, 3);
    }
}

// New settings count afresh and give the table a new overview would; without conditions only the
// spikes are counted; a recording started over under the same store leaves nothing of the old.
TEST(UnitOverview, SettingsChangeAndRestart)
{
    const std::vector<Ev> ev = Recording(3);
    LiveFile f;
    TUnitOverview o(f.Store);
    std::vector<unsigned char> bytes;
    AppendEvents(bytes, ev.data(), ev.data() + ev.size() / 2);
    f.Blocks(bytes);
    ASSERT_GT(f.Refresh(), 0u);
    o.Update();
    ASSERT_FALSE(o.Rows().empty());
    for (const UnitRow &r : o.Rows())
        EXPECT_TRUE(r.Conditions.empty());
    EXPECT_FALSE(o.HasConditions());

    const AnalysisSettings s = Make(10, 100, 200);
    o.SetAnalysis(s);
    o.Update();
    EXPECT_TRUE(o.HasConditions());
    ExpectTable(o, f, s);
    AnalysisSettings bad = s;
    bad.Conditions.clear();
    o.SetAnalysis(bad);
    o.Update();
    EXPECT_FALSE(o.HasConditions());
    EXPECT_TRUE(o.Rows().front().Conditions.empty());

    LiveFile other(&f.Store);
    bytes.clear();
    AppendEvents(bytes, ev.data(), ev.data() + 50);
    other.Blocks(bytes);
    other.Refresh();
    o.Update();
    ExpectTable(o, other, bad);
}

} // namespace

// Units beyond the dense index (channels past 255, units past 31, negative numbers from a damaged
// file) in any number, many new in one read and more in later ones: every unit once, in order,
// with every spike, as one read of the whole recording gives.
TEST(UnitOverview, ThousandsOfUnitsOutsideTheIndex)
{
    std::mt19937 rng(9);
    std::map<UnitKey, std::uint64_t> truth;
    std::vector<std::pair<std::uint32_t, UnitKey>> spikes;
    for (int k = 0; k < 3000; ++k) {
        const UnitKey key {static_cast<std::int16_t>(k % 3 == 0 ? 256 + k
                                   : k % 3 == 1                 ? 1 + k % 200
                                                                : -1 - k),
            static_cast<std::int16_t>(k % 3 == 1 ? 32 + k % 100 : k % 5)};
        const int n = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < n; ++i)
            spikes.push_back({1000 + static_cast<std::uint32_t>(rng() % 60000), key});
    }
    std::sort(spikes.begin(), spikes.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    LiveFile f;
    TUnitOverview grown(f.Store);
    std::size_t at = 0;
    for (std::uint32_t until = 1000; at < spikes.size(); until += 3000) {
        for (; at < spikes.size() && spikes[at].first < until; ++at) {
            f.Spike(spikes[at].first, spikes[at].second.Channel, spikes[at].second.Unit);
            ++truth[spikes[at].second];
        }
        f.Refresh();
        grown.Update();
    }
    TUnitOverview once(f.Store);
    once.Update();
    for (const TUnitOverview *o : {&grown, &once}) {
        ASSERT_EQ(o->Rows().size(), truth.size());
        std::size_t r = 0;
        for (const auto &[unit, count] : truth) {
            EXPECT_EQ(o->Rows()[r].Unit, unit);
            EXPECT_EQ(o->Rows()[r].Spikes, count);
            ++r;
        }
    }
}

// Times that go backwards (a damaged or foreign file) or jump back across a read: the rate is
// over the span from the earliest to the latest time read, never negative.
TEST(UnitOverview, RateOverTheSpanOfTimesInAnyOrder)
{
    struct Order {
        const char *Name;
        std::vector<std::vector<std::uint32_t>> Reads; // ms of channel 1 unit 1's spikes, per refresh
        double Rate; // Hz
    };
    const std::vector<Order> orders = {
        {"ascending", {{500, 600, 1000}}, 3 * 1000.0 / 500},
        {"descending", {{1000, 800, 500}}, 3 * 1000.0 / 500},
        {"back in a later read", {{1000, 1200}, {300, 400}}, 4 * 1000.0 / 900},
        {"one time", {{700, 700}}, -1},
    };
    for (const Order &order : orders) {
        SCOPED_TRACE(order.Name);
        LiveFile f;
        TUnitOverview o(f.Store);
        for (const auto &read : order.Reads) {
            for (std::uint32_t ms : read)
                f.Spike(ms, 1, 1);
            ASSERT_GT(f.Refresh(), 0u);
            o.Update();
            ASSERT_EQ(o.Rows().size(), 1u);
            const std::optional<double> rate = o.RateHz(o.Rows()[0]);
            if (rate) {
                EXPECT_GE(*rate, 0);
            }
        }
        if (order.Rate < 0) {
            EXPECT_FALSE(o.RateHz(o.Rows()[0]));
        } else {
            EXPECT_EQ(o.RateHz(o.Rows()[0]), order.Rate);
        }
    }
}
