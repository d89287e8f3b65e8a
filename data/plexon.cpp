/*
 * Converts PLX file headers and data block headers between structs and their little-endian bytes
 * on disk, and judges whether a file starts with a usable header. Decoding and encoding go byte by
 * byte through one table of offsets, so neither host byte order nor struct padding matters.
 * ReadFileHeader gives a plain yes or no through the stream's read position, while CheckFileHeader
 * reads at offset 0 directly and sorts failures into states that HeaderProblemText turns into
 * words.
 */
#include "plexon.h"

#include <bit>
#include <cerrno>
#include <cstdio>

namespace {

// Each byte is widened to unsigned before its shift: as a promoted int, a top byte of 0x80 or more
// shifted by 24 would reach the sign bit. Bytes 50 4c 45 58 give 0x58454c50.
std::uint32_t GetU32(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
        | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int32_t GetI32(const unsigned char *p)
{
    return static_cast<std::int32_t>(GetU32(p));
}

void PutU32(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void PutI32(unsigned char *p, std::int32_t v)
{
    PutU32(p, static_cast<std::uint32_t>(v));
}

void PutI16(unsigned char *p, std::int16_t v)
{
    const auto u = static_cast<std::uint16_t>(v);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
}

// Offsets of the header fields.
enum : std::size_t {
    kOffMagic = 0,
    kOffVersion = 4,
    kOffComment = 8,
    kOffADFrequency = 136,
    kOffNumDSP = 140,
    kOffNumEvent = 144,
    kOffNumSlow = 148,
    kOffNumPointsWave = 152,
    kOffNumPointsPreThr = 156,
    kOffYear = 160,
    kOffMonth = 164,
    kOffDay = 168,
    kOffHour = 172,
    kOffMinute = 176,
    kOffSecond = 180,
    kOffFastRead = 184,
    kOffWaveformFreq = 188,
    kOffLastTimestamp = 192,
    kOffPadding = 200,
    kOffTSCounts = 256,
    kOffWFCounts = 2856,
    kOffEVCounts = 5456,
};
// The last table ends the header: 5456 + 512 * 4 = 7504 bytes. A changed offset or size that
// breaks this sum stops the build.
static_assert(kOffEVCounts + 512 * 4 == kFileHeaderSize);

} // namespace

// Reads kFileHeaderSize bytes from `b`, which the caller must have filled completely. No value is
// checked here, so counts and frequency may come out zero or negative.
PL_FileHeader PL_FileHeader::Decode(const unsigned char *b)
{
    PL_FileHeader h;
    h.MagicNumber = GetU32(b + kOffMagic);
    h.Version = GetI32(b + kOffVersion);
    std::memcpy(h.Comment.data(), b + kOffComment, h.Comment.size());
    h.ADFrequency = GetI32(b + kOffADFrequency);
    h.NumDSPChannels = GetI32(b + kOffNumDSP);
    h.NumEventChannels = GetI32(b + kOffNumEvent);
    h.NumSlowChannels = GetI32(b + kOffNumSlow);
    h.NumPointsWave = GetI32(b + kOffNumPointsWave);
    h.NumPointsPreThr = GetI32(b + kOffNumPointsPreThr);
    h.Year = GetI32(b + kOffYear);
    h.Month = GetI32(b + kOffMonth);
    h.Day = GetI32(b + kOffDay);
    h.Hour = GetI32(b + kOffHour);
    h.Minute = GetI32(b + kOffMinute);
    h.Second = GetI32(b + kOffSecond);
    h.FastRead = GetI32(b + kOffFastRead);
    h.WaveformFreq = GetI32(b + kOffWaveformFreq);
    // The high half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
    // undefined. The double is then taken from the bits, not converted from the number.
    const std::uint64_t ts
        = GetU32(b + kOffLastTimestamp) | static_cast<std::uint64_t>(GetU32(b + kOffLastTimestamp + 4)) << 32;
    h.LastTimestamp = std::bit_cast<double>(ts);
    std::memcpy(h.Padding.data(), b + kOffPadding, h.Padding.size());
    for (std::size_t ch = 0; ch < 130; ++ch)
        for (std::size_t u = 0; u < 5; ++u) {
            // Both tables are laid out by channel, five units to a row. Channel 2, unit 3 is entry
            // 13, 52 bytes in: TSCounts at 308, WFCounts at 2908.
            h.TSCounts[ch][u] = GetI32(b + kOffTSCounts + (ch * 5 + u) * 4);
            h.WFCounts[ch][u] = GetI32(b + kOffWFCounts + (ch * 5 + u) * 4);
        }
    for (std::size_t i = 0; i < 512; ++i)
        h.EVCounts[i] = GetI32(b + kOffEVCounts + i * 4);
    return h;
}

// The mirror of Decode, using the same offsets: a field added to one must be added to the other.
// `b` needs room for kFileHeaderSize bytes.
void PL_FileHeader::Encode(unsigned char *b) const
{
    PutU32(b + kOffMagic, MagicNumber);
    PutI32(b + kOffVersion, Version);
    std::memcpy(b + kOffComment, Comment.data(), Comment.size());
    PutI32(b + kOffADFrequency, ADFrequency);
    PutI32(b + kOffNumDSP, NumDSPChannels);
    PutI32(b + kOffNumEvent, NumEventChannels);
    PutI32(b + kOffNumSlow, NumSlowChannels);
    PutI32(b + kOffNumPointsWave, NumPointsWave);
    PutI32(b + kOffNumPointsPreThr, NumPointsPreThr);
    PutI32(b + kOffYear, Year);
    PutI32(b + kOffMonth, Month);
    PutI32(b + kOffDay, Day);
    PutI32(b + kOffHour, Hour);
    PutI32(b + kOffMinute, Minute);
    PutI32(b + kOffSecond, Second);
    PutI32(b + kOffFastRead, FastRead);
    PutI32(b + kOffWaveformFreq, WaveformFreq);
    const auto ts = std::bit_cast<std::uint64_t>(LastTimestamp);
    PutU32(b + kOffLastTimestamp, static_cast<std::uint32_t>(ts));
    PutU32(b + kOffLastTimestamp + 4, static_cast<std::uint32_t>(ts >> 32));
    std::memcpy(b + kOffPadding, Padding.data(), Padding.size());
    for (std::size_t ch = 0; ch < 130; ++ch)
        for (std::size_t u = 0; u < 5; ++u) {
            PutI32(b + kOffTSCounts + (ch * 5 + u) * 4, TSCounts[ch][u]);
            PutI32(b + kOffWFCounts + (ch * 5 + u) * 4, WFCounts[ch][u]);
        }
    for (std::size_t i = 0; i < 512; ++i)
        PutI32(b + kOffEVCounts + i * 4, EVCounts[i]);
}

std::uint64_t PL_FileHeader::DataStart() const
{
    const auto u32 = [](auto v) { return static_cast<std::uint32_t>(v); };
    // The sum is made in unsigned 32-bit arithmetic, where negative or huge counts from a damaged
    // header wrap instead of overflowing a signed int. With all three counts zero the data starts
    // at 7504.
    const std::uint32_t start = u32(kFileHeaderSize) + u32(NumDSPChannels) * u32(kSpikeChannelHeaderSize)
        + u32(NumEventChannels) * u32(kEventChannelHeaderSize) + u32(NumSlowChannels) * u32(kSlowChannelHeaderSize);
    // Sign-extend the 32-bit result: a negative start becomes a position no pass reaches.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(start)));
}

// Fills 16 bytes of `b`. The timestamp is split: its upper part goes at offset 2, ahead of the low
// 32 bits at offset 4.
void PL_DataBlockHeader::Encode(unsigned char *b) const
{
    PutI16(b + 0, Type);
    PutI16(b + 2, UpperByteOf5ByteTimestamp);
    PutI32(b + 4, TimeStamp);
    PutI16(b + 8, Channel);
    PutI16(b + 10, Unit);
    PutI16(b + 12, NumberOfWaveforms);
    PutI16(b + 14, NumberOfWordsInWaveform);
}

// The text lists several causes because the arguments tell only where the block is and how much
// was left unread, not which check failed.
std::string DamageText(std::uint64_t at, std::uint64_t unread)
{
    return "damaged block at byte " + std::to_string(at) + " (a negative count or more waveform words than a rig "
        + "writes, or past the end of the file): " + std::to_string(unread) + " bytes not read";
}

// On success the stream stands just past the header; on failure `header` is left as it was.
bool ReadFileHeader(longstream &s, PL_FileHeader &header)
{
    if (s.bad())
        return false;
    unsigned char raw[kFileHeaderSize];
    s.seekg(0, longstream::beg);
    s.read(raw, kFileHeaderSize);
    // read returns no count, so the position tells how much arrived, and tellg follows it only
    // after a seek. A 7000-byte file leaves it at 7000, not 7504, and `raw`, partly unset, is not
    // decoded.
    if (s.seekg(0, longstream::cur).tellg() != kFileHeaderSize)
        return false;
    header = PL_FileHeader::Decode(raw);
    return true;
}

// `header` is written only when the whole header is there with the right magic number, which
// includes the NoFrequency result.
PlxHeaderCheck CheckFileHeader(longstream &s, PL_FileHeader &header)
{
    using State = PlxHeaderCheck::State;
    PlxHeaderCheck c;
    if (s.bad()) {
        c.Errno = s.error();
        // A stream that was never opened is bad with error 0, and so counts as Unreadable.
        c.What = c.Errno == ENOENT       ? State::Missing
            : c.Errno == kNotRegularFile ? State::NotRegular
                                         : State::Unreadable;
        return c;
    }
    c.Length = FileLength(s);
    // Zeroed, so that the magic number below is defined even when fewer than four bytes arrive.
    unsigned char raw[kFileHeaderSize] {};
    const std::uint32_t got = s.readat(0, raw, kFileHeaderSize);
    // The stream keeps its latest error for life, so a read that failed before this call also
    // gives Unreadable. Reaching the end of the file sets no error.
    if (s.error() != 0) {
        c.Errno = s.error();
        c.What = State::Unreadable;
        return c;
    }
    c.Magic = static_cast<std::uint32_t>(raw[0]) | static_cast<std::uint32_t>(raw[1]) << 8
        | static_cast<std::uint32_t>(raw[2]) << 16 | static_cast<std::uint32_t>(raw[3]) << 24;
    const bool whole = got == kFileHeaderSize;
    // Tested before the length, so that a short file of another kind is NotPlx, not Cut. Zero
    // magic is excused only while the header is incomplete: 100 zero bytes give Cut, 7504 give
    // NotPlx.
    if (got >= 4 && c.Magic != kPlxMagic && (c.Magic != 0 || whole)) {
        c.What = State::NotPlx;
        return c;
    }
    if (!whole) {
        c.What = got == 0 ? State::Empty : State::Cut;
        c.HeaderBytes = got;
        return c;
    }
    header = PL_FileHeader::Decode(raw);
    c.ADFrequency = header.ADFrequency;
    c.What = header.ADFrequency > 0 ? State::Whole : State::NoFrequency;
    return c;
}

// The decoded header is dropped and the stream closes on return; a failed open comes back as a
// state.
PlxHeaderCheck CheckPlxFile(const char *path)
{
    longstream s(path, longstream::kShareReadWrite);
    PL_FileHeader header;
    return CheckFileHeader(s, header);
}

std::string HeaderProblemText(const PlxHeaderCheck &c)
{
    using State = PlxHeaderCheck::State;
    switch (c.What) {
    case State::Whole:
        // Whole has no problem to tell, and gets the empty string at the end.
        break;
    case State::Missing:
        return "no such file";
    case State::Unreadable:
        return std::string("cannot be read: ") + StreamErrorText(c.Errno);
    case State::NotRegular:
        return StreamErrorText(kNotRegularFile);
    case State::Empty:
        return "empty file, no PLX header yet";
    case State::Cut:
        return "cut header: " + std::to_string(c.Length) + " of the PLX header's " + std::to_string(kFileHeaderSize)
            + " bytes";
    case State::NotPlx: {
        // Room enough: "0x", eight digits and the terminator take 11 bytes.
        char magic[16];
        std::snprintf(magic, sizeof magic, "0x%08x", c.Magic);
        return std::string("not a PLX recording (magic number ") + magic + ", not PLEX's 0x58454c50)";
    }
    case State::NoFrequency:
        return "the PLX header's A/D frequency is " + std::to_string(c.ADFrequency) + ", not a positive rate";
    }
    return {};
}
