// Binning, histogram scaling, bars and the drawing operations, on small recordings written
// with the project's PLX writer and read by the store.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "enginefixture.h"

namespace {

using namespace enginetest;

// How the engine gets its items: folded in from the store's refreshes, or rebuilt from the
// cache file. Every fixture here must come out the same both ways.
enum class Path { Update, Reconstruct };

void PrintTo(Path path, std::ostream *os)
{
    *os << (path == Path::Update ? "Update" : "Reconstruct");
}

std::string PathName(const ::testing::TestParamInfo<Path> &info)
{
    return info.param == Path::Update ? "Update" : "Reconstruct";
}

// The engine was rebuilt when configured; Update takes the records in again as the latest
// refresh (each test stores its records in one refresh), Reconstruct rebuilds once more.
void Feed(TRasterViewer &v, LiveFile &, Path path)
{
    if (path == Path::Update) {
        v.Clear();
        v.Update();
    } else {
        v.Reconstruct();
    }
}

// ---- Binning ----

struct BinCase {
    const char *Name;
    int Offset; // ms from the trigger
    bool AfterTrigger; // written after the trigger block (matters at offset 0)
    int Bin; // expected raster bin, -1 for none
};

void PrintTo(const BinCase &c, std::ostream *os)
{
    *os << c.Name;
}

// Bin 10, CenterPos 100, Width 500: L1 1000 ms, L2 4000 ms.
const BinCase kBinCases[] = {
    {"ExactlyBinBefore", -10, false, 98},
    {"BinMinusOneBefore", -9, false, 99},
    {"SameTimeBeforeTheTrigger", 0, false, 99},
    {"SameTimeAfterTheTrigger", 0, true, 100},
    {"BinMinusOneAfter", 9, true, 100},
    {"ExactlyBinAfter", 10, true, 101},
    {"FirstMsOfBinZero", -999, false, 0},
    {"L1BeforeIsOutside", -1000, false, -1},
    {"LastMsOfTheWindow", 3999, true, 499},
    {"L2AfterIsOutside", 4000, true, -1},
};

class Binning : public ::testing::TestWithParam<std::tuple<BinCase, Path>>
{
};

TEST_P(Binning, ASpikeFallsIntoItsBin)
{
    const auto &[c, path] = GetParam();
    LiveFile f;
    const std::uint32_t t = 5000;
    const auto at = static_cast<std::uint32_t>(static_cast<int>(t) + c.Offset);
    if (!c.AfterTrigger)
        f.Spike(at, 1, 1);
    f.Strobe(t, 0);
    if (c.AfterTrigger)
        f.Spike(at, 1, 1);
    f.Spike(t + 9000, 1, 1); // closes the window
    f.Refresh();

    TRasterViewer v(f.Store);
    Configure(v, Params(10, 20, 50, 100, 500, 10), 1, 1);
    Feed(v, f, path);
    const TRasterPicture pic = Picture(v);
    ASSERT_EQ(pic.Trials, 1u);
    std::vector<std::uint32_t> want(500, 0);
    want[100] = 0x80000000u; // the trigger itself
    if (c.Bin >= 0)
        ++want[static_cast<std::size_t>(c.Bin)];
    EXPECT_EQ(pic.Raster, want);
    EXPECT_EQ(pic.TriggerTime, std::vector<std::uint32_t> {t});
}

INSTANTIATE_TEST_SUITE_P(Engine, Binning,
    ::testing::Combine(::testing::ValuesIn(kBinCases), ::testing::Values(Path::Update, Path::Reconstruct)),
    [](const auto &param) {
        return std::string(std::get<0>(param.param).Name)
            + (std::get<1>(param.param) == Path::Update ? "_Update" : "_Reconstruct");
    });

class Fixtures : public ::testing::TestWithParam<Path>
{
};

TEST_P(Fixtures, SeveralSpikesInBinZeroAreAllCountedAndEventsMarkTheirBin)
{
    LiveFile f;
    f.Spike(4001, 1, 1); // bin 0
    f.Spike(4005, 1, 1, 0);
    f.Spike(4005, 1, 1, 2);
    f.Spike(4010, 1, 1); // still bin 0: T - 990
    f.Spike(4010, 2, 1); // another channel
    f.Spike(4010, 1, 2); // another unit
    f.Strobe(4500, 77); // not a trigger, but shown in its bin
    f.Strobe(5000, 0);
    f.Spike(9500, 1, 1);
    f.Refresh();

    TRasterViewer v(f.Store);
    Configure(v, Params(10, 20, 50, 100, 500, 10), 1, 1);
    Feed(v, f, GetParam());
    const TRasterPicture pic = Picture(v);
    ASSERT_EQ(pic.Trials, 1u);
    EXPECT_EQ(pic.Raster[0], 4u);
    EXPECT_EQ(pic.Raster[1], 0u);
    EXPECT_EQ(pic.Raster[49], 0x80000000u);
    EXPECT_EQ(pic.Raster[100], 0x80000000u);
    EXPECT_EQ(pic.Raster, RasterOf(f.All, 7, v.Param(), 1, 1));
}

TEST_P(Fixtures, CenterPosAtOrBeyondWidthLeavesTheForwardHalfEmpty)
{
    LiveFile f;
    f.Spike(4965, 1, 1); // T - 35
    f.Spike(4995, 1, 1); // T - 5
    f.Strobe(5000, 0);
    f.Spike(5005, 1, 1); // after the trigger: no forward bins
    f.Spike(60000, 1, 1); // long after
    f.Refresh();

    // Equal: L2 is 0; the backward bins reach to the last column.
    TRasterViewer eq(f.Store);
    Configure(eq, Params(10, 20, 50, 20, 20, 1), 1, 1);
    Feed(eq, f, GetParam());
    TRasterPicture pic = Picture(eq);
    ASSERT_EQ(pic.Trials, 1u) << "the trigger is taken even with L2 0";
    std::vector<std::uint32_t> want(20, 0);
    want[19] = 1; // T - 5
    want[16] = 1; // T - 35
    EXPECT_EQ(pic.Raster, want);

    // Beyond: L2 wraps, reading runs to the newest record; T - 5 would be column 7 of 5.
    TRasterViewer beyond(f.Store);
    Configure(beyond, Params(10, 20, 50, 8, 5, 1), 1, 1);
    Feed(beyond, f, GetParam());
    pic = Picture(beyond);
    ASSERT_EQ(pic.Trials, 1u);
    EXPECT_EQ(pic.Raster, (std::vector<std::uint32_t> {0, 0, 0, 0, 1}));
    ASSERT_GT(beyond.ItemCount(), 0u);
    EXPECT_EQ(beyond.Items()[beyond.ItemCount() - 1].Time, 60000u);
    // The marker lies right of the baseline's end.
    const std::vector<DrawOp> ops = Ops(beyond);
    const std::vector<DrawOp> axes = Axes(8, 5, 105);
    ASSERT_GE(ops.size(), axes.size());
    EXPECT_EQ(std::vector<DrawOp>(ops.end() - static_cast<std::ptrdiff_t>(axes.size()), ops.end()), axes);
}

TEST_P(Fixtures, ATriggerAtTheFirstRecordAndSpikesInTheFirstMillisecond)
{
    LiveFile f;
    f.Strobe(0, 0); // record 0 of the recording
    f.Spike(15, 1, 1);
    f.Strobe(30, 0);
    f.Spike(31, 1, 1);
    f.Spike(5000, 1, 1);
    f.Refresh();

    TRasterViewer v(f.Store);
    Configure(v, Params(10, 20, 50, 100, 500, 10), 1, 1);
    Feed(v, f, GetParam());
    const TRasterPicture pic = Picture(v);
    ASSERT_EQ(pic.Trials, 2u);
    EXPECT_EQ(pic.TriggerTime, (std::vector<std::uint32_t> {30, 0}));
    EXPECT_EQ(pic.Raster[500 + 100], 0x80000000u);
    EXPECT_EQ(pic.Raster[500 + 101], 1u);
    for (std::size_t t = 0; t < 2; ++t)
        EXPECT_EQ(std::vector<std::uint32_t>(pic.Raster.begin() + static_cast<std::ptrdiff_t>(t * 500),
                      pic.Raster.begin() + static_cast<std::ptrdiff_t>((t + 1) * 500)),
            RasterOf(f.All, t == 0 ? 2 : 0, v.Param(), 1, 1));
}

TEST_P(Fixtures, TheWalkBackTakesEverySpikeOfTheFirstMillisecond)
{
    // Two spikes at time 0 and a trigger 5 ms later: both lie in its window. A walk back that
    // stopped at the first record of time 0 it met would lose the older one.
    LiveFile f;
    f.Spike(0, 1, 1, 0);
    f.Spike(0, 1, 1, 2);
    f.Spike(2, 2, 1);
    f.Strobe(5, 0);
    f.Spike(9000, 1, 1);
    f.Refresh();

    TRasterViewer v(f.Store);
    Configure(v, Params(10, 20, 50, 100, 500, 1), 1, 1);
    Feed(v, f, GetParam());
    const TRasterPicture pic = Picture(v);
    ASSERT_EQ(pic.Trials, 1u);
    EXPECT_EQ(pic.Raster[99], 2u);
    EXPECT_EQ(pic.Raster, RasterOf(f.All, 3, v.Param(), 1, 1));
}

TEST_P(Fixtures, OnlyTheNewestRowTrialsAreDrawnAndCounted)
{
    LiveFile f;
    // Five trials; the oldest two have a spike in column 101 that must not reach the histogram.
    for (std::uint32_t k = 0; k < 5; ++k) {
        const std::uint32_t t = 1000 + 2000 * k;
        f.Strobe(t, 0);
        f.Spike(t + (k < 2 ? 15 : 3), 1, 1);
    }
    f.Spike(30000, 1, 1);
    f.Refresh();

    TRasterViewer v(f.Store);
    Configure(v, Params(10, 20, 50, 100, 200, 3), 1, 1);
    Feed(v, f, GetParam());
    const TRasterPicture pic = Picture(v);
    EXPECT_EQ(pic.Trials, 3u);
    EXPECT_EQ(v.GetTrialNo(), 3u);
    EXPECT_EQ(pic.TriggerTime, (std::vector<std::uint32_t> {9000, 7000, 5000}));
    // Three spikes in column 100 over three trials: 3 * 100000 / (10 * 50 * 3).
    EXPECT_EQ(pic.Columns[100], 200u);
    EXPECT_EQ(pic.Columns[101], 0u);
}

INSTANTIATE_TEST_SUITE_P(Engine, Fixtures, ::testing::Values(Path::Update, Path::Reconstruct), PathName);

// ---- Histogram and bars ----

TEST(Histogram, OneSpikeInABarOfANewWindowIsFullScale)
{
    LiveFile f;
    f.Strobe(2000, 0);
    f.Spike(2003, 1, 1);
    f.Spike(9000, 1, 1);
    f.Refresh();
    TRasterViewer v(f.Store);
    Configure(v, kNewWindowParam, 1, 1);
    v.Update();

    const TRasterPicture pic = Picture(v);
    ASSERT_EQ(pic.Trials, 1u);
    EXPECT_EQ(pic.Bottom, 150);
    EXPECT_EQ(pic.Columns[100], 200u);
    EXPECT_EQ(pic.Columns[101], 0u);
    ASSERT_EQ(pic.Bars.size(), 250u);
    EXPECT_EQ(pic.Bars[50].X0, 100);
    EXPECT_EQ(pic.Bars[50].X1, 101);
    EXPECT_EQ(pic.Bars[50].Height, 100u);
    EXPECT_EQ(pic.Bars[50].Spikes, 1u);
    const std::vector<DrawOp> ops = Ops(v);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), Fill(100, 51, 102, 151)), 1);
    EXPECT_EQ(std::count_if(ops.begin(), ops.end(), [](const DrawOp &op) { return op.kind == DrawOp::FillRect; }), 1);
}

