// Properties over simulated recordings followed refresh by refresh: every trial drawn shows
// exactly what the complete list of records puts in its window, and, while nothing has been
// dropped, following the refreshes gives the same picture as rebuilding from the cache file.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "channelindex.h"
#include "enginefixture.h"
#include "simulation.h"

namespace {

using namespace enginetest;

std::vector<std::uint32_t> RowOf(const TRasterPicture &pic, std::uint32_t t)
{
    const auto w = static_cast<std::ptrdiff_t>(pic.Width);
    return {pic.Raster.begin() + w * t, pic.Raster.begin() + w * (t + 1)};
}

// Columns and bars follow from the rows drawn: spikes summed over the trials, scaled to
// 100 units per Scale imp/s in 32-bit arithmetic, bars of HBin / Bin columns.
void ExpectHistogramOfTheRows(const TRasterPicture &pic, const DisplayStruct &p)
{
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(p.Width), 0);
    std::vector<std::uint64_t> spikes(columns.size(), 0);
    for (std::uint32_t t = 0; t < pic.Trials; ++t) {
        const std::vector<std::uint32_t> row = RowOf(pic, t);
        for (std::size_t x = 0; x < row.size(); ++x) {
            columns[x] += row[x] & 0x7FFFFFFFu;
            spikes[x] += row[x] & 0x7FFFFFFFu;
        }
    }
    if (pic.Trials > 0)
        for (std::uint32_t &c : columns)
            c = c * 100000u / (p.Bin * p.Scale * pic.Trials);
    EXPECT_EQ(pic.Columns, columns);
    const std::size_t dots = p.HBin / p.Bin;
    std::size_t bar = 0;
    for (std::size_t x0 = 0; x0 < columns.size(); x0 += dots, ++bar) {
        const std::size_t x1 = std::min(columns.size(), x0 + dots);
        std::uint32_t sum = 0;
        std::uint64_t n = 0;
        for (std::size_t x = x0; x < x1; ++x) {
            sum += columns[x];
            n += spikes[x];
        }
        ASSERT_LT(bar, pic.Bars.size());
        EXPECT_EQ(pic.Bars[bar].X0, static_cast<int>(x0));
        EXPECT_EQ(pic.Bars[bar].X1, static_cast<int>(x1 - 1));
        EXPECT_EQ(pic.Bars[bar].Height, sum / static_cast<std::uint32_t>(x1 - x0));
        EXPECT_EQ(pic.Bars[bar].Spikes, n);
    }
    EXPECT_EQ(pic.Bars.size(), bar);
}

// The trials drawn are the newest trials of the complete list, bin for bin. A trial may be
// left out only with all older ones, and only when its window needed more items than the
// buffer holds.
void ExpectTruthfulPicture(const TRasterPicture &pic, const std::vector<TimeStampStruct> &all, const DisplayStruct &p,
    int channel, int unit, bool nothingDropped)
{
    const std::vector<ExpectedTrial> want = Expected(all, p, channel, unit);
    ASSERT_LE(pic.Trials, want.size());
    for (std::uint32_t t = 0; t < pic.Trials; ++t) {
        ASSERT_EQ(pic.TriggerTime[t], want[t].Time) << "trial " << t;
        ASSERT_EQ(RowOf(pic, t), want[t].Raster) << "trial " << t << " at " << want[t].Time;
    }
    std::size_t whole = 0; // trials whose window fits the buffer
    while (whole < want.size() && want[whole].ItemsSince <= TRasterViewer::kCapacity)
        ++whole;
    if (nothingDropped)
        EXPECT_EQ(pic.Trials, want.size());
    else
        EXPECT_GE(pic.Trials, whole);
    ExpectHistogramOfTheRows(pic, p);
}

struct Scenario {
    const char *Name;
    DisplayStruct Param;
    int Channel;
    int Unit;
    SimConfig Sim;
    double Seconds;
    double MaxRefreshMs;
    bool CatchUp = false; // refreshes of 10000 records, one after another, as when catching up
};

