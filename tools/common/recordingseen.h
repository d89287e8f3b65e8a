#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis.h"
#include "timestamp.h"

// What a tool's read of a recording met, to say why a result is empty: the channels with
// spikes, the units of the channel asked for, and the strobed values. A tool hands it every
// Update's records and, once its output is written, says what it finds on standard error.
class TRecordingSeen
{
public:
    // Looks at the units of `channel`, the channel a window or an analysis shows.
    explicit TRecordingSeen(int channel = 0) : Channel(channel) { }

    void Clear();
    void Take(std::span<const TimeStampStruct> records);

    // Empty when `unit` of the channel given has spikes; else why the result has none.
    std::string NoSpikes(int unit) const;
    // Empty when any spike at all was read.
    std::string NoSpikesAtAll() const;
    // Empty when a strobe matches `value` with the bits of `mask` ignored; else "no strobe
    // matches WHAT".
    std::string NoStrobeMatches(std::uint32_t value, std::uint32_t mask, const std::string &what) const;
    // One line per condition that no strobe matches: "no strobe matches condition N (V/M)".
    std::vector<std::string> UnmatchedConditions(const std::vector<AnalysisCondition> &conditions) const;

private:
    int Channel;
    std::bitset<65536> Channels; // by the channel's 16 bits
    std::bitset<65536> Units; // of Channel, by the unit's 16 bits
    std::bitset<65536> Strobes; // by the value's 16 bits
};
