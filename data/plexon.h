#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "longstream.h"
#include "xmsg.h"

// The subset of the PLX file format that both readers depend on. Every record is decoded
// from little-endian bytes, so nothing relies on the host's struct layout or alignment.

inline constexpr std::size_t kFileHeaderSize = 7504;
inline constexpr std::size_t kBlockHeaderSize = 16;
inline constexpr std::size_t kSpikeChannelHeaderSize = 1020;
inline constexpr std::size_t kEventChannelHeaderSize = 296;
inline constexpr std::size_t kSlowChannelHeaderSize = 296;
// The writer may be mid-block near the end: the last 200 bytes wait for a later pass.
inline constexpr std::uint64_t kEndMargin = 200;
inline constexpr std::int16_t kStrobedChannel = 257;

enum PlxBlockType : std::int16_t {
    PL_SingleWFType = 1,
    PL_ExtEventType = 4,
    PL_ADDataType = 5,
};

// A block's waveform words are plausible up to the larger of 4 waveforms of the header's
// NumPointsWave and 65536 words (128 KiB): a rig writes spikes of tens to hundreds of words and
// continuous blocks of a few thousand samples. A block claiming more is damage, not data.
inline constexpr std::uint32_t kRigBlockWords = 65536;

inline constexpr const char *kUnknownTypeText = "Unknown data type was encounterd. Plexon's failure is suspected.";

inline constexpr std::uint32_t kPlxMagic = 0x58454c50; // "PLEX"

struct PL_FileHeader {
    std::uint32_t MagicNumber = kPlxMagic;
    std::int32_t Version = 0;
    std::array<char, 128> Comment {};
    std::int32_t ADFrequency = 0;
    std::int32_t NumDSPChannels = 0;
    std::int32_t NumEventChannels = 0;
    std::int32_t NumSlowChannels = 0;
    std::int32_t NumPointsWave = 0;
    std::int32_t NumPointsPreThr = 0;
    std::int32_t Year = 0;
    std::int32_t Month = 0;
    std::int32_t Day = 0;
    std::int32_t Hour = 0;
    std::int32_t Minute = 0;
    std::int32_t Second = 0;
    std::int32_t FastRead = 0;
    std::int32_t WaveformFreq = 0;
    double LastTimestamp = 0.0;
    std::array<std::uint8_t, 56> Padding {};
    std::array<std::array<std::int32_t, 5>, 130> TSCounts {};
    std::array<std::array<std::int32_t, 5>, 130> WFCounts {};
    std::array<std::int32_t, 512> EVCounts {};

    static PL_FileHeader Decode(const unsigned char *bytes);
    void Encode(unsigned char *bytes) const;

    // The most waveform bytes a sound block of this recording holds (kRigBlockWords).
    std::uint32_t PlausibleWaveformBytes() const
    {
        const std::uint32_t perWave
            = NumPointsWave > 0 && NumPointsWave <= 32767 ? static_cast<std::uint32_t>(NumPointsWave) : 0;
        return 2 * (4 * perWave > kRigBlockWords ? 4 * perWave : kRigBlockWords);
    }

    // Where the data blocks begin. Formed in 32-bit signed arithmetic as the format's own
    // readers do (wrapping, not undefined), then taken as an unsigned 64-bit position.
    std::uint64_t DataStart() const;
};

struct PL_DataBlockHeader {
    std::int16_t Type = 0;
    std::int16_t UpperByteOf5ByteTimestamp = 0;
    std::int32_t TimeStamp = 0;
    std::int16_t Channel = 0;
    std::int16_t Unit = 0;
    std::int16_t NumberOfWaveforms = 0;
    std::int16_t NumberOfWordsInWaveform = 0;

    static PL_DataBlockHeader Decode(const unsigned char *b)
    {
        PL_DataBlockHeader h;
        h.Type = static_cast<std::int16_t>(b[0] | (b[1] << 8));
        h.UpperByteOf5ByteTimestamp = static_cast<std::int16_t>(b[2] | (b[3] << 8));
        h.TimeStamp = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[4]) | static_cast<std::uint32_t>(b[5]) << 8
            | static_cast<std::uint32_t>(b[6]) << 16 | static_cast<std::uint32_t>(b[7]) << 24);
        h.Channel = static_cast<std::int16_t>(b[8] | (b[9] << 8));
        h.Unit = static_cast<std::int16_t>(b[10] | (b[11] << 8));
        h.NumberOfWaveforms = static_cast<std::int16_t>(b[12] | (b[13] << 8));
        h.NumberOfWordsInWaveform = static_cast<std::int16_t>(b[14] | (b[15] << 8));
        return h;
    }
    void Encode(unsigned char *bytes) const;

    // Bytes of waveform words after the header. The product is formed in 32 bits from the
    // sign-extended fields and used as an unsigned offset; nothing follows a count <= 0.
    std::uint32_t WaveformBytes() const
    {
        if (NumberOfWaveforms <= 0)
            return 0;
        const std::int32_t words = std::int32_t {NumberOfWaveforms} * NumberOfWordsInWaveform;
        return static_cast<std::uint32_t>(words) * 2u;
    }

    // A negative count, or more waveform bytes than `plausible`: the block cannot be walked over.
    bool Damaged(std::uint32_t plausible) const
    {
        return NumberOfWaveforms < 0 || (NumberOfWaveforms > 0 && NumberOfWordsInWaveform < 0)
            || WaveformBytes() > plausible;
    }

    // The whole 40-bit time stamp: bits 32 to 39 above the unsigned low word.
    std::uint64_t Timestamp40() const
    {
        return (static_cast<std::uint64_t>(static_cast<std::uint8_t>(UpperByteOf5ByteTimestamp)) << 32)
            | static_cast<std::uint32_t>(TimeStamp);
    }
};

