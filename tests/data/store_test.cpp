#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dataproc.h"
#include "recordingpass.h"
#include "recordingwatch.h"
#include "records.h"
#include "simulation.h"
#include "testfiles.h"

namespace {

namespace fs = std::filesystem;

// A recording of `n` stored records: spikes of channel 1..4 with event words mixed in.
std::vector<unsigned char> Recording(std::uint32_t n, std::int16_t waveWords = 0)
{
    auto bytes = HeaderOnly();
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t tick = 40ull * (i + 1);
        if (i % 50 == 0)
            plxwriter::AppendBlock(bytes, plxwriter::Event(tick, 257, static_cast<std::int16_t>(i % 7)));
        else
            plxwriter::AppendBlock(bytes, plxwriter::Spike(tick, static_cast<std::int16_t>(1 + i % 4), 1, waveWords));
    }
    AppendTail(bytes);
    return bytes;
}

std::vector<TimeStampStruct> CacheContents(const TPlxData &store)
{
    std::ifstream in(store.GetCacheFile(), std::ios::binary);
    std::vector<TimeStampStruct> recs(fs::file_size(store.GetCacheFile()) / sizeof(TimeStampStruct));
    in.read(reinterpret_cast<char *>(recs.data()), static_cast<std::streamsize>(recs.size() * sizeof(TimeStampStruct)));
    return recs;
}

bool Same(const TimeStampStruct &a, const TimeStampStruct &b)
{
    return a.Type == b.Type && a.Tick == b.Tick && a.Time == b.Time && a.Channel == b.Channel && a.Unit == b.Unit;
}

// Independent model of the millisecond rule: the quotient and then the product are rounded
// to a 64-bit significand (nearest, ties to even), then truncated to the low 32 bits.
std::uint32_t ExtendedPrecisionMs(std::uint32_t tick, std::uint32_t adf)
{
    __extension__ typedef unsigned __int128 u128;
    if (tick == 0)
        return 0;
    int s = 0; // q = m * 2^-s
    while ((u128 {tick} << s) / adf < (u128 {1} << 63))
        ++s;
    u128 m = (u128 {tick} << s) / adf;
    const u128 rem = (u128 {tick} << s) % adf;
    if (2 * rem > adf || (2 * rem == adf && (m & 1)))
        ++m;
    if (m == (u128 {1} << 64)) {
        m >>= 1;
        --s;
    }
    u128 p = m * 1000;
    int shift = 0;
    while ((p >> shift) >= (u128 {1} << 64))
        ++shift;
    u128 top = p >> shift;
    const u128 lost = p - (top << shift);
    const u128 half = shift ? (u128 {1} << (shift - 1)) : 0;
    if (shift && (lost > half || (lost == half && (top & 1))))
        ++top;
    const int exp = shift - s;
    const u128 whole = exp >= 0 ? top << exp : top >> -exp;
    return static_cast<std::uint32_t>(whole);
}

TEST(StoreTime, MillisecondsRoundTheQuotientFirst)
{
    EXPECT_EQ(TicksToMs(40, 40000), 0u);
    EXPECT_EQ(TicksToMs(40000, 40000), 1000u);
    EXPECT_EQ(TicksToMs(0xFFFFFFFFu, 1), 4294966296u); // 4294967295000 keeps its low 32 bits
    std::mt19937 rng(11);
    for (std::uint32_t adf : {1u, 3u, 7u, 1000u, 22050u, 30000u, 32768u, 40000u, 44100u, 96000u, 1000003u}) {
        for (int i = 0; i < 2000; ++i) {
            const std::uint32_t tick = i < 100 ? static_cast<std::uint32_t>(i * 40) : static_cast<std::uint32_t>(rng());
            ASSERT_EQ(TicksToMs(tick, adf), ExtendedPrecisionMs(tick, adf)) << tick << " / " << adf;
        }
        // Ticks whose exact time lies on or next to a whole millisecond, where rounding decides.
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t ms = i < 1000 ? static_cast<std::uint64_t>(i) : rng() % 4294967u;
            for (std::int64_t d : {-2, -1, 0, 1, 2}) {
                const std::int64_t t = static_cast<std::int64_t>(ms * adf / 1000) + d;
                if (t < 0 || t > 0xFFFFFFFF)
                    continue;
                const auto tick = static_cast<std::uint32_t>(t);
                ASSERT_EQ(TicksToMs(tick, adf), ExtendedPrecisionMs(tick, adf)) << tick << " / " << adf;
            }
        }
    }
    for (std::uint32_t adf : {(1u << 20) - 1, 1u << 20, 50000000u, 0x7FFFFFFFu})
        for (std::uint32_t tick : {1u, 12345u, 0x7FFFFFFFu, 0xFFFFFFFFu, adf / 1000, adf - 1})
            ASSERT_EQ(TicksToMs(tick, adf), ExtendedPrecisionMs(tick, adf)) << tick << " / " << adf;
    // Any rate: the quotient by multiplying with the inverse must land on the exact whole part.
    for (int k = 0; k < 300; ++k) {
        const auto adf = static_cast<std::uint32_t>(1 + rng() % 0x7FFFFFFFu);
        for (int i = 0; i < 200; ++i) {
            const std::uint32_t tick = i == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rng());
            ASSERT_EQ(TicksToMs(tick, adf), ExtendedPrecisionMs(tick, adf)) << tick << " / " << adf;
        }
    }
}

TEST(Store, HeaderWithoutBlocksStoresNothing)
{
    TempDir dir;
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("e.plx"), HeaderOnly(), true));
    TPlxData store(dir.File("e.plx").c_str());
    EXPECT_EQ(store.GetLastFilePos(), 7504u);
    EXPECT_EQ(store.Update(), 0u);
    EXPECT_EQ(store.GetLast(), 0u);
    EXPECT_EQ(store.GetCurrent(), 0u);
    EXPECT_EQ(store.GetTotalRead(), 0u);
    // Every slot reads as a zero record, the one the refresh timer shows first.
    const TimeStampStruct r = store[static_cast<std::uint32_t>(0u - 1u) % 10000u];
    EXPECT_EQ(r.Time, 0u);
    EXPECT_EQ(r.Type, 0u);
}

