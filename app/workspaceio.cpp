// The workspace commands: the viewer windows to and from the workspace file's description.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMdiSubWindow>
#include <QSaveFile>
#include <new>

#include "analysisstate.h"
#include "analysiswin.h"
#include "cp932.h"
#include "datastore.h"
#include "errorreport.h"
#include "filedialog.h"
#include "mdiclient.h"
#include "plxapp.h"
#include "viewerwin.h"
#include "workspacefile.h"

namespace {

constexpr qint64 kLargestWorkspace = 64 << 20; // far beyond any real arrangement

} // namespace

workspace::WorkspaceStruct TPlxMDIClient::Describe() const
{
    workspace::WorkspaceStruct ws;
    ws.iChildId = iChildId;
    // The viewer windows' z-order among themselves, as a file without analysis windows has it.
    QList<QMdiSubWindow *> stacking;
    for (QMdiSubWindow *w : subWindowList(QMdiArea::StackingOrder))
        if (qobject_cast<TViewerWindow *>(w))
            stacking.append(w);
    for (TViewerWindow *v : ViewerWindows()) {
        workspace::WorkspaceWindowStruct w;
        w.Title = workspace::Utf8ToCp932(v->windowTitle().toStdString());
        const QRect normal = NormalGeometry(v);
        w.X = normal.x();
        w.Y = normal.y();
        w.W = normal.width();
        w.H = normal.height();
        w.Id = static_cast<std::uint32_t>(v->GetId());
        w.ZOrder = static_cast<std::uint16_t>(stacking.indexOf(v) + 1);
        w.Scroller = v->GetScroller();
        const QPoint icon = MinimisedPosition(v);
        w.MinimisedX = icon.x();
        w.MinimisedY = icon.y();
        v->GetViewer().GetParam(w.Param);
        w.Channel = v->GetViewer().GetChannel();
        w.Unit = v->GetViewer().GetUnit();
        const auto state = v->isMinimized() ? workspace::ShowState::Minimised
            : v->isMaximized()              ? workspace::ShowState::Maximised
                                            : workspace::ShowState::Normal;
        workspace::SetViewerPlatformFields(w, state, v->WasPainted(), v->isVisible());
        // The current window stays known while the main window is not active.
        if (v == currentSubWindow())
            ws.Active = ws.Windows.size();
        ws.Windows.push_back(std::move(w));
    }
    return ws;
}

void TPlxMDIClient::Restore(const workspace::WorkspaceStruct &ws)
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
        auto *v = new TViewerWindow(this, QString::fromStdString(workspace::Cp932ToUtf8(w.Title)), Data);
        v->SetId(static_cast<int>(w.Id));
        v->GetViewer().Set(w.Param, w.Channel, w.Unit);
        AddViewer(v);
        v->setGeometry(w.X, w.Y, w.W, w.H);
        made[i] = v;
    }
    for (std::size_t i : order) {
        TViewerWindow *v = made[i];
        const workspace::WorkspaceWindowStruct &w = ws.Windows[i];
        switch (workspace::StateOf(w)) {
        case workspace::ShowState::Minimised:
            v->showMinimized();
            break;
        case workspace::ShowState::Maximised:
            v->showMaximized();
            break;
        case workspace::ShowState::Normal:
            v->showNormal();
            break;
        }
        v->SetScroller(w.Scroller);
        v->raise();
    }
    if (ws.Active && *ws.Active < made.size() && made[*ws.Active])
        setActiveSubWindow(made[*ws.Active]);
}

AnalysisWindowsState TPlxMDIClient::DescribeAnalysis() const
{
    AnalysisWindowsState state;
    state.NextNumber = static_cast<std::uint32_t>(iAnalysisId);
    const QList<QMdiSubWindow *> stacking = subWindowList(QMdiArea::StackingOrder);
    for (TAnalysisWindow *a : AnalysisWindows()) {
        AnalysisWindowState w;
        w.Title = a->windowTitle().toStdString();
        const QRect normal = NormalGeometry(a);
        w.X = normal.x();
        w.Y = normal.y();
        w.W = normal.width();
        w.H = normal.height();
        w.State = a->isMinimized() ? AnalysisWindowState::Show::Minimised
            : a->isMaximized()     ? AnalysisWindowState::Show::Maximised
                                   : AnalysisWindowState::Show::Normal;
        w.Stack = static_cast<std::uint32_t>(stacking.indexOf(a) + 1);
        w.Active = a == currentSubWindow();
        w.Settings = a->Settings();
        w.Look = a->Look();
        w.CountFrom = a->CountFrom();
        state.Windows.push_back(std::move(w));
    }
    return state;
}

