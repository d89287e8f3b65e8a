#pragma once

#include <cstdint>

// What the engine draws on. The window's painter, the clipboard's picture recorder, the
// exporters and the tests' recording context implement it; the engine knows no toolkit.
// Coordinates are logical units with the origin at the top left of the picture.
class TDC
{
public:
    virtual ~TDC() = default;

    // Selects a solid pen of a COLORREF colour (0x00BBGGRR) and a width in units.
    virtual void SelectPen(std::uint32_t color, int width) = 0;
    // Restores the pen the context had before the first SelectPen since the last restore.
    virtual void RestorePen() = 0;
    virtual void MoveTo(int x, int y) = 0;
    // A line from the current point to (x, y), which becomes the current point. As on
    // Windows, the end point itself is not drawn.
    virtual void LineTo(int x, int y) = 0;
    // Fills columns left..right-1 and rows top..bottom-1 with a solid brush.
    virtual void FillRect(int left, int top, int right, int bottom, std::uint32_t color) = 0;
};

inline constexpr std::uint32_t kRed = 0x0000FF;
inline constexpr std::uint32_t kBlack = 0x000000;
