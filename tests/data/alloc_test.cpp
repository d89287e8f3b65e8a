// Update must not allocate: a busy recording is read every two seconds for hours.
#include <gtest/gtest.h>

#include <cstdlib>

#include "countingnew.h"
#include "dataproc.h"
#include "simulation.h"
#include "testfiles.h"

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
    // Taken after construction, so whatever opening the recording allocates stays outside the
    // measurement.
    const long before = AllocationCount();
    std::uint32_t updates = 0;
    // Update returns how many records it stored, so zero means caught up; the counter shows that
    // the heap stayed untouched over repeated reads, not just one.
    while (store.Update() != 0)
        ++updates;
    EXPECT_GT(updates, 2u) << "the recording should need several capped updates";
    EXPECT_EQ(AllocationCount(), before);
}

} // namespace
