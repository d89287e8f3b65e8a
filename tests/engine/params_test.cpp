// Parameter sets that only a damaged workspace can hold: any 36 bytes must leave the engine
// safe. Such a set draws nothing; the engine keeps following the store and draws again as
// soon as it is given a set the dialog would let through.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "enginefixture.h"
#include "simulation.h"

namespace {

using namespace enginetest;

// Feeds the raster viewer parameter sets outside the usual limits and checks what it then draws.
// The fixture fills Store from a simulated recording through File; Grow appends more of that
// recording, so a viewer can be tested both when it rebuilds and when it updates. The tests hand a
// set to SetParam, then compare the recorded drawing calls and the picture with what IsDrawable
// says about that set. The last tests need no recording: they check the rounding of HBin and the
// access to single fields through kParamLimits.
class Damaged : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SimConfig c;
        c.Channels = 2;
        c.Units = 1;
        c.BaseRate = 40;
        c.PeakRate = 80;
        c.WaveformWords = 0;
        c.ItiMs = 300;
        c.TrialMs = 400;
        Simulation sim(c);
        File = std::make_unique<LiveFile>(&Store, sim.HeaderBytes());
        std::vector<unsigned char> bytes;
        sim.Generate(sim.MsToTicks(20000), bytes);
        File->Blocks(bytes);
        File->Refresh();
        // A second simulation with the same settings is run to the same moment and its bytes are
        // thrown away. What it generates next therefore continues the recording already in File,
        // which Grow relies on after the local sim is gone.
        More = std::make_unique<Simulation>(c);
        std::vector<unsigned char> skip;
        More->Generate(sim.MsToTicks(20000), skip);
    }
    void TearDown() override { File.reset(); }
    // Another second of the same recording, so that Update has something to take in.
    void Grow()
    {
        std::vector<unsigned char> bytes;
        Until += More->MsToTicks(1000);
        More->Generate(Until, bytes);
        File->Blocks(bytes);
        File->Refresh();
    }

    // Declared before File, which is given its address in SetUp, so Store outlives File on
    // destruction too.
    TPlxData Store;
    std::unique_ptr<LiveFile> File;
    std::unique_ptr<Simulation> More;
    // The tick up to which More has run, at 40 ticks a ms. It must match the 20000 ms generated in
    // SetUp, or the first Grow would not add exactly one second.
    std::uint64_t Until = 20000ull * 40;
};

// Nothing outside the picture: columns 0 to Width (the marker at CenterPos), rows 0 to the baseline.
void ExpectWithinThePicture(const std::vector<DrawOp> &ops, const DisplayStruct &p)
{
    // Row 10 puts the baseline at row 150. A huge Row would overflow this int, so call this only
    // with a drawable set.
    const int bottom = p.Row * 5 + 100;
    for (const DrawOp &op : ops) {
        switch (op.kind) {
        case DrawOp::MoveTo:
        case DrawOp::LineTo:
            ASSERT_GE(op.a, 0);
            ASSERT_LE(op.a, std::max({p.Width, static_cast<int>(p.CenterPos), 10})); // 10: the scale tick
            ASSERT_GE(op.b, 0);
            ASSERT_LE(op.b, bottom);
            break;
        case DrawOp::FillRect:
            ASSERT_GE(op.a, 0);
            ASSERT_LE(op.c, p.Width);
            ASSERT_GE(op.b, 0);
            // FillRect leaves out the bottom edge of its rectangle, so bottom + 1 makes each bar
            // cover the baseline row itself.
            ASSERT_EQ(op.d, bottom + 1);
            break;
        case DrawOp::SelectPen:
            // A colour uses the low three bytes only; the high byte must not reach the pen.
            ASSERT_LE(op.color, 0x00FFFFFFu);
            break;
        case DrawOp::RestorePen:
            break;
        case DrawOp::Polyline:
        case DrawOp::FillPolygon:
        case DrawOp::Text:
            FAIL() << "the viewer draws no analysis shapes";
        }
    }
}

struct DamagedCase {
    const char *Name;
    DisplayStruct Param;
};

