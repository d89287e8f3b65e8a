#include "refreshcycle.h"

#include <QCoreApplication>
#include <QTimerEvent>
#include <algorithm>
#include <cstring>

#include "dataproc.h"
#include "session.h"
#include "sessionitem.h"
#include "sessionreport.h"

namespace {
// While catching up, items fold in every step but repaint at most this often, or every
// refresh period when that is shorter: a short period asks for the newest records sooner.
constexpr qint64 kCatchUpRepaintMs = 250;
// Repaints in one go at most this long before the event loop has its turn again. A view
// whose last repaint would overrun what is left of a slice waits for the next one: an analysis
// window may take several times as long as a viewer.
constexpr qint64 kPaintSliceMs = 30;
// Folds a read into the items at most this long in one go; the items left fold from the
// event loop, and the next read waits for them.
constexpr qint64 kFoldSliceMs = 30;
const char kCacheFailureText[]
    = "Unable to write the cache file (is its disk full?). The windows go on with new records, "
      "but a window rebuilt from now on shows only the records cached before.";
const char kReadErrorText[] = "Error reading the recording (%1). It is read again at each refresh until that works.";
const char kCacheInMemoryText[]
    = "No folder takes the cache file (neither the recording's nor the temporary folder): it is kept "
      "in memory instead, which grows with the recording.";

QString TimeText(const TPlxData &store)
{
    return QString::asprintf("%.3fsec", store.Newest().Time * 0.001);
}
} // namespace

TRefreshCycle::TRefreshCycle(TSession &session, std::unique_ptr<TRefreshTraceSink> trace)
    : QObject(&session), Session(session), Store(session.Store()), Report(session.Report()), Trace(std::move(trace)),
      RefreshPeriodMs(kDefaultPeriodMs), FoldSliceMs(kFoldSliceMs), Recording(session.Store().Generation())
{
    if (!Trace)
        Trace = std::make_unique<TRefreshTraceSink>();
    // Named, so that a trace of the event loop tells its timers apart.
    CatchUpTimer.setObjectName(QStringLiteral("catchUp"));
    PaintTimer.setObjectName(QStringLiteral("paint"));
    FoldTimer.setObjectName(QStringLiteral("fold"));
    CatchUpTimer.setSingleShot(true);
    CatchUpTimer.setInterval(0);
    connect(&CatchUpTimer, &QTimer::timeout, this, &TRefreshCycle::CatchUpStep);
    PaintTimer.setSingleShot(true);
    PaintTimer.setInterval(0);
    connect(&PaintTimer, &QTimer::timeout, this, &TRefreshCycle::PaintSlice);
    FoldTimer.setSingleShot(true);
    FoldTimer.setInterval(0);
    connect(&FoldTimer, &QTimer::timeout, this, [this] { FoldSlice(false); });
}

TRefreshCycle::~TRefreshCycle() = default;

void TRefreshCycle::Start()
{
    // A timer of the GUI thread: ticks never overlap, and they go on while dialogs are open.
    RefreshTimer.start(RefreshPeriodMs, this);
}

void TRefreshCycle::SetRefreshPeriod(int ms)
{
    RefreshPeriodMs = ms;
    RefreshTimer.start(ms, this);
}

void TRefreshCycle::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == RefreshTimer.timerId())
        EvTimer(kTimerId);
    else
        QObject::timerEvent(event);
}

void TRefreshCycle::RestartItems()
{
    Recording = Store.Generation(); // what the items start again on
    for (TSessionItem *item : Session.Items())
        item->Restart();
}

void TRefreshCycle::EvTimer(int timerId)
{
    if (timerId != kTimerId)
        return;
    if (CatchingUp)
        return; // the catch-up steps are reading already
    if (!FoldQueue.isEmpty()) {
        TickWaiting = true; // read once the items have taken the previous read in
        return;
    }
    QString text;
    if (Store.GetLastFilePos() != 0) {
        // The newest record before this tick's read: what arrives now shows one tick later.
        text = TimeText(Store);
        Trace->Begin(false);
        const bool ok = ReadStore(true);
        TraceEnd(Repainted);
        if (!ok)
            return; // the indicator keeps its previous text
    }
    Q_EMIT IndicatorText(text);
}

void TRefreshCycle::TraceEnd(bool repainted)
{
    Trace->End(Store.GetLatestCount(), Store.Newest().Time, repainted, RepaintPending());
}

bool TRefreshCycle::ReadStore(bool repaintNow)
{
    std::uint32_t count = 0;
    Repainted = false;
    const bool ok = Report.Guard([&] { count = Store.Update(); });
    if (!ok)
        return false;
    if (Store.Generation() != Recording)
        RestartItems(); // a new recording under the same name: every item starts again, as on opening
    if (count != 0) {
        const bool paint = QueueFold(repaintNow);
        Repainted = paint;
        FoldSlice(false);
        if (paint)
            QueueRepaint();
        Q_EMIT StoreRead(paint);
    }
    if (Store.IsBehind())
        StartCatchUp();
    ReportCacheFailure();
    ReportReadError();
    ReportDamage();
    return true;
}

bool TRefreshCycle::QueueFold(bool repaintNow)
{
    // Every read's records must reach the engines, which fold in only the latest read,
    // whether or not a view gets painted before the next one: the next read waits for
    // the fold. A viewer repainted before its turn folds in first.
    for (TSessionItem *item : Session.Items()) {
        item->ReadWaiting();
        FoldQueue.append(item);
    }
    FoldTotal = Store.GetTotalRead();
    FoldFilePos = Store.GetLastFilePos();
    // While catching up, the views repaint at most every kCatchUpRepaintMs (or period).
    // A tick that leaves the store behind repaints once the catch-up steps have read on,
    // as they follow at once: painting its first part would only delay the rest.
    const qint64 every = std::min<qint64>(kCatchUpRepaintMs, RefreshPeriodMs);
    const bool paint = (repaintNow && !Store.IsBehind()) || !SinceRepaint.isValid() || SinceRepaint.elapsed() >= every;
    if (paint)
        SinceRepaint.restart();
    return paint;
}