// How every reader reports a damaged block (PlxPassResult::Damaged) at `at`, with `unread`
// bytes of the file from there on not read.
std::string DamageText(std::uint64_t at, std::uint64_t unread);

// Reads the file header at the start of an open stream. False when the file is shorter
// than the header: nothing may be taken from a header that was not read whole.
bool ReadFileHeader(longstream &s, PL_FileHeader &header);

// What the start of a file says of it as a PLX recording. A file not there yet, empty, or with
// its header still being written may be a recording being started: readers wait for it. A file
// whose first four bytes are there and are not "PLEX" (four zero bytes, as a file made at its
// full length before it is written has, only once the header is whole), or a whole header with
// no positive A/D frequency, is no recording: readers refuse it.
struct PlxHeaderCheck {
    enum class State { Whole, Missing, Unreadable, NotRegular, Empty, Cut, NotPlx, NoFrequency };
    State What = State::Missing;
    std::uint64_t Length = 0; // bytes of the file
    std::uint32_t HeaderBytes = 0; // of the header there are, when Cut
    std::uint32_t Magic = 0;
    std::int32_t ADFrequency = 0;
    int Errno = 0; // Unreadable: why

    bool Waits() const { return What == State::Missing || What == State::Empty || What == State::Cut; }
    bool Refused() const { return What == State::NotPlx || What == State::NoFrequency || What == State::NotRegular; }
};

// Reads and judges the header of the file `s` was opened on; `header` is set when Whole.
PlxHeaderCheck CheckFileHeader(longstream &s, PL_FileHeader &header);
// Opens `path` without waiting (only a regular file) and judges its header.
PlxHeaderCheck CheckPlxFile(const char *path);
// How every reader names the problem of a check that is not Whole, after "PATH: ".
std::string HeaderProblemText(const PlxHeaderCheck &check);

// Length of the open file, as the pass takes it: one look per pass.
inline std::uint64_t FileLength(longstream &s)
{
    return s.seekg(0, longstream::end).tellg();
}

struct PlxPassResult {
    std::uint64_t Pos = 0; // where the next pass starts
    std::uint64_t Limit = 0; // end limit of this pass: length - 200, or 0 for a short file
    bool Stopped = false; // the handler asked to stop with blocks left before the limit
    // The block at Pos is damaged (PL_DataBlockHeader::Damaged), or runs past a finished file's end.
    bool Damaged = false;
};

// One pass over the blocks of a growing file, from `from` up to `margin` (200) bytes before
// `length`; a margin of 0 reads a finished file to its end.
// `onBlock(const PL_DataBlockHeader&)` sees every block of type 1, 4 and 5 after its
// waveform words have been skipped and returns false to end the pass after that block.
// Any other type throws the unknown-type xmsg; the caller keeps its remembered position.
// A damaged block ends the pass before it (Damaged), with more waveform bytes than `plausible`,
// or, with a margin of 0, running past `length`.
inline constexpr std::uint64_t kPassPrefetch = 4096;

template<class OnBlock>
PlxPassResult PlxPass(longstream &s, std::uint64_t from, std::uint64_t length, OnBlock &&onBlock,
    std::uint64_t margin = kEndMargin, std::uint32_t plausible = 2 * kRigBlockWords)
{
    PlxPassResult r;
    r.Pos = from;
    if (length < margin)
        return r;
    r.Limit = length - margin;
    if (from >= r.Limit)
        return r;
    // Blocks are walked inside the stream's read-ahead window without a call per field;
    // the stream stands after each block (its waveform words skipped) when the handler runs.
    std::uint64_t pos = from;
    s.seekg(static_cast<std::int64_t>(pos), longstream::beg);
    for (;;) {
        if (pos >= r.Limit) {
            r.Pos = pos;
            return r;
        }
        const unsigned char *window = nullptr;
        std::uint32_t avail = s.buffered(window);
        if (avail < kBlockHeaderSize) {
            // Headers lie well before the end, so this view is complete unless the file was
            // cut short under us; then the pass ends and the next one sees the shorter file.
            window = s.view(kBlockHeaderSize);
            if (!window) {
                r.Pos = pos;
                return r;
            }
            avail = kBlockHeaderSize;
        }
        std::uint64_t off = 0;
        do {
            // The next header's place hangs on this one's counts: asking for the bytes a page
            // ahead keeps memory busy while the walk waits on each header.
            if (off + kPassPrefetch < avail)
                __builtin_prefetch(window + off + kPassPrefetch);
            const PL_DataBlockHeader h = PL_DataBlockHeader::Decode(window + off);
            const std::uint64_t blockSize = kBlockHeaderSize + h.WaveformBytes();
            // A file cut short under the stream's mapping reads as zeros: the pass ends before
            // the block, as a read that came back short ends it.
            const bool odd = h.Type != PL_SingleWFType && h.Type != PL_ExtEventType && h.Type != PL_ADDataType;
            if (odd || s.cut() || h.Damaged(plausible) || (margin == 0 && pos + blockSize > length)) {
                r.Pos = pos;
                if (s.cut() || s.shorterThan(pos + kBlockHeaderSize))
                    return r;
                if (odd)
                    throw xmsg(kUnknownTypeText);
                r.Damaged = true;
                return r;
            }
            pos += blockSize;
            off += blockSize;
            s.seekg(static_cast<std::int64_t>(pos), longstream::beg);
            if (!onBlock(h)) {
                r.Pos = pos;
                r.Stopped = pos < r.Limit;
                return r;
            }
        } while (pos < r.Limit && off + kBlockHeaderSize <= avail);
    }
}