TEST(Histogram, TwoTrialsWithOneSpikeEachInOneBinScaleLikeOne)
{
    LiveFile f;
    f.Strobe(2000, 0);
    f.Spike(2003, 1, 1);
    f.Strobe(8000, 0);
    f.Spike(8007, 1, 1);
    f.Spike(20000, 1, 1);
    f.Refresh();
    TRasterViewer v(f.Store);
    Configure(v, kNewWindowParam, 1, 1);
    v.Update();

    const TRasterPicture pic = Picture(v);
    ASSERT_EQ(pic.Trials, 2u);
    EXPECT_EQ(pic.Columns[100], 200u);
    EXPECT_EQ(pic.Bars[50].Height, 100u);
    EXPECT_EQ(pic.Bars[50].Spikes, 2u);
}

struct BarCase {
    const char *Name;
    DisplayStruct Param;
    std::vector<int> SpikeColumns; // one spike each, in one trial
    std::vector<std::vector<int>> Bars; // {X0, X1, Height}
};

void PrintTo(const BarCase &c, std::ostream *os)
{
    *os << c.Name;
}

// Bin 10, Scale 50, one trial: one spike makes a column 200 units high.
const BarCase kBarCases[] = {
    {"Width7TwoColumnsEach", Params(10, 20, 50, 3, 7, 1), {1, 4, 6},
        {{0, 1, 100}, {2, 3, 0}, {4, 5, 100}, {6, 6, 200}}},
    {"Width1OnlyTheNarrowBar", Params(10, 20, 50, 1, 1, 1), {0}, {{0, 0, 200}}},
    {"HBinNotAMultipleOfBinTruncates", Params(10, 25, 50, 3, 5, 1), {3}, {{0, 1, 0}, {2, 3, 100}, {4, 4, 0}}},
    {"HBinWiderThanThePicture", Params(10, 100, 50, 2, 4, 1), {2, 3}, {{0, 3, 100}}},
    {"ARateAboveScaleRisesHigher", Params(10, 10, 25, 2, 4, 1), {2, 2}, {{0, 0, 0}, {1, 1, 0}, {2, 2, 800}, {3, 3, 0}}},
};

