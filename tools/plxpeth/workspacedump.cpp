#include "workspacedump.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "cp932.h"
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

void JsonString(std::string &out, const std::string &s)
{
    out += '"';
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Appends ,"key":value (or "key":value first in an object).
template<class T>
void Field(std::string &out, const char *key, T value, bool first = false)
{
    if (!first)
        out += ',';
    out += '"';
    out += key;
    out += "\":";
    out += std::to_string(value);
}

void ParamJson(std::string &out, const DisplayStruct &p)
{
    out += '{';
    Field(out, "bin", p.Bin, true);
    Field(out, "hbin", p.HBin);
    Field(out, "scale", p.Scale);
    Field(out, "center", p.CenterPos);
    Field(out, "event", p.Event);
    Field(out, "mask", p.EventMask);
    Field(out, "width", p.Width);
    Field(out, "rows", p.Row);
    Field(out, "color", p.Color);
    out += '}';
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
    json = "{";
    Field(json, "window_counter", ws.iChildId, true);
    json += ",\"active\":";
    json += ws.Active ? std::to_string(*ws.Active) : std::string("null");
    json += ",\"windows\":[";
    for (std::size_t i = 0; i < ws.Windows.size(); ++i) {
        const auto &w = ws.Windows[i];
        if (i)
            json += ',';
        json += "{\"title\":";
        JsonString(json, workspace::Cp932ToUtf8(w.Title));
        Field(json, "id", w.Id);
        Field(json, "flags", w.Flags);
        Field(json, "style", w.Style);
        Field(json, "exstyle", w.ExStyle);
        Field(json, "x", w.X);
        Field(json, "y", w.Y);
        Field(json, "w", w.W);
        Field(json, "h", w.H);
        Field(json, "zorder", w.ZOrder);
        json += ",\"param\":";
        ParamJson(json, w.Param);
        Field(json, "channel", w.Channel);
        Field(json, "unit", w.Unit);
        const workspace::ScrollerStruct &s = w.Scroller;
        const std::int32_t words[15] = {s.XPos, s.YPos, s.XUnit, s.YUnit, s.XRange, s.YRange, s.XLine, s.YLine, s.XPage,
            s.YPage, s.AutoMode, s.TrackMode, s.AutoOrg, s.HasHScrollBar, s.HasVScrollBar};
        json += ",\"scroller\":[";
        for (int k = 0; k < 15; ++k) {
            if (k)
                json += ',';
            json += std::to_string(words[k]);
        }
        json += "],\"minimised\":[";
        json += std::to_string(w.MinimisedX);
        json += ',';
        json += std::to_string(w.MinimisedY);
        json += "]}";
    }
    json += "]}\n";
    return true;
}

std::string SafeFileName(
    const std::string &title, std::size_t index, const std::string &extension, std::vector<std::string> &used)
{
    std::string base;
    for (const char c : title) {
        const auto u = static_cast<unsigned char>(c);
        base += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F || c == ':' || c == '*' || c == '?' || c == '"'
                    || c == '<' || c == '>' || c == '|')
            ? '_'
            : c;
    }
    while (!base.empty() && (base.front() == '.' || base.front() == ' '))
        base.erase(base.begin());
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    if (base.size() > 200)
        base.resize(200); // may cut a UTF-8 sequence: still a valid name on POSIX
    if (base.empty())
        base = "window-" + std::to_string(index);
    std::string name = base + "." + extension;
    for (int n = 2; std::find(used.begin(), used.end(), name) != used.end(); ++n)
        name = base + "-" + std::to_string(n) + "." + extension;
    used.push_back(name);
    return name;
}
