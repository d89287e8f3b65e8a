/*
 * Paints a spike analysis into a drawing context: a raster of trials on top, smoothed rates with
 * their error bands below, then a legend and a table of figures per condition. DrawAnalysis works
 * out one pixel layout and one rate scale, then hands both to the helpers, which paint in a fixed
 * order so that later parts cover earlier ones. Settings, result and raster are matched by
 * condition index, with names and colours taken from the settings. The two SamePicture overloads
 * draw nothing; they compare two results or two rasters, so that a caller can tell whether the
 * data shown has changed.
 */
#include "analysisplot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "drawcontext.h"
#include "plotmath.h"

namespace {

constexpr std::uint32_t kAxisColor = 0x00404040;
constexpr std::uint32_t kGridColor = 0x00E6E6E6;
constexpr std::uint32_t kTextColor = 0x00202020;
constexpr std::uint32_t kBaselineColor = 0x00EFE9E4;
constexpr std::uint32_t kSeparatorColor = 0x00D8D8D8;
constexpr std::uint32_t kWhite = 0x00FFFFFF;
constexpr std::uint8_t kBandAlpha = 56;

using plotmath::DecimalsFor;
using plotmath::NiceStep;
using plotmath::Number;
using plotmath::TextWidth;

// One decimal below 100 imp/s, none above: what a reader compares.
std::string Rate(double v)
{
    // The test is on the unrounded value, so 99.97 still gets one decimal.
    return Number(v, std::fabs(v) < 100 ? 1 : 0);
}

// Pixel positions with y growing downwards, shared by the drawing helpers so that raster, rates
// and time axis line up. Line is the height of a text row, one and a half times Font.
struct Layout {
    int Font, Line;
    int PlotL, PlotR;
    int RasterTop, RasterBottom;
    int PsthTop, PsthBottom;
    int TableTop;
    std::int32_t From, To; // ms shown: -pre to post