class Bars : public ::testing::TestWithParam<BarCase>
{
};

TEST_P(Bars, BarsSpanIDotPerBinColumnsAndTheLastOneWhatIsLeft)
{
    const BarCase &c = GetParam();
    LiveFile f;
    const std::uint32_t t = 5000;
    // A time in each column: bin CenterPos + j from T + j * Bin, bin CenterPos - 1 - j up to T - j * Bin.
    std::vector<std::uint32_t> before, after;
    for (int x : c.SpikeColumns) {
        const auto ux = static_cast<std::uint32_t>(x);
        if (ux >= c.Param.CenterPos)
            after.push_back(t + (ux - c.Param.CenterPos) * c.Param.Bin);
        else
            before.push_back(t - (c.Param.CenterPos - 1 - ux) * c.Param.Bin - 1);
    }
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    for (std::uint32_t ms : before)
        f.Spike(ms, 1, 1);
    f.Strobe(t, 0);
    for (std::uint32_t ms : after)
        f.Spike(ms, 1, 1);
    f.Spike(60000, 1, 1);
    f.Refresh();
    TRasterViewer v(f.Store);
    Configure(v, c.Param, 1, 1);
    v.Update();

    const TRasterPicture pic = Picture(v);
    ASSERT_EQ(pic.Trials, 1u);
    ASSERT_EQ(pic.Bars.size(), c.Bars.size());
    const int bottom = c.Param.Row * 5 + 100;
    std::vector<DrawOp> fills;
    for (std::size_t i = 0; i < c.Bars.size(); ++i) {
        EXPECT_EQ(pic.Bars[i].X0, c.Bars[i][0]) << i;
        EXPECT_EQ(pic.Bars[i].X1, c.Bars[i][1]) << i;
        EXPECT_EQ(pic.Bars[i].Height, static_cast<std::uint32_t>(c.Bars[i][2])) << i;
        if (c.Bars[i][2] > 0)
            fills.push_back(Fill(c.Bars[i][0], std::max(0, bottom - c.Bars[i][2] + 1), c.Bars[i][1] + 1, bottom + 1));
    }
    std::vector<DrawOp> drawn;
    for (const DrawOp &op : Ops(v))
        if (op.kind == DrawOp::FillRect)
            drawn.push_back(op);
    EXPECT_EQ(drawn, fills);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, Bars, ::testing::ValuesIn(kBarCases), [](const auto &param) { return std::string(param.param.Name); });

