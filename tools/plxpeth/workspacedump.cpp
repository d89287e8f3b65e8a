/*
 * Turns a workspace file into window settings for a caller or into one JSON text. Both entry
 * points load the file through ReadFile, whose failure ends them with an error. They then take the
 * analysis windows from the file's extension through AnalysisWindows, whose failure only becomes a
 * problem text beside the viewer windows. Titles are converted from code page 932 to UTF-8 on the
 * way out.
 */
#include "workspacedump.h"

#include <algorithm>

#include "cp932.h"
#include "jsontext.h"
#include "numbers.h"
#include "paths.h"
#include "workspacefile.h"

namespace {

// The largest workspace file read, as rasterscope reads them: far beyond any real arrangement.
constexpr std::size_t kLargestWorkspace = std::size_t {64} << 20;

bool ReadFile(const std::string &path, workspace::WorkspaceReadResult &result, std::string &error)
{
    std::vector<unsigned char> bytes;
    if (!toolcli::ReadRegularFile(path, kLargestWorkspace, bytes, error))
        return false;
    // The parser reports failure in Outcome rather than by its return, so result is filled even
    // then; callers must use it only after true.
    result = workspace::ReadWorkspaceStream(bytes);
    if (result.Outcome != workspace::ReadOutcome::Ok) {
        error = result.Message;
        return false;
    }
    return true;
}

// The analysis windows of a file read; false with the problem when its extension is damaged,
// not ours, or holds no analysis windows this version can read.
bool AnalysisWindows(const workspace::WorkspaceReadResult &result, AnalysisWindowsState &state, std::string &problem)
{
    state = AnalysisWindowsState {};
    problem = result.ExtensionProblem;
    if (!problem.empty())
        return false;
    // A file without an extension is no failure: the state keeps its defaults and the problem
    // stays empty.
    if (result.Extension.empty())
        return true;
    std::string error;
    if (AnalysisWindowsFromJson(result.Extension, state, error))
        return true;
    // Whatever the failed parse left in the state is dropped, so a caller finds defaults beside
    // the problem, not half a set of windows.
    state = AnalysisWindowsState {};
    problem = "The workspace file's analysis windows cannot be read: " + error;
    return false;
}

} // namespace

bool ReadWorkspaceWindows(const std::string &path, WorkspaceWindows &windows, std::string &error)
{
    workspace::WorkspaceReadResult result;
    if (!ReadFile(path, result, error))
        return false;
    // Appends without clearing, so the caller passes a fresh WorkspaceWindows.
    for (const auto &w : result.Workspace.Windows)
        windows.Viewers.push_back({workspace::Cp932ToUtf8(w.Title), w.Param, w.Channel, w.Unit});
    // The result is ignored on purpose: ExtensionProblem carries the failure, and the viewer
    // windows already stand.
    AnalysisWindows(result, windows.Analysis, windows.ExtensionProblem);
    return true;
}

bool DumpWorkspaceJson(const std::string &path, std::string &json, std::string &error)
{
    workspace::WorkspaceReadResult result;
    if (!ReadFile(path, result, error))
        return false;
    const workspace::WorkspaceStruct &ws = result.Workspace;
    nlohmann::ordered_json windows = nlohmann::ordered_json::array();
    for (const workspace::WorkspaceWindowStruct &w : ws.Windows) {
        const ScrollerStruct &s = w.Scroller;
        windows.push_back({{"title", workspace::Cp932ToUtf8(w.Title)}, {"id", w.Id}, {"flags", w.Flags},
            {"style", w.Style}, {"exstyle", w.ExStyle}, {"x", w.X}, {"y", w.Y}, {"w", w.W}, {"h", w.H},
            {"zorder", w.ZOrder}, {"param", ParamJson(w.Param)}, {"channel", w.Channel}, {"unit", w.Unit},
            {"scroller",
                {s.XPos, s.YPos, s.XUnit, s.YUnit, s.XRange, s.YRange, s.XLine, s.YLine, s.XPage, s.YPage, s.AutoMode,
                    s.TrackMode, s.AutoOrg, s.HasHScrollBar, s.HasVScrollBar}},
            {"minimised", {w.MinimisedX, w.MinimisedY}}});
    }
    nlohmann::ordered_json dump;
    dump["window_counter"] = ws.iChildId;
    // Null when the workspace names no active window, so the key is there either way.
    dump["active"] = ws.Active ? nlohmann::ordered_json(*ws.Active) : nlohmann::ordered_json(nullptr);
    dump["windows"] = std::move(windows);
    AnalysisWindowsState analysis;
    std::string problem;
    // Three outcomes: a problem adds one key, a readable extension adds two, and no extension adds
    // none.
    if (!AnalysisWindows(result, analysis, problem)) {
        dump["extension_problem"] = problem;
    } else if (!result.Extension.empty()) {
        // As this version reads them: keys it does not know are left out.
        const nlohmann::ordered_json read = nlohmann::ordered_json::parse(AnalysisWindowsToJson(analysis));
        dump["analysis_windows"] = read.at("analysis_windows");
        dump["analysis_window_counter"] = analysis.NextNumber;
    }
    json = numbers::JsonText(dump) + '\n';
    return true;
}