// BinTimesScaleWrapsToZero has no zero field, yet 65536 × 65536 is 2^32, which is 0 in 32-bit
// arithmetic. A check of each factor alone would miss that zero divisor.
const DamagedCase kDamagedCases[] = {
    {"BinZero", Params(0, 20, 50, 100, 500, 10)},
    {"ScaleZero", Params(10, 20, 0, 100, 500, 10)},
    {"HBinZero", Params(10, 0, 50, 100, 500, 10)},
    {"HBinBelowBin", Params(10, 5, 50, 100, 500, 10)},
    {"WidthZeroWithOtherValuesValid", Params(10, 20, 50, 100, 0, 10)},
    {"NegativeWidth", Params(10, 20, 50, 100, -1, 10)},
    {"WidthBeyondTheDialog", Params(10, 20, 50, 100, 2001, 10)},
    {"LargestWidth", Params(10, 20, 50, 100, INT_MAX, 10)},
    {"SmallestWidth", Params(10, 20, 50, 100, INT_MIN, 10)},
    {"RowZero", Params(10, 20, 50, 100, 500, 0)},
    {"NegativeRow", Params(10, 20, 50, 100, 500, -5)},
    {"LargestRow", Params(10, 20, 50, 100, 500, INT_MAX)},
    {"CenterPosZero", Params(10, 20, 50, 0, 500, 10)},
    {"LargestCenterPos", Params(10, 20, 50, 0xFFFFFFFFu, 500, 10)},
    {"LargestBin", Params(0xFFFFFFFFu, 0xFFFFFFFFu, 50, 100, 500, 10)},
    {"BinTimesScaleWrapsToZero", Params(65536, 65536, 65536, 100, 500, 10)},
    {"LargestScale", Params(10, 20, 0xFFFFFFFFu, 100, 500, 10)},
    {"ColourHighByte", Params(10, 20, 50, 100, 500, 10, 0, 0, 0xFF0000FFu)},
};

TEST_F(Damaged, EachKnownDamageDrawsNothingAndTheNextValidSetDrawsAgain)
{
    for (const DamagedCase &c : kDamagedCases) {
        SCOPED_TRACE(c.Name);
        // A new viewer for each case, so no state carries over from the damage before; the store
        // is shared and keeps growing.
        TRasterViewer v(Store);
        Configure(v, kNewWindowParam, 1, 1);
        // Without trials at the start, an empty picture later would prove nothing.
        ASSERT_GT(Picture(v).Trials, 0u);
        v.SetParam(c.Param, false); // rebuilds from the store under the damaged set
        Grow();
        v.Update();
        const std::vector<DrawOp> ops = Ops(v);
        const TRasterPicture pic = Picture(v);
        // IsDrawable decides which outcome is expected, so a set it accepts must draw, and draw
        // inside the picture.
        if (IsDrawable(c.Param)) {
            EXPECT_FALSE(ops.empty());
            ExpectWithinThePicture(ops, c.Param);
        } else {
            EXPECT_TRUE(ops.empty());
            EXPECT_EQ(pic.Width, 0);
            EXPECT_TRUE(pic.Raster.empty() && pic.Columns.empty() && pic.Bars.empty());
            if (c.Param.Width != 0) {
                EXPECT_EQ(v.GetTrialNo(), 0u);
            }
        }
        // The size must stay bounded for undrawable sets too: Row -5 put straight into Row * 5 +
        // 100 would give 75, below the minimum of 100, and INT_MAX would overflow.
        EXPECT_LE(PictureWidth(c.Param), kMaxWidth);
        EXPECT_LE(PictureHeight(c.Param), kMaxRow * 5 + 100);
        EXPECT_GE(PictureHeight(c.Param), 100);

        // No Grow or Update comes in between: SetParam alone must bring the trials back from the
        // store.
        v.SetParam(kNewWindowParam, false);
        EXPECT_GT(Picture(v).Trials, 0u);
        ExpectWithinThePicture(Ops(v), kNewWindowParam);
    }
}

