#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "plxwriter.h"
#include "tempdir.h"

// Bytes of a recording at 40 kHz with no channel headers: the data start is 7504.
inline std::vector<unsigned char> HeaderOnly(std::int32_t adFrequency = 40000)
{
    std::vector<unsigned char> out;
    plxwriter::AppendFileHeader(out, plxwriter::MakeHeader(adFrequency));
    return out;
}

// A 200-byte continuous block that keeps the blocks before it clear of the end margin.
// It starts exactly 200 bytes before the end, so no pass reads it: tests may cut it off
// (kTailSize) and append more blocks in its place.
inline constexpr std::size_t kTailSize = 200;
inline void AppendTail(std::vector<unsigned char> &out)
{
    plxwriter::AppendBlock(out, plxwriter::Slow(0, 0, 92));
}
