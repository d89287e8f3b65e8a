// The unit overview in the shell: the panel, its item in the window menu, the windows it opens,
// and what a workspace keeps of it.
#include <QAction>

#include "analysisstate.h"
#include "analysiswin.h"
#include "datastore.h"
#include "mdiclient.h"
#include "plxapp.h"
#include "unitoverviewdock.h"

namespace {

constexpr std::pair<Qt::DockWidgetArea, OverviewState::Area> kAreas[] = {
    {Qt::LeftDockWidgetArea, OverviewState::Area::Left},
    {Qt::RightDockWidgetArea, OverviewState::Area::Right},
    {Qt::TopDockWidgetArea, OverviewState::Area::Top},
    {Qt::BottomDockWidgetArea, OverviewState::Area::Bottom},
};

} // namespace

void TPlxApp::BuildOverview()
{
    Overview = new TUnitOverviewDock(this, Data, Client, TPlxMDIClient::NewAnalysisSettings());
    addDockWidget(Qt::RightDockWidgetArea, Overview);
    Overview->hide();
    // The menu item and the panel's own close button show and hide it alike.
    connect(OverviewAction, &QAction::toggled, Overview, &QWidget::setVisible);
    connect(Overview->toggleViewAction(), &QAction::toggled, OverviewAction, &QAction::setChecked);
    connect(Client, &TPlxMDIClient::StoreRead, Overview, &TUnitOverviewDock::Refresh);
    connect(Overview, &TUnitOverviewDock::ViewerWanted, Client, &TPlxMDIClient::CreateChildFor);
    connect(Overview, &TUnitOverviewDock::AnalysisWanted, Client, &TPlxMDIClient::CreateAnalysesFor);
    connect(Overview, &TUnitOverviewDock::SaveNumbersWanted, this, &TPlxApp::CmSaveOverviewNumbers);
}

std::optional<OverviewState> TPlxApp::DescribeOverview() const
{
    OverviewState o;
    o.Shown = !Overview->isHidden();
    for (const auto &[qt, area] : kAreas)
        if (dockWidgetArea(Overview) == qt)
            o.Dock = area;
    o.Floating = Overview->isFloating();
    if (o.Shown) {
        o.W = Overview->width();
        o.H = Overview->height();
    }
    if (const TAnalysisWindow *source = Overview->Source())
        o.Source = source->windowTitle().toStdString();
    // The default conditions are those of a new analysis window; the channel and unit do not count.
    AnalysisSettings defaults = TPlxMDIClient::NewAnalysisSettings();
    defaults.Channel = Overview->OwnSettings().Channel;
    defaults.Unit = Overview->OwnSettings().Unit;
    if (!(Overview->OwnSettings() == defaults))
        o.Settings = Overview->OwnSettings();
    // As new: the workspace keeps nothing of it.
    if (o == OverviewState {})
        return std::nullopt;
    return o;
}

void TPlxApp::RestoreOverview(const std::optional<OverviewState> &state)
{
    const OverviewState o = state.value_or(OverviewState {});
    Qt::DockWidgetArea area = Qt::RightDockWidgetArea;
    for (const auto &[qt, a] : kAreas)
        if (o.Dock == a)
            area = qt;
    if (dockWidgetArea(Overview) != area)
        addDockWidget(area, Overview);
    Overview->setFloating(o.Floating);
    Overview->SetOwnSettings(o.Settings.value_or(TPlxMDIClient::NewAnalysisSettings()));
    TAnalysisWindow *source = nullptr;
    if (!o.Source.empty())
        for (TAnalysisWindow *a : Client->AnalysisWindows())
            if (a->windowTitle().toStdString() == o.Source)
                source = a;
    Overview->SetSource(source);
    OverviewAction->setChecked(o.Shown);
    if (o.Shown && o.W > 0 && o.H > 0) {
        if (o.Floating)
            Overview->resize(o.W, o.H);
        else if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea)
            resizeDocks({Overview}, {o.W}, Qt::Horizontal);
        else
            resizeDocks({Overview}, {o.H}, Qt::Vertical);
    }
}
