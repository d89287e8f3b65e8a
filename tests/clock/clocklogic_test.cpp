#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "clocklogic.h"
#include "plexon.h"
#include "testfiles.h"

namespace {

using plxwriter::AppendBlock;
using plxwriter::Event;
using plxwriter::Slow;
using plxwriter::Spike;

constexpr std::uint64_t kSec = 40000; // ticks per second at 40 kHz

// Header, the given blocks, and a tail that keeps them clear of the 200-byte margin.
std::vector<unsigned char> Recording(const std::vector<PL_DataBlockHeader> &blocks, std::int32_t adFrequency = 40000)
{
    auto bytes = HeaderOnly(adFrequency);
    for (const auto &b : blocks)
        AppendBlock(bytes, b);
    AppendTail(bytes);
    return bytes;
}

void Write(const std::string &path, const std::vector<unsigned char> &bytes)
{
    ASSERT_TRUE(plxwriter::WriteFile(path, bytes, true));
}

void Append(const std::string &path, const std::vector<unsigned char> &bytes)
{
    ASSERT_TRUE(plxwriter::WriteFile(path, bytes, false));
}

PL_DataBlockHeader WithWaveforms(PL_DataBlockHeader h, std::int16_t count, std::int16_t words)
{
    h.NumberOfWaveforms = count;
    h.NumberOfWordsInWaveform = words;
    return h;
}

struct SecondsCase {
    const char *Name;
    std::int32_t ADFrequency;
    std::vector<PL_DataBlockHeader> Blocks;
    std::int64_t Seconds;
};
// Test names show the case, not its bytes.
void PrintTo(const SecondsCase &c, std::ostream *os)
{
    *os << c.Name;
}

class ClockSeconds : public testing::TestWithParam<SecondsCase>
{
};

TEST_P(ClockSeconds, LastBlockOfThePassDecides)
{
    const SecondsCase &c = GetParam();
    TempDir dir;
    const std::string file = dir.File("rec.plx");
    Write(file, Recording(c.Blocks, c.ADFrequency));

    TRecordingClock clock;
    clock.Choose(file);
    EXPECT_EQ(clock.GetSeconds(), 0);
    EXPECT_TRUE(clock.Tick());
    EXPECT_EQ(clock.GetSeconds(), c.Seconds);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ClockSeconds,
    testing::Values(SecondsCase {"TruncatedToWholeSeconds", 40000, {Spike(1234567, 1, 1)}, 30},
        SecondsCase {"UnderOneSecondStaysZero", 40000, {Spike(39999, 1, 1)}, 0},
        SecondsCase {"LastNotLargestWins", 40000,
            {Spike(10 * kSec, 1, 1), Event(12 * kSec, 257, 5), Slow(11 * kSec, 1, 100)}, 11},
        SecondsCase {"EventOnAnyChannelMoves", 40000, {Spike(3 * kSec, 1, 1), Event(7 * kSec, 3, 0)}, 7},
        SecondsCase {"ContinuousBlockMoves", 40000, {Spike(3 * kSec, 1, 1), Slow(9 * kSec, 2, 100)}, 9},
        // Waveform words are skipped, whatever the block type, and a count of 0 skips nothing.
        SecondsCase {"WaveformsSkipped", 40000,
            {WithWaveforms(Spike(2 * kSec, 1, 1), 1, 32), WithWaveforms(Event(4 * kSec, 2, 0), 0, 8),
                Spike(5 * kSec, 1, 2)},
            5},
        // Past 2^31 ticks the clock counts on instead of turning negative...
        SecondsCase {"PastSignedRange", 40000, {Spike((1ull << 31) + 3 * kSec, 1, 1)}, 53690},
        // ...and past 2^32 it does not start again from zero.
        SecondsCase {"PastLowWord", 40000, {Spike((1ull << 32) + kSec, 1, 1)}, 107375},
        SecondsCase {"WholeFortyBits", 40000, {Spike((1ull << 40) - 1, 1, 1)}, 27487790},
        SecondsCase {"SlowRateBeyond32BitSeconds", 1, {Spike((1ull << 40) - 1, 1, 1)}, 1099511627775},
        SecondsCase {"OtherRate", 1000, {Slow(2500, 1, 10)}, 2}),
    [](const testing::TestParamInfo<SecondsCase> &p) { return std::string(p.param.Name); });

TEST(Clock, NoFileChosenTickDoesNothing)
{
    TRecordingClock clock;
    EXPECT_FALSE(clock.Tick());
    EXPECT_EQ(clock.GetSeconds(), 0);
    EXPECT_EQ(clock.GetLastFilePos(), 0u);
    EXPECT_TRUE(clock.GetFile().empty());
}

TEST(Clock, ChoosingReadsTheHeaderAndStartsAtTheDataStart)
{
    TempDir dir;
    const std::string a = dir.File("a.plx");
    const std::string b = dir.File("b.plx");
    Write(a, Recording({Spike(20 * kSec, 1, 1)}));
    std::vector<unsigned char> bb;
    plxwriter::AppendFileHeader(bb, plxwriter::MakeHeader(25000, 16, 2, 1));
    AppendBlock(bb, Spike(50 * 25000, 1, 1));
    AppendTail(bb);
    Write(b, bb);

    TRecordingClock clock;
    clock.Choose(a);
    EXPECT_EQ(clock.GetADFreq(), 40000u);
    EXPECT_EQ(clock.GetLastFilePos(), 7504u);
    clock.Tick();
    ASSERT_EQ(clock.GetSeconds(), 20);

    // Another file: its own rate and data start, and nothing shown until its first tick.
    clock.Choose(b);
    EXPECT_EQ(clock.GetSeconds(), 0);
    EXPECT_EQ(clock.GetADFreq(), 25000u);
    EXPECT_EQ(clock.GetLastFilePos(), 24712u);
    clock.Tick();
    EXPECT_EQ(clock.GetSeconds(), 50);
}

TEST(Clock, ReadsOnFromWhereThePreviousTickStopped)
{
    TempDir dir;
    const std::string file = dir.File("rec.plx");
    auto bytes = HeaderOnly();
    AppendBlock(bytes, Spike(4 * kSec, 1, 1, 32));
    AppendTail(bytes);
    Write(file, bytes);

    TRecordingClock clock;
    clock.Choose(file);
    clock.Tick();
    EXPECT_EQ(clock.GetSeconds(), 4);
    EXPECT_EQ(clock.GetLastFilePos(), 7504u + 80u);

    // Nothing new: the number stays, and the tick still asks for a repaint.
    EXPECT_TRUE(clock.Tick());
    EXPECT_EQ(clock.GetSeconds(), 4);
    EXPECT_EQ(clock.GetLastFilePos(), 7504u + 80u);

    // The writer replaces the tail with real blocks and a new tail.
    std::vector<unsigned char> more;
    AppendBlock(more, Event(6 * kSec, 257, 1));
    AppendBlock(more, Spike(8 * kSec, 2, 1, 32));
    std::filesystem::resize_file(file, bytes.size() - kTailSize);
    AppendTail(more);
    Append(file, more);
    EXPECT_TRUE(clock.Tick());
    EXPECT_EQ(clock.GetSeconds(), 8);
    EXPECT_EQ(clock.GetLastFilePos(), 7504u + 80u + 16u + 80u);
}

TEST(Clock, BlocksInTheLast200BytesWaitForALaterTick)
{
    TempDir dir;
    const std::string file = dir.File("rec.plx");
    auto bytes = HeaderOnly();
    AppendBlock(bytes, Spike(3 * kSec, 1, 1));
    AppendBlock(bytes, Spike(5 * kSec, 1, 1));
    bytes.resize(bytes.size() + 184); // the second block begins exactly 200 bytes before the end
    Write(file, bytes);

    TRecordingClock clock;
    clock.Choose(file);
    clock.Tick();
    EXPECT_EQ(clock.GetSeconds(), 3);
    EXPECT_EQ(clock.GetLastFilePos(), 7504u + 16u);

    // One more byte: it now begins 201 bytes before the end and is read.
    Append(file, {0});
    clock.Tick();
    EXPECT_EQ(clock.GetSeconds(), 5);
    EXPECT_EQ(clock.GetLastFilePos(), 7504u + 32u);
}

TEST(Clock, UnknownTypeIsRaisedAtEveryTickUntilAnotherFileIsChosen)
{
    TempDir dir;
    const std::string bad = dir.File("bad.plx");
    const std::string good = dir.File("good.plx");
    Write(good, Recording({Spike(9 * kSec, 1, 1)}));
    auto bytes = HeaderOnly();
    AppendBlock(bytes, Spike(2 * kSec, 1, 1));
    AppendTail(bytes);
    Write(bad, bytes);

    TRecordingClock clock;
    clock.Choose(bad);
    clock.Tick();
    ASSERT_EQ(clock.GetSeconds(), 2);
    const std::uint64_t before = clock.GetLastFilePos();

    // A spike, then a block of type 2, then a tail.
    std::filesystem::resize_file(bad, bytes.size() - kTailSize);
    std::vector<unsigned char> more;
    AppendBlock(more, Spike(4 * kSec, 1, 1));
    PL_DataBlockHeader unknown = Spike(6 * kSec, 1, 1);
    unknown.Type = 2;
    AppendBlock(more, unknown);
    AppendTail(more);
    Append(bad, more);

    for (int tick = 0; tick < 3; ++tick) {
        try {
            clock.Tick();
            ADD_FAILURE() << "tick " << tick << " read past an unknown block type";
        } catch (const xmsg &e) {
            EXPECT_EQ(e.why(), "Unknown data type was encounterd. Plexon's failure is suspected.");
        }
        EXPECT_EQ(clock.GetLastFilePos(), before) << "tick " << tick;
    }

    clock.Choose(good);
    EXPECT_NO_THROW(clock.Tick());
    EXPECT_EQ(clock.GetSeconds(), 9);
}

// A block with an absurd waveform size froze the clock with no word: it is reported once,
// naming its offset, and every tick after stops before it.
TEST(Clock, ADamagedBlockIsReportedOnceWithItsOffset)
{
    TempDir dir;
    const std::string path = dir.File("damaged.plx");
    auto bytes = HeaderOnly();
    AppendBlock(bytes, Spike(3 * kSec, 1, 1));
    const std::uint64_t at = bytes.size();
    plxwriter::AppendBlockHeader(bytes, WithWaveforms(Spike(5 * kSec, 1, 1), 32767, 32767));
    AppendBlock(bytes, Spike(8 * kSec, 1, 1));
    AppendTail(bytes);
    Write(path, bytes);

    TRecordingClock clock;
    clock.Choose(path);
    try {
        clock.Tick();
        ADD_FAILURE() << "the damaged block was walked over";
    } catch (const xmsg &e) {
        EXPECT_EQ(e.why(), path + ": " + DamageText(at, bytes.size() - at));
    }
    EXPECT_EQ(clock.GetSeconds(), 3);
    for (int tick = 0; tick < 2; ++tick) {
        EXPECT_TRUE(clock.Tick());
        EXPECT_EQ(clock.GetLastFilePos(), at);
    }
    EXPECT_EQ(clock.GetSeconds(), 3);
}

// A FIFO blocked the clock in open(): it is shown as a file that cannot be read.
TEST(Clock, AFifoIsShownAsAFileThatCannotBeRead)
{
    TempDir dir;
    const std::string fifo = dir.File("fifo.plx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::alarm(30); // ends a clock that blocks
    TRecordingClock clock;
    clock.Choose(fifo);
    EXPECT_FALSE(clock.HasHeader());
    EXPECT_FALSE(clock.Tick());
    ::alarm(0);
}

TEST(Clock, ARecordingRestartedUnderTheSameNameIsFollowedFromItsStart)
{
    TempDir dir;
    const std::string path = dir.File("restart.plx");
    std::vector<PL_DataBlockHeader> blocks;
    for (std::uint64_t s = 1; s <= 100; ++s)
        blocks.push_back(Spike(s * kSec, 1, 1));
    Write(path, Recording(blocks));
    TRecordingClock clock;
    clock.Choose(path);
    ASSERT_TRUE(clock.Tick());
    EXPECT_EQ(clock.GetSeconds(), 100);

    // A shorter file whose blocks sit where the old ones did not: read from the old
    // position they would be garbage, or an unknown type.
    Write(path, Recording({Slow(2 * kSec, 0, 7), Event(5 * kSec, 257, 0)}, 1000));
    ASSERT_TRUE(clock.Tick());
    EXPECT_EQ(clock.GetADFreq(), 1000u);
    EXPECT_EQ(clock.GetSeconds(), 200);
}

TEST(Clock, FileThatCannotBeOpenedIsRetriedAtTheNextTick)
{
    TempDir dir;
    const std::string file = dir.File("rec.plx");
    const std::string away = dir.File("away.plx");
    auto bytes = HeaderOnly();
    AppendBlock(bytes, Spike(4 * kSec, 1, 1));
    AppendTail(bytes);
    Write(file, bytes);

    TRecordingClock clock;
    clock.Choose(file);
    clock.Tick();
    ASSERT_EQ(clock.GetSeconds(), 4);

    std::filesystem::rename(file, away);
    EXPECT_FALSE(clock.Tick()); // no repaint: everything stays as it was
    EXPECT_EQ(clock.GetSeconds(), 4);
    EXPECT_EQ(clock.GetLastFilePos(), 7520u);

    std::filesystem::resize_file(away, bytes.size() - kTailSize);
    std::vector<unsigned char> more;
    AppendBlock(more, Spike(7 * kSec, 1, 1));
    AppendTail(more);
    Append(away, more);
    std::filesystem::rename(away, file);
    EXPECT_TRUE(clock.Tick());
    EXPECT_EQ(clock.GetSeconds(), 7);
}

// A recording whose header cannot be used yet: nothing is taken from it, and the clock
// picks the file up at the first tick after the header is complete.
struct NotReadyCase {
    const char *Name;
    bool Exists;
    std::size_t Length; // bytes of the real recording written so far; 0 for all of them
    std::int32_t ADFrequency; // as the header first says
    bool Repaints; // whether a tick on it asks for a repaint (the file could be opened)
};
// Test names show the case, not its bytes.
void PrintTo(const NotReadyCase &c, std::ostream *os)
{
    *os << c.Name;
}

class ClockNotReady : public testing::TestWithParam<NotReadyCase>
{
};

TEST_P(ClockNotReady, NothingTakenUntilTheHeaderIsComplete)
{
    const NotReadyCase &c = GetParam();
    TempDir dir;
    const std::string previous = dir.File("previous.plx");
    const std::string file = dir.File("rec.plx");
    std::vector<unsigned char> prev;
    plxwriter::AppendFileHeader(prev, plxwriter::MakeHeader(25000, 16, 2, 1));
    AppendBlock(prev, Spike(1000 * 25000, 1, 1));
    AppendTail(prev);
    Write(previous, prev);

    const auto complete = Recording({Spike(12 * kSec, 1, 1), Event(13 * kSec, 257, 4)});
    if (c.Exists) {
        auto first = Recording({Spike(12 * kSec, 1, 1), Event(13 * kSec, 257, 4)}, c.ADFrequency);
        if (c.Length)
            first.resize(c.Length);
        Write(file, first);
    }

    TRecordingClock clock;
    clock.Choose(previous);
    clock.Tick();
    ASSERT_EQ(clock.GetSeconds(), 1000);

    clock.Choose(file);
    EXPECT_FALSE(clock.HasHeader());
    EXPECT_EQ(clock.GetSeconds(), 0);
    EXPECT_EQ(clock.GetADFreq(), 1u);
    EXPECT_EQ(clock.GetLastFilePos(), 0u);
    // A whole header without a positive rate is refused: said at the first tick, then waited on.
    if (c.Length == 0 && c.ADFrequency <= 0) {
        EXPECT_THROW(clock.Tick(), xmsg);
    }
    for (int tick = 0; tick < 2; ++tick) {
        EXPECT_EQ(clock.Tick(), c.Repaints);
        EXPECT_FALSE(clock.HasHeader());
        EXPECT_EQ(clock.GetSeconds(), 0);
        EXPECT_EQ(clock.GetLastFilePos(), 0u);
    }

    Write(file, complete);
    EXPECT_TRUE(clock.Tick());
    EXPECT_TRUE(clock.HasHeader());
    EXPECT_EQ(clock.GetADFreq(), 40000u);
    EXPECT_EQ(clock.GetSeconds(), 13);
}

INSTANTIATE_TEST_SUITE_P(Headers, ClockNotReady,
    testing::Values(NotReadyCase {"Missing", false, 0, 40000, false}, NotReadyCase {"OneByte", true, 1, 40000, true},
        NotReadyCase {"HalfAHeader", true, 3000, 40000, true}, NotReadyCase {"OneByteShort", true, 7503, 40000, true},
        NotReadyCase {"ZeroRate", true, 0, 0, true}, NotReadyCase {"NegativeRate", true, 0, -40000, true}),
    [](const testing::TestParamInfo<NotReadyCase> &p) { return std::string(p.param.Name); });

} // namespace

// A file that is no PLX recording is said once, naming it and why, and looked at again: once a
// recording takes its place the clock runs. One whose header is still being written just waits.
TEST(Clock, AFileThatIsNoRecordingIsSaidOnceAndWaitedOn)
{
    TempDir dir;
    const std::vector<unsigned char> header = HeaderOnly();
    struct Case {
        const char *Name;
        std::vector<unsigned char> Bytes;
        const char *Says; // empty: waits without a word
    } cases[] = {
        {"text.plx", std::vector<unsigned char>(9000, '#'), "not a PLX recording (magic number 0x23232323"},
        {"norate.plx", Recording({Spike(3 * kSec, 1, 1)}, 0), "the PLX header's A/D frequency is 0"},
        {"cut.plx", {header.begin(), header.begin() + 3000}, ""},
        {"empty.plx", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File(c.Name);
        Write(path, c.Bytes);
        TRecordingClock clock;
        clock.Choose(path);
        if (*c.Says) {
            try {
                clock.Tick();
                ADD_FAILURE() << "refused without a word";
            } catch (const xmsg &e) {
                EXPECT_EQ(e.why().rfind(path + ": ", 0), 0u) << e.why();
                EXPECT_NE(e.why().find(c.Says), std::string::npos) << e.why();
            }
        }
        for (int tick = 0; tick < 2; ++tick)
            EXPECT_TRUE(clock.Tick()) << "said once";
        EXPECT_EQ(clock.GetSeconds(), 0);
        Write(path, Recording({Spike(7 * kSec, 1, 1)}));
        EXPECT_TRUE(clock.Tick());
        EXPECT_EQ(clock.GetSeconds(), 7);
    }
}