    // Linear map that puts From on PlotL and To on PlotR. With a plot from 50 to 650 showing -100
    // to 200 ms, 0 ms lands on 50 + 100 * 600 / 300 = 250. Times outside the window are not
    // clamped, and From must differ from To, which DrawAnalysis checks before it draws.
    int X(double ms) const
    {
        return PlotL + static_cast<int>(std::lround((ms - From) * (PlotR - PlotL) / (To - From)));
    }
};

// Top is the rate at the upper edge of the plot and a divisor in the y mapping, so it must stay
// above zero.
struct RateAxis {
    double Top = 1, Step = 1;
    int Decimals = 0;
};

// A positive RateMax fixes the top exactly, even where it is no multiple of the step. Otherwise
// the top comes from the data and is rounded up to a whole step.
RateAxis ScaleRates(const AnalysisResult &result, const AnalysisLook &look)
{
    double largest = 0;
    if (look.RateMax > 0) {
        largest = look.RateMax;
    } else {
        // The upper edge of the error band counts, not just the curve, so that the band fits under
        // the top. A bin without an error value adds 0.
        for (const AnalysisConditionResult &c : result.Conditions)
            for (std::size_t j = 0; j < c.Smoothed.size(); ++j)
                if (c.Smoothed[j])
                    largest = std::max(largest,
                        *c.Smoothed[j] + (j < c.SmoothedSem.size() && c.SmoothedSem[j] ? *c.SmoothedSem[j] : 0.0));
    }
    // With no values, or rates of zero throughout, there is no scale to derive; 1 keeps the step
    // and the later divisions valid.
    if (!(largest > 0))
        largest = 1;
    RateAxis axis;
    axis.Step = NiceStep(largest, 4);
    // A largest value of 37 with a step of 10 gives a top of 40. The small subtraction stops a
    // quotient such as 3.0000000001 from being rounded up to 4 and adding an empty step.
    axis.Top = look.RateMax > 0 ? look.RateMax : std::ceil(largest / axis.Step - 1e-9) * axis.Step;
    axis.Decimals = DecimalsFor(axis.Step);
    return axis;
}

// Trials share the height equally, stacked condition by condition in index order. A non-empty
// raster condition needs a settings entry at the same index, since its colour is read from there.
void DrawRaster(TDC &dc, const Layout &l, const AnalysisSettings &s, const AnalysisRaster &raster)
{
    std::size_t rows = 0;
    for (const auto &c : raster.Conditions)
        rows += c.size();
    if (rows == 0 || l.RasterBottom <= l.RasterTop)
        return;
    // Row edges are computed from the full height rather than by adding a rounded row height, so
    // rounding never accumulates: 100 pixels over 3 rows give edges 0, 33, 66 and 100. The 64-bit
    // type keeps height times row from overflowing.
    const std::int64_t h = l.RasterBottom - l.RasterTop;
    const auto rowTop = [&](std::size_t r) {
        return l.RasterTop + static_cast<int>(h * static_cast<std::int64_t>(r) / static_cast<std::int64_t>(rows));
    };
    const int tickWidth = l.PlotR - l.PlotL >= 1200 ? 2 : 1;
    // Counts rows across conditions, so a new condition continues where the last one ended.
    std::size_t r = 0;
    for (std::size_t k = 0; k < raster.Conditions.size(); ++k) {
        const auto &trials = raster.Conditions[k];
        if (trials.empty())
            continue;
        const std::uint32_t color = s.Conditions[k].Color;
        // Empty conditions are skipped above, so a separator appears only where trials have
        // already been drawn over it.
        if (r > 0)
            dc.FillRect(l.PlotL, rowTop(r), l.PlotR, rowTop(r) + 1, kSeparatorColor);
        for (const AnalysisRaster::Trial &t : trials) {
            const int top = rowTop(r), bottom = rowTop(r + 1);
            // Rows of 4 pixels or more leave one pixel free between trials. With more rows than
            // pixels, top and bottom can coincide, and the tick still gets one pixel.
            const int tickBottom = bottom - top >= 4 ? bottom - 1 : std::max(bottom, top + 1);
            for (std::int32_t ms : t.SpikesMs) {
                const int x = l.X(ms);
                dc.FillRect(x, top, x + tickWidth, tickBottom, color);
            }
            ++r;
        }
    }
}

void DrawAxes(TDC &dc, const Layout &l, const AnalysisSettings &s, const RateAxis &axis)
{
    const int tick = std::max(3, l.Font / 3);
    // Rate: grid lines and labels.
    for (int i = 0;; ++i) {
        // Multiplying instead of adding steps avoids drift, and the tolerance below keeps the line
        // at Top itself. With a fixed top of 25 and a step of 10, the lines are at 0, 10 and 20.
        const double v = i * axis.Step;
        if (v > axis.Top * (1 + 1e-9))
            break;
        const int y = l.PsthBottom - static_cast<int>(std::lround(v / axis.Top * (l.PsthBottom - l.PsthTop)));
        // Zero gets no grid line because the time axis is drawn there.
        if (i > 0)
            dc.FillRect(l.PlotL + 1, y, l.PlotR, y + 1, kGridColor);
        dc.FillRect(l.PlotL - tick, y, l.PlotL, y + 1, kAxisColor);
        dc.Text(l.PlotL - tick - 2, y, Number(v, axis.Decimals), kTextColor, l.Font, TextAlign::Right);
    }
    dc.Text(2, l.PsthTop - l.Line + l.Line / 4, "imp/s", kTextColor, l.Font, TextAlign::Left);
    // Time: ticks on a step that includes the trigger.
    const double range = static_cast<double>(s.Pre) + s.Post;
    // Asks for roughly one interval per six font sizes: 600 pixels at font 10 give 10. The floor
    // of 2 covers narrow plots.
    const double step = NiceStep(range, std::max(2, (l.PlotR - l.PlotL) / (l.Font * 6)));
    const int decimals = DecimalsFor(step);
    // Starts at the first multiple of the step inside the window: from -250 with a step of 100,
    // ticks fall on -200, -100, 0 and so on. The tolerances keep ticks that lie exactly on either
    // end.
    for (double v = std::ceil(l.From / step - 1e-9) * step; v <= l.To + 1e-9; v += step) {
        const int x = l.X(v);
        dc.FillRect(x, l.PsthBottom, x + 1, l.PsthBottom + tick, kAxisColor);
        dc.Text(x, l.PsthBottom + tick + l.Line / 2, Number(v, decimals), kTextColor, l.Font, TextAlign::Center);
    }
    dc.Text(l.PlotR + 4, l.PsthBottom, "ms", kTextColor, l.Font, TextAlign::Left);
    // The axes over the grid.
    dc.FillRect(l.PlotL, l.PsthTop, l.PlotL + 1, l.PsthBottom + 1, kAxisColor);
    dc.FillRect(l.PlotL, l.PsthBottom, l.PlotR + 1, l.PsthBottom + 1, kAxisColor);
}

// Pass 0 fills the error bands, pass 1 draws the lines and the onset and latency marks. Colours
// are read from the settings by the result's index, so the settings need at least as many
// conditions as the result.
void DrawCurves(TDC &dc, const Layout &l, const AnalysisSettings &s, const AnalysisResult &result, const RateAxis &axis)
{
    const double bin = s.Bin;
    const auto y = [&](double v) {
        // Under a fixed RateMax, higher rates run flat along the upper edge; a band reaching below
        // zero ends on the time axis.
        v = std::clamp(v, 0.0, axis.Top);
        return l.PsthBottom - static_cast<int>(std::lround(v / axis.Top * (l.PsthBottom - l.PsthTop)));
    };
    const int width = l.PlotR - l.PlotL >= 1200 ? 3 : 2;
    std::vector<DrawPoint> line, band;
    // Bands first, so that no band hides another condition's line.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < result.Conditions.size(); ++k) {
            const AnalysisConditionResult &c = result.Conditions[k];
            const std::uint32_t color = s.Conditions[k].Color;
            const std::size_t nb = std::min(c.Smoothed.size(), result.BinStartsMs.size());
            // A run of bins with values is one line (and band); a missing value breaks it.
            std::size_t j = 0;
            while (j < nb) {
                const bool banded = pass == 0;
                // The band pass also demands an error value, so a band can have gaps where the
                // line goes on.
                const auto has = [&](std::size_t i) {
                    return c.Smoothed[i].has_value()
                        && (!banded || (i < c.SmoothedSem.size() && c.SmoothedSem[i].has_value()));
                };
                if (!has(j)) {
                    ++j;
                    continue;
                }
                std::size_t end = j;
                while (end < nb && has(end))
                    ++end;
                line.clear();
                band.clear();
                for (std::size_t i = j; i < end; ++i) {
                    // Points sit at the middle of their bin: a 5 ms bin starting at 10 is drawn at
                    // 12.5 ms.
                    const int x = l.X(result.BinStartsMs[i] + bin / 2);
                    if (banded) {
                        line.push_back({x, y(*c.Smoothed[i] + *c.SmoothedSem[i])});
                        band.push_back({x, y(*c.Smoothed[i] - *c.SmoothedSem[i])});
                    } else {
                        line.push_back({x, y(*c.Smoothed[i])});
                    }
                }
                if (banded) {
                    // Appending the lower edge backwards makes one closed outline. For three bins
                    // the order is upper 0, 1, 2, then lower 2, 1, 0; forwards, the outline would
                    // cross itself.
                    line.insert(line.end(), band.rbegin(), band.rend());
                    dc.FillPolygon(line.data(), line.size(), color, kBandAlpha);
                } else if (line.size() == 1) {
                    // A lone bin still shows as a short level line.
                    const DrawPoint p = line.front();
                    // Subtracting X(0) turns the bin's duration into pixels, so the segment is
                    // about one bin wide and never shrinks to a point.
                    const int half = std::max(1, (l.X(bin) - l.X(0)) / 2);
                    const DrawPoint seg[2] = {{p.x - half, p.y}, {p.x + half, p.y}};
                    dc.Polyline(seg, 2, color, width);
                } else {
                    dc.Polyline(line.data(), line.size(), color, width);
                }
                j = end;
            }
            // The onset bar needs a significant live test as well as an onset, while the latency
            // mark below needs just its value.
            if (pass == 1 && c.OnsetMs && c.Live.SignificantLive) {
                // The response test's onset: an upright bar, taller than the latency's triangle.
                const int x = l.X(*c.OnsetMs);
                const DrawPoint bar[2] = {{x, l.PsthBottom - 1}, {x, l.PsthBottom - l.Font - 2}};
                dc.Polyline(bar, 2, color, 2);
            }
            if (pass == 1 && c.LatencyMs) {
                // The latency as a mark on the time axis.
                const int x = l.X(*c.LatencyMs);
                const DrawPoint mark[3] = {{x, l.PsthBottom - l.Font / 2 - 2}, {x - l.Font / 3 - 1, l.PsthBottom - 1},
                    {x + l.Font / 3 + 1, l.PsthBottom - 1}};
                dc.FillPolygon(mark, 3, color, 255);
            }
        }
    }
}

