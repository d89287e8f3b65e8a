// plxws: writes a workspace file for rasterscope from a list of channels and units, the
// windows laid out in a grid; for scripted set-ups such as the demo.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "analysisstate.h"
#include "commandline.h"
#include "cp932.h"
#include "plxwriter.h"
#include "workspacefile.h"

namespace {

// One --window option, its channel and unit already checked against their ranges.
struct WindowArg {
    int Channel, Unit;
    std::string Title;
};

// What the command line asks for.
struct Settings {
    // Still empty after parsing means --out was not given, and main refuses to run.
    std::string Out;
    int Columns = 3, CellW = 420, CellH = 260;
    int AnalysisW = 0, AnalysisH = 0; // 0: the analysis windows take the grid's cells after the viewer windows
    // In command-line order, which also decides each window's grid cell, Id and stacking.
    std::vector<WindowArg> Windows;
    std::vector<AnalysisWindowState> Analysis; // after the viewer windows on the grid
    bool Overview = false;
    std::string OverviewSource; // an analysis window's title; empty: the overview's own conditions
    OverviewState::Area OverviewDock = OverviewState::Area::Right;
    int OverviewW = 0, OverviewH = 0; // 0: the main window chooses
};

// The dock areas by the names the option takes.
constexpr std::pair<const char *, OverviewState::Area> kDockAreas[] = {
    {"left", OverviewState::Area::Left},
    {"right", OverviewState::Area::Right},
    {"top", OverviewState::Area::Top},
    {"bottom", OverviewState::Area::Bottom},
};

// "CH:UNIT:V/M[,V/M...][:TITLE]": the analysis window's channel, unit and conditions, values
// and masks decimal or 0x-hexadecimal; the other settings are those of a new window.
bool ParseAnalysis(const std::string &v, std::size_t number, AnalysisWindowState &w)
{
    // Without a first colon, second takes over npos, so the single test below covers both missing
    // colons.
    const auto first = v.find(':');
    const auto second = first == std::string::npos ? first : v.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    // Only the third colon separates the title, so a title may contain colons itself.
    const auto third = v.find(':', second + 1);
    std::uint32_t channel = 0, unit = 0;
    if (!toolcli::ParseUnsigned(v.substr(0, first), channel, false)
        || !toolcli::ParseUnsigned(v.substr(first + 1, second - first - 1), unit, false))
        return false;
    // The cap keeps the cast from turning a huge number negative.
    w.Settings.Channel = static_cast<int>(std::min<std::uint32_t>(channel, 1u << 30));
    w.Settings.Unit = static_cast<int>(std::min<std::uint32_t>(unit, 1u << 30));
    // "2:1:100/0,101/0:Go" has its colons at 1, 3 and 15, which leaves the 11 characters
    // "100/0,101/0". Without a third colon the length is npos, the rest of the string.
    const std::string conditions = v.substr(second + 1, third == std::string::npos ? third : third - second - 1);
    // Running up to and including the size means an empty last piece is looked at too. A trailing
    // comma or an empty list is therefore refused for its missing slash.
    for (std::size_t at = 0; at <= conditions.size();) {
        const auto comma = std::min(conditions.find(',', at), conditions.size());
        const std::string one = conditions.substr(at, comma - at);
        const auto slash = one.find('/');
        AnalysisCondition c;
        if (slash == std::string::npos || !toolcli::ParseUnsigned(one.substr(0, slash), c.Value, true)
            || !toolcli::ParseUnsigned(one.substr(slash + 1), c.Mask, true)
            || w.Settings.Conditions.size() >= std::size(kConditionColors))
            return false;
        // The size test above must come first, as it keeps this index inside the colour table.
        c.Color = kConditionColors[w.Settings.Conditions.size()];
        w.Settings.Conditions.push_back(c);
        at = comma + 1;
    }
    // A third colon with nothing after it gives an empty title, not the default one.
    w.Title = third != std::string::npos ? v.substr(third + 1) : "Analysis " + std::to_string(number);
    return !ValidateAnalysis(w.Settings);
}

// The largest size of a window each way: room for the grid's positions to stay far inside
// the format's 32-bit coordinates.
constexpr std::uint32_t kLargestCell = 16384;

// A size "WxH" of `option`, each from 50 to kLargestCell: empty, or the refusal.
std::string TakeSize(const std::string &v, const std::string &option, int &w, int &h)
{
    const auto x = v.find('x');
    std::uint32_t width = 0, height = 0;
    if (x == std::string::npos || !toolcli::ParseUnsigned(v.substr(0, x), width, false)
        || !toolcli::ParseUnsigned(v.substr(x + 1), height, false) || width < 50 || height < 50)
        return option + " takes WxH, each at least 50";
    if (width > kLargestCell || height > kLargestCell)
        return option + ": " + v + " is larger than " + std::to_string(kLargestCell) + "x"
            + std::to_string(kLargestCell);
    w = static_cast<int>(width);
    h = static_cast<int>(height);
    return std::string();
}

// The longest title of a viewer window in bytes, cut at a character's start.
constexpr std::size_t kLongestTitle = 199;

std::string CutTitle(const std::string &title)
{
    if (title.size() <= kLongestTitle)
        return title;
    std::size_t end = kLongestTitle;
    // A UTF-8 continuation byte is 10xxxxxx: the cut goes before its character's first byte.
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80)
        --end;
    return title.substr(0, end);
}

