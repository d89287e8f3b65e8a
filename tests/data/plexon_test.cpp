#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

#include "plexon.h"
#include "testfiles.h"

namespace {

struct Seen {
    std::uint64_t Pos; // position of the block header
    PL_DataBlockHeader Header;
};

// Runs one pass over a whole file and records where each block began.
std::vector<Seen> PassOver(const std::string &path, std::uint64_t from, PlxPassResult *result = nullptr)
{
    longstream s(path.c_str(), longstream::kShareReadWrite);
    std::vector<Seen> seen;
    std::uint64_t blockStart = from;
    const PlxPassResult r = PlxPass(s, from, FileLength(s), [&](const PL_DataBlockHeader &h) {
        // Stored before blockStart moves on, while it still holds the start of this block.
        seen.push_back({blockStart, h});
        // When the callback runs, the pass has already moved beyond the block's waveform words, so
        // the stream's position is the start of the next block.
        blockStart = s.seekg(0, longstream::cur).tellg();
        return true;
    });
    // Not reached when PlxPass throws, so the caller's result then keeps its old value.
    if (result)
        *result = r;
    return seen;
}

TEST(PlxFormat, DataStartFollowsChannelCounts)
{
    // The start is 7504 plus 1020 bytes for each DSP channel and 296 for each event or slow
    // channel: 16, 2 and 1 give 7504 + 16320 + 592 + 296 = 24712.
    struct Case {
        std::int32_t dsp, event, slow;
        std::uint64_t start;
    } cases[] = {
        {0, 0, 0, 7504},
        {16, 2, 1, 24712},
        {128, 4, 64, 7504 + 128 * 1020 + 4 * 296 + 64 * 296},
        // Counts that wrap the 32-bit sum negative give a position no pass will reach.
        {-8, 0, 0, static_cast<std::uint64_t>(std::int64_t {7504 - 8 * 1020})},
        {0x7FFFFFFF, 0, 0,
            static_cast<std::uint64_t>(std::int64_t {static_cast<std::int32_t>(7504u + 0x7FFFFFFFu * 1020u)})},
    };
    for (const Case &c : cases) {
        const PL_FileHeader h = plxwriter::MakeHeader(40000, c.dsp, c.event, c.slow);
        // A negative sum is sign-extended before it is taken as unsigned: -8 channels give 7504 -
        // 8160 = -656, a position near the top of the 64-bit range.
        EXPECT_EQ(h.DataStart(), c.start) << c.dsp << " " << c.event << " " << c.slow;
    }
}

TEST(PlxFormat, HeaderSurvivesEncodeAndDecode)
{
    PL_FileHeader h = plxwriter::MakeHeader(25000, 3, 2, 1);
    h.Version = -7;
    h.LastTimestamp = 12345.5;
    // The last elements of the arrays are set, so an encoder or decoder that stops short or slips
    // by one loses a value checked below.
    h.TSCounts[129][4] = -42;
    h.EVCounts[511] = 99;
    h.Comment[127] = 'z';
    unsigned char raw[kFileHeaderSize];
    h.Encode(raw);
    EXPECT_EQ(raw[136], 0xA8); // 25000 little-endian at offset 136
    EXPECT_EQ(raw[137], 0x61);
    const PL_FileHeader d = PL_FileHeader::Decode(raw);
    EXPECT_EQ(d.ADFrequency, 25000);
    EXPECT_EQ(d.NumDSPChannels, 3);
    EXPECT_EQ(d.NumEventChannels, 2);
    EXPECT_EQ(d.NumSlowChannels, 1);
    EXPECT_EQ(d.Version, -7);
    EXPECT_EQ(d.LastTimestamp, 12345.5);
    EXPECT_EQ(d.TSCounts[129][4], -42);
    EXPECT_EQ(d.EVCounts[511], 99);
    EXPECT_EQ(d.Comment[127], 'z');
}

TEST(PlxPass, SkipsWaveformWordsOfEveryBlockType)
{
    TempDir dir;
    auto bytes = HeaderOnly();
    plxwriter::AppendBlock(bytes, plxwriter::Spike(100, 1, 1, 32)); // 16 + 64 bytes
    PL_DataBlockHeader zeroWaves = plxwriter::Spike(200, 2, 1, 32);
    zeroWaves.NumberOfWaveforms = 0; // nothing follows
    plxwriter::AppendBlockHeader(bytes, zeroWaves);
    plxwriter::AppendBlock(bytes, plxwriter::Slow(400, 0, 100)); // continuous: 16 + 200
    plxwriter::AppendBlock(bytes, plxwriter::Event(500, 257, 7));
    AppendTail(bytes);
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("a.plx"), bytes, true));

    const auto seen = PassOver(dir.File("a.plx"), 7504);
    ASSERT_GE(seen.size(), 4u);
    const std::uint64_t expected[] = {7504, 7584, 7600, 7816};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(seen[i].Pos, expected[i]) << "block " << i;
    EXPECT_EQ(seen[3].Header.Unit, 7);
    EXPECT_EQ(seen[2].Header.Type, PL_ADDataType);
}