// Rows follow the settings, so a condition without a result is still listed, with a count of 0.
// The box is sized from the widest label and sits in the upper right corner of the rate plot.
void DrawLegend(TDC &dc, const Layout &l, const AnalysisSettings &s, const AnalysisResult &result)
{
    std::vector<std::string> labels;
    int widest = 0;
    for (std::size_t k = 0; k < s.Conditions.size(); ++k) {
        const std::uint64_t n = k < result.Conditions.size() ? result.Conditions[k].Trials : 0;
        labels.push_back(ConditionLabel(s.Conditions[k]) + " (" + std::to_string(n) + ")");
        widest = std::max(widest, TextWidth(labels.back(), l.Font));
    }
    const int swatch = l.Font * 3 / 2;
    const int w = swatch + 4 + widest + 8;
    const int h = static_cast<int>(labels.size()) * l.Line + 4;
    const int right = l.PlotR - 4, top = l.PsthTop + 2;
    const int left = std::max(l.PlotL + 2, right - w);
    const DrawPoint box[4] = {{left, top}, {right, top}, {right, top + h}, {left, top + h}};
    // Not quite opaque, so curves behind the legend stay faintly visible.
    dc.FillPolygon(box, 4, kWhite, 210);
    for (std::size_t k = 0; k < labels.size(); ++k) {
        const int y = top + 2 + static_cast<int>(k) * l.Line + l.Line / 2;
        const DrawPoint seg[2] = {{left + 4, y}, {left + 4 + swatch, y}};
        dc.Polyline(seg, 2, s.Conditions[k].Color, 3);
        dc.Text(left + 8 + swatch, y, labels[k], kTextColor, l.Font, TextAlign::Left);
    }
}

