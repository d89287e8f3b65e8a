#pragma once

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

// The parameters every new viewer window starts with.
inline constexpr DisplayStruct kNewWindowParam {10, 20, 50, 100, 0, 0, 500, 10, 0};

// The first eight fields, the ones whose change rebuilds an engine, compared byte for byte.
inline bool SameFirstEight(const DisplayStruct &a, const DisplayStruct &b)
{
    return std::memcmp(&a, &b, 32) == 0;
}

// A strobe value triggers when it equals Event in every bit the mask does not ignore; the
// 16-bit strobe is sign-extended first, so 0x8001 has bits 16 to 31 set.
inline bool IsTrigger(std::int16_t strobe, const DisplayStruct &p)
{
    const auto value = static_cast<std::uint32_t>(static_cast<std::int32_t>(strobe));
    return (value & ~p.EventMask) == (p.Event & ~p.EventMask);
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

// The ranges the display-parameter dialog lets through; only a damaged workspace holds
// anything else. The engine draws nothing for such a set (HBin need not be a multiple of Bin:
// the bars then span HBin / Bin columns, truncated).
inline constexpr std::int32_t kMaxWidth = 2000;
inline constexpr std::int32_t kMaxRow = 100;
inline bool IsDrawable(const DisplayStruct &p)
{
    return p.Bin >= 1 && p.Bin <= 50 && p.HBin >= p.Bin && p.HBin <= 100 && p.Scale >= 1 && p.Scale <= 1000
        && p.CenterPos >= 1 && p.CenterPos <= 2000 && p.Width >= 1 && p.Width <= kMaxWidth && p.Row >= 1
        && p.Row <= kMaxRow;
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
