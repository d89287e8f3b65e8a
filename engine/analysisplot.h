#pragma once

#include <cstdint>
#include <string>

#include "analysis.h"

class TDC;

// How an analysis picture shows the statistics: what the window adds to the analysis settings.
struct AnalysisLook {
    std::uint32_t Rows = 10; // raster rows per condition, the newest trials
    double RateMax = 0; // the rate axis's top in imp/s; 0 scales it to the largest value shown

    bool operator==(const AnalysisLook &) const = default;
};

namespace analysis_look_limits {
inline constexpr std::uint32_t kMaxRows = 200;
inline constexpr double kMaxRate = 100000;
} // namespace analysis_look_limits

// Colours a new condition takes, in turn (COLORREF).
inline constexpr std::uint32_t kConditionColors[8]
    = {0x00B0481F, 0x000E7FFF, 0x002CA02C, 0x002827D6, 0x00BD6794, 0x004B568C, 0x00C277E3, 0x00CFBE17};

// The words of the picture's table and its empty state, for a window to give in its language.
struct AnalysisLabels {
    std::string Condition = "条件";
    std::string Trials = "試行";
    std::string Baseline = "ベースライン (imp/s)";
    std::string Peak = "ピーク (imp/s @ ms)";
    std::string Latency = "潜時 (ms)";
    std::string Responsive = "応答";
    std::string PValue = "p（随時）"; // the test valid at every look
    std::string OnsetOffset = "開始–終了";
    std::string Needed = "必要試行";
    std::string NeededMore = "あと約 %1 試行"; // %1: the trials still needed
    std::string NoEffect = "効果なし"; // tested, but no effect beyond its noise
    std::string NoTrials = "完了した試行はまだありません";
};

// Whether DrawAnalysis would draw the same picture from `a` as from `b`, all else equal, and the
// finished recording's p beside it (a window's tooltip) is the same: a window that keeps its
// picture draws it again only when this is false.
bool SamePicture(const AnalysisResult &a, const AnalysisResult &b);
bool SamePicture(const AnalysisRaster &a, const AnalysisRaster &b);

// A condition's label: its name, else "value/mask".
std::string ConditionLabel(const AnalysisCondition &c);

// The analysis picture in a width x height box from (0, 0), on a white background the
// surface provides: the raster of the newest trials per condition above, the smoothed rate per
// condition with its SEM band below on labelled axes, the baseline span shaded, the trigger at
// 0 in red, each condition's latency (a triangle) and response onset (an upright bar) on the time
// axis, a legend, and a table of each condition's summary and response test at the bottom. The
// table's p, its colour, the onset's bar and the trials still needed are the test valid at
// every look's.
void DrawAnalysis(TDC &dc, const AnalysisSettings &settings, const AnalysisResult &result, const AnalysisRaster &raster,
    const AnalysisLook &look, int width, int height, const AnalysisLabels &labels = {});