TEST(Histogram, ScalingWrapsInUnsigned32Bits)
{
    // A hundred triggers in one millisecond and 430 spikes right after them: every trial bins
    // the same 430 spikes into column CenterPos, 43000 in all, and 43000 * 100000 wraps.
    LiveFile f;
    for (int k = 0; k < 100; ++k)
        f.Strobe(5000, 0);
    for (int k = 0; k < 430; ++k)
        f.Spike(5000, 1, 1, k % 4);
    f.Spike(60000, 1, 1);
    f.Refresh();
    TRasterViewer v(f.Store);
    Configure(v, Params(10, 20, 50, 100, 500, 100), 1, 1);
    v.Update();

    const TRasterPicture pic = Picture(v);
    ASSERT_EQ(pic.Trials, 100u);
    const std::uint32_t wrapped = 43000u * 100000u;
    EXPECT_EQ(pic.Columns[100], wrapped / (10u * 50u * 100u));
    EXPECT_EQ(pic.Bars[50].Spikes, 43000u);
}

// ---- Drawing operations ----

TEST(Drawing, RasterThenBarsThenAxesInOrder)
{
    LiveFile f;
    f.Spike(985, 1, 1); // trial 1, column 1
    f.Strobe(1000, 0); // trial 1 trigger, column 3
    f.Spike(1005, 1, 1); // column 3 with the trigger: the event tick hides it
    f.Strobe(1012, 7); // column 4, not a trigger
    f.Spike(1013, 1, 1); // column 4 again
    f.Spike(4999, 1, 1); // trial 2, column 2
    f.Strobe(5000, 0); // trial 2 trigger
    f.Spike(5035, 1, 1); // column 6
    f.Spike(9000, 1, 1);
    f.Refresh();
    const std::uint32_t color = 0x00123456;
    TRasterViewer v(f.Store);
    Configure(v, Params(10, 20, 50, 3, 7, 2, 0, 0, color), 1, 1);
    v.Update();

    // Newest trial in the lower row (y 5), the older one above it (y 0). Bottom 110. Five
    // spikes over two trials: every column holding one is 100 units high.
    const std::vector<DrawOp> want = {Pen(color, 1), Move(2, 5), Line(2, 9), // trial 2
        Pen(kRed, 2), Move(3, 5), Line(3, 10), //
        Pen(color, 1), Move(6, 5), Line(6, 9), //
        Pen(color, 1), Move(1, 0), Line(1, 4), // trial 1
        Pen(kRed, 2), Move(3, 0), Line(3, 5), //
        Pen(kRed, 2), Move(4, 0), Line(4, 5), //
        Restore(), //
        Fill(0, 61, 2, 111), Fill(2, 11, 4, 111), Fill(4, 61, 6, 111), Fill(6, 11, 7, 111), //
        Pen(kRed, 1), Move(3, 110), Line(3, 10), Move(10, 10), Line(0, 10), Line(0, 110), Line(7, 110), Restore()};
    EXPECT_EQ(Ops(v), want);
    EXPECT_EQ(v.GetTrialNo(), 2u);
    const TRasterPicture pic = Picture(v);
    ASSERT_EQ(pic.Bars.size(), 4u);
    EXPECT_EQ(pic.Bars[1].Spikes, 2u);
}