TEST(PlxPass, LeavesBlocksInTheLast200BytesForALaterPass)
{
    TempDir dir;
    // A block exactly 200 bytes before the end is not read; one 201 bytes before is.
    for (const auto &[before, read] : {std::pair {200, false}, std::pair {201, true}}) {
        auto bytes = HeaderOnly();
        plxwriter::AppendBlock(bytes, plxwriter::Spike(1, 1, 1));
        const std::uint64_t blockAt = bytes.size();
        plxwriter::AppendBlock(bytes, plxwriter::Spike(2, 1, 1));
        // The zeros would be an unknown type if taken for a header. With 201 bytes the second
        // block is read and leaves 185, within the margin, so the pass stops before it meets them.
        bytes.resize(blockAt + static_cast<std::size_t>(before), 0);
        ASSERT_TRUE(plxwriter::WriteFile(dir.File("m.plx"), bytes, true));
        PlxPassResult r;
        const auto seen = PassOver(dir.File("m.plx"), 7504, &r);
        EXPECT_EQ(seen.size(), read ? 2u : 1u) << before;
        // The pass ends at the first block it did not read, which is where a later pass has to
        // resume.
        EXPECT_EQ(r.Pos, read ? blockAt + 16 : blockAt) << before;
    }
}

TEST(PlxPass, ShortFileAndStartBeyondLimitReadNothing)
{
    TempDir dir;
    // Shorter than the 200-byte margin, so length minus margin would wrap to a huge limit if
    // computed unsigned without a check.
    std::vector<unsigned char> small(150, 1);
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("s.plx"), small, true));
    PlxPassResult r;
    EXPECT_TRUE(PassOver(dir.File("s.plx"), 0, &r).empty());
    EXPECT_EQ(r.Pos, 0u);

    auto bytes = HeaderOnly();
    AppendTail(bytes);
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("h.plx"), bytes, true));
    // Adding the 16 bytes of a block header to this position would wrap round to 10, so a limit
    // check written as a sum would let it through.
    const std::uint64_t far = ~std::uint64_t {0} - 5; // a negative data start
    EXPECT_TRUE(PassOver(dir.File("h.plx"), far, &r).empty());
    EXPECT_EQ(r.Pos, far);
}

TEST(PlxPass, UnknownTypeRaisesTheFormatError)
{
    TempDir dir;
    for (std::int16_t type : {std::int16_t {2}, std::int16_t {0}, std::int16_t {-1}, std::int16_t {6}}) {
        auto bytes = HeaderOnly();
        // A good block comes first, so the error has to arise in the middle of a pass.
        plxwriter::AppendBlock(bytes, plxwriter::Spike(1, 1, 1));
        PL_DataBlockHeader bad = plxwriter::Spike(2, 1, 1);
        bad.Type = type;
        plxwriter::AppendBlock(bytes, bad);
        AppendTail(bytes);
        ASSERT_TRUE(plxwriter::WriteFile(dir.File("u.plx"), bytes, true));
        try {
            PassOver(dir.File("u.plx"), 7504);
            ADD_FAILURE() << "type " << type << " was accepted";
        } catch (const xmsg &e) {
            // The text is compared letter for letter, so a change to the message has to be made
            // here too.
            EXPECT_STREQ(e.what(), "Unknown data type was encounterd. Plexon's failure is suspected.");
        }
    }
}

