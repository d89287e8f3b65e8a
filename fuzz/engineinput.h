#pragma once

// The engines fuzzer's input: a few bytes of display parameters and analysis settings, then
// records of four bytes each. Its seed writer encodes with the same layout.
//   settings: the bytes Decode reads first, in the order it reads them (zeros past the end)
//   record:   kind, channel or strobe value, unit, time step (signed ms)
// The kind's low two bits are spike, strobe, another event channel or a continuous block; its
// other bits ask for a store refresh after the record, a time step of 2^24 ms per unit (a jump,
// so that times pass 2^32 ms and wrap) or of 4096 ms, a rebuild of the engines, a unit outside
// the dense index (channels 300 to 315), or 16 copies of the record, each a step later.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "analysis.h"
#include "displaystruct.h"
#include "fuzzinput.h"
#include "plexon.h"

namespace engineinput {

inline constexpr std::uint8_t kSpike = 0, kStrobe = 1, kOtherEvent = 2, kSlow = 3;
inline constexpr std::uint8_t kRefresh = 4, kJump = 8, kRebuild = 16, kFarUnit = 32, kLong = 64, kRepeat = 128;
inline constexpr int kCopies = 16;
inline constexpr std::size_t kMostRecords = 7000; // a few more than the viewer's buffer holds
inline constexpr std::int64_t kJumpMs = std::int64_t {1} << 24, kLongMs = 4096;
inline constexpr std::int64_t kLastMs = std::int64_t {1} << 33; // 40-bit ticks at 40 kHz hold more

struct Record {
    std::uint8_t Kind = kSpike; // kind and flags
    std::int16_t Channel = 1; // a spike's channel, an event's channel
    std::int16_t Value = 0; // a spike's unit, a strobe's value
    std::int64_t Ms = 0;
};

struct Decoded {
    DisplayStruct Param {};
    int Channel = 0;
    int Unit = 0;
    AnalysisSettings Settings;
    std::vector<Record> Records;
};

// Settings mostly within the dialogs' ranges, a few past them (a bin of 0, a post of 0, no rows)
// that the engines refuse or draw empty; spans and units few enough that an input runs quickly.
inline Decoded Decode(const std::uint8_t *data, std::size_t size)
{
    Input in {data, size};
    Decoded d;
    DisplayStruct &p = d.Param;
    p.Bin = in.Take(1) % 51;
    p.HBin = in.Take(1) % 101;
    p.Scale = 1 + in.Take(2) % 1000;
    p.CenterPos = in.Take(2) % 2001;
    p.Event = in.Take(1) % 8;
    p.EventMask = in.Take(1);
    p.Width = static_cast<std::int32_t>(in.Take(2) % 2001);
    p.Row = static_cast<std::int32_t>(in.Take(1) % 101);
    p.Color = in.Take(1);
    d.Channel = static_cast<int>(in.Take(1) % 4);
    d.Unit = static_cast<int>(in.Take(1) % 3);

    AnalysisSettings &s = d.Settings;
    s.Channel = d.Channel;
    s.Unit = d.Unit;
    s.Bin = in.Take(1) % 60;
    s.Pre = in.Take(2) % 1000;
    s.Post = in.Take(2) % 1000;
    s.Smooth = in.Take(1) % 40;
    s.LastN = in.Take(1) % 6;
    s.ZBins = 1 + in.Take(1) % 3;
    const std::uint32_t conditions = 1 + in.Take(1) % 3;
    for (std::uint32_t k = 0; k < conditions; ++k) {
        const std::uint32_t value = in.Take(1) % 8;
        s.Conditions.push_back({value, in.Take(1), "", 0});
    }
    const std::uint32_t filters = in.Take(1);
    for (std::optional<AnalysisFilter> *f : {&s.Require, &s.Exclude}) {
        const bool on = filters & (f == &s.Require ? 1u : 2u);
        const AnalysisFilter filter {in.Take(1) % 8, 0, -static_cast<std::int32_t>(in.Take(1) % 100),
            static_cast<std::int32_t>(in.Take(1) % 200)};
        if (on)
            *f = filter;
    }

    std::int64_t ms = 0;
    while (in.n >= 4 && d.Records.size() < kMostRecords) {
        Record r;
        r.Kind = static_cast<std::uint8_t>(in.Take(1));
        const std::uint32_t channel = in.Take(1);
        const std::uint32_t value = in.Take(1);
        const auto step = static_cast<std::int8_t>(in.Take(1));
        switch (r.Kind & 3) {
        case kSpike:
            r.Channel = static_cast<std::int16_t>((r.Kind & kFarUnit) ? 300 + channel % 16 : 1 + channel % 4);
            r.Value = static_cast<std::int16_t>(value % 5);
            break;
        case kStrobe:
            r.Channel = kStrobedChannel;
            r.Value = static_cast<std::int16_t>(value % 8);
            break;
        default:
            r.Channel = static_cast<std::int16_t>(1 + channel % 3);
            r.Value = static_cast<std::int16_t>(value);
        }
        for (int copy = 0; copy < ((r.Kind & kRepeat) ? kCopies : 1) && d.Records.size() < kMostRecords; ++copy) {
            ms += step * ((r.Kind & kJump) ? kJumpMs : (r.Kind & kLong) ? kLongMs : 1);
            ms = std::clamp<std::int64_t>(ms, 0, kLastMs);
            r.Ms = ms;
            d.Records.push_back(r);
        }
    }
    return d;
}

// The bytes Decode reads as the settings, for values within its ranges.
struct Encoded {
    std::vector<std::uint8_t> Bytes;
    void Put(std::uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            Bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // A record; a step past one byte goes first in continuous blocks, which the engines skip.
    void Add(std::uint8_t kind, std::uint8_t channel, std::uint8_t value, std::int64_t step)
    {
        for (const auto &[flag, unit] : {std::pair {kJump, kJumpMs}, std::pair {kLong, kLongMs}})
            while (step / unit != 0) {
                const std::int64_t part = std::clamp<std::int64_t>(step / unit, -128, 127);
                Raw(static_cast<std::uint8_t>(kSlow | flag), 0, 0, part);
                step -= part * unit;
            }
        for (; step > 127 || step < -128; step -= std::clamp<std::int64_t>(step, -128, 127))
            Raw(kSlow, 0, 0, std::clamp<std::int64_t>(step, -128, 127));
        Raw(kind, channel, value, step);
    }
    void Raw(std::uint8_t kind, std::uint8_t channel, std::uint8_t value, std::int64_t step)
    {
        Bytes.push_back(kind);
        Bytes.push_back(channel);
        Bytes.push_back(value);
        Bytes.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(step)));
    }
};