TEST_F(Damaged, AnyThirtySixBytesAreSafe)
{
    // Each field from boundary values around the dialog's limits and from random words.
    const std::uint32_t edges[] = {0, 1, 2, 3, 9, 10, 49, 50, 51, 99, 100, 101, 1999, 2000, 2001, 65535, 65536,
        0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    // A fixed nonzero start makes every run test the same sets. Zero would stay zero through the
    // shifts and xors below.
    std::uint64_t rng = 0x243F6A8885A308D3ull;
    const auto next = [&rng]() {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return rng;
    };
    // Mixes three sources, since plain random 32-bit words would rarely land near the limits; the
    // middle one gives 0 to 2199, just past the width limit of 2000.
    const auto field = [&]() -> std::uint32_t {
        switch (next() % 3) {
        case 0:
            return edges[next() % std::size(edges)];
        case 1:
            return static_cast<std::uint32_t>(next() % 2200);
        default:
            return static_cast<std::uint32_t>(next());
        }
    };
    TRasterViewer v(Store);
    Configure(v, kNewWindowParam, 1, 1);
    std::size_t drawable = 0;
    for (int k = 0; k < 1500; ++k) {
        std::uint32_t words[9];
        for (std::uint32_t &w : words)
            w = field();
        DisplayStruct p;
        // Copies the nine words over the record byte for byte, so no field is checked or converted
        // on the way in.
        std::memcpy(&p, words, sizeof p);
        if (k % 4 == 0) {
            // Mostly valid sets with one field damaged, so the drawing paths are exercised too.
            p = kNewWindowParam;
            p.Width = static_cast<std::int32_t>(1 + next() % 2000);
            p.CenterPos = static_cast<std::uint32_t>(1 + next() % 2000);
            p.Row = static_cast<std::int32_t>(1 + next() % 100);
            // Overwrites one of the nine 4-byte fields: index 6 replaces bytes 24 to 27. The new
            // word may happen to be valid, so the set can still be drawable.
            std::memcpy(reinterpret_cast<unsigned char *>(&p) + 4 * (next() % 9), &words[0], 4);
        }
        SCOPED_TRACE(::testing::Message()
            << "set " << k << ": " << p.Bin << ' ' << p.HBin << ' ' << p.Scale << ' ' << p.CenterPos << ' ' << p.Event
            << ' ' << p.EventMask << ' ' << p.Width << ' ' << p.Row << ' ' << p.Color);
        v.SetParam(p, (k & 1) != 0);
        if (k % 50 == 0) {
            Grow();
            v.Update();
        }
        // The checks go by the set the viewer holds after SetParam, not by p.
        const DisplayStruct &held = v.Param();
        const std::vector<DrawOp> ops = Ops(v);
        const TRasterPicture pic = Picture(v);
        if (IsDrawable(held)) {
            ++drawable;
            ASSERT_EQ(pic.Width, held.Width);
            ASSERT_LE(pic.Trials, static_cast<std::uint32_t>(held.Row));
            // One raster row of Width bins per trial: 3 trials at width 500 make 1500 entries.
            ASSERT_EQ(pic.Raster.size(), std::size_t {pic.Trials} * static_cast<std::size_t>(held.Width));
            ExpectWithinThePicture(ops, held);
        } else {
            ASSERT_TRUE(ops.empty());
            ASSERT_TRUE(pic.Raster.empty());
        }
        ASSERT_LE(PictureWidth(held), kMaxWidth);
        ASSERT_LE(PictureHeight(held), kMaxRow * 5 + 100);
        ASSERT_LE(v.ItemCount(), TRasterViewer::kCapacity);
    }
    // Guards against a run in which nearly every set is undrawable and the drawing checks are
    // hardly reached.
    EXPECT_GT(drawable, 100u);
}

// HBin as the dialog and the tools take it: down to whole bins, never below one bin.
TEST(RoundHBin, DownToWholeBinsAndAtLeastOne)
{
    struct Case {
        std::uint32_t Typed, Bin, Rounded;
    };
    // For 100 with bin 30, three whole bins fit, giving 90; for 5 with bin 10 none fits, so the
    // result is raised to one bin.
    const Case cases[] = {
        {20, 10, 20}, // already whole
        {25, 10, 20},
        {5, 10, 10}, // below one bin
        {0, 10, 10},
        {1, 50, 50},
        {100, 30, 90},
        {100, 1, 100},
        {99, 50, 50},
        {0xFFFFFFFFu, 2, 0xFFFFFFFEu}, // no overflow on the way
        {7, 0, 7}, // a damaged Bin 0 divides nothing
        {0, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RoundHBin(c.Typed, c.Bin), c.Rounded) << c.Typed << " with bin " << c.Bin;
}

// Each entry of the table reaches its own field of the record and no other one.
TEST(ParamLimits, EachEntryReadsAndWritesItsOwnField)
{
    for (std::size_t i = 0; i < kParamLimits.size(); ++i) {
        const ParamId id = kParamLimits[i].Id;
        SCOPED_TRACE(kParamLimits[i].Name);
        // Nine different values, so reading a wrong field shows. Comparing with words[i] also ties
        // the order of the table to the order of the fields in the record.
        std::uint32_t words[9] = {11, 12, 13, 14, 15, 16, 17, 18, 19};
        DisplayStruct p;
        std::memcpy(&p, words, sizeof p);
        EXPECT_EQ(ParamValue(p, id), words[i]);
        // In a signed field these bits are -16; they must come back unchanged, neither clamped nor
        // rejected, as limits are not applied here.
        SetParamValue(p, id, 0xFFFFFFF0u);
        words[i] = 0xFFFFFFF0u;
        std::uint32_t after[9];
        std::memcpy(after, &p, sizeof p);
        // Compares the whole record, so a write that spills into a neighbouring field fails as
        // well.
        EXPECT_TRUE(std::equal(std::begin(words), std::end(words), std::begin(after)));
        EXPECT_EQ(ParamValue(p, id), 0xFFFFFFF0u);
    }
}

} // namespace