// A p-value as the table shows it: three significant digits, the smallest ones as a bound.
std::string PText(double p)
{
    if (p < 0.001)
        return "< 0.001";
    char buf[32];
    // The # flag keeps trailing zeros, so 0.05 reads "0.0500" and 0.5 reads "0.500".
    std::snprintf(buf, sizeof buf, "%#.3g", p);
    return buf;
}

// The trials a condition not yet significant still needs, in the labels' words; untested, "–".
std::string NeededText(const AnalysisConditionResult &c, const AnalysisLabels &labels)
{
    // The order of the checks matters: significance leaves the cell blank before the p-value is
    // looked at, and a missing p-value gives a dash before a missing estimate can be reported as
    // no effect.
    if (c.Live.SignificantLive)
        return "";
    if (!c.PValue)
        return "–";
    if (!c.Live.TrialsNeededLive)
        return labels.NoEffect;
    std::string text = labels.NeededMore;
    // The label is a template: "%1 more" with 12 trials needed becomes "12 more". Only the first
    // placeholder is replaced, and a label without one is shown as it stands.
    const std::size_t at = text.find("%1");
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(*c.Live.TrialsNeededLive));
    return text;
}

// Builds all cell texts first, because column widths depend on them, then fits the columns to the
// picture and draws. A condition without a result shows 0 trials and dashes.
void DrawTable(TDC &dc, const Layout &l, const AnalysisSettings &s, const AnalysisResult &result, int width,
    const AnalysisLabels &labels)
{
    // kResponsive and kP are positions in the list of heads and must move with it if columns are
    // reordered.
    constexpr int kColumns = 9, kResponsive = 5, kP = 6;
    const std::string_view kHeads[kColumns] = {labels.Condition, labels.Trials, labels.Baseline, labels.Peak,
        labels.Latency, labels.Responsive, labels.PValue, labels.OnsetOffset, labels.Needed};
    const std::size_t n = s.Conditions.size();
    std::vector<std::array<std::string, kColumns>> cells(n);
    for (std::size_t k = 0; k < n; ++k) {
        const AnalysisConditionResult *c = k < result.Conditions.size() ? &result.Conditions[k] : nullptr;
        auto &row = cells[k];
        row[0] = ConditionLabel(s.Conditions[k]);
        row[1] = std::to_string(c ? c->Trials : 0);
        row[2] = c && c->BaselineRate ? Rate(*c->BaselineRate) : "–";
        row[3] = c && c->PeakRate && c->PeakMs ? Rate(*c->PeakRate) + " @ " + Number(*c->PeakMs, 0) : "–";
        row[4] = c && c->LatencyMs ? Number(*c->LatencyMs, 0) : "–";
        row[5] = c && c->Responsive ? "●" : "";
        // PValue decides whether a figure appears, but the figure printed is the live one.
        row[6] = c && c->PValue ? PText(c->Live.PLive) : "–";
        row[7] = c && c->OnsetMs && c->OffsetMs
            ? std::to_string(*c->OnsetMs) + "–" + std::to_string(*c->OffsetMs) + " ms"
            : "–";
        row[8] = c ? NeededText(*c, labels) : "–";
    }
    int font = l.Font, swatch = 0, total = 0;
    int widths[kColumns];
    // Recomputes swatch, widths and total from the current font, so it must run again whenever the
    // font changes. A column is as wide as its widest text plus one font size of padding; the
    // first also holds the colour swatch.
    const auto measure = [&] {
        swatch = font;
        total = 0;
        for (std::size_t col = 0; col < kColumns; ++col) {
            widths[col] = TextWidth(kHeads[col], font);
            for (const auto &row : cells)
                widths[col] = std::max(widths[col], TextWidth(row[col], font));
            widths[col] += font + (col == 0 ? swatch + 4 : 0);
            total += widths[col];
        }
    };
    measure();
    const int room = width - 8;
    // Too wide for the picture: a smaller font first, so that no cell runs into the next.
    if (total > room) {
        // Scales the font by the overshoot: font 12 with 600 pixels of room for 800 becomes 9.
        // Below 6 it does not go.
        font = std::max(6, font * room / total);
        measure();
    }
    // If the table is still too wide at the smaller font, the columns are narrowed in proportion:
    // 400 pixels for 500 give 0.8, and a 50 pixel column becomes 40. The text keeps its size.
    const double squeeze = total > room ? static_cast<double>(room) / total : 1.0;
    int x[kColumns + 1];
    x[0] = 4;
    for (int col = 0; col < kColumns; ++col)
        x[col + 1] = x[col] + static_cast<int>(widths[col] * squeeze);
    // Columns other than the first and the responsive mark are right-aligned, half a font size
    // inside their right edge, so that figures line up.
    const auto place = [&](int col, int y, std::string_view text, std::uint32_t color) {
        if (col == 0)
            dc.Text(x[0], y, text, color, font, TextAlign::Left);
        else if (col == kResponsive)
            dc.Text((x[col] + x[col + 1]) / 2, y, text, color, font, TextAlign::Center);
        else
            dc.Text(x[col + 1] - font / 2, y, text, color, font, TextAlign::Right);
    };
    int y = l.TableTop + l.Line / 2;
    for (int col = 0; col < kColumns; ++col)
        place(col, y, kHeads[col], kAxisColor);
    dc.FillRect(4, l.TableTop + l.Line, x[kColumns], l.TableTop + l.Line + 1, kSeparatorColor);
    for (std::size_t k = 0; k < n; ++k) {
        y += l.Line;
        const int half = std::max(2, font / 3);
        dc.FillRect(x[0], y - half, x[0] + swatch, y + half, s.Conditions[k].Color);
        // Drawn directly because place would start the name at x[0], on top of the swatch; the
        // loop below therefore begins at column 1.
        dc.Text(x[0] + swatch + 4, y, cells[k][0], kTextColor, font, TextAlign::Left);
        // The responsive mark, and the p-value of a significant test, in the condition's colour.
        const bool significant = k < result.Conditions.size() && result.Conditions[k].Live.SignificantLive;
        for (int col = 1; col < kColumns; ++col)
            place(col, y, cells[k][static_cast<std::size_t>(col)],
                col == kResponsive || (col == kP && significant) ? s.Conditions[k].Color : kTextColor);
    }
}

} // namespace