// A catch-up's appends to the cache file go on while the next Update reads: whatever looks at
// the cache between two Updates of it (its count, its mapping) sees every record read so far,
// whole, in order, whether the batch was a whole recent buffer or a part of one.
TEST(Store, TheCacheHoldsEveryRecordReadBetweenTheUpdatesOfACatchUp)
{
    TempDir dir;
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("r.plx"), Recording(34567), true));
    TPlxData store(dir.File("r.plx").c_str());
    std::vector<TimeStampStruct> read;
    while (store.Update() != 0) {
        const auto latest = store.LatestRecords();
        read.insert(read.end(), latest.begin(), latest.end());
        ASSERT_EQ(store.GetCacheRecords(), read.size());
        const TimeStampStruct *mapped = store.MapCacheFile(read.size());
        ASSERT_NE(mapped, nullptr);
        for (std::size_t i = 0; i < read.size(); ++i)
            ASSERT_TRUE(Same(mapped[i], read[i])) << i << " of " << read.size();
        // The recent buffer is folded while the append of the batch before may be under way.
        for (std::uint32_t i = 0; i < store.GetCurrent(); ++i)
            ASSERT_TRUE(Same(store[i], read[read.size() - store.GetCurrent() + i])) << i;
    }
    EXPECT_EQ(read.size(), 34567u);
    EXPECT_EQ(CacheContents(store).size(), 34567u);
}

TEST(Store, CapsEachUpdateAndFoldsTheOldestOut)
{
    TempDir dir;
    const auto bytes = Recording(12000);
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("r.plx"), bytes, true));
    TPlxData store(dir.File("r.plx").c_str());

    EXPECT_EQ(store.Update(), 10000u);
    EXPECT_EQ(store.GetLast(), 0u);
    EXPECT_EQ(store.GetCurrent(), 10000u);
    EXPECT_EQ(store.GetLastFilePos(), 7504u + 10000u * 16u) << "stops right after the 10000th record's block";
    EXPECT_TRUE(store.IsBehind());
    const TimeStampStruct r2000 = store[2000];

    EXPECT_EQ(store.Update(), 2000u);
    EXPECT_FALSE(store.IsBehind());
    EXPECT_EQ(store.GetLast(), 8000u);
    EXPECT_EQ(store.GetCurrent(), 10000u);
    EXPECT_EQ(store.GetTotalRead(), 12000u);
    EXPECT_TRUE(Same(store[0], r2000));
    EXPECT_EQ(store[9999].Tick, 40u * 12000u);

    // The cache holds every record in order, the newest 10000 equal to the recent buffer.
    const auto cache = CacheContents(store);
    ASSERT_EQ(cache.size(), 12000u);
    EXPECT_EQ(store.GetCacheRecords(), 12000u);
    for (std::uint32_t i = 0; i < 10000; ++i)
        ASSERT_TRUE(Same(cache[2000 + i], store[i])) << i;
    EXPECT_EQ(cache[0].Tick, 40u);
    EXPECT_EQ(cache[0].Type, 4u);
    EXPECT_EQ(cache[0].Channel, 257);
    EXPECT_EQ(cache[1].Tick, 80u);
}

TEST(Store, SmallBatchOnANearlyFullBufferMovesTheNewestUp)
{
    TempDir dir;
    auto bytes = Recording(9990);
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("n.plx"), bytes, true));
    TPlxData store(dir.File("n.plx").c_str());
    ASSERT_EQ(store.Update(), 9990u);
    const TimeStampStruct r10 = store[10];
    const TimeStampStruct r9989 = store[9989];

    bytes.resize(bytes.size() - kTailSize); // drop the tail, append 20 spikes and a new tail
    for (int i = 0; i < 20; ++i)
        plxwriter::AppendBlock(bytes, plxwriter::Spike(1'000'000u + static_cast<unsigned>(i), 9, 2));
    AppendTail(bytes);
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("n.plx"), bytes, true));
    EXPECT_EQ(store.Update(), 20u);
    EXPECT_EQ(store.GetLast(), 9980u);
    EXPECT_EQ(store.GetCurrent(), 10000u);
    EXPECT_TRUE(Same(store[0], r10));
    EXPECT_TRUE(Same(store[9979], r9989));
    EXPECT_EQ(store[9980].Channel, 9);
    EXPECT_EQ(store[9999].Tick, 1'000'019u);
}

// Every record by running number, as the engines read them.
std::vector<TimeStampStruct> AllRecords(const TPlxData &store)
{
    TStoreRecords rec(store);
    std::vector<TimeStampStruct> all;
    if (rec.Base() > 0 && !rec.HasFrom(0))
        return all;
    for (std::uint32_t i = 0; i < rec.Total(); ++i)
        all.push_back(rec(i));
    return all;
}

TEST(Store, CacheInMemoryHoldsWhatTheCacheFileHolds)
{
    TempDir dir;
    auto bytes = Recording(1'100'000); // past the memory's first reservation, so it grows
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("m.plx"), bytes, true));
    TPlxData onDisk(dir.File("m.plx").c_str());
    while (onDisk.Update() != 0) { }
    const auto expected = CacheContents(onDisk);
    ASSERT_EQ(expected.size(), 1'100'000u);

    struct Case {
        std::uint32_t Limit;
        std::uint32_t FirstUpdate;
    };
    for (const Case c : {Case {TPlxData::kCapacity, 10000}, Case {20000, 20000}, Case {~0u, 1'100'000}}) {
        SCOPED_TRACE(c.Limit);
        TPlxData store;
        store.SetCacheInMemory(true);
        store.SetUpdateLimit(c.Limit);
        store.ReadDataFile(dir.File("m.plx").c_str());
        EXPECT_EQ(store.GetCacheFile(), "");
        EXPECT_EQ(store.GetCacheHandle(), -1);

        ASSERT_EQ(store.Update(), c.FirstUpdate);
        const auto latest = store.LatestRecords();
        ASSERT_EQ(latest.size(), c.FirstUpdate);
        EXPECT_TRUE(Same(latest.front(), expected[0]));
        EXPECT_TRUE(Same(latest.back(), expected[c.FirstUpdate - 1]));
        EXPECT_EQ(TStoreRecords(store).Latest(), 0u);
        while (store.Update() != 0) { }

        EXPECT_FALSE(store.CacheFailed());
        EXPECT_EQ(store.GetCacheRecords(), 1'100'000u);
        EXPECT_EQ(store.GetCurrent(), TPlxData::kCapacity);
        EXPECT_TRUE(Same(store[0], expected[1'100'000 - TPlxData::kCapacity]));
        const auto all = AllRecords(store);
        ASSERT_EQ(all.size(), expected.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            ASSERT_TRUE(Same(all[i], expected[i])) << i;

        // What grows later comes in as it does for the application's store.
        auto more = bytes;
        more.resize(more.size() - kTailSize);
        for (int i = 0; i < 30; ++i)
            plxwriter::AppendBlock(more, plxwriter::Spike(50'000'000u + static_cast<unsigned>(i), 5, 3));
        AppendTail(more);
        ASSERT_TRUE(plxwriter::WriteFile(dir.File("m.plx"), more, true));
        ASSERT_EQ(store.Update(), 30u);
        ASSERT_EQ(store.LatestRecords().size(), 30u);
        EXPECT_EQ(store.LatestRecords().front().Tick, 50'000'000u);
        EXPECT_EQ(TStoreRecords(store).Latest(), 1'100'000u);
        EXPECT_EQ(AllRecords(store).back().Channel, 5);
        ASSERT_TRUE(plxwriter::WriteFile(dir.File("m.plx"), bytes, true));
    }
}

