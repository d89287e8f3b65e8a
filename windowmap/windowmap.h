#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis.h"
#include "analysisstate.h"
#include "picturewindow.h"
#include "workspacefile.h"

class QAction;
class QMainWindow;
class QMdiArea;
class TAnalysisWindow;
class TSession;
class TUnitOverviewDock;
class TViewerWindow;

// The windows of an MDI area as a workspace file keeps them, and back. The viewer windows go in
// the original program's object stream; the analysis windows and the unit overview panel in the
// extension after it, which a workspace without them does not have.
namespace WindowMap {

// The largest width and height a window takes from a workspace file: that of a picture.
inline constexpr int kLargestWindow = kLargestPicture;

// What restoring needs of the area: the session whose items new windows show, and how a new
// window joins the area (each kind is wired up in its own way).
struct Host {
    QMdiArea &Area;
    TSession &Session;
    std::function<void(TViewerWindow *)> AddViewer;
    std::function<void(TAnalysisWindow *)> AddAnalysis;
    // The numbers the next new viewer and analysis windows take.
    std::function<void(int)> SetChildId;
    std::function<void(int)> SetAnalysisId;
};

// The viewer windows as the workspace file describes them; `nextId` is the next new window's.
workspace::WorkspaceStruct Describe(const QMdiArea &area, int nextId);
// The viewer windows of a description, added in the file's order.
void Restore(const Host &host, const workspace::WorkspaceStruct &ws);

// The analysis windows as the extension keeps them; `nextNumber` is the next new window's.
AnalysisWindowsState DescribeAnalysis(const QMdiArea &area, int nextNumber);
// The analysis windows of the extension, raised among the viewer windows restored before them.
void RestoreAnalysis(const Host &host, const AnalysisWindowsState &state);
// The number the next new analysis window takes after the extension's.
int NextAnalysisNumber(const AnalysisWindowsState &state);

// The unit overview panel docked in `main`, and the menu item that shows and hides it. Its
// conditions count as new when they equal `defaults`, whatever their channel and unit.
struct Panel {
    QMainWindow &Main;
    TUnitOverviewDock &Dock;
    QAction &ShowItem;
    AnalysisSettings Defaults;
};
// Where the panel is, whether shown, what it follows; none when it is as new.
std::optional<OverviewState> DescribeOverview(
    const QMainWindow &main, const TUnitOverviewDock &dock, const AnalysisSettings &defaults);
// The panel as kept (none: as new); it follows the analysis window of `area` titled as kept.
void RestoreOverview(const Panel &panel, const QMdiArea &area, const std::optional<OverviewState> &state);

// What reading a workspace file left: a failure that ends it (empty: reported already), and a
// fault of the extension that cost only its analysis windows, for a message.
struct ReadResult {
    std::optional<QString> Failure;
    QString Problem;
};
// A workspace file's bytes in place of every window: the viewer windows it describes, the
// analysis windows of its extension and the panel as it keeps it. Bytes beyond `largest` are
// read as a damaged file.
ReadResult ReadWorkspace(
    const Host &host, const Panel &panel, std::span<const unsigned char> bytes, std::size_t largest);

// The bytes of a workspace file: the viewer windows' stream, then the extension when needed.
std::vector<unsigned char> WorkspaceBytes(
    const QMdiArea &area, int nextId, int nextNumber, const std::optional<OverviewState> &overview);

} // namespace WindowMap
