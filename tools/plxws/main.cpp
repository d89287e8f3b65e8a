// plxws: writes a workspace file for rasterscope from a list of channels and units, the
// windows laid out in a grid; for scripted set-ups such as the demo.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cp932.h"
#include "plxwriter.h"
#include "workspacefile.h"

namespace {

const char kUsage[] = "Usage: plxws --out FILE.plxws --window CH:UNIT[:TITLE] [--window ...] [options]\n"
                      "Writes a rasterscope workspace whose viewer windows show the given channels and\n"
                      "units with the parameters of a new window, tiled in a grid.\n"
                      "  --columns N        windows per row (default 3)\n"
                      "  --cell WxH         size of each window in pixels (default 420x260)\n"
                      "  --help             this text\n";

int Fail(const std::string &text)
{
    std::fprintf(stderr, "plxws: %s (see --help)\n", text.c_str());
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::string out;
    int columns = 3, cellW = 420, cellH = 260;
    struct WindowArg {
        int Channel, Unit;
        std::string Title;
    };
    std::vector<WindowArg> windowArgs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (i + 1 >= argc)
            return Fail(a + " needs a value");
        const std::string v = argv[++i];
        if (a == "--out") {
            out = v;
        } else if (a == "--columns") {
            columns = std::atoi(v.c_str());
            if (columns < 1 || columns > 32)
                return Fail("--columns takes 1 to 32");
        } else if (a == "--cell") {
            if (std::sscanf(v.c_str(), "%dx%d", &cellW, &cellH) != 2 || cellW < 50 || cellH < 50)
                return Fail("--cell takes WxH, each at least 50");
        } else if (a == "--window") {
            WindowArg s {0, 0, {}};
            char title[200] = {};
            const int n = std::sscanf(v.c_str(), "%d:%d:%199[^\n]", &s.Channel, &s.Unit, title);
            if (n < 2 || s.Channel < 1 || s.Channel > 128 || s.Unit < 0 || s.Unit > 4)
                return Fail("--window takes CH:UNIT[:TITLE], channel 1 to 128, unit 0 to 4");
            s.Title = n == 3 ? title : "ch" + std::to_string(s.Channel) + " unit " + std::to_string(s.Unit);
            windowArgs.push_back(s);
        } else {
            return Fail("unknown option " + a);
        }
    }
    if (out.empty() || windowArgs.empty())
        return Fail("--out and at least one --window are needed");

    workspace::WorkspaceStruct ws;
    ws.iChildId = static_cast<std::int32_t>(windowArgs.size());
    for (std::size_t i = 0; i < windowArgs.size(); ++i) {
        workspace::WorkspaceWindowStruct w;
        w.Title = workspace::Utf8ToCp932(windowArgs[i].Title);
        w.X = static_cast<std::int32_t>(i % static_cast<std::size_t>(columns)) * cellW;
        w.Y = static_cast<std::int32_t>(i / static_cast<std::size_t>(columns)) * cellH;
        w.W = cellW;
        w.H = cellH;
        w.Id = static_cast<std::uint32_t>(i);
        w.ZOrder = static_cast<std::uint16_t>(i + 1);
        w.MinimisedX = w.MinimisedY = -1;
        // The scroller of a new viewer window: both bars, no tracking; the window sets units and
        // ranges from its size.
        w.Scroller = {0, 0, 10, 5, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1};
        w.Param = kNewWindowParam;
        w.Channel = windowArgs[i].Channel;
        w.Unit = windowArgs[i].Unit;
        workspace::SetViewerPlatformFields(w, workspace::ShowState::Normal, false);
        ws.Windows.push_back(w);
    }
    ws.Active = 0;
    if (!plxwriter::WriteFile(out, workspace::WriteWorkspaceStream(ws), true)) {
        std::fprintf(stderr, "plxws: cannot write %s\n", out.c_str());
        return 2;
    }
    return 0;
}
