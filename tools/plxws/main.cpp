// plxws: writes a workspace file for rasterscope from a list of channels and units, the
// windows laid out in a grid; for scripted set-ups such as the demo.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commandline.h"
#include "cp932.h"
#include "plxwriter.h"
#include "workspacefile.h"

namespace {

struct WindowArg {
    int Channel, Unit;
    std::string Title;
};

// What the command line asks for.
struct Settings {
    std::string Out;
    int Columns = 3, CellW = 420, CellH = 260;
    std::vector<WindowArg> Windows;
};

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
            char title[200] = {};
            const int n = std::sscanf(v.c_str(), "%d:%d:%199[^\n]", &w.Channel, &w.Unit, title);
            if (n < 2 || !kChannelRange.Contains(w.Channel) || !kUnitRange.Contains(w.Unit))
                return "--window takes CH:UNIT[:TITLE], channel " + span(kChannelRange) + ", unit " + span(kUnitRange);
            w.Title = n == 3 ? title : "ch" + std::to_string(w.Channel) + " unit " + std::to_string(w.Unit);
            s.Windows.push_back(w);
            return std::string();
        });
    cl.Value("--columns", "N", "windows per row, 1 to 32 (default 3)", [&s](const std::string &v) {
        s.Columns = std::atoi(v.c_str());
        return s.Columns < 1 || s.Columns > 32 ? std::string("--columns takes 1 to 32") : std::string();
    });
    cl.Value("--cell", "WxH", "size of each window in pixels, each at least 50 (default 420x260)",
        [&s](const std::string &v) {
            int w = 0, h = 0;
            if (std::sscanf(v.c_str(), "%dx%d", &w, &h) != 2 || w < 50 || h < 50)
                return std::string("--cell takes WxH, each at least 50");
            s.CellW = w;
            s.CellH = h;
            return std::string();
        });
}

// The exit status of a command line that does not run: 0 for --help or --version, else 2 with the reason.
int Refuse(const toolcli::ParseResult &r, const toolcli::CommandLine &cl)
{
    using Kind = toolcli::ParseResult::Kind;
    std::string text = r.Text;
    switch (r.What) {
    case Kind::Help:
        std::fputs(cl.Help().c_str(), stdout);
        return 0;
    case Kind::Version:
        std::fputs(cl.Version().c_str(), stdout);
        return 0;
    case Kind::Unknown:
        text = "unknown option " + r.Text;
        break;
    case Kind::MissingValue:
        text = r.Text + " needs a value";
        break;
    case Kind::Refused:
    case Kind::Other:
    case Kind::Run:
        break;
    }
    std::fprintf(stderr, "plxws: %s (see --help)\n", text.c_str());
    return 2;
}

workspace::WorkspaceStruct Workspace(const Settings &s)
{
    workspace::WorkspaceStruct ws;
    ws.iChildId = static_cast<std::int32_t>(s.Windows.size());
    const auto columns = static_cast<std::size_t>(s.Columns);
    for (std::size_t i = 0; i < s.Windows.size(); ++i) {
        workspace::WorkspaceWindowStruct w;
        w.Title = workspace::Utf8ToCp932(s.Windows[i].Title);
        w.X = static_cast<std::int32_t>(i % columns) * s.CellW;
        w.Y = static_cast<std::int32_t>(i / columns) * s.CellH;
        w.W = s.CellW;
        w.H = s.CellH;
        w.Id = static_cast<std::uint32_t>(i);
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
    ws.Active = 0;
    return ws;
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
    if (settings.Out.empty() || settings.Windows.empty())
        return Refuse({toolcli::ParseResult::Kind::Refused, "--out and at least one --window are needed"}, cl);
    if (!plxwriter::WriteFile(settings.Out, workspace::WriteWorkspaceStream(Workspace(settings)), true)) {
        std::fprintf(stderr, "plxws: cannot write %s\n", settings.Out.c_str());
        return 2;
    }
    return 0;
}