void PrintTo(const Scenario &s, std::ostream *os)
{
    *os << s.Name;
}

SimConfig Lab(double base = 8.0, double peak = 60.0, int channels = 4, int units = 2)
{
    SimConfig c;
    c.Channels = channels;
    c.Units = units;
    c.BaseRate = base;
    c.PeakRate = peak;
    c.WaveformWords = 0;
    c.SlowChannels = 1;
    c.EventChannels = 1;
    return c;
}

SimConfig Dense(SimConfig c)
{
    c.ItiMs = 150.0; // trials closer than a window
    c.TrialMs = 300.0;
    return c;
}

// Trials start with strobe 0, then 100 + condition 5 ms later, then 255 at the trial's end.
const Scenario kModerate[] = {
    {"NewWindow", kNewWindowParam, 1, 1, Lab(), 90, 2500},
    {"CenterPosEqualsWidth", Params(10, 20, 50, 200, 200, 5), 2, 1, Lab(), 90, 2500},
    {"CenterPosBeyondWidth", Params(5, 10, 50, 150, 100, 8), 1, 2, Lab(4, 20, 4, 2), 45, 2500},
    {"ConditionWords", Params(2, 10, 100, 300, 800, 20, 100, 3), 3, 1, Lab(), 90, 2500},
    {"EveryStrobe", Params(20, 40, 20, 50, 150, 30, 0, 0xFFFFFFFFu), 1, 1, Lab(), 60, 1500},
    {"FineBinsWideRaster", Params(1, 4, 200, 1000, 2000, 100), 4, 2, Lab(), 90, 3000},
    {"UnsortedUnit", Params(10, 30, 20, 40, 120, 12), 2, 0, Lab(), 90, 800},
    {"TrialEndsWithLongWindows", Params(50, 100, 10, 40, 100, 3, 255), 1, 1, Lab(), 90, 4000},
    {"DenseTrials", Params(10, 20, 50, 100, 500, 10), 1, 1, Dense(Lab()), 60, 700},
    {"CatchingUp", Params(10, 20, 50, 50, 150, 5), 1, 1, Lab(40, 80, 8, 2), 80, 40000, true},
};

// Busy units and wide windows: the buffer overflows again and again.
const Scenario kOverflowing[] = {
    {"ManyRows", Params(10, 20, 50, 100, 500, 100), 1, 1, Lab(120, 250, 1, 1), 150, 2000},
    {"EveryStrobeWide", Params(20, 40, 100, 200, 400, 50, 0, 0xFFFFFFFFu), 1, 1, Lab(120, 250, 1, 1), 100, 1500},
    {"ForwardWithoutEnd", Params(5, 10, 200, 300, 200, 20, 100, 3), 1, 1, Lab(150, 250, 1, 1), 80, 1500},
    {"DenseBusy", Params(10, 20, 50, 150, 400, 40), 1, 1, Dense(Lab(150, 300, 1, 1)), 60, 1000},
};

struct FollowRun {
    std::uint32_t Seed;
    std::size_t Checks = 0;
    std::size_t SamePictureChecks = 0;
    std::size_t OverflowChecks = 0;
    std::size_t CatchUpSteps = 0;
};

void Check(const Scenario &s, LiveFile &f, TRasterViewer &inc, FollowRun &run, int refresh);

