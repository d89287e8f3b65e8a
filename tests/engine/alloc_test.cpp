// Update and Reconstruct allocate nothing on the heap, and a repeated Draw reuses its arrays:
// every window does this after each refresh for hours.
#include <gtest/gtest.h>

#include <cstdlib>

#include "analysis.h"
#include "channelindex.h"
#include "countingdc.h"
#include "countingnew.h"
#include "enginefixture.h"
#include "simulation.h"

namespace {

using namespace enginetest;

TEST(EngineAllocation, UpdateReconstructAndARepeatedDrawAllocateNothing)
{
    SimConfig config;
    config.Channels = 8;
    config.BaseRate = 40;
    config.WaveformWords = 0;
    Simulation sim(config);
    LiveFile f(nullptr, sim.HeaderBytes());
    TChannelIndex index; // made before: following the reads allocates nothing
    TRasterViewer v(f.Store);
    v.UseIndex(&index);
    Configure(v, Params(10, 20, 50, 100, 150, 20), 1, 1); // windows close between trials
    TCountingDC dc;
    std::uint64_t tick = 0;
    long updates = 0;
    for (int step = 0; step < 60; ++step) {
        std::vector<unsigned char> bytes;
        // Now and then a long stretch, read in steps of 10000 records: a new trigger's span
        // before it then lies partly in the cache file.
        tick += sim.MsToTicks(step % 6 == 5 ? 40000 : 1500);
        sim.Generate(tick, bytes);
        f.Blocks(bytes);
        for (bool more = true; more;) {
            if (f.Refresh() == 0)
                break;
            more = f.Store.IsBehind();
            const long before = AllocationCount();
            v.Update();
            EXPECT_EQ(AllocationCount(), before) << "Update at step " << step;
            ++updates;
        }

        v.Draw(dc); // may size its arrays
        long before = AllocationCount();
        v.Draw(dc);
        EXPECT_EQ(AllocationCount(), before) << "Draw at step " << step;

        if (step % 10 == 9) {
            before = AllocationCount();
            v.Reconstruct();
            EXPECT_EQ(AllocationCount(), before) << "Reconstruct at step " << step;
        }
    }
    EXPECT_GT(updates, 50);
    EXPECT_GT(v.GetTrialNo(), 10u);
    EXPECT_GT(dc.Ops, 0);
}

// The analysis engine folds each refresh, and rebuilds, without allocating: its sums, its scratch
// windows and the ring of the last trials are sized by the settings when it is made. Counting
// every trial keeps the list of their triggers, which allocates only as that list doubles.
TEST(EngineAllocation, AnalysisUpdateAndRebuildAllocateNothing)
{
    SimConfig config;
    config.Channels = 8;
    config.BaseRate = 40;
    config.WaveformWords = 0;
    config.ItiMs = 200;
    config.TrialMs = 400;
    Simulation sim(config);
    LiveFile f(nullptr, sim.HeaderBytes());
    AnalysisSettings s;
    for (std::uint32_t c = 0; c < 4; ++c)
        s.Conditions.push_back({100 + c, 0, "", 0});
    s.Conditions.push_back({0, 0, "", 0});
    s.Bin = 5;
    s.Pre = 300;
    s.Post = 600;
    s.Smooth = 20;
    s.Require = AnalysisFilter {255, 0, 0, 1000};
    s.Exclude = AnalysisFilter {103, 0, -2000, -1};
    AnalysisSettings every = s;
    s.LastN = 6;
    TChannelIndex index;
    TAnalysisEngine ring(f.Store, s);
    TAnalysisEngine all(f.Store, every);
    ring.UseIndex(&index);
    all.UseIndex(&index);
    std::uint64_t tick = 0;
    long updates = 0, growth = 0;
    for (int step = 0; step < 60; ++step) {
        std::vector<unsigned char> bytes;
        tick += sim.MsToTicks(step % 6 == 5 ? 40000 : 1500);
        sim.Generate(tick, bytes);
        f.Blocks(bytes);
        for (bool more = true; more;) {
            if (f.Refresh() == 0)
                break;
            more = f.Store.IsBehind();
            long before = AllocationCount();
            ring.Update();
            EXPECT_EQ(AllocationCount(), before) << "Update at step " << step;
            before = AllocationCount();
            all.Update();
            growth += AllocationCount() - before;
            ++updates;
        }
        if (step % 10 == 9) {
            const long before = AllocationCount();
            ring.Rebuild();
            EXPECT_EQ(AllocationCount(), before) << "Rebuild at step " << step;
        }
    }
    EXPECT_GT(updates, 50);
    const AnalysisResult r = ring.Compute();
    const AnalysisResult a = all.Compute();
    std::uint64_t counted = 0;
    for (std::size_t k = 0; k < r.Conditions.size(); ++k) {
        EXPECT_EQ(r.Conditions[k].Trials, std::min<std::uint64_t>(6, a.Conditions[k].Trials));
        counted += a.Conditions[k].Trials;
    }
    EXPECT_GT(counted, 100u);
    // At most one growth of a condition's list per doubling, for each of five conditions.
    EXPECT_LE(growth, 5 * 12);
}

} // namespace
