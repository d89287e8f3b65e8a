#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "channelindex.h"
#include "dataproc.h"
#include "records.h"
#include "testfiles.h"

namespace {

constexpr std::int16_t kStrobe = 257;

bool IsSpikeOfChannel(const TimeStampStruct &r, std::int32_t channel)
{
    return r.Type == PL_SingleWFType && r.Channel == channel;
}
bool IsStrobe(const TimeStampStruct &r)
{
    return r.Type == PL_ExtEventType && r.Channel == kStrobe;
}

// Records with running numbers from `first`: spikes on indexed channels and on channels the
// index leaves out, strobes, an event of another channel, and times that mostly climb but
// go down at `descent` (a damaged file).
std::vector<TimeStampStruct> Records(std::uint32_t count, std::uint32_t first, std::uint32_t descent, std::mt19937 &gen)
{
    static constexpr std::int16_t kChannels[] = {0, 1, 2, 5, 1023, 1024, -3, 2000};
    const auto rng = [&gen] { return static_cast<std::uint32_t>(gen()); };
    std::vector<TimeStampStruct> out(count);
    std::uint32_t time = first; // at most one a record: the next read starts no earlier
    for (std::uint32_t i = 0; i < count; ++i) {
        time += rng() % 2;
        if (first + i == descent)
            time -= std::min<std::uint32_t>(time, 50);
        TimeStampStruct &r = out[i];
        r.Time = time;
        r.Tick = time * 40;
        const std::uint32_t kind = rng() % 20;
        if (kind == 0) {
            r.Type = PL_ExtEventType;
            r.Channel = kStrobe;
        } else if (kind == 1) {
            r.Type = PL_ExtEventType;
            r.Channel = 3; // not a strobe
        } else {
            r.Type = PL_SingleWFType;
            r.Channel = kChannels[rng() % std::size(kChannels)];
            r.Unit = static_cast<std::int16_t>(rng() % 3);
        }
    }
    return out;
}

// Every way of asking the index about [from, to) against a walk over all the records.
void ExpectSameAsAWalk(const TChannelIndex &index, const std::vector<TimeStampStruct> &all, std::uint32_t from,
    std::uint32_t to, std::int32_t channel)
{
    SCOPED_TRACE(::testing::Message() << "[" << from << ", " << to << ") channel " << channel);
    std::vector<std::uint32_t> strobes, both, got;
    for (std::uint32_t i = from; i < to; ++i) {
        if (IsStrobe(all[i]))
            strobes.push_back(i);
        if (IsStrobe(all[i]) || IsSpikeOfChannel(all[i], channel))
            both.push_back(i);
    }
    index.Strobes(from, to, [&](std::uint32_t i) { return got.push_back(i), true; });
    EXPECT_EQ(got, strobes);
    got.clear();
    index.StrobesBackward(from, to, [&](std::uint32_t i) { return got.push_back(i), true; });
    EXPECT_EQ(got, std::vector<std::uint32_t>(strobes.rbegin(), strobes.rend()));
    got.clear();
    index.SpikesAndStrobes(channel, from, to, [&](std::uint32_t i) { return got.push_back(i), true; });
    EXPECT_EQ(got, both);
    // A visit that stops at its third record sees only three.
    got.clear();
    index.SpikesAndStrobes(channel, from, to, [&](std::uint32_t i) { return got.push_back(i), got.size() < 3; });
    EXPECT_EQ(
        got, std::vector<std::uint32_t>(both.begin(), both.begin() + std::min<std::ptrdiff_t>(3, std::ssize(both))));
    for (std::uint32_t i = from; i < to; i += 97)
        ASSERT_EQ(index.Time(i), all[i].Time) << "time of " << i;
}

TEST(ChannelIndex, AnswersAsAWalkOverTheRecordsAcrossPartsAndForgetsTheOldest)
{
    std::mt19937 gen(7);
    const auto rng = [&gen] { return static_cast<std::uint32_t>(gen()); };
    const std::uint32_t descent = 61'000;
    std::vector<TimeStampStruct> all;
    TChannelIndex index;
    // Reads of many sizes, one of them more than a part, until the oldest parts are forgotten.
    const std::uint32_t sizes[] = {1, 9999, 10000, 23456, 3, 5000, 17, 10000};
    for (std::size_t round = 0; all.size() < 800'000; ++round) {
        const auto first = static_cast<std::uint32_t>(all.size());
        const std::vector<TimeStampStruct> read = Records(sizes[round % std::size(sizes)], first, descent, gen);
        all.insert(all.end(), read.begin(), read.end());
        index.Add(read, first);
        ASSERT_EQ(index.End(), all.size());
        if (round % 7 != 3)
            continue;
        const std::uint32_t lo = index.First();
        const auto hi = static_cast<std::uint32_t>(all.size());
        EXPECT_EQ(index.SortedFrom(), std::max(lo, all.size() > descent ? descent : 0u));
        for (const std::int32_t channel : {0, 1, 5, 1023, 7}) {
            const std::uint32_t a = lo + static_cast<std::uint32_t>(rng() % (hi - lo));
            const std::uint32_t b = a + static_cast<std::uint32_t>(rng() % (hi - a + 1));
            ExpectSameAsAWalk(index, all, a, b, channel);
        }
        ExpectSameAsAWalk(index, all, lo, hi, 2);
        if (HasFailure())
            return;
    }
    // The bound: the newest kParts parts of at most kPart records, and no older.
    EXPECT_GT(index.First(), 0u);
    EXPECT_LE(index.End() - index.First(), TChannelIndex::kParts * TChannelIndex::kPart);
    EXPECT_GT(index.End() - index.First(), (TChannelIndex::kParts - 1) * 5000u);
    EXPECT_FALSE(index.Covers(index.First() - 1, index.End()));
    // Bisection by time from where times climb.
    const std::uint32_t lo = index.SortedFrom(), t = all[lo + 5000].Time;
    std::uint32_t expected = lo;
    while (expected < all.size() && all[expected].Time < t)
        ++expected;
    EXPECT_EQ(index.PartitionPoint(lo, index.End(), [&](std::uint32_t time) { return time < t; }), expected);
}

TEST(ChannelIndex, AReadThatDoesNotFollowStartsAfresh)
{
    std::mt19937 gen(3);
    TChannelIndex index;
    index.Add(Records(500, 0, 0, gen), 0);
    const std::vector<TimeStampStruct> later = Records(300, 900, 0, gen);
    index.Add(later, 900);
    EXPECT_EQ(index.First(), 900u);
    EXPECT_EQ(index.End(), 1200u);
    EXPECT_EQ(index.Time(1000), later[100].Time);
    index.Clear();
    EXPECT_TRUE(index.Covers(index.First(), index.End()));
    EXPECT_EQ(index.End(), 0u);

    // A read longer than the index keeps (a batch tool reads a whole file at once): only its
    // newest records are indexed.
    const std::uint32_t most = TChannelIndex::kParts * TChannelIndex::kPart;
    const std::vector<TimeStampStruct> whole = Records(most + 1234, 0, 0, gen);
    index.Add(whole, 0);
    EXPECT_EQ(index.First(), 1234u);
    EXPECT_EQ(index.End(), most + 1234);
    ExpectSameAsAWalk(index, whole, most, most + 1234, 1);
}

// Following a store's reads from what the reader is handed, without the store: each step is a
// read of `count` records ending at `end`, of a generation, indexed or not.
TEST(ChannelIndex, FollowsReadsAndStartsAfreshOnANewGenerationOrABrokenRun)
{
    struct Step {
        const char *What;
        std::uint32_t Count, End;
        std::uint64_t Generation;
        bool Indexing;
        std::uint32_t First, IndexEnd; // afterwards
    };
    const Step steps[] = {
        {"a first read", 500, 500, 0, true, 0, 500},
        {"the next read follows it", 300, 800, 0, true, 0, 800},
        {"no read since: nothing is added again", 300, 800, 0, true, 0, 800},
        {"a new generation of the same length", 200, 800, 1, true, 600, 800},
        {"fewer records than the index covers", 100, 300, 1, true, 200, 300},
        {"a read not indexed is left out", 100, 400, 1, false, 200, 300},
        {"so the next one starts the run afresh", 50, 450, 1, true, 400, 450},
    };
    std::mt19937 gen(5);
    TChannelIndex index;
    std::vector<TimeStampStruct> read;
    std::uint32_t end = 0;
    std::uint64_t generation = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.What);
        if (read.empty() || step.End != end || step.Generation != generation) // else the same read again
            read = Records(step.Count, step.End - step.Count, 0, gen);
        end = step.End;
        generation = step.Generation;
        index.Follow(read, step.End, step.Generation, step.Indexing);
        EXPECT_EQ(index.First(), step.First);
        EXPECT_EQ(index.End(), step.IndexEnd);
        if (index.End() == step.End && index.First() < index.End()) {
            EXPECT_EQ(index.Time(step.End - 1), read.back().Time) << "the newest record is this read's";
        }
    }
}