// Follows the recording refresh by refresh, a refresh of a random length at a time; at
// checkpoints compares with the complete list and, while the premise holds, with a rebuild.
void Follow(const Scenario &s, FollowRun &run)
{
    SimConfig config = s.Sim;
    config.Seed = run.Seed;
    Simulation sim(config);
    LiveFile f(nullptr, sim.HeaderBytes());
    // The follower reads through an index of the reads, as a session's viewers do; the rebuilds
    // it is compared with read every record.
    TChannelIndex index;
    TRasterViewer inc(f.Store);
    inc.UseIndex(&index);
    Configure(inc, s.Param, s.Channel, s.Unit);
    std::uint64_t rng = run.Seed * 0x9E3779B97F4A7C15ull + 1;
    const auto next = [&rng]() {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return rng;
    };
    std::uint64_t tick = 0;
    const std::uint64_t end = sim.MsToTicks(s.Seconds * 1000.0);
    for (int refreshes = 0; tick < end;) {
        tick += sim.MsToTicks(1.0 + static_cast<double>(next() % 1000) / 1000.0 * s.MaxRefreshMs);
        std::vector<unsigned char> bytes;
        sim.Generate(tick, bytes);
        f.Blocks(bytes);
        bool more = true;
        while (more) {
            const std::uint32_t n = f.Refresh();
            if (n != 0)
                inc.Update();
            more = s.CatchUp && f.Store.IsBehind();
            run.CatchUpSteps += n == TPlxData::kCapacity;
            if (next() % 8 == 0)
                inc.Update(); // a second call after one refresh changes nothing
            if (++refreshes % (s.CatchUp ? 2 : 9) == 1)
                Check(s, f, inc, run, refreshes);
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// Compares at one moment with the complete list and, while the premise holds, with a rebuild.
void Check(const Scenario &s, LiveFile &f, TRasterViewer &inc, FollowRun &run, int refresh)
{
    const std::string where = " at refresh " + std::to_string(refresh);
    ++run.Checks;
    const TRasterPicture pic = Picture(inc);
    const bool full = inc.ItemCount() == TRasterViewer::kCapacity;
    run.OverflowChecks += full;
    {
        SCOPED_TRACE("following the refreshes" + where);
        ExpectTruthfulPicture(pic, f.All, s.Param, s.Channel, s.Unit, !full);
    }
    {
        SCOPED_TRACE("the picture kept since the last checkpoint" + where);
        ExpectSamePicture(inc.Picture(), pic);
    }
    TRasterViewer re(f.Store);
    Configure(re, s.Param, s.Channel, s.Unit);
    re.Reconstruct();
    const TRasterPicture rebuilt = Picture(re);
    {
        SCOPED_TRACE("rebuilt" + where);
        ExpectTruthfulPicture(rebuilt, f.All, s.Param, s.Channel, s.Unit, re.ItemCount() < TRasterViewer::kCapacity);
    }
    if (!full && re.ItemCount() < TRasterViewer::kCapacity) {
        ++run.SamePictureChecks;
        SCOPED_TRACE("same picture both ways" + where);
        ExpectSamePicture(pic, rebuilt);
        TRecordingDC a, b;
        inc.Draw(a);
        re.Draw(b);
        EXPECT_EQ(a.Ops, b.Ops);
    }
}

class Moderate : public ::testing::TestWithParam<Scenario>
{
};

TEST_P(Moderate, FollowingTheRefreshesGivesThePictureOfARebuild)
{
    std::size_t same = 0;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        FollowRun run {seed};
        Follow(GetParam(), run);
        if (HasFailure())
            return;
        same += run.SamePictureChecks;
        if (GetParam().CatchUp) {
            EXPECT_GE(run.CatchUpSteps, 4u) << "most refreshes should stop at the store's cap";
        }
    }
    EXPECT_GT(same, 24u) << "the premise of fewer than 5000 items held must hold at most checkpoints";
}

INSTANTIATE_TEST_SUITE_P(
    Engine, Moderate, ::testing::ValuesIn(kModerate), [](const auto &param) { return std::string(param.param.Name); });

class Overflowing : public ::testing::TestWithParam<Scenario>
{
};

TEST_P(Overflowing, EveryTrialDrawnIsWhole)
{
    std::size_t overflow = 0;
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        FollowRun run {seed};
        Follow(GetParam(), run);
        if (HasFailure())
            return;
        overflow += run.OverflowChecks;
    }
    EXPECT_GT(overflow, 6u) << "these recordings are meant to fill the buffer";
}

INSTANTIATE_TEST_SUITE_P(Engine, Overflowing, ::testing::ValuesIn(kOverflowing),
    [](const auto &param) { return std::string(param.param.Name); });

} // namespace
