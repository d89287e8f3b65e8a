/*
 * Works out the margins that a raster viewer's picture needs for its labels, and draws those
 * labels: a heading, marks for bars over the scale, a rate scale and a time axis. The margins come
 * first, from the measured text; the shown size is then either the picture's own or what a given
 * figure leaves. X and Y turn picture columns and rows into figure pixels from those numbers, so
 * the labels follow the picture at either size. DrawFramedViewer does it all at the picture's own
 * size, sending the picture through a drawing context that shifts it into the margins.
 */
#include "viewerframe.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "drawcontext.h"
#include "plotmath.h"
#include "viewer.h"

using plotmath::DecimalsFor;
using plotmath::NiceStep;
using plotmath::Number;
using plotmath::TextWidth;

namespace {

constexpr std::uint32_t kFrameAxisColor = 0x00404040;
constexpr std::uint32_t kFrameTextColor = 0x00202020;
constexpr std::uint32_t kOverColor = 0x000000D0;
constexpr int kTick = 4;
// The histogram's height in the engine's rows: the scale line lies this far above the baseline.
constexpr int kScaleRows = 100;

std::string Fill(std::string text, const std::string &one, const std::string &two = {})
{
    // Only the first %1 and the first %2 are replaced. %2 is looked for after %1 is filled in, so
    // a %2 inside `one` would be replaced too; the callers pass numbers, or a value and mask.
    for (const auto &[key, value] : {std::pair<const char *, const std::string &> {"%1", one}, {"%2", two}})
        if (const std::size_t at = text.find(key); at != std::string::npos)
            text.replace(at, 2, value);
    return text;
}

std::string TriggerText(const DisplayStruct &p)
{
    return p.EventMask == 0 ? std::to_string(p.Event) : std::to_string(p.Event) + "/" + std::to_string(p.EventMask);
}

// Leaves ShownWidth and ShownHeight at their defaults of 1. The caller sets them next, as
// FrameFitting needs these margins to know what room is left.
void Margins(ViewerFrame &f, const DisplayStruct &p, int font)
{
    f.Font = font;
    f.BoxWidth = FrameBoxWidth(p);
    f.BoxHeight = FrameBoxHeight(p);
    const int rateWidth = std::max(TextWidth(std::to_string(p.Scale), font), TextWidth("imp/s", font));
    // The rate labels end at Left - 8 (see axisX in DrawViewerFrame), so the widest one starts 2
    // pixels from the figure's edge.
    f.Left = rateWidth + kTick + 6;
    // With a font of 11 Top is 25, and the marks take y 18 to 24.
    f.Top = font + 6 + 8; // the heading, then the row of marks over the bars
    f.Bottom = kTick + font + 6;
    // The unit of time right of the last time's label, which may lie centred on the box's edge.
    const double to = (static_cast<double>(f.BoxWidth) - p.CenterPos) * p.Bin;
    f.Right = TextWidth(Number(to, 0), font) / 2 + font + TextWidth("ms", font) + 4;
}

// Shifts everything drawn by (dx, dy).
class TShiftedDC : public TDC
{
public:
    TShiftedDC(TDC &target, int dx, int dy) : Target(target), Dx(dx), Dy(dy) { }
    void SelectPen(std::uint32_t color, int width) override { Target.SelectPen(color, width); }
    void RestorePen() override { Target.RestorePen(); }
    void MoveTo(int x, int y) override { Target.MoveTo(x + Dx, y + Dy); }
    void LineTo(int x, int y) override { Target.LineTo(x + Dx, y + Dy); }
    void FillRect(int left, int top, int right, int bottom, std::uint32_t color) override
    {
        Target.FillRect(left + Dx, top + Dy, right + Dx, bottom + Dy, color);
    }
    void Polyline(const DrawPoint *points, std::size_t count, std::uint32_t color, int width) override
    {
        // The caller's points are const, so a copy is shifted.
        const std::vector<DrawPoint> moved = Moved(points, count);
        Target.Polyline(moved.data(), count, color, width);
    }
    void FillPolygon(const DrawPoint *points, std::size_t count, std::uint32_t color, std::uint8_t alpha) override
    {
        const std::vector<DrawPoint> moved = Moved(points, count);
        Target.FillPolygon(moved.data(), count, color, alpha);
    }
    void Text(int x, int y, std::string_view utf8, std::uint32_t color, int size, TextAlign align) override
    {
        Target.Text(x + Dx, y + Dy, utf8, color, size, align);
    }

private:
    std::vector<DrawPoint> Moved(const DrawPoint *points, std::size_t count) const
    {
        std::vector<DrawPoint> moved(points, points + count);
        for (DrawPoint &point : moved)
            point = {point.x + Dx, point.y + Dy};
        return moved;
    }

    TDC &Target;
    int Dx, Dy;
};

} // namespace

int ViewerFrame::X(double column) const
{
    // With Left 40 and a box of 200 columns shown 300 wide, column 50 lands at 40 + 75 = 115.
    return Left + static_cast<int>(std::lround(column * ShownWidth / BoxWidth));
}

int ViewerFrame::Y(double row) const
{
    return Top + static_cast<int>(std::lround(row * ShownHeight / BoxHeight));
}

int FrameBoxWidth(const DisplayStruct &p)
{
    if (!IsDrawable(p))
        return 1;
    // Columns count from 0, so a marker at column 120 needs a box 121 wide, even if the picture is
    // only 100.
    return std::max(PictureWidth(p), static_cast<int>(p.CenterPos) + 1);
}