TEST(Drawing, ABarTallerThanThePictureStopsAtItsTopEdge)
{
    LiveFile f;
    f.Strobe(5000, 0);
    f.Spike(5001, 1, 1, 0);
    f.Spike(5001, 1, 1, 2);
    f.Spike(60000, 1, 1);
    f.Refresh();
    TRasterViewer v(f.Store);
    Configure(v, Params(10, 10, 50, 3, 5, 1), 1, 1); // bottom 105; two spikes: 400 units
    v.Update();
    const std::vector<DrawOp> ops = Ops(v);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), Fill(3, 0, 4, 106)), 1);
}

// ---- The kept picture ----

// A change after the picture was drawn: the next drawing must show the engine's new state.
struct ChangeCase {
    const char *Name;
    std::function<void(LiveFile &)> Record; // what the recording gains first; none for nothing
    std::function<void(TRasterViewer &)> Change;
};

void PrintTo(const ChangeCase &c, std::ostream *os)
{
    *os << c.Name;
}

const DisplayStruct kKeptParam = Params(10, 20, 50, 100, 500, 4);

// A new trial of the engine's unit, stored by the store.
void StoreATrial(LiveFile &f)
{
    f.Strobe(20000, 0);
    f.Spike(20004, 1, 1);
    f.Refresh();
}

