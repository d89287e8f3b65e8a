#include "windowmap.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "analysiswin.h"
#include "cp932.h"
#include "errorreport.h"
#include "session.h"
#include "unitoverviewdock.h"
#include "viewerwin.h"
#include "viewkeeping.h"
#include "viewkind.h"

namespace {

// Read in both directions: DescribeOverview searches by the Qt value, RestoreOverview by the
// stored one. A value without a row here leaves the searcher's initial value standing.
constexpr std::pair<Qt::DockWidgetArea, OverviewState::Area> kAreas[] = {
    {Qt::LeftDockWidgetArea, OverviewState::Area::Left},
    {Qt::RightDockWidgetArea, OverviewState::Area::Right},
    {Qt::TopDockWidgetArea, OverviewState::Area::Top},
    {Qt::BottomDockWidgetArea, OverviewState::Area::Bottom},
};

// The display parameters, channel and unit of a window read from a file that the dialogs would
// not let through, for a message: one line per window, naming each field.
QString OutOfRange(const workspace::WorkspaceWindowStruct &w)
{
    QStringList fields;
    const auto check = [&fields](const char *name, std::int64_t value, const ValueRange &range) {
        if (value < static_cast<std::int64_t>(range.Min) || value > static_cast<std::int64_t>(range.Max))
            fields
                << QStringLiteral("%1 %2 (%3 to %4)").arg(QLatin1String(name)).arg(value).arg(range.Min).arg(range.Max);
    };
    for (const ParamLimit &limit : kParamLimits) {
        const std::uint32_t bits = ParamValue(w.Param, limit.Id);
        const bool signedField = limit.Id == ParamId::Width || limit.Id == ParamId::Row;
        check(limit.Name, signedField ? static_cast<std::int64_t>(static_cast<std::int32_t>(bits)) : bits, limit.Range);
    }
    check("channel", w.Channel, kChannelRange);
    check("unit", w.Unit, kUnitRange);
    if (fields.isEmpty())
        return {};
    return QStringLiteral("\"%1\": %2")
        .arg(QString::fromStdString(workspace::Cp932ToUtf8(w.Title)), fields.join(QStringLiteral(", ")));
}

// ZOrder is the window's place in `stacking` counted from 1 at the bottom: of three viewer windows
// the lowest gets 1 and the top one 3. A window missing from the list would get 0, as indexOf then
// gives -1.
workspace::WorkspaceWindowStruct DescribeViewer(TViewerWindow *v, const QList<QMdiSubWindow *> &stacking)
{
    workspace::WorkspaceWindowStruct w;
    w.Title = workspace::Utf8ToCp932(v->windowTitle().toStdString());
    const QRect normal = v->NormalGeometry();
    w.X = normal.x();
    w.Y = normal.y();
    w.W = normal.width();
    w.H = normal.height();
    w.Id = static_cast<std::uint32_t>(v->GetId());
    w.ZOrder = static_cast<std::uint16_t>(stacking.indexOf(v) + 1);
    w.Scroller = v->GetScroller();
    const QPoint icon = v->MinimisedPosition();
    w.MinimisedX = icon.x();
    w.MinimisedY = icon.y();
    v->GetViewer().GetParam(w.Param);
    w.Channel = v->GetViewer().GetChannel();
    w.Unit = v->GetViewer().GetUnit();
    const auto state = v->isMinimized() ? workspace::ShowState::Minimised
        : v->isMaximized()              ? workspace::ShowState::Maximised
                                        : workspace::ShowState::Normal;
    workspace::SetViewerPlatformFields(w, state, v->WasPainted(), v->isVisible());
    return w;
}

} // namespace

workspace::WorkspaceStruct WindowMap::Describe(const QMdiArea &area, int nextId)
{
    workspace::WorkspaceStruct ws;
    ws.iChildId = nextId;
    const QList<TViewerWindow *> viewers = ViewerWindows(&area);
    // The viewer windows' z-order among themselves, as a file without analysis windows has it.
    QList<QMdiSubWindow *> stacking;
    // Filtering keeps the relative order and closes the gaps: with a viewer, an analysis window
    // and a viewer from the bottom up, the viewers get z-orders 1 and 2, not 1 and 3.
    for (QMdiSubWindow *w : area.subWindowList(QMdiArea::StackingOrder))
        if (viewers.contains(w))
            stacking.append(w);
    // Active is an index into ws.Windows, taken before the push and so equal to the place this
    // window is about to get. It is not assigned when an analysis window is current.
    for (TViewerWindow *v : viewers) {
        // The current window stays known while the main window is not active.
        if (v == area.currentSubWindow())
            ws.Active = ws.Windows.size();
        ws.Windows.push_back(DescribeViewer(v, stacking));
    }
    return ws;
}