// Compares values exactly, and a different number of conditions counts as a change. A result field
// newly shown in the picture must be added to the list here, or a change in it goes unnoticed.
// Settings, look, labels and size are not covered.
bool SamePicture(const AnalysisResult &a, const AnalysisResult &b)
{
    // Everything but the records taken and the newest time, which the picture does not show
    // and which change at every refresh.
    const auto same = [](const AnalysisConditionResult &x, const AnalysisConditionResult &y) {
        return x.Trials == y.Trials && x.TriggerMs == y.TriggerMs && x.Mean == y.Mean && x.Sem == y.Sem
            && x.Smoothed == y.Smoothed && x.Z == y.Z && x.SmoothedSem == y.SmoothedSem
            && x.BaselineRate == y.BaselineRate && x.BaselineSd == y.BaselineSd && x.LatencyMs == y.LatencyMs
            && x.PeakMs == y.PeakMs && x.PeakRate == y.PeakRate && x.MaxZ == y.MaxZ && x.Responsive == y.Responsive
            && x.PValue == y.PValue && x.OnsetMs == y.OnsetMs && x.OffsetMs == y.OffsetMs
            && x.Live.PLive == y.Live.PLive && x.Live.SignificantLive == y.Live.SignificantLive
            && x.Live.TrialsNeededLive == y.Live.TrialsNeededLive;
    };
    return a.BinStartsMs == b.BinStartsMs
        && std::equal(a.Conditions.begin(), a.Conditions.end(), b.Conditions.begin(), b.Conditions.end(), same);
}