// "CH:UNIT[:TITLE]", each number whole and in its range.
bool ParseWindow(const std::string &v, WindowArg &w)
{
    const auto first = v.find(':');
    const auto second = first == std::string::npos ? first : v.find(':', first + 1);
    std::uint32_t channel = 0, unit = 0;
    if (first == std::string::npos || !toolcli::ParseUnsigned(v.substr(0, first), channel, false)
        || !toolcli::ParseUnsigned(
            v.substr(first + 1, second == std::string::npos ? second : second - first - 1), unit, false)
        || !kChannelRange.Contains(channel) || !kUnitRange.Contains(unit))
        return false;
    w.Channel = static_cast<int>(channel);
    w.Unit = static_cast<int>(unit);
    // The title ends at a line's end; an empty one is the default.
    w.Title = second == std::string::npos ? std::string()
                                          : CutTitle(v.substr(second + 1, v.find('\n', second + 1) - second - 1));
    if (w.Title.empty())
        w.Title = "ch" + std::to_string(w.Channel) + " unit " + std::to_string(w.Unit);
    return true;
}

// Where the unit overview is docked and how large; either implies --overview.
void DefineOverviewPlace(toolcli::CommandLine &cl, Settings &s)
{
    cl.Value("--overview-dock", "AREA",
        "dock the unit overview left, right (the default), top or bottom; implies --overview",
        [&s](const std::string &v) {
            for (const auto &[name, area] : kDockAreas)
                if (v == name) {
                    s.OverviewDock = area;
                    s.Overview = true;
                    return std::string();
                }
            return std::string("--overview-dock takes left, right, top or bottom");
        });
    cl.Value("--overview-size", "WxH",
        "the unit overview's size in pixels, each 50 to 16384: its width docked left or right, its height "
        "docked top or bottom; implies --overview",
        [&s](const std::string &v) {
            s.Overview = true;
            return TakeSize(v, "--overview-size", s.OverviewW, s.OverviewH);
        });
}