void TRefreshCycle::ReportCacheFailure()
{
    // Once per cache: the items go on without it, and every tick would find it failed again.
    // A report already open would drop this one, so it waits for a tick without one.
    if (!Store.CacheFailed() && !Store.CacheFellBackToMemory()) {
        CacheFailureReported = false;
        return;
    }
    if (CacheFailureReported || Report.IsOpen())
        return;
    CacheFailureReported = true;
    Report.Show(QString::fromLatin1(Store.CacheFailed() ? kCacheFailureText : kCacheInMemoryText));
}

void TRefreshCycle::ReportReadError()
{
    // Once while reads fail: a share's failures come in runs, and each refresh tries again.
    if (Store.ReadError() == 0) {
        ReadErrorReported = false;
        return;
    }
    if (ReadErrorReported || Report.IsOpen())
        return;
    ReadErrorReported = true;
    Report.Show(QString::fromLatin1(kReadErrorText).arg(QString::fromLocal8Bit(StreamErrorText(Store.ReadError()))));
}

void TRefreshCycle::ReportDamage()
{
    // Once per damaged block: every refresh stops at it again.
    if (Store.DamagedAt() == DamageReportedAt || Report.IsOpen())
        return;
    DamageReportedAt = Store.DamagedAt();
    if (DamageReportedAt != TPlxData::kUnreadable)
        Report.Show(QStringLiteral("The recording has a %1.")
                        .arg(QString::fromStdString(DamageText(DamageReportedAt, Store.UnreadBytes()))));
}

void TRefreshCycle::StartCatchUp()
{
    if (!Store.IsBehind())
        return;
    if (!CatchingUp) {
        CatchingUp = true;
        Trace->CatchingUp(true);
        SinceRepaint.invalidate();
    }
    CatchUpTimer.start();
}

void TRefreshCycle::CatchUpStep()
{
    if (!CatchingUp || !FoldQueue.isEmpty())
        return; // goes on once the items have taken the previous step in
    Trace->Begin(true);
    const bool ok = ReadStore(false);
    const std::uint64_t length = Store.GetFileLength();
    if (ok && Store.IsBehind()) {
        TraceEnd(Repainted);
        const double done
            = length ? 100.0 * static_cast<double>(Store.GetLastFilePos()) / static_cast<double>(length) : 0.0;
        // Translated in the MDI client's context, where the catalogue holds it.
        Q_EMIT CatchUpText(QCoreApplication::translate("TPlxMDIClient", "Catching up: %1% of the file read")
                               .arg(std::min(done, 100.0), 0, 'f', 0));
        CatchUpTimer.start();
        return;
    }
    EndCatchUp();
}

void TRefreshCycle::EndCatchUp()
{
    CatchingUp = false;
    Trace->CatchingUp(false);
    QueueRepaint();
    Q_EMIT StoreRead(true);
    TraceEnd(true);
    Q_EMIT CatchUpText(QString());
    if (Store.GetLastFilePos() != 0)
        Q_EMIT IndicatorText(TimeText(Store));
}

void TRefreshCycle::FoldSlice(bool all)
{
    QElapsedTimer slice;
    slice.start();
    if (Store.GetTotalRead() != FoldTotal || Store.GetLastFilePos() != FoldFilePos)
        FoldQueue.clear(); // the store was read elsewhere (a file opened): nothing left to fold
    while (!FoldQueue.isEmpty()) {
        TSessionItem *item = FoldQueue.takeFirst();
        if (item)
            item->Fold();
        if (!all && slice.elapsed() >= FoldSliceMs)
            break;
    }
    if (!FoldQueue.isEmpty()) {
        FoldTimer.start();
        return;
    }
    FoldTimer.stop();
    if (FoldRepaint) {
        FoldRepaint = false;
        QueueRepaint();
    }
    if (CatchingUp)
        CatchUpTimer.start(); // the step that waited, or none if the step that ended it folded at once
    if (TickWaiting) {
        TickWaiting = false;
        QTimer::singleShot(0, this, [this] { EvTimer(kTimerId); });
    }
}

void TRefreshCycle::FinishFold()
{
    if (!FoldQueue.isEmpty())
        FoldSlice(true);
}

void TRefreshCycle::QueueRepaint()
{
    if (!FoldQueue.isEmpty()) {
        FoldRepaint = true; // once every item has taken the read in
        return;
    }
    for (TSessionItem *item : Session.Items())
        if (!PaintQueue.contains(item))
            PaintQueue.append(item);
    // From the event loop, not in the step that read: a read and a slice together would be one
    // long step.
    PaintTimer.start();
}

void TRefreshCycle::PaintSlice()
{
    QElapsedTimer slice;
    slice.start();
    bool first = true;
    while (!PaintQueue.isEmpty()) {
        TSessionItem *item = PaintQueue.front();
        if (item && !first && slice.elapsed() + item->RepaintCost() >= kPaintSliceMs)
            break;
        PaintQueue.removeFirst();
        first = false;
        QElapsedTimer one;
        one.start();
        if (item) {
            Q_EMIT item->RepaintWanted();
            item->SetRepaintCost(one.elapsed());
        }
    }
    if (!PaintQueue.isEmpty())
        PaintTimer.start();
    else if (!FoldRepaint)
        Trace->RepaintDone();
}

bool TRefreshCycle::RepaintPending() const
{
    return !PaintQueue.isEmpty() || FoldRepaint;
}