inline Encoded EncodeSettings(const DisplayStruct &p, int channel, int unit, const AnalysisSettings &s)
{
    Encoded e;
    e.Put(p.Bin, 1);
    e.Put(p.HBin, 1);
    e.Put(p.Scale - 1, 2);
    e.Put(p.CenterPos, 2);
    e.Put(p.Event, 1);
    e.Put(p.EventMask, 1);
    e.Put(static_cast<std::uint32_t>(p.Width), 2);
    e.Put(static_cast<std::uint32_t>(p.Row), 1);
    e.Put(p.Color, 1);
    e.Put(static_cast<std::uint32_t>(channel), 1);
    e.Put(static_cast<std::uint32_t>(unit), 1);
    e.Put(s.Bin, 1);
    e.Put(s.Pre, 2);
    e.Put(s.Post, 2);
    e.Put(s.Smooth, 1);
    e.Put(s.LastN, 1);
    e.Put(s.ZBins - 1, 1);
    e.Put(static_cast<std::uint32_t>(s.Conditions.size() - 1), 1);
    for (const AnalysisCondition &c : s.Conditions) {
        e.Put(c.Value, 1);
        e.Put(c.Mask, 1);
    }
    e.Put((s.Require ? 1u : 0u) | (s.Exclude ? 2u : 0u), 1);
    for (const std::optional<AnalysisFilter> &f : {s.Require, s.Exclude}) {
        e.Put(f ? f->Value : 0, 1);
        e.Put(f ? static_cast<std::uint32_t>(-f->From) : 0, 1);
        e.Put(f ? static_cast<std::uint32_t>(f->To) : 0, 1);
    }
    return e;
}

} // namespace engineinput