// Conditions, trials and spike times must agree in number and order. A trial with the same spikes
// but another index or trigger time also counts as a change.
bool SamePicture(const AnalysisRaster &a, const AnalysisRaster &b)
{
    const auto same = [](const AnalysisRaster::Trial &x, const AnalysisRaster::Trial &y) {
        return x.Index == y.Index && x.TriggerMs == y.TriggerMs && x.SpikesMs == y.SpikesMs;
    };
    return std::equal(a.Conditions.begin(), a.Conditions.end(), b.Conditions.begin(), b.Conditions.end(),
        [&](const auto &x, const auto &y) { return std::equal(x.begin(), x.end(), y.begin(), y.end(), same); });
}

// An unnamed condition is shown by its numbers: value 5 with mask 15 reads "5/15".
std::string ConditionLabel(const AnalysisCondition &c)
{
    return c.Name.empty() ? std::to_string(c.Value) + "/" + std::to_string(c.Mask) : c.Name;
}

// Lays the picture out from the bottom up, table, time axis and rates, with the raster taking its
// share from the top. If the size or settings do not allow a plot, it returns without drawing
// anything.
void DrawAnalysis(TDC &dc, const AnalysisSettings &settings, const AnalysisResult &result, const AnalysisRaster &raster,
    const AnalysisLook &look, int width, int height, const AnalysisLabels &labels)
{
    // An empty time window would make Layout::X divide by zero.
    if (width < 40 || height < 40 || settings.Conditions.empty() || settings.Pre + settings.Post == 0)
        return;
    Layout l {};
    // The tighter dimension decides: 630 by 390 gives 14 and 15, so the font is 14 and a text row
    // 21 pixels.
    l.Font = std::clamp(std::min(width / 45, height / 26), 8, 18);
    l.Line = l.Font + l.Font / 2;
    // The cast comes before the minus, so that the negation works on a signed value.
    l.From = -static_cast<std::int32_t>(settings.Pre);
    l.To = static_cast<std::int32_t>(settings.Post);
    // Needed before the horizontal layout, because the label of the top rate helps set the left
    // margin.
    const RateAxis axis = ScaleRates(result, look);

    const int labelWidth = std::max(TextWidth(Number(axis.Top, axis.Decimals), l.Font), TextWidth("imp/s", l.Font) - 4);
    // The middle term repeats the tick length used in DrawAxes; the two must change together, as
    // must the one in PsthBottom.
    l.PlotL = 4 + labelWidth + std::max(3, l.Font / 3) + 4;
    l.PlotR = width - TextWidth("ms", l.Font) - 10;
    const int tableRows = 1 + static_cast<int>(settings.Conditions.size());
    l.TableTop = height - tableRows * l.Line - 2;
    // Leaves room between plot and table for the ticks and one row of time labels.
    l.PsthBottom = l.TableTop - l.Line - std::max(3, l.Font / 3) - 6;
    l.RasterTop = 4;
    std::size_t rows = 0;
    for (const auto &c : raster.Conditions)
        rows += c.size();
    const int room = l.PsthBottom - l.RasterTop - l.Line; // a line for the rate axis's unit
    // With trials, the raster takes two fifths: 300 pixels of room give it 120 and leave 180 for
    // the rates. Without trials, the rates get everything.
    const int rasterHeight = rows > 0 ? room * 2 / 5 : 0;
    l.RasterBottom = l.RasterTop + rasterHeight;
    l.PsthTop = l.RasterBottom + l.Line;
    if (l.PlotR - l.PlotL < 20 || l.PsthBottom - l.PsthTop < 20)
        return; // too small to show anything readable

    // The baseline span, under everything else.
    dc.FillRect(l.X(settings.B0()), l.PsthTop, l.X(settings.B1()), l.PsthBottom, kBaselineColor);
    // Axes and grid go down before the raster and curves, so that the data covers the grid.
    DrawAxes(dc, l, settings, axis);
    DrawRaster(dc, l, settings, raster);
    DrawCurves(dc, l, settings, result, axis);
    // The trigger, through the raster and the rates.
    const int x0 = l.X(0);
    const int redWidth = l.PlotR - l.PlotL >= 1200 ? 2 : 1;
    // Drawn in two pieces, leaving the row with the rate unit free between raster and rates.
    if (rows > 0)
        dc.FillRect(x0, l.RasterTop, x0 + redWidth, l.RasterBottom, kRed);
    dc.FillRect(x0, l.PsthTop, x0 + redWidth, l.PsthBottom, kRed);
    // Stays false for a result without conditions too, so the message also appears then.
    bool any = false;
    for (const AnalysisConditionResult &c : result.Conditions)
        any = any || c.Trials > 0;
    if (!any)
        dc.Text((l.PlotL + l.PlotR) / 2, (l.PsthTop + l.PsthBottom) / 2, labels.NoTrials, kAxisColor, l.Font,
            TextAlign::Center);
    // Comes after curves and trigger, so that its box lies over them.
    DrawLegend(dc, l, settings, result);
    DrawTable(dc, l, settings, result, width, labels);
}