// Readers of the cache file share one mapping, made anew only as the file outgrows it: a view
// made before then still reads what it did until the next Update, and records written after a
// mapping was made are read through it.
TEST(Store, CacheViewsReadTheGrowingFileThroughOneMapping)
{
    TempDir dir;
    auto bytes = Recording(150'000);
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("g.plx"), bytes, true));
    TPlxData store(dir.File("g.plx").c_str());
    while (store.Update() != 0) { }
    const std::uint32_t first = store.GetTotalRead();
    {
        TCacheView all;
        ASSERT_EQ(all.Open(store, first), TCacheView::Mapped);
    }
    std::uint32_t tick = 50'000'000;
    const auto grow = [&](std::uint32_t records) {
        const std::uint32_t before = store.GetTotalRead();
        bytes.resize(bytes.size() - kTailSize);
        for (std::uint32_t i = 0; i < records; ++i)
            plxwriter::AppendBlock(bytes, plxwriter::Spike(tick++, 3, 2));
        AppendTail(bytes);
        ASSERT_TRUE(plxwriter::WriteFile(dir.File("g.plx"), bytes, true));
        while (store.Update() != 0) { }
        ASSERT_EQ(store.GetTotalRead(), before + records);
    };
    const auto expectCache = [&](const TCacheView &view, std::uint32_t count) {
        const auto expected = CacheContents(store);
        ASSERT_EQ(view.Count(), count);
        for (std::uint32_t i = 0; i < count; ++i)
            ASSERT_TRUE(Same(view(i), expected[i])) << i;
    };

    grow(200'000); // more than doubles the file
    TCacheView older;
    ASSERT_EQ(older.Open(store, first), TCacheView::Mapped); // within the mapping made before
    TCacheView newer;
    ASSERT_EQ(newer.Open(store, store.GetTotalRead()), TCacheView::Mapped); // past it
    expectCache(older, first);
    expectCache(newer, first + 200'000);

    grow(1000);
    TCacheView latest;
    ASSERT_EQ(latest.Open(store, store.GetTotalRead()), TCacheView::Mapped);
    expectCache(latest, first + 201'000);
}

// The process's resident pages backed by files, in KiB.
long ResidentFileKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssFile:", 0) == 0)
            return std::stol(line.substr(8));
    return -1;
}

// Pages of the cache read through its mapping leave the process's resident memory at the next
// Update, and what is read again afterwards is still the cache.
TEST(Store, CachePagesReadDoNotStayResident)
{
    TempDir dir;
    const auto bytes = Recording(2'000'000); // a cache of about 30 MiB
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("r.plx"), bytes, true));
    TPlxData store(dir.File("r.plx").c_str());
    while (store.Update() != 0) { }
    const std::uint32_t total = store.GetTotalRead();
    const long before = ResidentFileKb();
    ASSERT_GE(before, 0);
    std::uint64_t sum = 0;
    {
        TCacheView view;
        ASSERT_EQ(view.Open(store, total), TCacheView::Mapped);
        for (std::uint32_t i = 0; i < total; ++i)
            sum += view(i).Tick;
    }
    const long read = ResidentFileKb();
    EXPECT_GT(read - before, 20'000) << "the cache's pages were not faulted in: nothing to check";
    store.Update();
    EXPECT_LT(ResidentFileKb() - before, 4'000);
    TCacheView again;
    ASSERT_EQ(again.Open(store, total), TCacheView::Mapped);
    std::uint64_t sumAgain = 0;
    for (std::uint32_t i = 0; i < total; ++i)
        sumAgain += again(i).Tick;
    EXPECT_EQ(sumAgain, sum);
}

// Blocks of every size put headers across the ends of the windows read ahead.
TEST(Store, OnePassReadAheadStoresWhatUpdatesStore)
{
    TempDir dir;
    auto bytes = HeaderOnly();
    std::mt19937 rng(5);
    for (std::uint32_t i = 0; i < 40000; ++i) {
        const auto words = static_cast<std::int16_t>(rng() % 200 == 0 ? rng() % 32768 : rng() % 40);
        if (i % 30 == 0)
            plxwriter::AppendBlock(bytes, plxwriter::Event(40ull * i, 257, static_cast<std::int16_t>(i % 5)));
        else
            plxwriter::AppendBlock(
                bytes, plxwriter::Spike(40ull * i + 3, static_cast<std::int16_t>(1 + i % 9), 2, words));
    }
    AppendTail(bytes);
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("w.plx"), bytes, true));
    TPlxData plain(dir.File("w.plx").c_str());
    while (plain.Update() != 0) { }
    TPlxData ahead;
    ahead.SetCacheInMemory(true);
    ahead.SetUpdateLimit(~0u);
    ahead.ReadDataFile(dir.File("w.plx").c_str());
    EXPECT_EQ(ahead.Update(), 40000u);
    EXPECT_EQ(ahead.GetLastFilePos(), plain.GetLastFilePos());
    const auto expected = CacheContents(plain);
    const auto all = AllRecords(ahead);
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_TRUE(Same(all[i], expected[i])) << i;
}

TEST(Store, PassesOverContinuousBlocksAndOtherEventChannels)
{
    TempDir dir;
    auto bytes = HeaderOnly();
    for (int i = 0; i < 30000; ++i) {
        if (i % 2)
            plxwriter::AppendBlock(bytes, plxwriter::Slow(static_cast<unsigned>(i), 0, 4));
        else
            plxwriter::AppendBlock(bytes, plxwriter::Event(static_cast<unsigned>(i), 3, 1));
    }
    const std::uint64_t end = bytes.size();
    plxwriter::AppendBlock(bytes, plxwriter::Event(40000, 257, -1));
    AppendTail(bytes);
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("c.plx"), bytes, true));
    TPlxData store(dir.File("c.plx").c_str());
    EXPECT_EQ(store.Update(), 1u) << "only the strobed event is stored; no cap on passed-over blocks";
    EXPECT_GT(store.GetLastFilePos(), end);
    const TimeStampStruct ev = store[0];
    EXPECT_EQ(ev.Type, 4u);
    EXPECT_EQ(ev.Channel, 257);
    EXPECT_EQ(ev.Unit, -1);
    EXPECT_EQ(ev.Time, 1000u);
}

