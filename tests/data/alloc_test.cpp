// Update must not allocate: a busy recording is read every two seconds for hours.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "dataproc.h"
#include "simulation.h"
#include "testfiles.h"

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

TEST(StoreAllocation, UpdateAllocatesNothingOnTheHeap)
{
    TempDir dir;
    SimConfig config;
    config.Channels = 16;
    Simulation sim(config);
    std::vector<unsigned char> bytes = sim.HeaderBytes();
    sim.Generate(sim.MsToTicks(120000), bytes);
    AppendTail(bytes);
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("a.plx"), bytes, true));

    TPlxData store(dir.File("a.plx").c_str());
    const long before = gAllocations.load();
    std::uint32_t updates = 0;
    while (store.Update() != 0)
        ++updates;
    EXPECT_GT(updates, 2u) << "the recording should need several capped updates";
    EXPECT_EQ(gAllocations.load(), before);
}

} // namespace
