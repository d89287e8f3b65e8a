#include "windowmap.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <utility>

#include "analysiswin.h"
#include "cp932.h"
#include "errorreport.h"
#include "session.h"
#include "unitoverviewdock.h"
#include "viewerwin.h"

namespace {

constexpr std::pair<Qt::DockWidgetArea, OverviewState::Area> kAreas[] = {
    {Qt::LeftDockWidgetArea, OverviewState::Area::Left},
    {Qt::RightDockWidgetArea, OverviewState::Area::Right},
    {Qt::TopDockWidgetArea, OverviewState::Area::Top},
    {Qt::BottomDockWidgetArea, OverviewState::Area::Bottom},
};

// A window's place and size as a file keeps them, within what a screen can hold: a damaged or
// hand-made file may hold any 32-bit numbers, which Qt would add up past the integer's range.
constexpr int kFarthestPlace = 1 << 15;
QRect FromFile(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
{
    return {std::clamp<std::int32_t>(x, -kFarthestPlace, kFarthestPlace),
        std::clamp<std::int32_t>(y, -kFarthestPlace, kFarthestPlace),
        std::clamp<std::int32_t>(w, 0, WindowMap::kLargestWindow),
        std::clamp<std::int32_t>(h, 0, WindowMap::kLargestWindow)};
}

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

// Shown minimised, maximised or normal, as the workspace keeps either kind of window.
template<class State>
void ShowAs(QMdiSubWindow *w, State state)
{
    switch (state) {
    case State::Minimised:
        w->showMinimized();
        break;
    case State::Maximised:
        w->showMaximized();
        break;
    case State::Normal:
        w->showNormal();
        break;
    }
}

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

AnalysisWindowState DescribeAnalysisWindow(TAnalysisWindow *a, const QList<QMdiSubWindow *> &stacking)
{
    AnalysisWindowState w;
    w.Title = a->windowTitle().toStdString();
    const QRect normal = a->NormalGeometry();
    w.X = normal.x();
    w.Y = normal.y();
    w.W = normal.width();
    w.H = normal.height();
    w.State = a->isMinimized() ? AnalysisWindowState::Show::Minimised
        : a->isMaximized()     ? AnalysisWindowState::Show::Maximised
                               : AnalysisWindowState::Show::Normal;
    w.Stack = static_cast<std::uint32_t>(stacking.indexOf(a) + 1);
    w.Settings = a->Settings();
    w.Look = a->Look();
    w.CountFrom = a->CountFrom();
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
    for (QMdiSubWindow *w : area.subWindowList(QMdiArea::StackingOrder))
        if (viewers.contains(w))
            stacking.append(w);
    for (TViewerWindow *v : viewers) {
        // The current window stays known while the main window is not active.
        if (v == area.currentSubWindow())
            ws.Active = ws.Windows.size();
        ws.Windows.push_back(DescribeViewer(v, stacking));
    }
    return ws;
}

void WindowMap::Restore(const Host &host, const workspace::WorkspaceStruct &ws)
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
        auto *v = new TViewerWindow(&host.Area, QString::fromStdString(workspace::Cp932ToUtf8(w.Title)), host.Session);
        v->SetId(static_cast<int>(w.Id));
        v->GetViewer().Set(w.Param, w.Channel, w.Unit);
        host.AddViewer(v);
        v->setGeometry(FromFile(w.X, w.Y, w.W, w.H));
        made[i] = v;
    }
    for (std::size_t i : order) {
        TViewerWindow *v = made[i];
        const workspace::WorkspaceWindowStruct &w = ws.Windows[i];
        ShowAs(v, workspace::StateOf(w));
        v->SetScroller(w.Scroller);
        v->raise();
    }
    if (ws.Active && *ws.Active < made.size() && made[*ws.Active])
        host.Area.setActiveSubWindow(made[*ws.Active]);
}

AnalysisWindowsState WindowMap::DescribeAnalysis(const QMdiArea &area, int nextNumber)
{
    AnalysisWindowsState state;
    state.NextNumber = static_cast<std::uint32_t>(nextNumber);
    const QList<QMdiSubWindow *> stacking = area.subWindowList(QMdiArea::StackingOrder);
    for (TAnalysisWindow *a : AnalysisWindows(&area)) {
        AnalysisWindowState w = DescribeAnalysisWindow(a, stacking);
        w.Active = a == area.currentSubWindow();
        state.Windows.push_back(std::move(w));
    }
    return state;
}

