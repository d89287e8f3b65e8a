#include "workspacedump.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "cp932.h"
#include "jsontext.h"
#include "numbers.h"
#include "workspacefile.h"

namespace {

bool ReadFile(const std::string &path, workspace::WorkspaceReadResult &result, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be opened";
        return false;
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    result = workspace::ReadWorkspaceStream(bytes);
    if (result.Outcome != workspace::ReadOutcome::Ok) {
        error = result.Message;
        return false;
    }
    return true;
}

} // namespace

bool ReadWorkspaceWindows(const std::string &path, std::vector<WorkspaceWindow> &windows, std::string &error)
{
    workspace::WorkspaceReadResult result;
    if (!ReadFile(path, result, error))
        return false;
    for (const auto &w : result.Workspace.Windows)
        windows.push_back({workspace::Cp932ToUtf8(w.Title), w.Param, w.Channel, w.Unit});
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
    dump["active"] = ws.Active ? nlohmann::ordered_json(*ws.Active) : nlohmann::ordered_json(nullptr);
    dump["windows"] = std::move(windows);
    json = numbers::JsonText(dump) + '\n';
    return true;
}
