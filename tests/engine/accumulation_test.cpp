// Taking trials in from the store: the trigger rule, incremental Update against the complete
// list of records, rebuilding from the cache file, the fixed buffer and its drops.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "enginefixture.h"
#include "xmsg.h"

namespace {

using namespace enginetest;

// L1 1000 ms, L2 1000 ms.
const DisplayStruct kShort = Params(10, 20, 50, 100, 200, 10);

std::vector<std::uint32_t> Row(const TRasterPicture &pic, std::uint32_t t)
{
    const auto w = static_cast<std::ptrdiff_t>(pic.Width);
    return {pic.Raster.begin() + w * t, pic.Raster.begin() + w * (t + 1)};
}

// Every trial drawn is the newest trials of the complete list, bin for bin.
void ExpectTrialsAsRecorded(const TRasterPicture &pic, const std::vector<TimeStampStruct> &all, const DisplayStruct &p,
    std::uint32_t trials, int channel = 1, int unit = 1)
{
    const std::vector<ExpectedTrial> want = Expected(all, p, channel, unit);
    ASSERT_EQ(pic.Trials, trials);
    ASSERT_LE(trials, want.size());
    for (std::uint32_t t = 0; t < trials; ++t) {
        EXPECT_EQ(pic.TriggerTime[t], want[t].Time) << "trial " << t;
        EXPECT_EQ(Row(pic, t), want[t].Raster) << "trial " << t;
    }
}

TRasterPicture Rebuilt(LiveFile &f, const DisplayStruct &p, int channel = 1, int unit = 1)
{
    TRasterViewer v(f.Store);
    Configure(v, p, channel, unit);
    v.Reconstruct();
    return Picture(v);
}

// ---- The trigger rule, on records that went through the store ----

struct TriggerCase {
    const char *Name;
    std::int16_t Strobe;
    std::uint32_t Event;
    std::uint32_t Mask;
    bool Triggers;
};

void PrintTo(const TriggerCase &c, std::ostream *os)
{
    *os << c.Name;
}

const TriggerCase kTriggerCases[] = {
    {"MaskedLowByte", 0x0103, 0x0100, 0x00FF, true},
    {"UnmaskedLowByte", 0x0103, 0x0100, 0, false},
    {"Bit15SignExtendsAgainstAPlainEvent", static_cast<std::int16_t>(0x8001), 0x8001, 0, false},
    {"Bit15MatchesTheExtendedEvent", static_cast<std::int16_t>(0x8001), 0xFFFF8001u, 0, true},
    {"Bit15WithTheHighBitsMasked", static_cast<std::int16_t>(0x8001), 0x8001, 0xFFFF0000u, true},
    {"MinusOne", -1, 0xFFFFFFFFu, 0, true},
    {"NewWindowTakesZero", 0, 0, 0, true},
    {"NewWindowIgnoresOne", 1, 0, 0, false},
    {"FullMaskTakesAnyValue", 1234, 0, 0xFFFFFFFFu, true},
};

class TriggerRule : public ::testing::TestWithParam<TriggerCase>
{
};

TEST_P(TriggerRule, StrobeValuesAreSignExtendedThenCompared)
{
    const TriggerCase &c = GetParam();
    LiveFile f;
    f.Strobe(2000, c.Strobe);
    f.Spike(2001, 1, 1);
    f.Spike(9000, 1, 1);
    f.Refresh();
    const DisplayStruct p = Params(10, 20, 50, 100, 200, 10, c.Event, c.Mask);
    TRasterViewer inc(f.Store);
    Configure(inc, p, 1, 1);
    inc.Update();
    EXPECT_EQ(Picture(inc).Trials, c.Triggers ? 1u : 0u);
    EXPECT_EQ(Rebuilt(f, p).Trials, c.Triggers ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Engine, TriggerRule, ::testing::ValuesIn(kTriggerCases),
    [](const auto &param) { return std::string(param.param.Name); });

// ---- Update against the complete list ----

TEST(Update, ARecordTakenWhileATrialWasOpenIsNotTakenAgain)
{
    // Records of the second refresh lie past trial A's window but in trial B's span before
    // its trigger. Taking them while A was open and again in B's walk back would count them
    // twice in B.
    LiveFile f;
    TRasterViewer v(f.Store);
    Configure(v, kShort, 1, 1);
    f.Strobe(1000, 0); // A
    f.Spike(1500, 1, 1);
    f.Refresh();
    v.Update();
    f.Spike(2500, 1, 1);
    f.Spike(3200, 1, 1);
    f.Spike(3600, 1, 1);
    f.Refresh();
    v.Update();
    f.Strobe(4000, 0); // B
    f.Spike(4100, 1, 1);
    f.Refresh();
    v.Update();
    // B's window closes at 5100; C's span before it reaches back into what B took.
    f.Spike(4700, 1, 1);
    f.Spike(5100, 1, 1);
    f.Refresh();
    v.Update();
    f.Strobe(5500, 0); // C
    f.Spike(9000, 1, 1);
    f.Refresh();
    v.Update();

    const TRasterPicture pic = Picture(v);
    ExpectTrialsAsRecorded(pic, f.All, kShort, 3);
    EXPECT_EQ(Row(pic, 0)[19], 1u); // 4700 in C
    EXPECT_EQ(Row(pic, 1)[19], 1u); // 3200 in B
    EXPECT_EQ(Row(pic, 1)[59], 1u); // 3600 in B
    for (std::uint32_t i = 1; i < v.ItemCount(); ++i)
        EXPECT_LE(v.Items()[i - 1].Time, v.Items()[i].Time) << "the buffer stays in time order";
}

TEST(Update, RecordsAfterAClosedWindowStayAvailableToTheNextTrigger)
{
    // The first refresh ends trial A's window early, leaving 2300 and 2600 untaken. They lie
    // within L1 of trigger B of the next refresh and must be taken then.
    LiveFile f;
    TRasterViewer v(f.Store);
    Configure(v, kShort, 1, 1);
    f.Strobe(1000, 0);
    f.Spike(1500, 1, 1);
    f.Spike(2300, 1, 1);
    f.Spike(2600, 1, 1);
    f.Refresh();
    v.Update();
    f.Strobe(3000, 0);
    f.Spike(3100, 1, 1);
    f.Spike(9000, 1, 1);
    f.Refresh();
    v.Update();

    const TRasterPicture pic = Picture(v);
    ExpectTrialsAsRecorded(pic, f.All, kShort, 2);
    EXPECT_EQ(Row(pic, 0)[29], 1u); // 2300
    EXPECT_EQ(Row(pic, 0)[59], 1u); // 2600
}

TEST(Update, AnOpenTrialFillsOverSeveralRefreshesAndTheNextTriggerReachesBack)
{
    LiveFile f;
    TRasterViewer v(f.Store);
    const DisplayStruct p = Params(10, 20, 50, 100, 500, 10); // L2 4000
    Configure(v, p, 1, 1);
    f.Strobe(1000, 0);
    f.Refresh();
    v.Update();
    for (std::uint32_t ms = 1200; ms < 12000; ms += 700) {
        f.Spike(ms, 1, 1);
        f.Spike(ms + 1, 2, 1); // not an item
        if (ms == 6100)
            f.Strobe(ms + 10, 0);
        f.Refresh();
        v.Update();
        ExpectTrialsAsRecorded(Picture(v), f.All, p, ms < 6100 ? 1 : 2);
    }
    // Calling Update again after the same refresh changes nothing.
    const std::uint32_t items = v.ItemCount();
    v.Update();
    EXPECT_EQ(v.ItemCount(), items);
}

TEST(Update, AfterClearTheLatestRefreshStartsOver)
{
    LiveFile f;
    TRasterViewer v(f.Store);
    Configure(v, kShort, 1, 1);
    f.Strobe(1000, 0);
    f.Spike(1100, 1, 1);
    f.Spike(2500, 1, 1);
    f.Refresh();
    v.Update();
    ASSERT_EQ(Picture(v).Trials, 1u);

    v.Clear();
    EXPECT_EQ(v.ItemCount(), 0u);
    v.Update(); // without new data, the latest refresh is taken in again
    EXPECT_EQ(Picture(v).Trials, 1u);
    v.Clear();
    f.Spike(2700, 1, 1);
    f.Refresh();
    v.Update(); // no trigger in the latest refresh
    EXPECT_EQ(Picture(v).Trials, 0u);
    f.Strobe(3000, 0); // its span before reaches back into older refreshes
    f.Spike(3050, 1, 1);
    f.Refresh();
    v.Update();
    const TRasterPicture pic = Picture(v);
    ASSERT_EQ(pic.Trials, 1u);
    EXPECT_EQ(Row(pic, 0), Expected(f.All, kShort, 1, 1)[0].Raster);
    EXPECT_EQ(Row(pic, 0)[49], 1u); // 2500, from an older refresh
}

TEST(Update, ARefreshTheEngineMissedIsTakenFromWhatTheStoreStillHolds)
{
    LiveFile f;
    TRasterViewer v(f.Store);
    Configure(v, kShort, 1, 1);
    f.Strobe(1000, 0);
    f.Spike(1100, 1, 1);
    f.Refresh();
    v.Update();
    f.Spike(1600, 1, 1);
    f.Strobe(2500, 0);
    f.Spike(2600, 1, 1);
    f.Refresh(); // not shown to the engine
    f.Spike(2900, 1, 1);
    f.Spike(9000, 1, 1);
    f.Refresh();
    v.Update();
    ExpectTrialsAsRecorded(Picture(v), f.All, kShort, 2);
}

TEST(Update, TrialsAroundRecordsGoneFromTheStoreAreNotDrawn)
{
    // The engine sleeps through more than the store's 10000 recent records. Trial A's window
    // had records among them; B's window lies wholly in what the store still holds.
    LiveFile f;
    TRasterViewer v(f.Store);
    Configure(v, kShort, 1, 1);
    f.Strobe(1000, 0); // A
    f.Spike(1100, 1, 1);
    f.Refresh();
    v.Update();
    for (int k = 0; k < 12000; ++k) {
        f.Spike(1200 + static_cast<std::uint32_t>(k) / 16, 2, 1, k % 4);
        if (k == 100)
            f.Spike(1206, 1, 1); // in A's window, gone before the engine looks again
    }
    while (f.Refresh() != 0) { }
    f.Strobe(5000, 0); // B
    f.Spike(5100, 1, 1);
    f.Spike(9000, 1, 1);
    f.Refresh();
    v.Update();

    const TRasterPicture pic = Picture(v);
    ExpectTrialsAsRecorded(pic, f.All, kShort, 1);
    EXPECT_EQ(pic.TriggerTime[0], 5000u);
    EXPECT_EQ(Rebuilt(f, kShort).Trials, 2u) << "the cache still has everything";
}

class SpanBeforeGone : public ::testing::TestWithParam<bool>
{
};

TEST_P(SpanBeforeGone, TheWalkBackContinuesInTheCacheFileOrTheTrialIsNotDrawn)
{
    // 12000 records of another channel within 600 ms push the start of C's span before its
    // trigger out of the store's memory, with a spike of the unit among them. The engine saw
    // every refresh but had no reason to take anything. The cache file still has them, unless
    // its appends failed early.
    const bool cacheFails = GetParam();
    LiveFile f;
    TRasterViewer v(f.Store);
    Configure(v, kShort, 1, 1);
    for (int k = 0; k < 12000; ++k) {
        f.Spike(5000 + static_cast<std::uint32_t>(k) / 20, 2, 1, k % 4);
        if (k == 200)
            f.Spike(5010, 1, 1);
        if (k % 3000 != 2999)
            continue;
        if (cacheFails && k == 2999) {
            f.Write();
            rlimit old {};
            ::getrlimit(RLIMIT_FSIZE, &old);
            auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit lim = old;
            lim.rlim_cur = 1000 * 16;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
            f.Refresh();
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
            ASSERT_TRUE(f.Store.CacheFailed());
        } else {
            f.Refresh();
        }
        v.Update();
    }
    f.Strobe(5700, 0); // C
    f.Spike(5750, 1, 1);
    f.Spike(6900, 1, 1);
    f.Refresh();
    v.Update();
    f.Strobe(8000, 0); // D, whose span lies in what the store holds
    f.Spike(8100, 1, 1);
    f.Spike(9500, 1, 1);
    f.Refresh();
    v.Update();

    const TRasterPicture pic = Picture(v);
    ExpectTrialsAsRecorded(pic, f.All, kShort, cacheFails ? 1 : 2);
    EXPECT_EQ(pic.TriggerTime[0], 8000u);
    if (!cacheFails) {
        EXPECT_EQ(Row(pic, 1)[30], 1u); // 5010 in C
        ExpectTrialsAsRecorded(Rebuilt(f, kShort), f.All, kShort, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, SpanBeforeGone, ::testing::Values(false, true),
    [](const auto &param) { return std::string(param.param ? "CacheAppendFailed" : "CacheIntact"); });

TEST(Update, NoRecordAtOrBeyondTheStoresCurrentIsRead)
{
    // A full store whose latest refresh stored nothing: Last equals Current equals 10000.
    LiveFile f;
    for (std::uint32_t k = 0; k < 10000; ++k)
        f.Spike(k, 1, 1, 0);
    ASSERT_EQ(f.Refresh(), 10000u);
    f.Noise(10001);
    ASSERT_EQ(f.Refresh(), 0u);
    ASSERT_EQ(f.Store.GetLast(), 10000u);
    ASSERT_EQ(f.Store.GetCurrent(), 10000u);

    TRasterViewer v(f.Store);
    Configure(v, kShort, 1, 1);
    v.Clear();
    v.Update();
    EXPECT_EQ(v.ItemCount(), 0u);
    f.Strobe(10500, 0);
    f.Spike(10600, 1, 1);
    f.Spike(12000, 1, 1);
    f.Refresh();
    v.Update();
    ExpectTrialsAsRecorded(Picture(v), f.All, kShort, 1);
}

TEST(Update, AStoreOpenedOnAnotherRecordingDropsWhatTheEngineHeld)
{
    LiveFile f;
    TRasterViewer v(f.Store);
    Configure(v, kShort, 1, 1);
    for (std::uint32_t k = 0; k < 30; ++k) {
        f.Strobe(1000 + 100 * k, 0);
        f.Spike(1001 + 100 * k, 1, 1);
    }
    f.Refresh();
    v.Update();
    ASSERT_EQ(Picture(v).Trials, 10u);

    LiveFile other(&f.Store);
    other.Strobe(500, 0);
    other.Spike(510, 1, 1);
    other.Spike(9000, 1, 1);
    other.Refresh();
    v.Update();
    ExpectTrialsAsRecorded(Picture(v), other.All, kShort, 1);
    EXPECT_EQ(v.ItemCount(), 2u);
}

// ---- The fixed buffer ----

TEST(Buffer, AFullBufferDropsTheOldestItemsOfEachBatch)
{
    LiveFile f;
    TRasterViewer v(f.Store);
    const DisplayStruct p = Params(10, 20, 50, 20, 10, 10); // CenterPos > Width: reading never ends
    Configure(v, p, 1, 1);
    f.Strobe(0, 0);
    for (std::uint32_t k = 0; k < 4999; ++k)
        f.Spike(1 + k, 1, 1);
    f.Refresh();
    v.Update();
    ASSERT_EQ(v.ItemCount(), 5000u);
    for (std::uint32_t k = 0; k < 10; ++k)
        f.Spike(6000 + k, 1, 1);
    f.Refresh();
    v.Update();
    EXPECT_EQ(v.ItemCount(), 5000u);
    EXPECT_EQ(v.Items()[0].Time, 10u) << "the trigger and the spikes at 1 to 9 ms are gone";
    EXPECT_EQ(v.Items()[4989].Time, 4999u);
    EXPECT_EQ(v.Items()[4999].Time, 6009u);
}

TEST(Buffer, ATrialThatLostItemsIsNeitherDrawnNorCounted)
{
    // Trial A at 1500 takes 500 to 2500, B at 3000 then 2500 to 4000: about 6000 items. The
    // buffer drops the oldest thousand, from A's span before its trigger, but keeps A's trigger.
    const auto record = [](LiveFile &f, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t ms = from; ms < to; ++ms) {
            if (ms == 1500 || ms == 3000)
                f.Strobe(ms, 0);
            f.Spike(ms, 1, 1, 0);
            if (ms < 1500 || ms >= 2500)
                f.Spike(ms, 1, 1, 2);
        }
    };
    LiveFile f;
    TRasterViewer v(f.Store);
    Configure(v, kShort, 1, 1);
    for (std::uint32_t ms = 0; ms < 5000; ms += 250) {
        record(f, ms, ms + 250);
        f.Refresh();
        v.Update();
    }
    ASSERT_EQ(v.ItemCount(), 5000u);
    ASSERT_NE(std::find_if(
                  v.Items(), v.Items() + 5000, [](const RasterItemStruct &i) { return i.Type == 4 && i.Time == 1500; }),
        v.Items() + 5000);
    const TRasterPicture pic = Picture(v);
    ExpectTrialsAsRecorded(pic, f.All, kShort, 1);
    EXPECT_EQ(pic.TriggerTime[0], 3000u);
    EXPECT_EQ(v.GetTrialNo(), 1u);
    // B alone in the histogram: one spike per ms, 10 in bin 0, divided by one trial.
    EXPECT_EQ(pic.Columns[0], 10u * 100000u / (10u * 50u * 1u));

    // A rebuild keeps the newest 5000 of the 7000 items back to A: the same picture.
    const TRasterPicture re = Rebuilt(f, kShort);
    EXPECT_EQ(re.Trials, 1u);
    EXPECT_EQ(re.Raster, pic.Raster);
}

TEST(Buffer, AnUpdateBatchBeyondTheCapacityContinuesAtTheNextCall)
{
    LiveFile f;
    TRasterViewer v(f.Store);
    const DisplayStruct p = Params(10, 20, 50, 100, 500, 10); // L2 4000
    Configure(v, p, 1, 1);
    f.Strobe(1000, 0);
    for (std::uint32_t ms = 1001; ms < 4001; ++ms) {
        f.Spike(ms, 1, 1, 0);
        f.Spike(ms, 1, 1, 2);
    }
    f.Spike(9000, 1, 1);
    f.Refresh();
    std::vector<RasterItemStruct> items;
    for (const TimeStampStruct &r : f.All)
        if (IsItem(r, 1, 1))
            items.push_back({static_cast<std::int16_t>(r.Type), r.Unit, r.Time});

    v.Update(); // the oldest 5000 of the 6001 items of the window
    ASSERT_EQ(v.ItemCount(), 5000u);
    EXPECT_EQ(v.Items()[0].Type, 4);
    EXPECT_EQ(v.Items()[4999].Time, items[4999].Time);
    EXPECT_EQ(Picture(v).Trials, 1u) << "still filling: drawn";

    v.Update(); // the rest, each item once
    ASSERT_EQ(v.ItemCount(), 5000u);
    for (std::uint32_t i = 0; i < 5000; ++i) {
        ASSERT_EQ(v.Items()[i].Time, items[1001 + i].Time) << i;
        ASSERT_EQ(v.Items()[i].Type, items[1001 + i].Type) << i;
    }
    EXPECT_EQ(Picture(v).Trials, 0u) << "its trigger was dropped";
}

// ---- Rebuilding from the cache file ----

TEST(Reconstruct, AnEmptyStoreLeavesTheBufferEmptyWithoutTouchingTheCache)
{
    TPlxData never; // no file, no cache file: any attempt to map it would fail
    TRasterViewer v(never);
    Configure(v, kShort, 1, 1);
    EXPECT_NO_THROW(v.Reconstruct());
    EXPECT_NO_THROW(v.Update());
    EXPECT_EQ(v.ItemCount(), 0u);
}

TEST(Reconstruct, TheWalkBackStopsAtL1FromTheRecordBeforeTheOldestTrial)
{
    LiveFile g;
    for (std::uint32_t ms = 0; ms < 20000; ms += 50) {
        if (ms % 4000 == 0 && ms != 0)
            g.Strobe(ms, 0);
        g.Spike(ms, 1, 1);
    }
    g.Refresh();
    const DisplayStruct p = Params(10, 20, 50, 100, 200, 2); // the two newest: 16000 and 12000
    TRasterViewer v(g.Store);
    Configure(v, p, 1, 1);
    v.Reconstruct();
    ASSERT_GT(v.ItemCount(), 0u);
    // Walked back from the spike just before 12000 (11950) to the first record L1 older.
    EXPECT_EQ(v.Items()[0].Time, 10950u);
    EXPECT_EQ(v.Items()[v.ItemCount() - 1].Time, 17000u) << "up to the first record L2 after the newest";
    ExpectTrialsAsRecorded(Picture(v), g.All, p, 2);
}

TEST(Reconstruct, ATrialStillOpenContinuesWithTheNextUpdate)
{
    LiveFile f;
    f.Strobe(1000, 0);
    f.Spike(1200, 1, 1);
    f.Refresh();
    TRasterViewer v(f.Store);
    Configure(v, kShort, 1, 1);
    v.Reconstruct();
    f.Spike(1700, 1, 1);
    f.Strobe(2500, 0);
    f.Spike(2600, 1, 1);
    f.Spike(9000, 1, 1);
    f.Refresh();
    v.Update();
    ExpectTrialsAsRecorded(Picture(v), f.All, kShort, 2);
}

struct ShortCache {
    const char *Name;
    bool FailedAppend; // the store noticed (its count of cached records is lower)
};

void PrintTo(const ShortCache &c, std::ostream *os)
{
    *os << c.Name;
}

class ShortCacheFile : public ::testing::TestWithParam<ShortCache>
{
};

TEST_P(ShortCacheFile, OnlyTheRecordsTheCacheHoldsAreMappedAndTheStoreGivesTheRest)
{
    LiveFile f;
    TRasterViewer v(f.Store);
    Configure(v, kShort, 1, 1);
    for (std::uint32_t k = 0; k < 20; ++k) {
        f.Strobe(1000 + 500 * k, 0);
        f.Spike(1000 + 500 * k + 20, 1, 1);
        f.Spike(1000 + 500 * k + 270, 1, 1);
    }
    f.Spike(30000, 1, 1);
    if (GetParam().FailedAppend) {
        // A file size limit stands in for a full disk: the append stops after 25 records.
        f.Write();
        rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old;
        lim.rlim_cur = 25 * 16 + 8;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
        f.Refresh();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        ASSERT_EQ(f.Store.GetCacheRecords(), 25u);
    } else {
        f.Refresh();
        // Cut behind the store's back: reading past the end of a mapping would fault.
        ASSERT_EQ(::truncate(f.Store.GetCacheFile().c_str(), 25 * 16 + 5), 0);
        ASSERT_EQ(f.Store.GetCacheRecords(), 61u);
    }
    ASSERT_EQ(f.Store.GetTotalRead(), 61u);

    v.Reconstruct();
    for (std::uint32_t i = 0; i < v.ItemCount(); ++i)
        ASSERT_LE(v.Items()[i].Time, 5000u) << "records 0 to 24 end at 5000 ms";
    v.Update(); // records 25 to 60 are still in the store
    ExpectTrialsAsRecorded(Picture(v), f.All, kShort, 10);
}

INSTANTIATE_TEST_SUITE_P(Engine, ShortCacheFile,
    ::testing::Values(ShortCache {"FailedAppend", true}, ShortCache {"TruncatedFile", false}),
    [](const auto &param) { return std::string(param.param.Name); });

TEST(Reconstruct, AMappingThatCannotBeMadeRaisesAndLeavesTheEngineEmpty)
{
    LiveFile f;
    f.Strobe(1000, 0);
    f.Spike(1100, 1, 1);
    f.Spike(9000, 1, 1);
    f.Refresh();
    TRasterViewer v(f.Store);
    Configure(v, kShort, 1, 1);
    v.Update();
    ASSERT_GT(v.ItemCount(), 0u);

    // The cache descriptor now names a file open for writing only: no view of it can be made.
    const int fd = f.Store.GetCacheHandle();
    const int wo = ::open(f.Dir.File("writeonly").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(wo, 0);
    ASSERT_EQ(::ftruncate(wo, 4096), 0);
    ASSERT_EQ(::dup2(wo, fd), fd);
    ::close(wo);
    try {
        v.Reconstruct();
        ADD_FAILURE() << "no exception";
    } catch (const xmsg &e) {
        EXPECT_EQ(e.why(), "Data buffer is not allocated.");
    }
    EXPECT_EQ(v.ItemCount(), 0u);
    v.Update();
    EXPECT_EQ(v.ItemCount(), 0u) << "empty until new data arrive";
    f.Strobe(10000, 0);
    f.Spike(10100, 1, 1);
    f.Refresh();
    v.Update();
    EXPECT_EQ(Picture(v).Trials, 1u);
}

// ---- The setters rebuild from the store the engine was given ----

class SetterStore : public ::testing::Test
{
protected:
    TPlxData Store;
};

TEST_F(SetterStore, OnlyAChangeOfTheFirstEightFieldsRebuilds)
{
    LiveFile f(&Store);
    f.Strobe(1000, 0);
    f.Spike(1100, 1, 1);
    f.Spike(3000, 1, 2);
    f.Strobe(5000, 0);
    f.Spike(5100, 1, 2);
    f.Spike(9000, 1, 1);
    f.Refresh();

    struct Change {
        const char *Name;
        DisplayStruct Param;
        bool SaveColor;
        bool Rebuilds;
        std::uint32_t Color; // afterwards
    };
    const DisplayStruct base = Params(10, 20, 50, 100, 200, 10, 0, 0, 0x0000FF00);
    const Change changes[] = {
        {"ColourOnly", Params(10, 20, 50, 100, 200, 10, 0, 0, 0x00FF0000), false, false, 0x00FF0000},
        {"SameSetKeepingOwnColour", Params(10, 20, 50, 100, 200, 10, 0, 0, 0x00FF0000), true, false, 0x0000FF00},
        {"Row", Params(10, 20, 50, 100, 200, 9, 0, 0, 0x0000FF00), false, true, 0x0000FF00},
        {"RowKeepingOwnColour", Params(10, 20, 50, 100, 200, 9, 0, 0, 0x000000FF), true, true, 0x0000FF00},
        {"HBinOnly", Params(10, 40, 50, 100, 200, 10, 0, 0, 0x0000FF00), false, true, 0x0000FF00},
        {"ScaleOnly", Params(10, 20, 60, 100, 200, 10, 0, 0, 0x0000FF00), false, true, 0x0000FF00},
        {"MaskOnly", Params(10, 20, 50, 100, 200, 10, 0, 1, 0x0000FF00), false, true, 0x0000FF00},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.Name);
        TRasterViewer v(Store);
        Configure(v, base, 1, 1);
        ASSERT_EQ(Picture(v).Trials, 2u) << "rebuilt from the store when made";
        v.Clear(); // an empty buffer shows whether a rebuild happens
        v.SetParam(c.Param, c.SaveColor);
        EXPECT_EQ(Picture(v).Trials, c.Rebuilds ? 2u : 0u);
        EXPECT_EQ(v.Param().Color, c.Color);
    }

    TRasterViewer v(Store);
    Configure(v, base, 1, 1);
    v.Clear();
    v.SetChannel(1);
    v.SetUnit(1);
    EXPECT_EQ(v.ItemCount(), 0u) << "the same channel and unit rebuild nothing";
    v.SetUnit(2);
    EXPECT_EQ(v.GetUnit(), 2);
    ExpectTrialsAsRecorded(Picture(v), f.All, v.Param(), 2, 1, 2);
    v.Clear();
    v.SetChannel(3);
    EXPECT_EQ(v.ItemCount(), 2u) << "the two strobes, no spike of channel 3";
}

TEST_F(SetterStore, ACacheFileThatCouldNotBeCreatedIsReportedByTheSetter)
{
    TempDir data, tmp;
    // A recording read through /proc/self/fd: nothing can be created beside it, and the
    // temporary folder does not exist.
    std::vector<unsigned char> bytes;
    plxwriter::AppendFileHeader(bytes, plxwriter::MakeHeader(kAdFrequency));
    plxwriter::AppendBlock(bytes, plxwriter::Event(TickAt(1000), kStrobedChannel, 0));
    plxwriter::AppendBlock(bytes, plxwriter::Spike(TickAt(1100), 1, 1));
    AppendTail(bytes);
    ASSERT_TRUE(plxwriter::WriteFile(data.File("r.plx"), bytes, true));
    const int fd = ::open(data.File("r.plx").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const char *oldTmp = std::getenv("TMPDIR");
    const std::string saved = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", (tmp.Path + "/missing").c_str(), 1);
    Store.SetMemoryFallback(false);
    Store.ReadDataFile(("/proc/self/fd/" + std::to_string(fd)).c_str());
    if (oldTmp)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ASSERT_TRUE(Store.CacheFailed());
    ASSERT_EQ(Store.Update(), 2u);

    TRasterViewer v(Store);
    v.SetParam(kShort, false);
    v.SetUnit(1);
    try {
        v.SetChannel(1);
        ADD_FAILURE() << "no exception";
    } catch (const xmsg &e) {
        EXPECT_EQ(e.why(), "Unable to create memory-mapped file.");
    }
    EXPECT_EQ(v.GetChannel(), 1);
    EXPECT_EQ(v.ItemCount(), 0u);
    ::close(fd);
}

} // namespace