void WindowMap::Restore(TViewHost &host, const workspace::WorkspaceStruct &ws)
{
    // Added in the file's order, which becomes the child order; shown and raised from the
    // bottom of the stored stacking up, so the highest z-order ends on top.
    std::vector<TViewerWindow *> made(ws.Windows.size(), nullptr);
    const std::vector<std::size_t> order = workspace::CreationOrder(ws);
    std::vector<bool> create(ws.Windows.size(), false);
    for (std::size_t i : order)
        create[i] = true;
    for (std::size_t i = 0; i < ws.Windows.size(); ++i) {
        if (!create[i])
            continue;
        const workspace::WorkspaceWindowStruct &w = ws.Windows[i];
        auto *v = new TViewerWindow(
            &host.ViewArea(), QString::fromStdString(workspace::Cp932ToUtf8(w.Title)), host.ViewSession());
        v->SetId(static_cast<int>(w.Id));
        v->GetViewer().Set(w.Param, w.Channel, w.Unit);
        host.Join(v);
        v->setGeometry(ViewKeeping::FromFile(w.X, w.Y, w.W, w.H));
        made[i] = v;
    }
    for (std::size_t i : order) {
        TViewerWindow *v = made[i];
        const workspace::WorkspaceWindowStruct &w = ws.Windows[i];
        ViewKeeping::ShowAs(v, workspace::StateOf(w));
        v->SetScroller(w.Scroller);
        v->raise();
    }
    if (ws.Active && *ws.Active < made.size() && made[*ws.Active])
        host.ViewArea().setActiveSubWindow(made[*ws.Active]);
}

AnalysisWindowsState WindowMap::DescribeAnalysis(const QMdiArea &area, int nextNumber)
{
    return TAnalysisWindow::Describe(area, nextNumber);
}

std::optional<OverviewState> WindowMap::DescribeOverview(
    const QMainWindow &main, const TUnitOverviewDock &dock, const AnalysisSettings &defaultSettings)
{
    OverviewState o;
    // isHidden rather than isVisible: a panel that was not itself hidden counts as shown even
    // while the main window is not on screen.
    o.Shown = !dock.isHidden();
    // Qt asks for a pointer it may change, and only looks.
    const Qt::DockWidgetArea docked = main.dockWidgetArea(const_cast<TUnitOverviewDock *>(&dock));
    for (const auto &[qt, area] : kAreas)
        if (docked == qt)
            o.Dock = area;
    o.Floating = dock.isFloating();
    // A hidden panel keeps the default size, so its size alone cannot make it differ from a new
    // one in the comparison below.
    if (o.Shown) {
        o.W = dock.width();
        o.H = dock.height();
    }
    if (const TAnalysisWindow *source = dock.Source())
        o.Source = source->windowTitle().toStdString();
    // The default conditions are those of a new analysis window; the channel and unit do not count.
    AnalysisSettings defaults = defaultSettings;
    defaults.Channel = dock.OwnSettings().Channel;
    defaults.Unit = dock.OwnSettings().Unit;
    if (!(dock.OwnSettings() == defaults))
        o.Settings = dock.OwnSettings();
    // As new: the workspace keeps nothing of it.
    if (o == OverviewState {})
        return std::nullopt;
    return o;
}

void WindowMap::RestoreOverview(const Panel &panel, const QMdiArea &area, const std::optional<OverviewState> &state)
{
    TUnitOverviewDock &dock = panel.Dock;
    // A missing state becomes a default one, so the same steps also bring a panel already changed
    // back to new.
    const OverviewState o = state.value_or(OverviewState {});
    Qt::DockWidgetArea where = Qt::RightDockWidgetArea;
    for (const auto &[qt, a] : kAreas)
        if (o.Dock == a)
            where = qt;
    // Added again only when the area differs, which leaves its place within the same area alone.
    if (panel.Main.dockWidgetArea(&dock) != where)
        panel.Main.addDockWidget(where, &dock);
    dock.setFloating(o.Floating);
    dock.SetOwnSettings(o.Settings.value_or(panel.Defaults));
    // Stays null, and the panel without a source, when no title matches; among equal titles the
    // last window found is taken.
    TAnalysisWindow *source = nullptr;
    if (!o.Source.empty())
        for (TAnalysisWindow *a : AnalysisWindows(&area))
            if (a->windowTitle().toStdString() == o.Source)
                source = a;
    dock.SetSource(source);
    panel.ShowItem.setChecked(o.Shown);
    // A docked panel is sized along one axis: a stored 300 by 200 uses the 300 at the left or
    // right and the 200 at the top or bottom. A floating one takes both.
    if (o.Shown && o.W > 0 && o.H > 0) {
        if (o.Floating)
            dock.resize(o.W, o.H);
        else if (where == Qt::LeftDockWidgetArea || where == Qt::RightDockWidgetArea)
            panel.Main.resizeDocks({&dock}, {o.W}, Qt::Horizontal);
        else
            panel.Main.resizeDocks({&dock}, {o.H}, Qt::Vertical);
    }
}