void Fold(TRasterViewer &v)
{
    v.Update();
}

const ChangeCase kChangeCases[] = {
    {"NothingChanged", nullptr, [](TRasterViewer &) {}},
    {"FoldOfItsUnit", StoreATrial, Fold},
    {"FoldOfItsUnitInAnOpenTrial",
        [](LiveFile &f) {
            f.Spike(12500, 1, 1);
            f.Refresh();
        },
        Fold},
    {"FoldOfAnotherChannelOnly",
        [](LiveFile &f) {
            f.Spike(12500, 2, 1);
            f.Refresh();
        },
        Fold},
    {"FoldThatOverflowsTheBuffer",
        [](LiveFile &f) {
            f.Strobe(20000, 0);
            for (std::uint32_t ms = 20001; ms < 21600; ++ms)
                for (int slot = 0; slot < 4; ++slot)
                    f.Spike(ms, 1, 1, slot);
            f.Strobe(23000, 0);
            f.Refresh();
        },
        Fold},
    {"Bins", nullptr, [](TRasterViewer &v) { v.SetParam(Params(20, 40, 50, 100, 500, 4), true); }},
    {"ColourOnly", nullptr,
        [](TRasterViewer &v) { v.SetParam(Params(10, 20, 50, 100, 500, 4, 0, 0, 0x00FF00u), false); }},
    {"Channel", nullptr, [](TRasterViewer &v) { v.SetChannel(2); }},
    {"Unit", nullptr, [](TRasterViewer &v) { v.SetUnit(2); }},
    {"Clear", nullptr, [](TRasterViewer &v) { v.Clear(); }},
    {"Rebuild", StoreATrial, [](TRasterViewer &v) { v.Reconstruct(); }},
    {"AllAtOnce", nullptr, [](TRasterViewer &v) { Configure(v, Params(5, 10, 20, 50, 300, 2), 1, 2); }},
    {"TheStoreStartedOver", [](LiveFile &f) { f.Store.ReadDataFile(f.Path.c_str()); }, Fold},
};

class KeptPicture : public ::testing::TestWithParam<ChangeCase>
{
};

