/*
 * Saves the analysis windows of a host into a workspace's extension and builds them again from it.
 * Saving writes down each window's geometry, show state, place in the stacking order, settings and
 * look, together with the next window number. Restoring first creates the windows in their stored
 * order, then fits them in among the views already there, raises them all and activates one. The
 * Keeping constant hands out both directions as a pair.
 */
#include <QMdiArea>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "analysisstate.h"
#include "analysiswin.h"
#include "viewkeeping.h"

namespace {

AnalysisWindowState Described(TAnalysisWindow *a, const QList<QMdiSubWindow *> &stacking)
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
    // Counted from 1 at the bottom; a window that is not in the list has index -1 and is stored as
    // 0.
    w.Stack = static_cast<std::uint32_t>(stacking.indexOf(a) + 1);
    w.Settings = a->Settings();
    w.Look = a->Look();
    w.CountFrom = a->CountFrom();
    return w;
}

bool DescribeInto(TViewHost &host, nlohmann::ordered_json &extension)
{
    const AnalysisWindowsState state
        = TAnalysisWindow::Describe(host.ViewArea(), host.NextNumber(TAnalysisWindow::Kind));
    AnalysisWindowsInto(state, extension);
    return !state.Windows.empty();
}

bool RestoreFrom(TViewHost &host, const nlohmann::ordered_json &extension, std::string &error)
{
    AnalysisWindowsState state;
    const bool read = AnalysisWindowsFrom(extension, state, error);
    // Capped at 2^30, since a larger unsigned number could turn negative as an int.
    host.SetNextNumber(TAnalysisWindow::Kind, static_cast<int>(std::min<std::uint32_t>(state.NextNumber, 1u << 30)));
    // Raised in the stored order among every window: the views there stand in their own order
    // already, each analysis window goes in at its place from the bottom.
    QMdiArea &area = host.ViewArea();
    // Taken before the loop below creates windows, so it holds just those already there.
    QList<QMdiSubWindow *> order = area.subWindowList(QMdiArea::StackingOrder);
    std::vector<std::pair<std::uint32_t, TAnalysisWindow *>> placed;
    TAnalysisWindow *active = nullptr;
    for (const AnalysisWindowState &w : state.Windows) {
        auto *a = new TAnalysisWindow(&area, QString::fromStdString(w.Title), host.ViewSession(), w.Settings, w.Look);
        a->SetCountFrom(w.CountFrom);
        host.Join(a);
        a->setGeometry(ViewKeeping::FromFile(w.X, w.Y, w.W, w.H));
        ViewKeeping::ShowAs(a, w.State);
        placed.emplace_back(w.Stack, a);
        if (w.Active)
            active = a;
    }
    // Lowest first, so that what lies below a window is in place before it: with views A and B and
    // windows P and Q stored at 1 and 3, P goes in at index 0 and Q at index 2, giving P A Q B.
    std::stable_sort(placed.begin(), placed.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    for (const auto &[stack, a] : placed)
        order.insert(std::clamp<qsizetype>(static_cast<qsizetype>(stack) - 1, 0, order.size()), a);
    for (QMdiSubWindow *w : order)
        w->raise();
    // Without a window stored as active, the topmost one is activated, but only if the area has no
    // active window yet.
    if (active)
        area.setActiveSubWindow(active);
    else if (!order.isEmpty() && !area.activeSubWindow())
        area.setActiveSubWindow(order.back());
    return read;
}

} // namespace

AnalysisWindowsState TAnalysisWindow::Describe(const QMdiArea &area, int nextNumber)
{
    AnalysisWindowsState state;
    state.NextNumber = static_cast<std::uint32_t>(nextNumber);
    const QList<QMdiSubWindow *> stacking = area.subWindowList(QMdiArea::StackingOrder);
    for (TAnalysisWindow *a : AnalysisWindows(&area)) {
        AnalysisWindowState w = Described(a, stacking);
        // The current window stays known while the application itself is in the background, when
        // there is no active one.
        w.Active = a == area.currentSubWindow();
        state.Windows.push_back(std::move(w));
    }
    return state;
}

const TViewKeeping TAnalysisWindow::Keeping {&DescribeInto, &RestoreFrom};