WindowMap::ReadResult WindowMap::ReadWorkspace(
    TViewHost &host, const Panel &panel, std::span<const unsigned char> bytes, std::size_t largest)
{
    host.ViewSession().Counts().CommandStarts();
    QMdiArea &area = host.ViewArea();
    area.closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    workspace::WorkspaceReadResult result
        = bytes.size() > largest ? workspace::WorkspaceReadResult {} : workspace::ReadWorkspaceStream(bytes);
    if (result.Outcome == workspace::ReadOutcome::UnregisteredClass) {
        ErrorReport::Show(QString::fromStdString(result.Message));
        return {QString(), {}};
    }
    if (result.HasChildId)
        host.SetNextNumber(TViewerWindow::Kind, result.Workspace.iChildId);
    // Shown as stored, for the file is the original program's; but the user hears once of the
    // settings no dialog would have let through.
    QStringList strange;
    for (const workspace::WorkspaceWindowStruct &w : result.Workspace.Windows)
        if (const QString fields = OutOfRange(w); !fields.isEmpty())
            strange << fields;
    // After damage, the windows read completely are shown as read, without the reset.
    ErrorReport::Guard([&] { Restore(host, result.Workspace); });
    // The extension's views, kind by kind; a damaged or unknown one loses none of the viewer
    // windows, and is reported once.
    ReadResult read {std::nullopt, QString::fromStdString(result.ExtensionProblem)};
    std::optional<OverviewState> overview;
    if (!result.Extension.empty()) {
        std::string error;
        nlohmann::ordered_json extension;
        bool whole = ExtensionFromJson(result.Extension, extension, error);
        if (!whole)
            extension = nlohmann::ordered_json::object();
        // Every kind restores what it read, and the first fault is the one reported.
        for (const TViewKind *kind : ViewKinds()) {
            if (!kind->Keeping)
                continue;
            std::string fault;
            bool restored = true;
            ErrorReport::Guard([&] { restored = kind->Keeping->Restore(host, extension, fault); });
            if (whole && !restored) {
                whole = false;
                error = fault;
            }
        }
        // The panel only from an extension read whole: it may follow any of its windows.
        if (whole)
            whole = OverviewFrom(extension, overview, error);
        if (!whole)
            read.Problem = QCoreApplication::translate(
                "TPlxApp", "The analysis windows of the workspace file could not be read: %1")
                               .arg(QString::fromStdString(error));
    }
    // After the extension's windows, which it may follow; a workspace without it has it as new.
    ErrorReport::Guard([&] { RestoreOverview(panel, area, overview); });
    if (result.Outcome != workspace::ReadOutcome::Ok)
        return {QString::fromUtf8(workspace::kReadErrorText), {}};
    if (!strange.isEmpty()) {
        const QString text = QCoreApplication::translate("TPlxApp",
            "Some windows of the workspace file have settings outside what the dialogs allow; they are shown "
            "as stored:\n%1")
                                 .arg(strange.join(QLatin1Char('\n')));
        read.Problem = read.Problem.isEmpty() ? text : read.Problem + QLatin1Char('\n') + text;
    }
    return read;
}

std::vector<unsigned char> WindowMap::WorkspaceBytes(TViewHost &host, const std::optional<OverviewState> &overview)
{
    // The extension's views and the overview go after the viewer windows' stream; without them
    // the file is the original program's stream alone.
    nlohmann::ordered_json extension;
    bool any = false;
    for (const TViewKind *kind : ViewKinds())
        if (kind->Keeping)
            any = kind->Keeping->Describe(host, extension) || any;
    OverviewInto(overview, extension);
    return workspace::WriteWorkspaceFile(Describe(host.ViewArea(), host.NextNumber(TViewerWindow::Kind)),
        any || overview ? ExtensionText(extension) : std::string());
}