// `drawn` keeps the picture it drew before the change; `twin` goes through the same calls but
// draws only after the change, so that its picture is computed afresh.
TEST_P(KeptPicture, FollowsEveryChangeOfTheEngine)
{
    LiveFile f;
    f.Strobe(1000, 0);
    f.Spike(1003, 1, 1);
    f.Spike(1500, 1, 2);
    f.Spike(1200, 2, 1);
    f.Strobe(12000, 0);
    f.Spike(12100, 1, 1);
    f.Refresh();
    TRasterViewer drawn(f.Store);
    TRasterViewer twin(f.Store);
    for (TRasterViewer *v : {&drawn, &twin}) {
        Configure(*v, kKeptParam, 1, 1);
        v->Update();
    }
    ASSERT_GT(drawn.Picture().Trials, 0u);

    if (GetParam().Record)
        GetParam().Record(f);
    GetParam().Change(drawn);
    GetParam().Change(twin);
    ExpectSamePicture(drawn.Picture(), Picture(drawn));
    EXPECT_EQ(Ops(drawn), Ops(twin));
    EXPECT_EQ(drawn.GetTrialNo(), twin.GetTrialNo());
}

INSTANTIATE_TEST_SUITE_P(Engine, KeptPicture, ::testing::ValuesIn(kChangeCases),
    [](const auto &param) { return std::string(param.param.Name); });

struct EmptyCase {
    const char *Name;
    int Channel;
    int Unit;
    bool WithTrigger; // the recording holds a trigger
};

void PrintTo(const EmptyCase &c, std::ostream *os)
{
    *os << c.Name;
}

const EmptyCase kEmptyCases[] = {
    {"NoChannel", 0, 1, true},
    {"NegativeUnit", 1, -1, true},
    {"ActiveNoTrigger", 1, 1, false},
};

class EmptyEngine : public ::testing::TestWithParam<EmptyCase>
{
};

TEST_P(EmptyEngine, DrawsTheMarkerAndAxesOnly)
{
    const EmptyCase &c = GetParam();
    LiveFile f;
    f.Spike(900, 1, 1);
    f.Strobe(1000, c.WithTrigger ? 0 : 9);
    f.Spike(1100, 1, 1);
    f.Refresh();
    TRasterViewer v(f.Store);
    Configure(v, Params(10, 20, 50, 100, 500, 4), c.Channel, c.Unit);
    v.Update();
    v.Reconstruct();
    std::vector<DrawOp> want = {Restore()};
    const std::vector<DrawOp> axes = Axes(100, 500, 120);
    want.insert(want.end(), axes.begin(), axes.end());
    EXPECT_EQ(Ops(v), want);
    EXPECT_EQ(v.GetTrialNo(), 0u);
    if (c.WithTrigger) {
        EXPECT_EQ(v.ItemCount(), 0u) << "an inactive engine takes nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, EmptyEngine, ::testing::ValuesIn(kEmptyCases),
    [](const auto &param) { return std::string(param.param.Name); });

TEST(Drawing, AnEngineWithoutParametersDrawsNothingAndKeepsItsCount)
{
    LiveFile f;
    f.Strobe(1000, 0);
    f.Spike(1003, 1, 1);
    f.Spike(9000, 1, 1);
    f.Refresh();
    TRasterViewer v(f.Store);
    Configure(v, kNewWindowParam, 1, 1);
    v.Update();
    ASSERT_TRUE(Ops(v).size() > 0u);
    ASSERT_EQ(v.GetTrialNo(), 1u);

    DisplayStruct zero {};
    v.SetParam(zero, false);
    EXPECT_TRUE(Ops(v).empty());
    EXPECT_EQ(v.GetTrialNo(), 1u);
    EXPECT_EQ(Picture(v).Width, 0);

    TRasterViewer fresh(f.Store);
    EXPECT_TRUE(Ops(fresh).empty());
    EXPECT_EQ(fresh.GetTrialNo(), 0u);
}

} // namespace