void DefineOptions(toolcli::CommandLine &cl, Settings &s)
{
    cl.Value("--out", "FILE.plxws", "the workspace file to write (required)", [&s](const std::string &v) {
        s.Out = v;
        return std::string();
    });
    const auto span = [](ValueRange r) { return std::to_string(r.Min) + " to " + std::to_string(r.Max); };
    cl.Value("--window", "CH:UNIT[:TITLE]",
        "a viewer window on channel CH (" + span(kChannelRange) + ") and unit UNIT (" + span(kUnitRange)
            + "), titled TITLE (default \"chCH unit UNIT\"); repeat for more windows",
        [&s, span](const std::string &v) {
            WindowArg w {0, 0, {}};
            if (!ParseWindow(v, w))
                return "--window takes CH:UNIT[:TITLE], channel " + span(kChannelRange) + ", unit " + span(kUnitRange);
            s.Windows.push_back(w);
            return std::string();
        });
    cl.Value("--analysis", "CH:UNIT:V/M[,V/M...][:TITLE]",
        "an analysis window of channel CH and unit UNIT, one condition per V/M (strobe value V, bits "
        "of M ignored, decimal or 0x; up to 8), other settings those of a new window, titled TITLE "
        "(default \"Analysis N\"); kept after the viewer windows in an extension that the original "
        "program passes over; repeat for more windows",
        [&s, span](const std::string &v) {
            AnalysisWindowState w;
            if (!ParseAnalysis(v, s.Analysis.size() + 1, w))
                return "--analysis takes CH:UNIT:V/M[,V/M...][:TITLE], channel " + span(kChannelRange) + ", unit "
                    + span(kUnitRange) + ", 1 to 8 conditions";
            s.Analysis.push_back(std::move(w));
            return std::string();
        });
    cl.Flag("--overview", s.Overview,
        "show the unit overview, docked on the right, with its own conditions (those of a new analysis window)");
    cl.Value("--overview-source", "TITLE",
        "the unit overview takes its conditions from the analysis window titled TITLE; implies --overview",
        [&s](const std::string &v) {
            s.OverviewSource = v;
            s.Overview = true;
            return std::string();
        });
    DefineOverviewPlace(cl, s);
    cl.Value("--columns", "N", "windows per row, 1 to 32 (default 3)", [&s](const std::string &v) {
        std::uint32_t n = 0;
        if (!toolcli::ParseUnsigned(v, n, false) || n < 1 || n > 32)
            return std::string("--columns takes 1 to 32");
        s.Columns = static_cast<int>(n);
        return std::string();
    });
    cl.Value("--cell", "WxH", "size of each window in pixels, each 50 to 16384 (default 420x260)",
        [&s](const std::string &v) { return TakeSize(v, "--cell", s.CellW, s.CellH); });
    cl.Value("--analysis-cell", "WxH",
        "size of each analysis window, each 50 to 16384; they then start a row of their own below the "
        "viewer windows, as many to a row as fit in --columns cells (default: the grid's cells after the "
        "viewer windows)",
        [&s](const std::string &v) { return TakeSize(v, "--analysis-cell", s.AnalysisW, s.AnalysisH); });
}

// The exit status of a command line that does not run: 0 for --help or --version, else 2 with the reason.
int Refuse(const toolcli::ParseResult &r, const toolcli::CommandLine &cl)
{
    toolcli::Wording w;
    w.Program = "plxws";
    return toolcli::Report(toolcli::Refuse(r, cl, w));
}

workspace::WorkspaceStruct Workspace(const Settings &s)
{
    workspace::WorkspaceStruct ws;
    // Ids run from 0, so this is one past the last one given out below.
    ws.iChildId = static_cast<std::int32_t>(s.Windows.size());
    const auto columns = static_cast<std::size_t>(s.Columns);
    for (std::size_t i = 0; i < s.Windows.size(); ++i) {
        workspace::WorkspaceWindowStruct w;
        w.Title = workspace::Utf8ToCp932(s.Windows[i].Title);
        // With 3 columns of 420x260, window 4 is in column 1 of row 1, at X 420 and Y 260.
        w.X = static_cast<std::int32_t>(i % columns) * s.CellW;
        w.Y = static_cast<std::int32_t>(i / columns) * s.CellH;
        w.W = s.CellW;
        w.H = s.CellH;
        w.Id = static_cast<std::uint32_t>(i);
        // Counts from 1, so windows given later lie above earlier ones. Analysis continues the
        // same numbering.
        w.ZOrder = static_cast<std::uint16_t>(i + 1);
        w.MinimisedX = w.MinimisedY = -1;
        // The scroller of a new viewer window: both bars, no tracking; the window sets units and
        // ranges from its size.
        w.Scroller = kNewWindowScroller;
        w.Param = kNewWindowParam;
        w.Channel = s.Windows[i].Channel;
        w.Unit = s.Windows[i].Unit;
        workspace::SetViewerPlatformFields(w, workspace::ShowState::Normal, false);
        ws.Windows.push_back(w);
    }
    // The first viewer window, which has both index and Id 0.
    ws.Active = 0;
    return ws;
}

