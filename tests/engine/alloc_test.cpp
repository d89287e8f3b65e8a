// Update and Reconstruct allocate nothing on the heap, and a repeated Draw reuses its arrays:
// every window does this after each refresh for hours.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "enginefixture.h"
#include "simulation.h"

namespace {
std::atomic<long> gAllocations {0};
}

void *operator new(std::size_t n)
{
    ++gAllocations;
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace enginetest;

class CountingDC : public TDC
{
public:
    void SelectPen(std::uint32_t, int) override { ++Ops; }
    void RestorePen() override { ++Ops; }
    void MoveTo(int, int) override { ++Ops; }
    void LineTo(int, int) override { ++Ops; }
    void FillRect(int, int, int, int, std::uint32_t) override { ++Ops; }
    long Ops = 0;
};

TEST(EngineAllocation, UpdateReconstructAndARepeatedDrawAllocateNothing)
{
    SimConfig config;
    config.Channels = 8;
    config.BaseRate = 40;
    config.WaveformWords = 0;
    Simulation sim(config);
    LiveFile f(nullptr, sim.HeaderBytes());
    TRasterViewer v;
    Configure(v, Params(10, 20, 50, 100, 150, 20), 1, 1); // windows close between trials
    CountingDC dc;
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
            const long before = gAllocations.load();
            v.Update(f.Store);
            EXPECT_EQ(gAllocations.load(), before) << "Update at step " << step;
            ++updates;
        }

        v.Draw(dc); // may size its arrays
        long before = gAllocations.load();
        v.Draw(dc);
        EXPECT_EQ(gAllocations.load(), before) << "Draw at step " << step;

        if (step % 10 == 9) {
            before = gAllocations.load();
            v.Reconstruct(f.Store);
            EXPECT_EQ(gAllocations.load(), before) << "Reconstruct at step " << step;
        }
    }
    EXPECT_GT(updates, 50);
    EXPECT_GT(v.GetTrialNo(), 10u);
    EXPECT_GT(dc.Ops, 0);
}

} // namespace
