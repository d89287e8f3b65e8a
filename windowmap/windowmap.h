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
#include "viewkeeping.h"
#include "viewkind.h"
#include "workspacefile.h"

class QAction;
class QMainWindow;
class QMdiArea;
class TAnalysisWindow;
class TSession;
class TUnitOverviewDock;
class TViewerWindow;

// The windows of an MDI area as a workspace file keeps them, and back. The viewer windows go in
// the original program's object stream; the views of every other kind (each kind keeps its own,
// TViewKeeping) and the unit overview panel in the extension after it, which a workspace without
// them does not have.
namespace WindowMap {

// The largest width and height a window takes from a workspace file: that of a picture.
inline constexpr int kLargestWindow = ViewKeeping::kLargestWindow;

// The viewer windows as the workspace file describes them; `nextId` is the next new window's.
workspace::WorkspaceStruct Describe(const QMdiArea &area, int nextId);
// The viewer windows of a description, added in the file's order.
void Restore(TViewHost &host, const workspace::WorkspaceStruct &ws);

// The analysis windows as the extension keeps them; `nextNumber` is the next new window's.
AnalysisWindowsState DescribeAnalysis(const QMdiArea &area, int nextNumber);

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
// A workspace file's bytes in place of every window of the host: the viewer windows it
// describes, the views of its extension kind by kind and the panel as it keeps it. Bytes
// beyond `largest` are read as a damaged file.
ReadResult ReadWorkspace(
    TViewHost &host, const Panel &panel, std::span<const unsigned char> bytes, std::size_t largest);

// The bytes of a workspace file of the host's windows: the viewer windows' stream, then the
// extension when some kind has a view there or the overview is kept.
std::vector<unsigned char> WorkspaceBytes(TViewHost &host, const std::optional<OverviewState> &overview);

} // namespace WindowMap
