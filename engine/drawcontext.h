#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct DrawPoint {
    int x = 0;
    int y = 0;
    bool operator==(const DrawPoint &) const = default;
};

enum class TextAlign : std::uint8_t { Left, Center, Right };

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

    // The analysis picture's own needs: the raster viewer uses none of these.
    // An anti-aliased open line through the points, with its own colour and width; the pen
    // selected is left alone.
    virtual void Polyline(const DrawPoint *points, std::size_t count, std::uint32_t color, int width) = 0;
    // A filled polygon, `alpha` 0 (invisible) to 255 (opaque), without outline.
    virtual void FillPolygon(const DrawPoint *points, std::size_t count, std::uint32_t color, std::uint8_t alpha) = 0;
    // UTF-8 text of `size` pixels in one line: `x` is its left end, centre or right end by
    // `align`, `y` the middle of the line.
    virtual void Text(int x, int y, std::string_view utf8, std::uint32_t color, int size, TextAlign align) = 0;
};

inline constexpr std::uint32_t kRed = 0x0000FF;
inline constexpr std::uint32_t kBlack = 0x000000;