// The analysis windows of a row of their own: as many as fit in the grid's width.
std::size_t AnalysisPerRow(const Settings &s)
{
    const auto columns = static_cast<std::size_t>(s.Columns);
    return s.AnalysisW > 0
        ? std::max<std::size_t>(1, columns * static_cast<std::size_t>(s.CellW) / static_cast<std::size_t>(s.AnalysisW))
        : columns;
}

// Where the lowest window ends, which must stay within the format's 32-bit coordinates.
std::int64_t GridBottom(const Settings &s)
{
    const auto rows
        = [](std::size_t n, std::size_t perRow) { return static_cast<std::int64_t>((n + perRow - 1) / perRow); };
    const auto columns = static_cast<std::size_t>(s.Columns);
    if (s.AnalysisW == 0)
        return rows(s.Windows.size() + s.Analysis.size(), columns) * s.CellH;
    return rows(s.Windows.size(), columns) * s.CellH + rows(s.Analysis.size(), AnalysisPerRow(s)) * s.AnalysisH;
}

// The analysis windows on the grid after the viewer windows, or in rows of their own below them,
// stacked above them; the first is active when there is no viewer window.
AnalysisWindowsState Analysis(const Settings &s)
{
    AnalysisWindowsState a;
    const auto columns = static_cast<std::size_t>(s.Columns);
    const auto viewerRows = static_cast<std::int32_t>((s.Windows.size() + columns - 1) / columns);
    const bool ownRows = s.AnalysisW > 0;
    const std::size_t perRow = AnalysisPerRow(s);
    for (std::size_t k = 0; k < s.Analysis.size(); ++k) {
        AnalysisWindowState w = s.Analysis[k];
        const std::size_t cell = ownRows ? k : s.Windows.size() + k;
        w.W = ownRows ? s.AnalysisW : s.CellW;
        w.H = ownRows ? s.AnalysisH : s.CellH;
        w.X = static_cast<std::int32_t>(cell % perRow) * w.W;
        w.Y = (ownRows ? viewerRows * s.CellH : 0) + static_cast<std::int32_t>(cell / perRow) * w.H;
        w.Stack = static_cast<std::uint32_t>(s.Windows.size() + k + 1);
        w.Active = s.Windows.empty() && k == 0;
        a.Windows.push_back(std::move(w));
    }
    a.NextNumber = static_cast<std::uint32_t>(s.Analysis.size() + 1);
    if (s.Overview) {
        a.Overview.emplace();
        a.Overview->Shown = true;
        a.Overview->Source = s.OverviewSource;
        a.Overview->Dock = s.OverviewDock;
        a.Overview->W = s.OverviewW;
        a.Overview->H = s.OverviewH;
    }
    return a;
}

} // namespace

int main(int argc, char **argv)
{
    Settings settings;
    toolcli::CommandLine cl("plxws",
        "Writes a rasterscope workspace whose viewer windows show the given channels and\n"
        "units with the parameters of a new window, tiled in a grid.");
    DefineOptions(cl, settings);
    const toolcli::ParseResult parsed = cl.Parse(argc, argv);
    if (parsed.What != toolcli::ParseResult::Kind::Run)
        return Refuse(parsed, cl);
    if (settings.Out.empty() || (settings.Windows.empty() && settings.Analysis.empty()))
        return Refuse(toolcli::Refused("--out and at least one --window are needed"), cl);
    const auto &analysis = settings.Analysis;
    if (!settings.OverviewSource.empty() && std::none_of(analysis.begin(), analysis.end(), [&](const auto &w) {
            return w.Title == settings.OverviewSource;
        }))
        return Refuse(toolcli::Refused("--overview-source names no --analysis window"), cl);
    if (GridBottom(settings) > std::numeric_limits<std::int32_t>::max())
        return Refuse(
            toolcli::Refused("the grid's rows reach past 2147483647 pixels: fewer windows or smaller cells"), cl);
    const std::string extension = AnalysisWindowsExtension(Analysis(settings));
    if (!plxwriter::WriteFile(settings.Out, workspace::WriteWorkspaceFile(Workspace(settings), extension), true)) {
        std::fprintf(stderr, "plxws: cannot write %s\n", settings.Out.c_str());
        return 2;
    }
    return 0;
}
