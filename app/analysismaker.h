#pragma once

#include <QtGlobal>
#include <deque>
#include <functional>

#include "analysis.h"
#include "countqueue.h"

// Makes analysis windows a few at a time from the count queue, ahead of their counts: opening
// one for each of many units never holds the event loop. Tiles the area once all are made; Esc
// drops those not made yet, and the counts of those made close them, as for any new window.
class TAnalysisMaker : public TCounting
{
public:
    // Queues on `queue`; `make` makes one window, `tile` lays them out once all are made.
    TAnalysisMaker(TCountQueue &queue, std::function<void(const AnalysisSettings &)> make, std::function<void()> tile)
        : Queue(queue), Make(std::move(make)), Tile(std::move(tile))
    { }
    ~TAnalysisMaker() override;
    TAnalysisMaker(const TAnalysisMaker &) = delete;
    TAnalysisMaker &operator=(const TAnalysisMaker &) = delete;

    void Add(const AnalysisSettings &settings) { Waiting.push_back(settings); }
    // Makes windows for about `ms` (one at least), or tiles them once all are made: then true.
    bool CountStep(qint64 ms) override;
    void CancelCount() override;
    // Nothing of the store: the progress shown is of the counts.
    std::uint64_t CountedRecords() const override { return 0; }
    std::uint64_t RecordsToCount() const override { return 0; }

private:
    TCountQueue &Queue;
    std::function<void(const AnalysisSettings &)> Make;
    std::function<void()> Tile;
    std::deque<AnalysisSettings> Waiting;
};
