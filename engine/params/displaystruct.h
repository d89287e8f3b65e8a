#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The display parameters of one viewer window. Stored in workspace files as nine
// little-endian 32-bit words in this order (36 bytes).
struct DisplayStruct {
    std::uint32_t Bin; // ms per raster bin (one pixel column)
    std::uint32_t HBin; // ms per histogram bar, a whole multiple of Bin
    std::uint32_t Scale; // imp/s drawn at the full histogram height of 100 pixels
    std::uint32_t CenterPos; // column of the trigger, in raster bins
    std::uint32_t Event; // strobe value that starts a trial
    std::uint32_t EventMask; // bits ignored when a strobe is compared with Event
    std::int32_t Width; // raster bins of a trial
    std::int32_t Row; // most trials drawn
    std::uint32_t Color; // spike colour, 0x00BBGGRR
};
static_assert(sizeof(DisplayStruct) == 36);

// The values a number may take, both bounds included.
struct ValueRange {
    std::uint32_t Min;
    std::uint32_t Max;

    constexpr bool Contains(std::int64_t value) const { return value >= Min && value <= Max; }
};

// The nine parameters in the order of the record.
enum class ParamId : std::size_t { Bin, HBin, Scale, CenterPos, Event, EventMask, Width, Row, Color };

// What one parameter may hold: the display-parameter dialog lets through exactly Range (HBin
// as typed, before RoundHBin; Color as three parts of kColorPartRange), and so do the tools.
struct ParamLimit {
    ParamId Id;
    const char *Name; // the tools' short name: command-line option and JSON key
    ValueRange Range;
    bool Hex; // may be written as 0x-hexadecimal as well as decimal
};

inline constexpr std::array<ParamLimit, 9> kParamLimits {{
    {ParamId::Bin, "bin", {1, 50}, false},
    {ParamId::HBin, "hbin", {1, 100}, false},
    {ParamId::Scale, "scale", {1, 1000}, false},
    {ParamId::CenterPos, "center", {1, 2000}, false},
    {ParamId::Event, "event", {0, 0xFFFFFFFFu}, true},
    {ParamId::EventMask, "mask", {0, 0xFFFFFFFFu}, true},
    {ParamId::Width, "width", {1, 2000}, false},
    {ParamId::Row, "rows", {1, 100}, false},
    {ParamId::Color, "color", {0, 0xFFFFFF}, true},
}};

constexpr const ParamLimit &LimitOf(ParamId id)
{
    return kParamLimits[static_cast<std::size_t>(id)];
}

constexpr bool LimitsInRecordOrder()
{
    for (std::size_t i = 0; i < kParamLimits.size(); ++i)
        if (kParamLimits[i].Id != static_cast<ParamId>(i))
            return false;
    return true;
}
static_assert(LimitsInRecordOrder(), "LimitOf indexes the table by ParamId");

// Red, green and blue of Color, each as the dialog edits it.
inline constexpr ValueRange kColorPartRange {0, 0xFF};

// What a window shows: spike channels 1 to 128, and units 0 (unsorted) to 4.
inline constexpr ValueRange kChannelRange {1, 128};
inline constexpr ValueRange kUnitRange {0, 4};

// One parameter of a record as an unsigned word (Width and Row as their bits), and back.
constexpr std::uint32_t ParamValue(const DisplayStruct &p, ParamId id)
{
    switch (id) {
    case ParamId::Bin:
        return p.Bin;
    case ParamId::HBin:
        return p.HBin;
    case ParamId::Scale:
        return p.Scale;
    case ParamId::CenterPos:
        return p.CenterPos;
    case ParamId::Event:
        return p.Event;
    case ParamId::EventMask:
        return p.EventMask;
    case ParamId::Width:
        return static_cast<std::uint32_t>(p.Width);
    case ParamId::Row:
        return static_cast<std::uint32_t>(p.Row);
    case ParamId::Color:
        return p.Color;
    }
    return 0;
}
constexpr void SetParamValue(DisplayStruct &p, ParamId id, std::uint32_t value)
{
    switch (id) {
    case ParamId::Bin:
        p.Bin = value;
        break;
    case ParamId::HBin:
        p.HBin = value;
        break;
    case ParamId::Scale:
        p.Scale = value;
        break;
    case ParamId::CenterPos:
        p.CenterPos = value;
        break;
    case ParamId::Event:
        p.Event = value;
        break;
    case ParamId::EventMask:
        p.EventMask = value;
        break;
    case ParamId::Width:
        p.Width = static_cast<std::int32_t>(value);
        break;
    case ParamId::Row:
        p.Row = static_cast<std::int32_t>(value);
        break;
    case ParamId::Color:
        p.Color = value;
        break;
    }
}

