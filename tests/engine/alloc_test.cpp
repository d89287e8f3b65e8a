// Update and Reconstruct allocate nothing on the heap, and a repeated Draw reuses its arrays:
// every window does this after each refresh for hours.
#include <gtest/gtest.h>

#include <cstdlib>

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
    TRasterViewer v(f.Store);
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

} // namespace
