/*
 * Builds the refresh cycle and the unit table once, then makes items on request, which enter
 * themselves in one list through Register. The cycle's StoreRead signal drives the unit table, and
 * Restart reaches the items through the cycle. Views may delete an item at any time, so walks of
 * the list pass over null entries.
 */
#include "session.h"

#include <algorithm>

#include "analysisitem.h"
#include "channelindex.h"
#include "overviewitem.h"
#include "refreshcycle.h"
#include "sessionitem.h"
#include "vieweritem.h"

TSession::TSession(
    TPlxData &store, TSessionReport &report, AnalysisSettings defaults, std::unique_ptr<TRefreshTraceSink> trace)
    : Data(store), Errors(report), Index(std::make_unique<TChannelIndex>())
{
    Cycle = new TRefreshCycle(*this, std::move(trace));
    Units = new TOverviewItem(*this, std::move(defaults));
    connect(Cycle, &TRefreshCycle::StoreRead, Units, &TOverviewItem::Refresh);
}

// Left to QObject, the items would be deleted as children only after the member Queue was gone.
TSession::~TSession()
{
    // The items go before the queue that may still hold their counts.
    for (const QPointer<TSessionItem> &item : Made)
        delete item.data();
    delete Units;
}

void TSession::StartRefresh()
{
    Cycle->Start();
}

TViewerItem *TSession::AddViewer()
{
    return new TViewerItem(*this);
}

TAnalysisItem *TSession::AddAnalysis(const AnalysisSettings &settings, const AnalysisLook &look)
{
    return new TAnalysisItem(*this, settings, look);
}

void TSession::Register(TSessionItem *item)
{
    // Dropping dead entries here keeps the list from growing as windows open and close.
    std::erase_if(Made, [](const QPointer<TSessionItem> &p) { return p.isNull(); });
    Made.emplace_back(item);
}

std::vector<TSessionItem *> TSession::Items() const
{
    std::vector<TSessionItem *> items;
    items.reserve(Made.size());
    for (const QPointer<TSessionItem> &item : Made)
        if (item)
            items.push_back(item.data());
    return items;
}

void TSession::Restart()
{
    Cycle->RestartItems();
    Units->Restart();
}

void TSession::WorkspaceRestored()
{
    for (TSessionItem *item : Items())
        item->WorkspaceRestored();
}
