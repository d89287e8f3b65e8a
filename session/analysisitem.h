#pragma once

#include <cstdint>
#include <memory>

#include "analysis.h"
#include "analysisplot.h"
#include "countqueue.h"
#include "recount.h"
#include "sessionitem.h"

// The response of one channel and unit to each of its conditions over every trial so far: the
// analysis engine, its settings and look, and what its picture shows, worked out once after the
// engine or the store changed. New settings (or a new item) count afresh from the store in
// slices of the session's count queue: the item shows what it had (a new one, that it is
// counting) until the new count is complete, then swaps it in whole.
class TAnalysisItem : public TSessionItem, public TCounting
{
    Q_OBJECT
public:
    TAnalysisItem(TSession &session, AnalysisSettings settings, AnalysisLook look = {});
    ~TAnalysisItem() override;

    // The settings and look asked for last, counted or still counting.
    const AnalysisSettings &Settings() const
    {
        return Next.Running() ? Next.Counting()->Settings() : Engine->Settings();
    }
    const AnalysisLook &Look() const { return Next.Running() ? NextLook : View; }
    // New settings: the engine counts again from the store, from the same record as before; the
    // picture changes once the count is complete.
    void SetSettings(const AnalysisSettings &settings, const AnalysisLook &look);
    // Running number of the record from which trials count; 0 unless reset.
    std::uint32_t CountFrom() const { return Next.Running() ? Next.Counting()->FirstRecord() : Engine->FirstRecord(); }
    void SetCountFrom(std::uint32_t record);
    // A count of new settings (or of a new item) is still going on.
    bool IsCounting() const { return Next.Running(); }
    // Nothing is shown yet: the first count goes on.
    bool IsOpening() const { return Opening; }

    bool CountStep(qint64 ms) override;
    void CancelCount() override;
    std::uint64_t CountedRecords() const override { return Next.Counted(); }
    std::uint64_t RecordsToCount() const override;

    // Folds in what the store added, once per read; the picture is worked out at the repaint.
    void Update() override;
    // Another recording: everything counted so far goes, counting starts at its beginning.
    void Restart() override;
    std::string Numbers(const SnapshotSource &source, NumbersFormat format) override;

    AnalysisResult Result() const { return Engine->Compute(); }
    // Brings what the picture shows up to the engine and the store.
    void Refresh();
    // What the picture shows, as of the last Refresh, with the settings and look it was counted with.
    const AnalysisSettings &ShownSettings() const { return Engine->Settings(); }
    const AnalysisLook &ShownLook() const { return View; }
    const AnalysisResult &Shown() const { return ShownResult; }
    const AnalysisRaster &Raster() const { return Rows; }

Q_SIGNALS:
    // Something the picture shows has changed: a kept picture is stale.
    void PictureChanged();
    // The first count was cancelled: the command that made the item is undone.
    void OpenCancelled();

private:
    // Starts counting `engine` afresh, to be shown with `look` once complete.
    void StartCount(std::unique_ptr<TAnalysisEngine> engine, const AnalysisLook &look);

    std::unique_ptr<TAnalysisEngine> Engine; // what the picture shows
    AnalysisLook View;
    TRecount<TAnalysisEngine> Next;
    AnalysisLook NextLook;
    bool Opening = false;
    // The raster's rows are kept so that a refresh reads only the trials that are new; they are
    // cleared whenever the engine starts over.
    AnalysisResult ShownResult;
    AnalysisResult NextShown;
    AnalysisRaster Rows;
    AnalysisRaster DrawnRows; // the rows the picture last shown had
    bool Stale = true;
    std::uint32_t RefreshedAt = 0; // records in the store at the last refresh
};
