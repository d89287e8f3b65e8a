#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

#include "analysis.h"
#include "analysisplot.h"
#include "countqueue.h"
#include "refreshtracesink.h"

class TAnalysisItem;
class TChannelIndex;
class TOverviewItem;
class TPlxData;
class TRefreshCycle;
class TSessionItem;
class TSessionReport;
class TViewerItem;

// The live analysis of one recording, with or without a window: it is handed the store and owns
// the items (one per view, and the unit table) and their scheduling, the refresh cycle that
// reads the store and folds every read into the items in slices, and the count queue that
// counts them afresh in slices and swaps the results in whole. Views draw an item and edit its
// settings; the session tells them when to paint. GUI thread only: the store's own read-ahead
// thread is the store's business.
class TSession : public QObject
{
    Q_OBJECT
public:
    // Reads `store`, reporting failures to `report`; the unit table's conditions are `defaults`
    // until others are given. The refresh timer runs once StartRefresh is called.
    TSession(TPlxData &store, TSessionReport &report, AnalysisSettings defaults,
        std::unique_ptr<TRefreshTraceSink> trace = {});
    ~TSession() override;

    TPlxData &Store() const { return Data; }
    TSessionReport &Report() const { return Errors; }
    TCountQueue &Counts() { return Queue; }
    TRefreshCycle &Refresh() const { return *Cycle; }
    TOverviewItem &Overview() const { return *Units; }
    // The index of the store's reads that the items' engines share.
    TChannelIndex &SharedIndex() { return *Index; }

    // Starts the refresh timer, every period from now on.
    void StartRefresh();

    // A new raster of a new window's parameters, and a new analysis counting from the start;
    // each goes when its view deletes it, or with the session.
    TViewerItem *AddViewer();
    TAnalysisItem *AddAnalysis(const AnalysisSettings &settings, const AnalysisLook &look = {});
    // The items in the order they were made; those deleted meanwhile are left out.
    std::vector<TSessionItem *> Items() const;

    // Another recording: every item and the unit table start over.
    void Restart();
    // A workspace was restored: every item starts over as it does then.
    void WorkspaceRestored();

    // Every item made registers itself here.
    void Register(TSessionItem *item);

private:
    TPlxData &Data;
    TSessionReport &Errors;
    TCountQueue Queue;
    std::unique_ptr<TChannelIndex> Index;
    std::vector<QPointer<TSessionItem>> Made;
    TRefreshCycle *Cycle = nullptr;
    TOverviewItem *Units = nullptr;
};