// An index of a store's readers follows its reads and starts again with the recording.
TEST(ChannelIndex, AReadersIndexFollowsEachReadOfTheStoreAndStartsAgainOnReopening)
{
    TempDir dir;
    auto bytes = HeaderOnly();
    for (std::uint32_t i = 0; i < 25'000; ++i) {
        const std::uint64_t tick = 40ull * (i + 1);
        if (i % 50 == 0)
            plxwriter::AppendBlock(bytes, plxwriter::Event(tick, kStrobe, 1));
        else
            plxwriter::AppendBlock(bytes, plxwriter::Spike(tick, static_cast<std::int16_t>(1 + i % 4), 1));
    }
    AppendTail(bytes);
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("i.plx"), bytes, true));
    TPlxData store(dir.File("i.plx").c_str());
    TChannelIndex shared;
    std::uint32_t reads = 0;
    while (store.Update() != 0) {
        ++reads;
        const TChannelIndex &index = TChannelIndex::Shared(&shared, store);
        EXPECT_EQ(index.End(), store.GetTotalRead());
        EXPECT_EQ(index.First(), 0u) << "every read followed: one unbroken run";
        TStoreRecords rec(store);
        std::vector<std::uint32_t> expected, got;
        for (std::uint32_t i = rec.Latest(); i < rec.Total(); ++i)
            if (IsSpikeOfChannel(rec(i), 3) || IsStrobe(rec(i)))
                expected.push_back(i);
        index.SpikesAndStrobes(3, rec.Latest(), rec.Total(), [&](std::uint32_t i) { return got.push_back(i), true; });
        EXPECT_EQ(got, expected);
        EXPECT_GT(expected.size(), 2000u);
        if (reads == 2)
            break;
    }
    store.ReadDataFile(dir.File("i.plx").c_str());
    ASSERT_NE(store.Update(), 0u);
    EXPECT_EQ(TChannelIndex::Shared(&shared, store).First(), 0u);
    EXPECT_EQ(shared.End(), store.GetTotalRead());
    // An engine given no index reads through one that covers nothing.
    const TChannelIndex &none = TChannelIndex::Shared(nullptr, store);
    EXPECT_FALSE(none.Covers(0, store.GetTotalRead()));
}

} // namespace