TEST(Store, UnknownTypeLeavesEverythingAsItWas)
{
    TempDir dir;
    auto bytes = Recording(300);
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("u.plx"), bytes, true));
    TPlxData store(dir.File("u.plx").c_str());
    ASSERT_EQ(store.Update(), 300u);

    bytes.resize(bytes.size() - kTailSize);
    plxwriter::AppendBlock(bytes, plxwriter::Spike(999999, 1, 1));
    PL_DataBlockHeader bad = plxwriter::Spike(1000000, 1, 1);
    bad.Type = 2;
    plxwriter::AppendBlock(bytes, bad);
    AppendTail(bytes);
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("u.plx"), bytes, true));

    const auto pos = store.GetLastFilePos();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            store.Update();
            ADD_FAILURE() << "no error raised";
        } catch (const xmsg &e) {
            EXPECT_STREQ(e.what(), "Unknown data type was encounterd. Plexon's failure is suspected.");
        }
        EXPECT_EQ(store.GetLastFilePos(), pos);
        EXPECT_EQ(store.GetCurrent(), 300u);
        EXPECT_EQ(store.GetLast(), 0u);
        EXPECT_EQ(store.GetTotalRead(), 300u);
        EXPECT_EQ(CacheContents(store).size(), 300u);
    }
}

TEST(Store, OpeningAnotherFileStartsAFreshCache)
{
    TempDir dir;
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("a.plx"), Recording(50), true));
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("b.plx"), Recording(70), true));
    TPlxData store(dir.File("a.plx").c_str());
    ASSERT_EQ(store.Update(), 50u);
    const std::string firstCache = store.GetCacheFile();
    EXPECT_EQ(store.GetCacheFolder(), dir.Path + "/") << "the cache lies beside the data file";
    EXPECT_EQ(fs::status(firstCache).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(CacheContents(store).size(), 50u);
    EXPECT_EQ(dir.Count(), 2u) << "no name leads to the cache";

    store.ReadDataFile(dir.File("b.plx").c_str());
    EXPECT_EQ(store.GetCurrent(), 0u);
    EXPECT_EQ(store.GetLast(), 0u);
    EXPECT_EQ(store.GetTotalRead(), 0u);
    // The old cache is gone: the new one starts empty.
    EXPECT_EQ(dir.Count(), 2u);
    EXPECT_EQ(fs::file_size(store.GetCacheFile()), 0u);
    EXPECT_EQ(store.Update(), 70u);
    EXPECT_EQ(CacheContents(store).size(), 70u);

    store.ReleaseMem();
    EXPECT_EQ(store.GetCacheFile(), "");
    EXPECT_EQ(store.GetCacheFolder(), "");
    EXPECT_EQ(dir.Count(), 2u);
}

// The program's store lives in main: a signal, std::exit from a nested event loop, or a kill
// that no handler sees ends the program without running its destructor, and no cache file may
// stay behind, nor may the next start's add one to the folder.
TEST(StoreCleanup, NoEndOfTheProgramLeavesACacheFile)
{
    GTEST_FLAG_SET(death_test_style, "fast"); // the child must see this test's folders
    TempDir dir;
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("rec.plx"), Recording(50), true));
    const std::string caches = dir.File("caches");
    ASSERT_TRUE(fs::create_directory(caches));
    const auto follow = [&](void (*end)()) {
        TPlxData store;
        store.SetCacheDirectory(caches);
        store.ReadDataFile(dir.File("rec.plx").c_str());
        if (store.Update() != 50 || CacheContents(store).size() != 50 || store.GetCacheFolder() != caches + "/")
            std::_Exit(3);
        if (!fs::is_empty(caches))
            std::_Exit(5); // a cache the folder shows while it is written
        end();
        std::_Exit(4);
    };
    EXPECT_EXIT(follow([] { std::raise(SIGKILL); }), ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(fs::is_empty(caches)) << "after SIGKILL";
    EXPECT_EXIT(follow([] { std::raise(SIGKILL); }), ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(fs::is_empty(caches)) << "after a second start, killed too";
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        static int raised;
        raised = sig;
        EXPECT_EXIT(follow([] { std::raise(raised); }), ::testing::KilledBySignal(sig), "");
        EXPECT_TRUE(fs::is_empty(caches)) << "after signal " << sig;
    }
    EXPECT_EXIT(follow([] { std::exit(0); }), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::is_empty(caches)) << "after std::exit";
    // The store beside the recording by default: nothing but the recording there, while it reads.
    TPlxData store(dir.File("rec.plx").c_str());
    EXPECT_EQ(store.Update(), 50u);
    EXPECT_EQ(store.GetCacheFolder(), dir.Path + "/");
    EXPECT_EQ(CacheContents(store).size(), 50u);
    EXPECT_EQ(dir.Count(), 2u) << "the recording and the caches folder";
}

TEST(Store, IncompleteHeaderOrBadRateWaitsAndRetries)
{
    TempDir dir;
    const std::string path = dir.File("g.plx");
    for (std::int32_t rate : {0, -40000}) {
        auto bad = HeaderOnly(rate);
        ASSERT_TRUE(plxwriter::WriteFile(path, bad, true));
        TPlxData store(path.c_str());
        EXPECT_EQ(store.GetLastFilePos(), TPlxData::kUnreadable) << rate;
        EXPECT_EQ(store.Update(), 0u);
    }

    // A recording whose header is still being written is picked up once it is complete.
    const auto full = Recording(10);
    ASSERT_TRUE(plxwriter::WriteFile(path, {full.data(), 3000}, true));
    TPlxData store(path.c_str());
    EXPECT_EQ(store.GetLastFilePos(), TPlxData::kUnreadable);
    EXPECT_EQ(store.GetCacheFile(), "");
    EXPECT_EQ(store.Update(), 0u);
    ASSERT_TRUE(plxwriter::WriteFile(path, {full.data() + 3000, full.size() - 3000}, false));
    EXPECT_EQ(store.Update(), 10u);
    EXPECT_EQ(store.GetADFreq(), 40000u);

    TPlxData missing(dir.File("none.plx").c_str());
    EXPECT_EQ(missing.GetLastFilePos(), TPlxData::kUnreadable);
    EXPECT_EQ(missing.Update(), 0u);
    TPlxData unnamed;
    EXPECT_EQ(unnamed.Update(), 0u);
    EXPECT_EQ(unnamed.GetLastFilePos(), 0u);
}