void WindowMap::RestoreAnalysis(const Host &host, const AnalysisWindowsState &state)
{
    // Raised in the stored order among every window: the viewer windows stand in their own
    // order already, each analysis window goes in at its place from the bottom.
    QList<QMdiSubWindow *> order = host.Area.subWindowList(QMdiArea::StackingOrder);
    std::vector<std::pair<std::uint32_t, TAnalysisWindow *>> placed;
    TAnalysisWindow *active = nullptr;
    for (const AnalysisWindowState &w : state.Windows) {
        auto *a = new TAnalysisWindow(&host.Area, QString::fromStdString(w.Title), host.Session, w.Settings, w.Look);
        a->SetCountFrom(w.CountFrom);
        host.AddAnalysis(a);
        a->setGeometry(FromFile(w.X, w.Y, w.W, w.H));
        ShowAs(a, w.State);
        placed.emplace_back(w.Stack, a);
        if (w.Active)
            active = a;
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    for (const auto &[stack, a] : placed)
        order.insert(std::clamp<qsizetype>(static_cast<qsizetype>(stack) - 1, 0, order.size()), a);
    for (QMdiSubWindow *w : order)
        w->raise();
    if (active)
        host.Area.setActiveSubWindow(active);
    else if (!order.isEmpty() && !host.Area.activeSubWindow())
        host.Area.setActiveSubWindow(order.back());
}

int WindowMap::NextAnalysisNumber(const AnalysisWindowsState &state)
{
    return static_cast<int>(std::min<std::uint32_t>(state.NextNumber, 1u << 30));
}

std::optional<OverviewState> WindowMap::DescribeOverview(
    const QMainWindow &main, const TUnitOverviewDock &dock, const AnalysisSettings &defaultSettings)
{
    OverviewState o;
    o.Shown = !dock.isHidden();
    // Qt asks for a pointer it may change, and only looks.
    const Qt::DockWidgetArea docked = main.dockWidgetArea(const_cast<TUnitOverviewDock *>(&dock));
    for (const auto &[qt, area] : kAreas)
        if (docked == qt)
            o.Dock = area;
    o.Floating = dock.isFloating();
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
    const OverviewState o = state.value_or(OverviewState {});
    Qt::DockWidgetArea where = Qt::RightDockWidgetArea;
    for (const auto &[qt, a] : kAreas)
        if (o.Dock == a)
            where = qt;
    if (panel.Main.dockWidgetArea(&dock) != where)
        panel.Main.addDockWidget(where, &dock);
    dock.setFloating(o.Floating);
    dock.SetOwnSettings(o.Settings.value_or(panel.Defaults));
    TAnalysisWindow *source = nullptr;
    if (!o.Source.empty())
        for (TAnalysisWindow *a : AnalysisWindows(&area))
            if (a->windowTitle().toStdString() == o.Source)
                source = a;
    dock.SetSource(source);
    panel.ShowItem.setChecked(o.Shown);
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
    const Host &host, const Panel &panel, std::span<const unsigned char> bytes, std::size_t largest)
{
    host.Session.Counts().CommandStarts();
    host.Area.closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    workspace::WorkspaceReadResult result
        = bytes.size() > largest ? workspace::WorkspaceReadResult {} : workspace::ReadWorkspaceStream(bytes);
    if (result.Outcome == workspace::ReadOutcome::UnregisteredClass) {
        ErrorReport::Show(QString::fromStdString(result.Message));
        return {QString(), {}};
    }
    if (result.HasChildId)
        host.SetChildId(result.Workspace.iChildId);
    // Shown as stored, for the file is the original program's; but the user hears once of the
    // settings no dialog would have let through.
    QStringList strange;
    for (const workspace::WorkspaceWindowStruct &w : result.Workspace.Windows)
        if (const QString fields = OutOfRange(w); !fields.isEmpty())
            strange << fields;
    // After damage, the windows read completely are shown as read, without the reset.
    ErrorReport::Guard([&] { Restore(host, result.Workspace); });
    // The extension's analysis windows; a damaged or unknown one loses none of the viewer
    // windows, and is reported once.
    ReadResult read {std::nullopt, QString::fromStdString(result.ExtensionProblem)};
    AnalysisWindowsState analysis;
    if (!result.Extension.empty()) {
        std::string error;
        if (!AnalysisWindowsFromJson(result.Extension, analysis, error))
            read.Problem = QCoreApplication::translate(
                "TPlxApp", "The analysis windows of the workspace file could not be read: %1")
                               .arg(QString::fromStdString(error));
        host.SetAnalysisId(NextAnalysisNumber(analysis));
        ErrorReport::Guard([&] { RestoreAnalysis(host, analysis); });
    }
    // After the analysis windows, which it may follow; a workspace without it has it as new.
    ErrorReport::Guard([&] { RestoreOverview(panel, host.Area, analysis.Overview); });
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

std::vector<unsigned char> WindowMap::WorkspaceBytes(
    const QMdiArea &area, int nextId, int nextNumber, const std::optional<OverviewState> &overview)
{
    // Analysis windows and the overview go in the extension after the viewer windows' stream;
    // without them the file is the original program's stream alone.
    AnalysisWindowsState extension = DescribeAnalysis(area, nextNumber);
    extension.Overview = overview;
    return workspace::WriteWorkspaceFile(Describe(area, nextId), AnalysisWindowsExtension(extension));
}
