/*
 * Checks a file stream against files written with a known byte pattern, so that a byte from the
 * wrong place shows up as a mismatch. Opening is tried on missing, irregular and regular files,
 * and positions are checked by seek and tell alone. The later tests repeat the same reads for each
 * entry of a table of read-ahead modes, which must all give the same bytes. Each test works in a
 * temporary directory of its own. A position after a read is asked for with a seek of 0 from the
 * current place, since telling alone reports the last seek.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "longstream.h"
#include "testfiles.h"

namespace {

// Every way a stream reads: plain, and reading ahead as it chooses, mapped and copied.
struct Way {
    const char *Name;
    bool Ahead;
    longstream::Ahead How;
};
const Way kWays[] = {{"plain", false, longstream::Ahead::Chosen}, {"chosen", true, longstream::Ahead::Chosen},
    {"mapped", true, longstream::Ahead::Mapped}, {"copied", true, longstream::Ahead::Copied}};

// Byte i is the low eight bits of i * 7919 / 8: 0, 221, 187 for the first three. The value depends
// on the index alone, so a shorter pattern is the beginning of a longer one, and the sequence
// repeats every 2048 bytes.
std::vector<unsigned char> Pattern(std::size_t n)
{
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>((i * 7919u) >> 3);
    return v;
}

TEST(LongStream, MissingFileIsBadAndIsNeverCreated)
{
    TempDir dir;
    const std::string path = dir.File("missing.plx");
    {
        // The inner scope destroys the stream before the check that no file appeared, so closing
        // is covered as well as opening.
        longstream s(path.c_str(), longstream::kShareReadWrite);
        EXPECT_TRUE(s.bad());
        // The nines are a marker: a read on a bad stream must leave the caller's buffer as it was.
        unsigned char buf[4] = {9, 9, 9, 9};
        s.read(buf, 4);
        EXPECT_EQ(buf[0], 9);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    longstream none;
    EXPECT_TRUE(none.bad());
}

// A FIFO's open blocks until a writer comes: the stream refuses it, a directory and a device
// without blocking (the alarm ends a stream that blocks), and reads nothing from them.
TEST(LongStream, OnlyRegularFilesAreOpened)
{
    TempDir dir;
    const std::string fifo = dir.File("fifo.plx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.File("folder.plx");
    std::filesystem::create_directory(folder);
    ::alarm(30);
    // The FIFO has no writer, and /dev/zero would deliver zeros if it were read, which the marker
    // of nines would reveal.
    for (const std::string &path : {fifo, folder, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        longstream s(path.c_str(), longstream::kShareReadWrite);
        EXPECT_TRUE(s.bad());
        EXPECT_EQ(s.error(), kNotRegularFile);
        unsigned char buf[4] = {9, 9, 9, 9};
        s.read(buf, 4);
        EXPECT_EQ(buf[0], 9);
    }
    ::alarm(0);
    EXPECT_STREQ(StreamErrorText(kNotRegularFile), "not a regular file");
    EXPECT_STREQ(StreamErrorText(ENOENT), std::strerror(ENOENT));

    const std::string file = dir.File("file.plx");
    ASSERT_TRUE(plxwriter::WriteFile(file, Pattern(100), true));
    longstream s(file.c_str(), longstream::kShareReadWrite);
    EXPECT_FALSE(s.bad());
    unsigned char buf[100];
    s.read(buf, 100);
    EXPECT_EQ(s.seekg(0, longstream::cur).tellg(), 100u);
    EXPECT_EQ(buf[99], Pattern(100)[99]);
}

TEST(LongStream, SeekAndTellFollowTheLastSeekOnly)
{
    TempDir dir;
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("f"), Pattern(10000), true));
    longstream s(dir.File("f").c_str(), longstream::kShareReadWrite);
    ASSERT_FALSE(s.bad());
    EXPECT_EQ(s.seekg(0, longstream::end).tellg(), 10000u);

    unsigned char buf[16];
    // The 16 bytes read move the real position to 7520, which shows only once the next relative
    // seek starts from there.
    s.seekg(7504, longstream::beg).read(buf, 16);
    EXPECT_EQ(s.tellg(), 7504u) << "read must not move the reported position";
    EXPECT_EQ(s.seekg(0, longstream::cur).tellg(), 7520u);
    EXPECT_EQ(s.seekg(64, longstream::cur).tellg(), 7584u);
    EXPECT_EQ(s.seekg(-84, longstream::cur).tellg(), 7500u);
    // Past the end of the 10000-byte file and beyond 32 bits: the seek still succeeds, and the
    // position must not be cut to 32 bits.
    EXPECT_EQ(s.seekg(5000000000LL, longstream::beg).tellg(), 5000000000ull);
    EXPECT_EQ(s.seekg(-10, longstream::end).tellg(), 9990u);
    // A seek before the start of the file fails and leaves the position.
    EXPECT_EQ(s.seekg(-1, longstream::beg).tellg(), 9990u);
    s.close();
    EXPECT_TRUE(s.bad());
}

TEST(LongStream, ReadsMatchTheFileAcrossItsReadAheadWindow)
{
    TempDir dir;
    const auto content = Pattern(600 * 1024 + 37);
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("big"), content, true));
    for (const Way &way : kWays) {
        SCOPED_TRACE(way.Name);
        longstream s(dir.File("big").c_str(), longstream::kShareReadWrite);
        s.readahead(way.Ahead, way.How);
        // Seeded anew for each way, so that all of them get the same positions and lengths.
        std::mt19937 rng(7);
        std::vector<unsigned char> buf(300 * 1024);
        for (int i = 0; i < 300; ++i) {
            const std::size_t pos = rng() % content.size();
            // Every tenth read may be nearly 300 KiB long; the others stay under 100 bytes, like
            // headers.
            const std::size_t len = (i % 10 == 0) ? rng() % buf.size() : rng() % 100;
            std::fill(buf.begin(), buf.end(), 0xEE);
            s.seekg(static_cast<std::int64_t>(pos), longstream::beg).read(buf.data(), static_cast<std::uint32_t>(len));
            // What the file can still give: at 614400 of its 614437 bytes, a read of 99 gets 37.
            const std::size_t got = std::min(len, content.size() - pos);
            ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got),
                content.begin() + static_cast<std::ptrdiff_t>(pos)))
                << "at " << pos << " len " << len;
            // Bytes past the end of the file are not read: the caller's bytes stay.
            if (got < len) {
                EXPECT_EQ(buf[got], 0xEE);
            }
            // The position advances by the bytes obtained, not by the length asked for.
            EXPECT_EQ(s.seekg(0, longstream::cur).tellg(), pos + got);
        }
    }
}

// A pass walks forward: views of headers, skips of any length, reads across window ends.
TEST(LongStream, ForwardWalkSeesTheFileWithOrWithoutReadAhead)
{
    TempDir dir;
    // Three mapped windows, six copied: the walk goes from one to the next, and skips over some.
    const auto content = Pattern(3 * std::size_t {longstream::kReadAheadSize} + 11);
    ASSERT_TRUE(plxwriter::WriteFile(dir.File("walk"), content, true));
    for (const Way &way : kWays) {
        SCOPED_TRACE(way.Name);
        longstream s(dir.File("walk").c_str(), longstream::kShareReadWrite);
        s.readahead(way.Ahead, way.How);
        std::mt19937 rng(3);
        std::uint64_t pos = 0;
        s.seekg(0, longstream::beg);
        unsigned char buf[200];
        // At least 301 bytes remain at the start of each turn and a step takes at most 64, so a
        // view here never has a reason to be null.
        while (pos + 300 < content.size()) {
            const auto n = static_cast<std::uint32_t>(1 + rng() % 64);
            const unsigned char *p = nullptr;
            if (rng() % 2) {
                p = s.view(n);
                ASSERT_NE(p, nullptr) << pos;
            } else {
                s.read(buf, n);
                p = buf;
            }
            ASSERT_TRUE(std::equal(p, p + n, content.begin() + static_cast<std::ptrdiff_t>(pos))) << pos;
            pos += n;
            // One skip in fifty may reach nearly 20 MiB, a fifth of the others nearly 200000
            // bytes, and the rest stay under 100.
            const std::uint64_t skip = rng() % 50 == 0 ? rng() % (20u << 20)
                : rng() % 5 == 0                       ? rng() % 200000
                                                       : rng() % 100;
            // The clamp also ends the walk: once the position is 300 bytes before the end, the
            // loop condition fails.
            pos = std::min<std::uint64_t>(pos + skip, content.size() - 300);
            s.seekg(static_cast<std::int64_t>(pos), longstream::beg);
        }
        // The last bytes, then nothing past the end.
        EXPECT_NE(s.seekg(static_cast<std::int64_t>(content.size() - 16), longstream::beg).view(16), nullptr);
        // The view of 16 bytes moved the position to the end of the file, so not even one byte is
        // left to view.
        EXPECT_EQ(s.view(1), nullptr);
    }
}

TEST(LongStream, SeesBytesAppendedAfterItOpened)
{
    // The second size ends a whole window short of the end, so read-ahead has read a short one.
    for (const std::size_t size : {std::size_t {1000}, 2 * std::size_t {longstream::kReadAheadSize} + 100}) {
        for (const Way &way : kWays) {
            SCOPED_TRACE(size);
            SCOPED_TRACE(way.Name);
            // A new directory for each way, because the test makes its file grow.
            TempDir dir;
            ASSERT_TRUE(plxwriter::WriteFile(dir.File("g"), Pattern(size), true));
            longstream s(dir.File("g").c_str(), longstream::kShareReadWrite);
            s.readahead(way.Ahead, way.How);
            std::vector<unsigned char> b(size);
            s.seekg(0, longstream::beg);
            // Reading up to the old end first means that whatever the stream holds ahead dates
            // from before the append.
            for (std::size_t at = 0; at < size; at += 1000)
                s.read(b.data() + at, static_cast<std::uint32_t>(std::min<std::size_t>(1000, size - at)));
            ASSERT_EQ(b, Pattern(size));
            // With false the pattern is added to the existing file instead of replacing it, hence
            // the end at size + 50 below.
            ASSERT_TRUE(plxwriter::WriteFile(dir.File("g"), Pattern(50), false));
            EXPECT_EQ(s.seekg(0, longstream::end).tellg(), size + 50);
            unsigned char tail[10] = {};
            // These are bytes 40 to 49 of the appended pattern. The last is 119, so it cannot be
            // confused with the zeros the buffer starts with.
            s.seekg(static_cast<std::int64_t>(size + 40), longstream::beg).read(tail, 10);
            EXPECT_EQ(tail[9], Pattern(50)[49]);
        }
    }
}

} // namespace