int FrameBoxHeight(const DisplayStruct &p)
{
    return IsDrawable(p) ? PictureHeight(p) + 1 : 1;
}

ViewerFrame FrameAround(const DisplayStruct &p, int font)
{
    ViewerFrame f;
    Margins(f, p, font);
    f.ShownWidth = f.BoxWidth;
    f.ShownHeight = f.BoxHeight;
    return f;
}

ViewerFrame FrameFitting(const DisplayStruct &p, int width, int height, int font)
{
    ViewerFrame f;
    Margins(f, p, font);
    // At least one pixel is kept when the labels use up the room; the figure is then wider than
    // asked.
    f.ShownWidth = std::max(1, width - f.Left - f.Right);
    f.ShownHeight = std::max(1, height - f.Top - f.Bottom);
    return f;
}

void DrawViewerFrame(TDC &dc, const ViewerFrame &f, const TRasterPicture &pic, const DisplayStruct &p, int channel,
    int unit, const ViewerFrameLabels &labels)
{
    const int font = f.Font;
    const std::string heading = Fill(labels.Unit, std::to_string(channel), std::to_string(unit)) + "    "
        + Fill(labels.Trigger, TriggerText(p));
    dc.Text(f.Left, 3 + font / 2, heading, kFrameTextColor, font, TextAlign::Left);
    if (pic.Width == 0)
        return; // nothing drawn: no scale to label

    // Bars over the scale's top: a mark above each, pointing down at it.
    for (const TRasterPicture::Bar &bar : pic.Bars) {
        // A bar of exactly kScaleRows rows only reaches the scale line and gets no mark.
        if (bar.Height <= static_cast<std::uint32_t>(kScaleRows))
            continue;
        // X1 is the bar's last column, so its right edge is X1 + 1, and x is the middle on the
        // figure.
        const int x = (f.X(bar.X0) + f.X(bar.X1 + 1)) / 2;
        const DrawPoint mark[3] = {{x - 3, f.Top - 7}, {x + 4, f.Top - 7}, {x, f.Top - 1}};
        dc.FillPolygon(mark, 3, kOverColor, 255);
    }

    // Both axes use this pen until RestorePen below; the early return above comes before it, so
    // the two calls stay paired.
    dc.SelectPen(kFrameAxisColor, 1);
    // The rate scale: the baseline is 0 imp/s, the scale line Scale imp/s.
    const int axisX = f.Left - 2;
    const int yZero = f.Y(pic.Bottom), yScale = f.Y(pic.Bottom - kScaleRows);
    for (const int y : {yZero, yScale}) {
        dc.MoveTo(axisX - kTick, y);
        dc.LineTo(axisX + 1, y);
    }
    dc.MoveTo(axisX, yScale);
    dc.LineTo(axisX, yZero + 1);
    dc.Text(axisX - kTick - 2, yZero, "0", kFrameTextColor, font, TextAlign::Right);
    dc.Text(axisX - kTick - 2, yScale, std::to_string(p.Scale), kFrameTextColor, font, TextAlign::Right);
    // The unit is left out when the two numbers are too close to fit it between them.
    if (yZero - yScale >= 3 * font)
        dc.Text(axisX - kTick - 2, (yZero + yScale) / 2, "imp/s", kFrameTextColor, font, TextAlign::Right);

    // The time axis: column CenterPos is the trigger, each column Bin ms.
    const double bin = p.Bin;
    // The cast comes before the minus, as negating an unsigned count would wrap. CenterPos 100,
    // Bin 5 and a box of 300 columns give -500 to 1000 ms.
    const double from = -static_cast<double>(p.CenterPos) * bin;
    const double to = (static_cast<double>(f.BoxWidth) - p.CenterPos) * bin;
    const int axisY = f.Top + f.ShownHeight + 1;
    // Asks for about one label per six text sizes of width, and no fewer than two.
    const double step = NiceStep(to - from, std::max(2, f.ShownWidth / (font * 6)));
    const int decimals = DecimalsFor(step);
    // Starts at the first multiple of step inside the range, which puts a tick at 0 when the
    // trigger is in it: from -500 with a step of 200, the first is -400. The 1e-9 keeps an end
    // tick that rounding would push just outside.
    for (double ms = std::ceil(from / step - 1e-9) * step; ms <= to + 1e-9; ms += step) {
        // Turns the time back into a column: with the numbers above, 1000 ms is column 100 + 200 =
        // 300, the box's right edge.
        const int x = f.X(p.CenterPos + ms / bin);
        dc.MoveTo(x, axisY);
        dc.LineTo(x, axisY + kTick);
        dc.Text(x, axisY + kTick + 1 + font / 2, Number(ms, decimals), kFrameTextColor, font, TextAlign::Center);
    }
    dc.RestorePen();
    dc.Text(f.Left + f.ShownWidth + f.Right - 4, axisY + kTick + 1 + font / 2, "ms", kFrameTextColor, font,
        TextAlign::Right);
}

ViewerFrame DrawFramedViewer(TDC &dc, TRasterViewer &viewer, const ViewerFrameLabels &labels, int font)
{
    const DisplayStruct &p = viewer.Param();
    const ViewerFrame frame = FrameAround(p, font);
    DrawViewerFrame(dc, frame, viewer.Picture(), p, viewer.GetChannel(), viewer.GetUnit(), labels);
    // This context moves but does not scale, which is why the frame comes from FrameAround and not
    // FrameFitting.
    TShiftedDC shifted(dc, frame.Left, frame.Top);
    viewer.Draw(shifted);
    return frame;
}
