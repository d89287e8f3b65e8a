/*
 * Builds PLX data in a byte vector owned by the caller and puts finished bytes on disk. The append
 * functions write at the vector's current end, so the file header must go in first and the blocks
 * after it in order. Spike, Event and Slow only fill block headers; AppendBlock takes the payload
 * length from such a header, not from the words given.
 */
#include "plxwriter.h"

#include <fcntl.h>
#include <unistd.h>

namespace plxwriter {

PL_FileHeader MakeHeader(std::int32_t adFrequency, std::int32_t numDsp, std::int32_t numEvent, std::int32_t numSlow)
{
    PL_FileHeader h;
    h.Version = 106;
    h.ADFrequency = adFrequency;
    h.NumDSPChannels = numDsp;
    h.NumEventChannels = numEvent;
    h.NumSlowChannels = numSlow;
    h.NumPointsWave = 32;
    h.NumPointsPreThr = 8;
    h.WaveformFreq = adFrequency;
    return h;
}

void AppendFileHeader(std::vector<unsigned char> &out, const PL_FileHeader &header)
{
    const std::size_t at = out.size();
    out.resize(at + kFileHeaderSize);
    header.Encode(out.data() + at);
    // The upper bound keeps an absurd count from becoming a huge allocation: 4096 channels still
    // get their headers, 4097 get none.
    const auto bytesFor = [](std::int32_t n, std::size_t each) {
        return (n > 0 && n <= 4096) ? static_cast<std::size_t>(n) * each : std::size_t {0};
    };
    out.resize(out.size() + bytesFor(header.NumDSPChannels, kSpikeChannelHeaderSize)
        + bytesFor(header.NumEventChannels, kEventChannelHeaderSize)
        + bytesFor(header.NumSlowChannels, kSlowChannelHeaderSize));
}

void AppendBlockHeader(std::vector<unsigned char> &out, const PL_DataBlockHeader &h)
{
    const std::size_t at = out.size();
    out.resize(at + kBlockHeaderSize);
    h.Encode(out.data() + at);
}

void AppendBlock(std::vector<unsigned char> &out, const PL_DataBlockHeader &h, std::span<const std::int16_t> words)
{
    AppendBlockHeader(out, h);
    const std::size_t n = h.WaveformBytes() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        // Surplus words are dropped. The unsigned form splits negative samples low byte first: -2
        // is 0xFFFE and goes out as FE FF.
        const auto w = static_cast<std::uint16_t>(i < words.size() ? words[i] : 0);
        out.push_back(static_cast<unsigned char>(w));
        out.push_back(static_cast<unsigned char>(w >> 8));
    }
}

namespace {
PL_DataBlockHeader Block(std::int16_t type, std::uint64_t timestamp, std::int16_t channel, std::int16_t unit)
{
    PL_DataBlockHeader h;
    h.Type = type;
    // The time is split into 8 high and 32 low bits: 0x100000005 gives 1 here and 5 below; higher
    // bits are lost.
    h.UpperByteOf5ByteTimestamp = static_cast<std::int16_t>((timestamp >> 32) & 0xFF);
    h.TimeStamp = static_cast<std::int32_t>(static_cast<std::uint32_t>(timestamp));
    h.Channel = channel;
    h.Unit = unit;
    return h;
}
} // namespace

PL_DataBlockHeader Spike(std::uint64_t timestamp, std::int16_t channel, std::int16_t unit, std::int16_t waveformWords)
{
    PL_DataBlockHeader h = Block(PL_SingleWFType, timestamp, channel, unit);
    h.NumberOfWaveforms = waveformWords > 0 ? 1 : 0;
    h.NumberOfWordsInWaveform = waveformWords;
    return h;
}

PL_DataBlockHeader Event(std::uint64_t timestamp, std::int16_t channel, std::int16_t value)
{
    // The value travels in the Unit field.
    return Block(PL_ExtEventType, timestamp, channel, value);
}

PL_DataBlockHeader Slow(std::uint64_t timestamp, std::int16_t channel, std::int16_t samples)
{
    PL_DataBlockHeader h = Block(PL_ADDataType, timestamp, channel, 0);
    h.NumberOfWaveforms = 1;
    h.NumberOfWordsInWaveform = samples;
    return h;
}

bool WriteFile(const std::string &path, std::span<const unsigned char> bytes, bool truncate)
{
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than offered, so the loop resumes at done; after a failure
        // the bytes already written stay in the file.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on close.
    return ::close(fd) == 0;
}

} // namespace plxwriter