void TPlxMDIClient::RestoreAnalysis(const AnalysisWindowsState &state)
{
    iAnalysisId = static_cast<int>(std::min<std::uint32_t>(state.NextNumber, 1u << 30));
    // Raised in the stored order among every window: the viewer windows stand in their own
    // order already, each analysis window goes in at its place from the bottom.
    QList<QMdiSubWindow *> order = subWindowList(QMdiArea::StackingOrder);
    std::vector<std::pair<std::uint32_t, TAnalysisWindow *>> placed;
    TAnalysisWindow *active = nullptr;
    for (const AnalysisWindowState &w : state.Windows) {
        auto *a = new TAnalysisWindow(this, QString::fromStdString(w.Title), Data, w.Settings, w.Look);
        a->SetCountFrom(w.CountFrom);
        AddAnalysis(a);
        a->setGeometry(w.X, w.Y, w.W, w.H);
        switch (w.State) {
        case AnalysisWindowState::Show::Minimised:
            a->showMinimized();
            break;
        case AnalysisWindowState::Show::Maximised:
            a->showMaximized();
            break;
        case AnalysisWindowState::Show::Normal:
            a->showNormal();
            break;
        }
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
        setActiveSubWindow(active);
    else if (!order.isEmpty() && !activeSubWindow())
        setActiveSubWindow(order.back());
}

void TPlxApp::CmSaveWorkspace()
{
    const QString path = SaveFileHook() ? SaveFileHook()(QString())
                                        : FileDialog::Choose(this, FileDialog::Mode::Save, tr("Save workspace"),
                                            tr("Workspace (*.plxws)"), QStringLiteral("plxws"));
    if (path.isEmpty())
        return;
    // Analysis windows and the overview go in the extension after the viewer windows' stream;
    // without them the file is the stream alone, as it always was.
    AnalysisWindowsState extension = Client->DescribeAnalysis();
    extension.Overview = DescribeOverview();
    const std::vector<unsigned char> bytes
        = workspace::WriteWorkspaceFile(Client->Describe(), AnalysisWindowsExtension(extension));
    // Written beside the target and renamed over it only when complete: a failed save keeps
    // the last good workspace.
    QSaveFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly)
        && file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()))
            == static_cast<qint64>(bytes.size())
        && file.commit();
    if (!ok) {
        file.cancelWriting();
        Message(this, tr("Disk error"), tr("Unable to write workspace file."));
    }
}

void TPlxApp::CmRetrieveWorkspace()
{
    const QString path = OpenWorkspaceHook() ? OpenWorkspaceHook()(QString())
                                             : FileDialog::Choose(this, FileDialog::Mode::Open, QString(),
                                                 tr("Workspace (*.plxws)"), QStringLiteral("plxws"));
    if (!path.isEmpty())
        ReadWorkspace(path);
}

bool TPlxApp::ReadWorkspace(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Message(this, tr("Error"), tr("Unable to open workspace file."));
        return false;
    }
    QString message;
    bool ok = false;
    try {
        const QByteArray raw = file.read(kLargestWorkspace + 1);
        file.close();
        Client->CloseChildren();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto *begin = reinterpret_cast<const unsigned char *>(raw.constData());
        workspace::WorkspaceReadResult result = raw.size() > kLargestWorkspace
            ? workspace::WorkspaceReadResult {}
            : workspace::ReadWorkspaceStream({begin, static_cast<std::size_t>(raw.size())});
        if (result.Outcome == workspace::ReadOutcome::UnregisteredClass) {
            ErrorReport::Show(QString::fromStdString(result.Message));
            return false;
        }
        if (result.HasChildId)
            Client->SetChildId(result.Workspace.iChildId);
        // After damage, the windows read completely are shown as read, without the reset.
        ErrorReport::Guard([&] { Client->Restore(result.Workspace); });
        // The extension's analysis windows; a damaged or unknown one loses none of the viewer
        // windows, and is reported once.
        QString problem = QString::fromStdString(result.ExtensionProblem);
        AnalysisWindowsState analysis;
        if (!result.Extension.empty()) {
            std::string error;
            if (!AnalysisWindowsFromJson(result.Extension, analysis, error))
                problem = tr("The analysis windows of the workspace file could not be read: %1")
                              .arg(QString::fromStdString(error));
            ErrorReport::Guard([&] { Client->RestoreAnalysis(analysis); });
        }
        // After the analysis windows, which it may follow; a workspace without it has it as new.
        ErrorReport::Guard([&] { RestoreOverview(analysis.Overview); });
        if (!problem.isEmpty() && result.Outcome == workspace::ReadOutcome::Ok)
            Message(this, QStringLiteral("Error"), problem);
        if (result.Outcome == workspace::ReadOutcome::Ok) {
            ok = true;
        } else {
            message = QString::fromUtf8(workspace::kReadErrorText);
        }
    } catch (const std::bad_alloc &) {
        Client->CloseChildren();
        message = tr("Not enough memory to open file.");
    }
    if (!ok) {
        if (message.isEmpty())
            message = QString::fromUtf8(workspace::kReadErrorText);
        Message(this, tr("Error"), message);
        return false;
    }
    // The viewer windows start over; an analysis window counts from the record it was saved
    // with, and has counted already.
    for (TViewerWindow *v : Client->ViewerWindows())
        ClearUpdateFlag(v);
    repaint();
    return true;
}