// A block that cannot be walked over ends the pass before it, the blocks before it read: a
// negative count, more waveform words than a rig writes (a bound the header's NumPointsWave
// may raise), or, once the file is finished (margin 0), words past its end.
TEST(PlxPass, ADamagedBlockEndsThePassBeforeIt)
{
    struct Case {
        const char *name;
        std::int16_t waves, words;
        std::int32_t pointsWave; // the header's
        std::uint64_t margin;
        bool damaged;
    };
    const Case cases[] = {
        {"absurd", 32767, 32767, 32, kEndMargin, true},
        {"negative count", -2, 32, 32, kEndMargin, true},
        {"negative words", 1, -1, 32, kEndMargin, true},
        {"past the rig's bound", 3, 30000, 32, kEndMargin, true},
        {"at the rig's bound", 4, 16384, 32, kEndMargin, false},
        {"raised by NumPointsWave", 4, 30000, 30000, kEndMargin, false},
        {"past the end of a growing file", 1, 4000, 32, kEndMargin, false},
        {"past the end of a finished file", 1, 4000, 32, 0, true},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PL_FileHeader header = plxwriter::MakeHeader(40000);
        header.NumPointsWave = c.pointsWave;
        std::vector<unsigned char> bytes;
        plxwriter::AppendFileHeader(bytes, header);
        plxwriter::AppendBlock(bytes, plxwriter::Spike(1, 1, 1, 32));
        PL_DataBlockHeader bad = plxwriter::Spike(2, 1, 1);
        bad.NumberOfWaveforms = c.waves;
        bad.NumberOfWordsInWaveform = c.words;
        plxwriter::AppendBlockHeader(bytes, bad);
        for (int i = 0; i < 300; ++i)
            plxwriter::AppendBlock(bytes, plxwriter::Spike(3, 1, 1));
        ASSERT_TRUE(plxwriter::WriteFile(dir.File("w.plx"), bytes, true));

        longstream s(dir.File("w.plx").c_str(), longstream::kShareReadWrite);
        int blocks = 0;
        const PlxPassResult r = PlxPass(
            s, 7504, FileLength(s), [&](const PL_DataBlockHeader &) { return ++blocks < 1000; }, c.margin,
            header.PlausibleWaveformBytes());
        EXPECT_EQ(r.Damaged, c.damaged);
        if (c.damaged) {
            EXPECT_EQ(blocks, 1);
            EXPECT_EQ(r.Pos, 7504u + 16 + 64);
        } else {
            EXPECT_EQ(blocks, 2); // its words reach past the end: the blocks after wait for them
            EXPECT_EQ(r.Pos, 7504u + 16 + 64 + bad.WaveformBytes() + 16);
        }
    }

    // A negative word count gives a 32-bit offset that wraps: taken as unsigned.
    PL_DataBlockHeader wrap = plxwriter::Spike(1, 1, 1);
    wrap.NumberOfWaveforms = 1;
    wrap.NumberOfWordsInWaveform = -1;
    EXPECT_EQ(wrap.WaveformBytes(), 0xFFFFFFFEu);
}

TEST(PlxFormat, FortyBitTimestampKeepsTheUpperByteApart)
{
    // Needs 33 bits, so the fifth byte is 1 and the low 32 bits alone would give a much earlier
    // time; Timestamp40 has to join the two again.
    const PL_DataBlockHeader h = plxwriter::Spike(0x1'2345'6789ull, 1, 1);
    EXPECT_EQ(h.UpperByteOf5ByteTimestamp, 1);
    EXPECT_EQ(static_cast<std::uint32_t>(h.TimeStamp), 0x23456789u);
    EXPECT_EQ(h.Timestamp40(), 0x1'2345'6789ull);
}

// A file cut short while a pass walks it mapped (the acquisition program replaced the
// recording): the pages past the cut raise SIGBUS, which must neither end the program nor give
// blocks the file never held. Cut at a page boundary, inside a page, inside a block header.
TEST(PlxPass, FileCutShortUnderTheMappingEndsThePass)
{
    constexpr std::uint64_t kDataStart = 7504, kBlock = 16 + 2 * 32;
    const std::uint64_t cuts[]
        = {std::uint64_t {1} << 20, (std::uint64_t {1} << 20) + 1000, kDataStart + 15000 * kBlock + 6};
    for (const std::uint64_t cut : cuts) {
        SCOPED_TRACE(cut);
        TempDir dir;
        std::vector<unsigned char> bytes = HeaderOnly();
        std::uint32_t blocks = 0;
        while (bytes.size() < (std::size_t {3} << 20)) {
            ++blocks;
            plxwriter::AppendBlock(bytes, plxwriter::Spike(blocks, static_cast<std::int16_t>(1 + blocks % 7), 1, 32));
        }
        const std::string path = dir.File("cut.plx");
        ASSERT_TRUE(plxwriter::WriteFile(path, bytes, true));

        longstream s(path.c_str(), longstream::kShareReadWrite);
        s.readahead(true, longstream::Ahead::Mapped);
        ASSERT_EQ(s.reading(), longstream::Ahead::Mapped);
        std::uint32_t seen = 0;
        bool wrong = false, truncated = false;
        const PlxPassResult r = PlxPass(s, kDataStart, FileLength(s), [&](const PL_DataBlockHeader &h) {
            ++seen;
            const std::uint64_t end = kDataStart + seen * kBlock;
            if (end <= cut)
                wrong |= h.TimeStamp != static_cast<std::int32_t>(seen)
                    || h.Channel != static_cast<std::int16_t>(1 + seen % 7) || h.Unit != 1;
            if (!truncated && end + 64 * 1024 > cut) {
                truncated = true;
                if (::truncate(path.c_str(), static_cast<off_t>(cut)) != 0)
                    ADD_FAILURE() << "truncate";
            }
            return true;
        });
        EXPECT_FALSE(wrong) << "a block before the cut read otherwise than written";
        EXPECT_FALSE(r.Damaged);
        EXPECT_FALSE(r.Stopped);
        // Every whole block before the cut, and at most the one the cut split (its header
        // before the cut, or split by it).
        const std::uint64_t whole = (cut - kDataStart) / kBlock;
        EXPECT_GE(seen, whole);
        EXPECT_LE(seen, whole + 1);
        EXPECT_LE(r.Pos, cut + kBlock);
        EXPECT_LT(seen, blocks);
    }
}

} // namespace
