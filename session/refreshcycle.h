#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "refreshtracesink.h"

class TPlxData;
class TSession;
class TSessionItem;
class TSessionReport;

// The program's main loop: every period (two seconds unless asked otherwise) the store reads
// what the acquisition system appended, every item of the session folds the new records in and
// its view repaints. A backlog larger than one read is caught up on in steps from the event
// loop; folding and repainting go a slice at a time, so that the event loop never waits long.
// GUI thread only.
class TRefreshCycle : public QObject
{
    Q_OBJECT
public:
    // The refresh timer's period unless asked otherwise, and the id its ticks carry.
    static constexpr int kDefaultPeriodMs = 2000;
    static constexpr int kTimerId = 0;

    // Reads the session's store for its items; `trace` hears of every refresh.
    TRefreshCycle(TSession &session, std::unique_ptr<TRefreshTraceSink> trace);
    ~TRefreshCycle() override;

    // Starts the refresh timer.
    void Start();

    // The refresh timer's period, restarting it; the caller keeps it within the allowed range.
    void SetRefreshPeriod(int ms);
    int RefreshPeriod() const { return RefreshPeriodMs; }

    // One refresh tick; ids other than the refresh timer's are ignored.
    void EvTimer(int timerId);

    // After a file was opened: a backlog larger than one update is read in further steps
    // as soon as the event loop is idle, not two seconds apart.
    void StartCatchUp();
    bool IsCatchingUp() const { return CatchingUp; }
    // Views are still waiting for the repaint of the latest read.
    bool RepaintPending() const;
    // A read is still being caught up on, folded into the items or painted.
    bool IsRefreshing() const { return CatchingUp || !FoldQueue.isEmpty() || FoldRepaint || RepaintPending(); }
    // Every item takes the latest read in now, as one that saves its numbers must have.
    void FinishFold();
    // How long a read folds into the items before the event loop has its turn; at least one
    // item folds each time (0: one item at a time).
    void SetFoldSliceMs(qint64 ms) { FoldSliceMs = ms; }

    // Another recording: every item starts over.
    void RestartItems();

Q_SIGNALS:
    // The text for the status bar's time indicator, written at every tick.
    void IndicatorText(const QString &text);
    // Progress while catching up, or an empty text when done.
    void CatchUpText(const QString &text);
    // The store has read and the items have taken it in; `publish`: their views have repainted too.
    void StoreRead(bool publish);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void CatchUpStep();
    // Caught up, or stopped by an error: every item is shown as it now stands.
    void EndCatchUp();
    // Reads once from the store and lets the items fold the new records in. Returns false
    // when the store raised an error (already reported).
    bool ReadStore(bool repaintNow);
    // Every item joins the fold queue of a read of new records; whether they repaint now.
    bool QueueFold(bool repaintNow);
    // The store's cache stopped taking records: reported once, when first seen.
    void ReportCacheFailure();
    // A read of the recording failed: reported once until a read works again.
    void ReportReadError();
    // A damaged block stops the reads: reported once, with where it lies.
    void ReportDamage();
    // Every item not yet waiting for its repaint joins the queue; a first slice is painted
    // at once, the rest from the event loop.
    void QueueRepaint();
    void PaintSlice();
    // Folds the latest read into the items waiting for it for FoldSliceMs (all of them with
    // `all`); once all have, what waited for it follows.
    void FoldSlice(bool all);
    // The refresh as it ends, for the trace.
    void TraceEnd(bool repainted);

    TSession &Session;
    TPlxData &Store;
    TSessionReport &Report;
    std::unique_ptr<TRefreshTraceSink> Trace;
    QBasicTimer RefreshTimer;
    int RefreshPeriodMs;
    QTimer CatchUpTimer;
    QElapsedTimer SinceRepaint;
    // Items whose new records are folded in and whose repaint is due. Painted a slice at a
    // time: forty windows at once would hold the event loop for a tenth of a second.
    QList<QPointer<TSessionItem>> PaintQueue;
    QTimer PaintTimer;
    // Items that have not yet folded the latest read in, and that read's place in the store.
    QList<QPointer<TSessionItem>> FoldQueue;
    QTimer FoldTimer;
    qint64 FoldSliceMs;
    std::uint32_t FoldTotal = 0;
    std::uint64_t FoldFilePos = 0;
    std::uint64_t Recording = 0; // the store's generation the items show
    bool FoldRepaint = false; // the items repaint once folded
    bool TickWaiting = false; // a tick came during the fold
    bool CatchingUp = false;
    bool CacheFailureReported = false;
    bool ReadErrorReported = false;
    std::uint64_t DamageReportedAt = ~std::uint64_t {0};
    bool Repainted = false; // the latest ReadStore repainted the items' views
};