// A histogram bar spans whole raster bins: the typed width rounded down to a multiple of Bin,
// and never less than one bin. Bin 0 (only a damaged set holds it) leaves the width as typed.
constexpr std::uint32_t RoundHBin(std::uint32_t typed, std::uint32_t bin)
{
    const std::uint32_t rounded = bin == 0 ? typed : typed / bin * bin;
    return rounded == 0 ? bin : rounded;
}

// The parameters every new viewer window starts with.
inline constexpr DisplayStruct kNewWindowParam {10, 20, 50, 100, 0, 0, 500, 10, 0};

// A viewer window's scroller, its fifteen words as the workspace file stores them. The last
// five are flags, stored as 0 or 1.
struct ScrollerStruct {
    std::int32_t XPos = 0, YPos = 0; // scroll position in scroll units
    std::int32_t XUnit = 0, YUnit = 0; // pixels per scroll unit
    std::int32_t XRange = 0, YRange = 0; // largest scroll position
    std::int32_t XLine = 0, YLine = 0; // units per line step
    std::int32_t XPage = 0, YPage = 0; // units per page step
    std::int32_t AutoMode = 0, TrackMode = 0, AutoOrg = 0, HasHScrollBar = 0, HasVScrollBar = 0;

    bool operator==(const ScrollerStruct &) const = default;
};

// The scroller every new viewer window starts with: both bars, no tracking. The window sets
// units and ranges from its size once it is laid out.
inline constexpr ScrollerStruct kNewWindowScroller {0, 0, 10, 5, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1};

// The first eight fields, the ones whose change rebuilds an engine, compared byte for byte.
inline bool SameFirstEight(const DisplayStruct &a, const DisplayStruct &b)
{
    return std::memcmp(&a, &b, 32) == 0;
}

// A strobe value triggers when it equals Event in every bit the mask does not ignore; the
// 16-bit strobe is sign-extended first, so 0x8001 has bits 16 to 31 set.
inline bool StrobeMatches(std::int16_t strobe, std::uint32_t event, std::uint32_t mask)
{
    const auto value = static_cast<std::uint32_t>(static_cast<std::int32_t>(strobe));
    return (value & ~mask) == (event & ~mask);
}
inline bool IsTrigger(std::int16_t strobe, const DisplayStruct &p)
{
    return StrobeMatches(strobe, p.Event, p.EventMask);
}

// Milliseconds of data needed before and from the trigger; L2 wraps when CenterPos > Width.
inline std::uint32_t L1(const DisplayStruct &p)
{
    return p.Bin * p.CenterPos;
}
inline std::uint32_t L2(const DisplayStruct &p)
{
    return (static_cast<std::uint32_t>(p.Width) - p.CenterPos) * p.Bin;
}

// Raster columns per histogram bar (0 only for a damaged set with Bin 0).
inline std::uint32_t iDotPerBin(const DisplayStruct &p)
{
    return p.Bin == 0 ? 0 : p.HBin / p.Bin;
}

// Within the limits, with HBin at least one bin: only a damaged workspace holds anything else.
// The engine draws nothing for such a set (HBin need not be a multiple of Bin: the bars then
// span HBin / Bin columns, truncated).
inline constexpr auto kMaxWidth = static_cast<std::int32_t>(LimitOf(ParamId::Width).Range.Max);
inline constexpr auto kMaxRow = static_cast<std::int32_t>(LimitOf(ParamId::Row).Range.Max);
inline bool IsDrawable(const DisplayStruct &p)
{
    const auto within = [&p](ParamId id) { return LimitOf(id).Range.Contains(ParamValue(p, id)); };
    return within(ParamId::Bin) && p.HBin >= p.Bin && p.HBin <= LimitOf(ParamId::HBin).Range.Max
        && within(ParamId::Scale) && within(ParamId::CenterPos) && within(ParamId::Width) && within(ParamId::Row);
}

// Size of the picture: Width columns; Row raster rows of 5 pixels, then 100 of histogram.
// Damaged values are held to the dialog's limits so that no caller sizes anything huge.
inline int PictureWidth(const DisplayStruct &p)
{
    return p.Width < 0 ? 0 : (p.Width > kMaxWidth ? kMaxWidth : p.Width);
}
inline int PictureHeight(const DisplayStruct &p)
{
    return (p.Row < 0 ? 0 : (p.Row > kMaxRow ? kMaxRow : p.Row)) * 5 + 100;
}
