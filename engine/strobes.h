#pragma once

#include <cstdint>

#include "dataproc.h"
#include "displaystruct.h"

// The kinds of stored record the engines look at, and the trigger rule applied to records.
inline constexpr std::uint32_t kSpikeRecord = 1;
inline constexpr std::uint32_t kEventRecord = 4;

inline bool IsStrobeRecord(const TimeStampStruct &r)
{
    return r.Type == kEventRecord && r.Channel == kStrobedChannel;
}

inline bool IsSpikeOf(const TimeStampStruct &r, std::int32_t channel, std::int32_t unit)
{
    return r.Type == kSpikeRecord && r.Channel == channel && r.Unit == unit;
}

// A strobed event whose value matches (value, mask) by the trigger rule.
inline bool IsStrobeMatch(const TimeStampStruct &r, std::uint32_t value, std::uint32_t mask)
{
    return IsStrobeRecord(r) && StrobeMatches(r.Unit, value, mask);
}
