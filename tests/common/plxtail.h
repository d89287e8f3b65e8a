#pragma once

#include <cstddef>
#include <vector>

#include "plxwriter.h"

// A 200-byte continuous block that keeps the blocks before it clear of the reader's end
// margin. It starts exactly 200 bytes before the end, so no pass reads it: a test may cut it
// off (kTailSize) and append more blocks, and a new tail, in its place.
inline constexpr std::size_t kTailSize = 200;
inline void AppendTail(std::vector<unsigned char> &out)
{
    plxwriter::AppendBlock(out, plxwriter::Slow(0, 0, 92));
}