// Header check by header check, as the store opening the file finds it: each state, and whether
// readers wait for it or refuse it.
TEST(Store, TheHeaderCheckSaysWhyAFileIsNotOpen)
{
    TempDir dir;
    using S = PlxHeaderCheck::State;
    const auto full = Recording(10);
    std::vector<unsigned char> zeroMagic = full;
    std::fill_n(zeroMagic.begin(), 4, 0);
    std::vector<unsigned char> text(8000, ' ');
    struct Case {
        const char *Name;
        std::optional<std::vector<unsigned char>> Bytes; // none: no file
        S What;
        bool Waits;
    } cases[] = {
        {"missing", std::nullopt, S::Missing, true},
        {"empty", std::vector<unsigned char> {}, S::Empty, true},
        {"three bytes of the magic", std::vector<unsigned char> {full.begin(), full.begin() + 3}, S::Cut, true},
        {"header being written", std::vector<unsigned char> {full.begin(), full.begin() + 3000}, S::Cut, true},
        {"zeros, header short", std::vector<unsigned char>(3000), S::Cut, true},
        {"zeros, header whole", std::vector<unsigned char>(8000), S::NotPlx, false},
        {"zero magic, header whole", zeroMagic, S::NotPlx, false},
        {"text, short", std::vector<unsigned char>(text.begin(), text.begin() + 10), S::NotPlx, false},
        {"text", text, S::NotPlx, false},
        {"rate 0", HeaderOnly(0), S::NoFrequency, false},
        {"rate below 0", HeaderOnly(-40000), S::NoFrequency, false},
        {"whole", full, S::Whole, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File(std::string(c.Name) + ".plx");
        if (c.Bytes) {
            ASSERT_TRUE(plxwriter::WriteFile(path, *c.Bytes, true));
        }
        TPlxData store(path.c_str());
        const PlxHeaderCheck &check = store.HeaderCheck();
        EXPECT_EQ(check.What, c.What);
        EXPECT_EQ(check.Waits(), c.Waits);
        EXPECT_EQ(check.Refused(), !c.Waits && c.What != S::Whole);
        EXPECT_EQ(store.GetLastFilePos() == TPlxData::kUnreadable, c.What != S::Whole);
        EXPECT_EQ(HeaderProblemText(check).empty(), c.What == S::Whole) << HeaderProblemText(check);
        EXPECT_EQ(CheckPlxFile(path.c_str()).What, c.What);
    }
    // A refused file that becomes a recording is read: the store keeps looking at it.
    const std::string later = dir.File("later.plx");
    ASSERT_TRUE(plxwriter::WriteFile(later, text, true));
    TPlxData store(later.c_str());
    EXPECT_EQ(store.Update(), 0u);
    EXPECT_TRUE(store.HeaderCheck().Refused());
    ASSERT_TRUE(plxwriter::WriteFile(later, full, true));
    EXPECT_EQ(store.Update(), 10u);
    EXPECT_EQ(store.HeaderCheck().What, S::Whole);
}

// What a live view says of its recording, second by second: waiting until the file can be
// opened, stopped 10 s after its last growth until it grows again, refused once with news of it.
TEST(RecordingWatch, WaitsRefusesAndSaysWhenTheRecordingStopped)
{
    using W = TRecordingWatch::State;
    TempDir dir;
    const std::string path = dir.File("live.plx");
    const auto full = Recording(400);
    const std::size_t mid = full.size() - 2000;
    TRecordingWatch watch;
    TPlxData none;
    EXPECT_EQ(watch.Look(none, 0), W::Quiet) << "no file named";

    TPlxData store(path.c_str());
    EXPECT_EQ(watch.Look(store, 1000), W::Waiting);
    ASSERT_TRUE(plxwriter::WriteFile(path, {full.data(), 5000}, true));
    store.Update();
    EXPECT_EQ(watch.Look(store, 2000), W::Waiting) << "the header is still being written";
    EXPECT_FALSE(watch.NewRefusal());
    ASSERT_TRUE(plxwriter::WriteFile(path, {full.data() + 5000, mid - 5000}, false));
    store.Update();
    EXPECT_EQ(watch.Look(store, 3000), W::Quiet);
    EXPECT_EQ(watch.Look(store, 12999), W::Quiet);
    EXPECT_EQ(watch.Look(store, 13000), W::Stopped);
    EXPECT_EQ(watch.Look(store, 60000), W::Stopped);
    ASSERT_TRUE(plxwriter::WriteFile(path, {full.data() + mid, full.size() - mid}, false));
    store.Update();
    EXPECT_EQ(watch.Look(store, 61000), W::Quiet) << "it grew again";
    EXPECT_EQ(watch.Look(store, 71000), W::Stopped);

    const std::string text = dir.File("readme.plx");
    ASSERT_TRUE(plxwriter::WriteFile(text, std::vector<unsigned char>(9000, '#'), true));
    store.ReadDataFile(text.c_str());
    EXPECT_EQ(watch.Look(store, 72000), W::Refused);
    EXPECT_TRUE(watch.NewRefusal());
    store.Update();
    EXPECT_EQ(watch.Look(store, 73000), W::Refused);
    EXPECT_FALSE(watch.NewRefusal()) << "one message for one refusal";
    watch.Forget();
    EXPECT_EQ(watch.Look(store, 74000), W::Refused);
    EXPECT_TRUE(watch.NewRefusal()) << "opened again, refused again";
}

TEST(Store, CacheGoesToTheTempFolderWhenTheDataFolderRefusesIt)
{
    TempDir data, tmp;
    ASSERT_TRUE(plxwriter::WriteFile(data.File("r.plx"), Recording(30), true));
    // /proc/self/fd/N reads the recording, but nothing can be created beside it.
    const int fd = ::open(data.File("r.plx").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::string viaProc = "/proc/self/fd/" + std::to_string(fd);
    const char *oldTmp = std::getenv("TMPDIR");
    const std::string saved = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", tmp.Path.c_str(), 1);
    {
        TPlxData store(viaProc.c_str());
        EXPECT_EQ(store.GetCacheFolder(), tmp.Path + "/");
        EXPECT_EQ(store.Update(), 30u);
        EXPECT_FALSE(store.CacheFailed());
        EXPECT_EQ(CacheContents(store).size(), 30u);
    }
    EXPECT_EQ(tmp.Count(), 0u) << "released with the store";
    if (oldTmp)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ::close(fd);
}

// TMPDIR for as long as it lives, as it was afterwards.
class TempFolderSetTo
{
public:
    explicit TempFolderSetTo(const std::string &dir)
    {
        if (const char *old = std::getenv("TMPDIR"))
            Saved = old;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TempFolderSetTo()
    {
        if (Saved)
            ::setenv("TMPDIR", Saved->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    TempFolderSetTo(const TempFolderSetTo &) = delete;
    TempFolderSetTo &operator=(const TempFolderSetTo &) = delete;

private:
    std::optional<std::string> Saved;
};

// Where the cache goes: beside a recording on a local disk, never beside one on a share (the
// probe claims one), into the temporary folder then or when the data folder refuses it, and
// into memory when no folder takes it; every record is read and cached all the same.
TEST(Store, TheCacheStaysOffSharesAndFallsBackToTheTempFolderThenToMemory)
{
    enum class Goes { Beside, Temp, Memory };
    struct Case {
        const char *Name;
        bool Share; // the probe says the data folder is on a share
        bool DataWritable; // read by its own path, not through /proc/self/fd
        bool TempExists;
        Goes Where;
    };
    const Case cases[] = {
        {"local disk", false, true, true, Goes::Beside},
        {"share", true, true, true, Goes::Temp},
        {"data folder refuses", false, false, true, Goes::Temp},
        {"share, no temporary folder", true, true, false, Goes::Memory},
        {"data folder refuses, no temporary folder", false, false, false, Goes::Memory},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir data, tmp;
        ASSERT_TRUE(plxwriter::WriteFile(data.File("r.plx"), Recording(12000), true));
        const int fd = ::open(data.File("r.plx").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string path = c.DataWritable ? data.File("r.plx") : "/proc/self/fd/" + std::to_string(fd);
        std::vector<std::string> probed;
        {
            TempFolderSetTo temp(c.TempExists ? tmp.Path : tmp.Path + "/missing");
            TPlxData store;
            store.SetNetworkFolderProbe([&](const std::string &dir) {
                probed.push_back(dir);
                return c.Share;
            });
            store.ReadDataFile(path.c_str());
            ASSERT_EQ(probed.size(), 1u) << "the data file's folder is looked at once, when opened";
            EXPECT_EQ(fs::path(probed[0]), fs::path(path).parent_path() / "");
            const std::string folder = fs::path(store.GetCacheFolder()).parent_path().string();
            switch (c.Where) {
            case Goes::Beside:
                EXPECT_EQ(folder, data.Path);
                break;
            case Goes::Temp:
                EXPECT_EQ(folder, tmp.Path);
                break;
            case Goes::Memory:
                EXPECT_EQ(store.GetCacheFile(), "");
                EXPECT_EQ(store.GetCacheHandle(), -1);
                break;
            }
            EXPECT_EQ(store.CacheFellBackToMemory(), c.Where == Goes::Memory);
            EXPECT_EQ(data.Count(), 1u) << "nothing written beside it, where the cache has no name";
            // Past the recent buffer's capacity, so that the older records come from the cache.
            EXPECT_EQ(store.Update(), TPlxData::kCapacity);
            EXPECT_EQ(store.Update(), 2000u);
            EXPECT_FALSE(store.CacheFailed());
            EXPECT_EQ(store.GetCacheRecords(), 12000u);
            TCacheView cache;
            ASSERT_EQ(cache.Open(store, store.GetTotalRead()), TCacheView::Mapped);
            ASSERT_EQ(cache.Count(), 12000u);
            EXPECT_EQ(cache(0).Tick, 40u);
            EXPECT_EQ(cache(11999).Tick, 40u * 12000);
        }
        EXPECT_EQ(tmp.Count(), 0u) << "released with the store";
        ::close(fd);
    }
}

// Without the fallback, a store that finds no folder goes on without a cache, and says so.
TEST(Store, WithoutTheMemoryFallbackNoFolderMeansNoCache)
{
    TempDir data, tmp;
    ASSERT_TRUE(plxwriter::WriteFile(data.File("r.plx"), Recording(30), true));
    TempFolderSetTo temp(tmp.Path + "/missing");
    TPlxData store;
    store.SetMemoryFallback(false);
    store.SetNetworkFolderProbe([](const std::string &) { return true; });
    store.ReadDataFile(data.File("r.plx").c_str());
    EXPECT_TRUE(store.CacheFailed());
    EXPECT_FALSE(store.CacheFellBackToMemory());
    EXPECT_EQ(store.Update(), 30u);
    EXPECT_EQ(store.GetCacheRecords(), 0u);
}

// The real probe: a test folder is on a local disk, not a share; a folder that cannot be
// looked at is not taken for one.
TEST(Store, ALocalFolderIsNotANetworkFolder)
{
    TempDir dir;
    EXPECT_FALSE(IsNetworkFolder(dir.Path));
    EXPECT_FALSE(IsNetworkFolder(dir.Path + "/missing/"));
}

TEST(Store, AFailedCacheAppendIsExposedAndTheCacheKeepsWholeRecords)
{
    TempDir dir;
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("f.plx"), Recording(3000), true));
    TPlxData store(dir.File("f.plx").c_str());
    // A file size limit stands in for a full disk; writes beyond it fail with EFBIG.
    rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    lim.rlim_cur = 1000 * 16 + 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    const std::uint32_t n = store.Update();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(n, 3000u);
    EXPECT_EQ(store.GetTotalRead(), 3000u);
    EXPECT_TRUE(store.CacheFailed());
    EXPECT_EQ(store.GetCacheRecords(), 1000u);
    EXPECT_EQ(fs::file_size(store.GetCacheFile()), 16000u);
}

// A read of the recording that fails (here the name opens a folder, refused as not a regular
// file, as a share's reads fail with EIO or ESTALE) tells nothing about the recording: the store
// says so, keeps what it has, is not started over, and goes on once reads work again.
TEST(Store, AFailedReadIsReportedAndRetriedWithoutStartingOver)
{
    TempDir dir;
    const std::string path = dir.File("r.plx");
    const std::vector<unsigned char> all = Recording(3000);
    const std::size_t half = all.size() / 2;
    ASSERT_TRUE(plxwriter::WriteFile(path, {all.data(), half}, true));
    TPlxData store(path.c_str());
    const std::uint32_t first = store.Update();
    ASSERT_GT(first, 1000u);
    ASSERT_LT(first, 2000u);
    EXPECT_EQ(store.ReadError(), 0);
    const std::uint64_t generation = store.Generation();

    fs::rename(path, dir.File("away.plx"));
    fs::create_directory(path);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(store.Update(), 0u);
        EXPECT_EQ(store.ReadError(), kNotRegularFile);
        EXPECT_FALSE(store.WasRestarted());
        EXPECT_EQ(store.GetTotalRead(), first);
    }
    fs::remove(path);
    fs::rename(dir.File("away.plx"), path);
    ASSERT_TRUE(plxwriter::WriteFile(path, {all.data() + half, all.size() - half}, false));
    EXPECT_EQ(store.Update(), 3000u - first);
    EXPECT_EQ(store.ReadError(), 0);
    EXPECT_FALSE(store.WasRestarted());
    EXPECT_EQ(store.Generation(), generation);
    const std::vector<TimeStampStruct> cached = CacheContents(store);
    ASSERT_EQ(cached.size(), 3000u);
    for (std::uint32_t i = 0; i < 3000; ++i)
        ASSERT_EQ(cached[i].Tick, 40u * (i + 1)) << i;

    // A file that is not there is waited for without an error.
    fs::remove(path);
    EXPECT_EQ(store.Update(), 0u);
    EXPECT_EQ(store.ReadError(), 0);
}

TEST(Store, AShorterFileIsANewRecordingAndStartsOver)
{
    TempDir dir;
    const std::string path = dir.File("s.plx");
    ASSERT_TRUE(plxwriter::WriteFile(path, Recording(500), true));
    TPlxData store(path.c_str());
    ASSERT_EQ(store.Update(), 500u);
    EXPECT_FALSE(store.WasRestarted());
    const std::uint64_t generation = store.Generation();

    auto fresh = HeaderOnly();
    for (int i = 0; i < 7; ++i)
        plxwriter::AppendBlock(fresh, plxwriter::Spike(80u + static_cast<unsigned>(i), 42, 3));
    AppendTail(fresh);
    ASSERT_TRUE(plxwriter::WriteFile(path, fresh, true));
    EXPECT_EQ(store.Update(), 7u);
    EXPECT_TRUE(store.WasRestarted());
    EXPECT_EQ(store.GetTotalRead(), 7u);
    EXPECT_EQ(store[0].Channel, 42);
    EXPECT_EQ(dir.Count(), 1u) << "the recording alone: no cache has a name";
    EXPECT_EQ(CacheContents(store).size(), 7u);
    EXPECT_EQ(store.Update(), 0u);
    EXPECT_FALSE(store.WasRestarted());
    // Readers that missed the refresh that started over tell by the generation.
    EXPECT_EQ(store.Generation(), generation + 1);
    store.ReadDataFile(path.c_str());
    EXPECT_EQ(store.Generation(), generation + 2) << "opened again";
}

// Another recording may be longer than the old one by the next refresh; bytes already read
// that changed tell it apart. What a recording rewrites when it ends (the header's counts and
// last time stamp) and plain growth are the same recording.
TEST(Store, ALongerFileIsANewRecordingWhenBytesAlreadyReadChanged)
{
    const std::size_t lastRead = kFileHeaderSize + 499 * kBlockHeaderSize; // the old pass's last block
    const struct {
        const char *Name;
        std::ptrdiff_t Changed; // a byte of the longer file, or -1 for none
        bool NewRecording;
    } cases[] = {
        {"grown", -1, false},
        {"header comment", 8, true},
        {"header waveform rate", 188, true},
        {"header last time stamp", 192, false},
        {"header spike counts", 256 + 4 * 5, false},
        {"first block's tick", kFileHeaderSize + 4, true},
        {"last block read", static_cast<std::ptrdiff_t>(lastRead + 8), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const std::string path = dir.File("r.plx");
        ASSERT_TRUE(plxwriter::WriteFile(path, Recording(500), true));
        TPlxData store(path.c_str());
        ASSERT_EQ(store.Update(), 500u);

        auto longer = Recording(800); // the same first 500 records, then more
        if (c.Changed >= 0)
            longer[static_cast<std::size_t>(c.Changed)] ^= 0x5a;
        ASSERT_TRUE(plxwriter::WriteFile(path, longer, true));
        EXPECT_EQ(store.Update(), c.NewRecording ? 800u : 300u);
        EXPECT_EQ(store.WasRestarted(), c.NewRecording);
        EXPECT_EQ(store.GetTotalRead(), 800u);
        const auto cache = CacheContents(store);
        ASSERT_EQ(cache.size(), 800u);
        if (c.Changed == static_cast<std::ptrdiff_t>(lastRead + 8)) {
            EXPECT_EQ(cache[499].Channel, (1 + 499 % 4) ^ 0x5a) << "the new recording's record, not the old";
        }
        EXPECT_EQ(dir.Count(), 1u) << "the recording alone: no cache has a name";
        EXPECT_EQ(store.Update(), 0u);
        EXPECT_FALSE(store.WasRestarted());
    }
}

TEST(Store, GrowingFileSplitMidBlockIsReadOnceAndWhole)
{
    TempDir dir;
    const std::string path = dir.File("grow.plx");
    SimConfig config;
    config.Seed = 3;
    config.Channels = 8;
    Simulation sim(config);
    std::vector<unsigned char> all = sim.HeaderBytes();
    sim.Generate(sim.MsToTicks(20000), all);
    AppendTail(all);

    // Append in odd-sized pieces; every update sees only whole blocks before the margin.
    ASSERT_TRUE(plxwriter::WriteFile(path, {}, true));
    TPlxData store(path.c_str());
    std::vector<TimeStampStruct> seen;
    std::size_t written = 0;
    std::mt19937 rng(5);
    while (written < all.size()) {
        const std::size_t n = std::min(all.size() - written, std::size_t {1 + rng() % 9000});
        ASSERT_TRUE(plxwriter::WriteFile(path, {all.data() + written, n}, false));
        written += n;
        store.Update();
        for (std::uint32_t i = store.GetLast(); i < store.GetCurrent(); ++i)
            seen.push_back(store[i]);
    }
    while (store.Update())
        for (std::uint32_t i = store.GetLast(); i < store.GetCurrent(); ++i)
            seen.push_back(store[i]);
    EXPECT_EQ(seen.size(), sim.StoredRecords());
    EXPECT_EQ(store.GetTotalRead(), sim.StoredRecords());
    for (std::size_t i = 1; i < seen.size(); ++i)
        ASSERT_LE(seen[i - 1].Tick, seen[i].Tick) << i;
    const auto cache = CacheContents(store);
    ASSERT_EQ(cache.size(), seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
        ASSERT_TRUE(Same(cache[i], seen[i])) << i;
}

// How many of this process's descriptors have `path` open.
int OpenCount(const std::string &path)
{
    const fs::path target = fs::canonical(path);
    int n = 0;
    for (const auto &fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const fs::path to = fs::read_symlink(fd.path(), ec);
        n += !ec && to == target;
    }
    return n;
}

// A catch-up keeps its stream, reading ahead, from one Update to the next; the recording is
// held open only while the store is behind, growth is read on, and another file put in its
// place is opened afresh and started over on.
TEST(Store, ACatchUpHoldsTheRecordingOpenOnlyWhileBehind)
{
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced while behind" : "grown while behind");
        TempDir dir;
        const std::string path = dir.File("c.plx");
        const std::vector<unsigned char> all = Recording(45000);
        const std::size_t part = HeaderOnly().size() + 25000 * kBlockHeaderSize; // the first 25 000 records
        ASSERT_TRUE(plxwriter::WriteFile(path, {all.data(), part}, true));
        TPlxData store(path.c_str());
        EXPECT_EQ(store.Update(), TPlxData::kCapacity);
        EXPECT_TRUE(store.IsBehind());
        EXPECT_EQ(OpenCount(path), 1);
        if (replace) {
            auto other = HeaderOnly();
            for (std::uint32_t i = 0; i < 12000; ++i)
                plxwriter::AppendBlock(other, plxwriter::Spike(7u + i, 42, 1));
            AppendTail(other);
            ASSERT_TRUE(plxwriter::WriteFile(dir.File("other.plx"), other, true));
            fs::rename(dir.File("other.plx"), path);
            EXPECT_EQ(store.Update(), TPlxData::kCapacity);
            EXPECT_TRUE(store.WasRestarted());
            EXPECT_EQ(store.GetTotalRead(), TPlxData::kCapacity);
            EXPECT_EQ(store.Newest().Channel, 42);
            EXPECT_EQ(store.Update(), 2000u);
            EXPECT_EQ(store.GetTotalRead(), 12000u);
            EXPECT_EQ(store.Newest().Tick, 7u + 11999u);
        } else {
            ASSERT_TRUE(plxwriter::WriteFile(path, {all.data() + part, all.size() - part}, false));
            while (store.Update() != 0)
                EXPECT_LE(OpenCount(path), 1);
            EXPECT_EQ(store.GetTotalRead(), 45000u);
            const auto cache = CacheContents(store);
            ASSERT_EQ(cache.size(), 45000u);
            for (std::uint32_t i = 0; i < 45000; ++i)
                ASSERT_EQ(cache[i].Tick, 40u * (i + 1)) << i;
        }
        EXPECT_FALSE(store.IsBehind());
        EXPECT_EQ(OpenCount(path), 0) << "caught up: closed until the next Update";
    }
}

TEST(Store, LongPathsWork)
{
    TempDir dir;
    fs::path deep = dir.Path;
    for (int i = 0; i < 12; ++i)
        deep /= std::string(40, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const std::string path = (deep / "recording.plx").string();
    ASSERT_GT(path.size(), 400u);
    ASSERT_TRUE(plxwriter::WriteFile(path, Recording(12), true));
    TPlxData store(path.c_str());
    EXPECT_EQ(store.Update(), 12u);
    EXPECT_EQ(fs::path(store.GetCacheFolder()), deep / "");
}

// A FIFO as the recording blocked the store in open() until a writer came: it is refused
// without blocking (the alarm ends a store that blocks) and reported as a read error.
TEST(Store, AFifoIsRefusedAsARecordingWithoutBlocking)
{
    TempDir dir;
    const std::string fifo = dir.File("fifo.plx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::alarm(30);
    TPlxData store(fifo.c_str());
    EXPECT_EQ(store.GetLastFilePos(), TPlxData::kUnreadable);
    EXPECT_EQ(store.ReadError(), kNotRegularFile);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(store.Update(), 0u);
        EXPECT_EQ(store.ReadError(), kNotRegularFile);
    }
    ::alarm(0);
    // A file put in its place is read: the refusal was of what the name named.
    ::unlink(fifo.c_str());
    ASSERT_TRUE(plxwriter::WriteFile(fifo, Recording(100), true));
    EXPECT_EQ(store.Update(), 100u);
    EXPECT_EQ(store.ReadError(), 0);
}

// A block with an absurd waveform size used to be skipped, with all the file after it: the
// store keeps what lies before it and says where it is and how much is not read, at every
// Update until another recording is opened.
TEST(Store, ADamagedBlockStopsTheReadsAndSaysWhere)
{
    TempDir dir;
    const std::string path = dir.File("d.plx");
    std::vector<unsigned char> bytes = Recording(50);
    bytes.resize(bytes.size() - kTailSize);
    const std::uint64_t at = bytes.size();
    PL_DataBlockHeader bad = plxwriter::Spike(1'000'000, 1, 1);
    bad.NumberOfWaveforms = 32767;
    bad.NumberOfWordsInWaveform = 32767;
    plxwriter::AppendBlockHeader(bytes, bad);
    const std::vector<unsigned char> after = Recording(100);
    bytes.insert(bytes.end(), after.begin() + 7504, after.end());
    ASSERT_TRUE(plxwriter::WriteFile(path, bytes, true));

    TPlxData store(path.c_str());
    EXPECT_EQ(store.DamagedAt(), TPlxData::kUnreadable);
    EXPECT_EQ(store.Update(), 50u);
    EXPECT_EQ(store.DamagedAt(), at);
    EXPECT_EQ(store.UnreadBytes(), bytes.size() - at);
    EXPECT_EQ(store.Update(), 0u);
    EXPECT_EQ(store.DamagedAt(), at);
    EXPECT_EQ(store.GetLastFilePos(), at);
    EXPECT_EQ(store.ReadError(), 0);

    const std::string good = dir.File("g.plx");
    ASSERT_TRUE(plxwriter::WriteFile(good, Recording(30), true));
    store.ReadDataFile(good.c_str());
    EXPECT_EQ(store.Update(), 30u);
    EXPECT_EQ(store.DamagedAt(), TPlxData::kUnreadable);
    EXPECT_EQ(store.UnreadBytes(), 0u);
}

// A recording cut short during a pass, before its tail could be marked, and then written
// again as another one with the same header and first block: the failed look-up of the mark
// was taken for "no mark", and the next pass read the new file on from the old position, a
// mix of both. The cut is a new recording.
TEST(Store, ARecordingCutDuringAPassIsANewOne)
{
    TempDir dir;
    const std::string path = dir.File("cut.plx");
    const std::vector<unsigned char> old = Recording(2000);
    ASSERT_TRUE(plxwriter::WriteFile(path, old, true));

    TRecordingPass pass;
    ASSERT_TRUE(pass.Open(path, false));
    pass.Begin();
    pass.OpenStream();
    ASSERT_EQ(pass.LookAt(true), TRecordingPass::Look::Read);
    int blocks = 0;
    pass.Read(
        [&](const PL_DataBlockHeader &) {
            if (++blocks == 10) // the rest of the pass comes from the window already read
                std::filesystem::resize_file(path, 7504 + 16 * 20);
            return true;
        },
        false);
    pass.Settle();
    ASSERT_GT(pass.LastPos(), 7504u + 16 * 100);

    // Another recording, longer, whose first blocks are the old one's.
    std::vector<unsigned char> other(old.begin(), old.begin() + 7504 + 16 * 20);
    for (int i = 0; i < 3000; ++i)
        plxwriter::AppendBlock(
            other, plxwriter::Spike(9'000'000 + std::uint64_t {40} * static_cast<std::uint64_t>(i), 5, 2));
    AppendTail(other);
    ASSERT_TRUE(plxwriter::WriteFile(path, other, true));
    pass.Begin();
    pass.OpenStream();
    EXPECT_EQ(pass.LookAt(true), TRecordingPass::Look::Replaced);
}

} // namespace
