#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "plexon.h"

// Writes PLX files: the simulator's recordings and the tests' fixtures come from here.
// Encoding only; the byte order is the format's, whatever the host.
namespace plxwriter {

// A header for a recording at `adFrequency` Hz with the given channel counts.
PL_FileHeader MakeHeader(
    std::int32_t adFrequency, std::int32_t numDsp = 0, std::int32_t numEvent = 0, std::int32_t numSlow = 0);

// The file header followed by the channel headers it announces (zero bytes, as the
// readers never interpret them), so that blocks appended next start at the data start.
// Channel counts that are negative or implausibly large get no channel headers.
void AppendFileHeader(std::vector<unsigned char> &out, const PL_FileHeader &header);

void AppendBlockHeader(std::vector<unsigned char> &out, const PL_DataBlockHeader &h);

// A block with its waveform words: NumberOfWaveforms x NumberOfWordsInWaveform words are
// appended, taken from `words` and padded with zeros.
void AppendBlock(
    std::vector<unsigned char> &out, const PL_DataBlockHeader &h, std::span<const std::int16_t> words = {});

PL_DataBlockHeader Spike(
    std::uint64_t timestamp, std::int16_t channel, std::int16_t unit, std::int16_t waveformWords = 0);
PL_DataBlockHeader Event(std::uint64_t timestamp, std::int16_t channel, std::int16_t value);
PL_DataBlockHeader Slow(std::uint64_t timestamp, std::int16_t channel, std::int16_t samples);

// Appends bytes to a file, creating it when `truncate` is set. False on any failure.
bool WriteFile(const std::string &path, std::span<const unsigned char> bytes, bool truncate);

} // namespace plxwriter
