#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QPointer>
#include <QTimer>

#include "analysis.h"
#include "analysisplot.h"
#include "analysisstate.h"
#include "workspacefile.h"

class TViewerWindow;
class TAnalysisWindow;
class TRefreshTrace;
class QMdiSubWindow;

// The area the viewer windows live in. It numbers new windows, and its refresh timer is
// the program's main loop: every period (two seconds unless asked otherwise) the store reads what the acquisition
// system appended, and every window takes the new records in and repaints.
class TPlxMDIClient : public QMdiArea
{
    Q_OBJECT
public:
    explicit TPlxMDIClient(QWidget *parent = nullptr);

    int GetChildId() const { return iChildId; }
    void SetChildId(int id) { iChildId = id; }

    // A new viewer window titled "Window %d", not yet shown.
    TViewerWindow *InitChild();
    // InitChild, then shows it: the new-window command.
    TViewerWindow *CreateChild();
    void CloseChildren();
    void ArrangeIcons();
    void CascadeChildren();
    // Side by side: columns of equal width.
    void TileChildren();

    // The refresh timer's period, restarting it; the caller keeps it within the allowed range.
    void SetRefreshPeriod(int ms);
    int RefreshPeriod() const { return RefreshPeriodMs; }

    // One refresh tick; ids other than the refresh timer's are ignored.
    void EvTimer(int timerId);

    // After a file was opened: a backlog larger than one update is read in further steps
    // as soon as the event loop is idle, not two seconds apart.
    void StartCatchUp();
    bool IsCatchingUp() const { return CatchingUp; }
    // Windows are still waiting for the repaint of the latest read.
    bool RepaintPending() const;
    // A read is still being caught up on, folded into the windows or painted.
    bool IsRefreshing() const { return CatchingUp || !FoldQueue.isEmpty() || FoldRepaint || RepaintPending(); }
    // Every window takes the latest read in now, as one that saves its numbers must have.
    void FinishFold();
    // How long a read folds into the windows before the event loop has its turn; at least one
    // window folds each time (0: one window at a time).
    void SetFoldSliceMs(qint64 ms) { FoldSliceMs = ms; }

    // The viewer windows in creation order.
    QList<TViewerWindow *> ViewerWindows() const;
    // The analysis windows in creation order.
    QList<TAnalysisWindow *> AnalysisWindows() const;

    int GetAnalysisId() const { return iAnalysisId; }
    void SetAnalysisId(int id) { iAnalysisId = id; }
    // A new analysis window titled "Analysis %d" from its own counter, shown.
    TAnalysisWindow *CreateAnalysis(const AnalysisSettings &settings, const AnalysisLook &look = {});
    // The settings of a new analysis window: channel 1, unit 1, the trigger of a new viewer window.
    static AnalysisSettings NewAnalysisSettings();
    // An analysis window for a viewer window's channel, unit and trigger.
    TAnalysisWindow *CreateAnalysisFor(TViewerWindow *viewer);
    // A new viewer window for a unit, triggered on the condition given, else as a new window is.
    TViewerWindow *CreateChildFor(UnitKey unit, const std::optional<AnalysisCondition> &trigger);
    // An analysis window per unit with these settings and its channel and unit; then tiles.
    void CreateAnalysesFor(const std::vector<UnitKey> &units, const AnalysisSettings &settings);

    // Adds a viewer window to the area and keeps track of its normal position and size.
    void AddViewer(TViewerWindow *w);
    void AddAnalysis(TAnalysisWindow *w);
    // The position and size the window has when neither minimised nor maximised, and
    // where its icon lay when it was last minimised ((-1, -1) if never).
    QRect NormalGeometry(QMdiSubWindow *w) const;
    QPoint MinimisedPosition(QMdiSubWindow *w) const;

    // The windows as the workspace file describes them, and the windows from such a description.
    workspace::WorkspaceStruct Describe() const;
    void Restore(const workspace::WorkspaceStruct &ws);
    // The analysis windows as the workspace's extension keeps them, and back; Restore first.
    AnalysisWindowsState DescribeAnalysis() const;
    void RestoreAnalysis(const AnalysisWindowsState &state);

Q_SIGNALS:
    // The text for the status bar's time indicator, written at every tick.
    void IndicatorText(const QString &text);
    // Progress while catching up, or an empty text when done.
    void CatchUpText(const QString &text);
    // A window's menu asks for its numbers to be saved.
    void SaveNumbersWanted(QMdiSubWindow *window);
    // The store has read and the windows have taken it in; `publish`: they have repainted too.
    void StoreRead(bool publish);

protected:
    void timerEvent(QTimerEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CatchUpStep();
    // Reads once from the store and lets the windows fold the new records in. Returns false
    // when the store raised an error (already reported).
    bool ReadStore(bool repaintNow);
    // The store's cache stopped taking records: reported once, when first seen.
    void ReportCacheFailure();
    // Every window not yet waiting for its repaint joins the queue; a first slice is painted
    // at once, the rest from the event loop.
    void QueueRepaint();
    void PaintSlice();
    // Folds the latest read into the windows waiting for it for FoldSliceMs (all of them with
    // `all`); once all have, what waited for it follows.
    void FoldSlice(bool all);

    void Track(QMdiSubWindow *w);

    int iChildId = 0;
    int iAnalysisId = 1;
    QBasicTimer RefreshTimer;
    int RefreshPeriodMs;
    QTimer CatchUpTimer;
    QElapsedTimer SinceRepaint;
    // Windows whose new records are folded in and whose repaint is due. Painted a slice at a
    // time: forty windows at once would hold the event loop for a tenth of a second.
    QList<QPointer<QMdiSubWindow>> PaintQueue;
    QTimer PaintTimer;
    // Windows that have not yet folded the latest read in, and that read's place in the store.
    QList<QPointer<QMdiSubWindow>> FoldQueue;
    QTimer FoldTimer;
    qint64 FoldSliceMs;
    std::uint32_t FoldTotal = 0;
    std::uint64_t FoldFilePos = 0;
    bool FoldRepaint = false; // the windows repaint once folded
    bool TickWaiting = false; // a tick came during the fold
    bool CatchingUp = false;
    bool CacheFailureReported = false;
    bool Repainted = false; // the latest ReadStore repainted the windows
    TRefreshTrace *Trace = nullptr; // RASTERSCOPE_TRACE's, or none
};

// Per-window actions of the refresh cycle: fold the store's latest records in; start again.
void UpdateData(QMdiSubWindow *p);
void ClearUpdateFlag(QMdiSubWindow *w);
