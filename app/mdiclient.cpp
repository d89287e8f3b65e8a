#include "mdiclient.h"

#include <QMdiSubWindow>
#include <QTimerEvent>
#include <cmath>

#include "analysiswin.h"
#include "datastore.h"
#include "errorreport.h"
#include "rasterscope.h"
#include "refreshtrace.h"
#include "viewerwin.h"

namespace {
// While catching up, windows fold in every step but repaint at most this often, or every
// refresh period when that is shorter: a short period asks for the newest records sooner.
constexpr qint64 kCatchUpRepaintMs = 250;
// Repaints in one go at most this long before the event loop has its turn again. A window
// whose last repaint would overrun what is left of a slice waits for the next one: an analysis
// window may take several times as long as a viewer.
constexpr qint64 kPaintSliceMs = 30;
const char kPaintCostProperty[] = "repaintMs";
// Folds a read into the windows at most this long in one go; the windows left fold from the
// event loop, and the next read waits for them.
constexpr qint64 kFoldSliceMs = 30;
const char kCacheFailureText[]
    = "Unable to write the cache file (is its disk full?). The windows go on with new records, "
      "but a window rebuilt from now on shows only the records cached before.";
} // namespace

TPlxMDIClient::TPlxMDIClient(QWidget *parent)
    : QMdiArea(parent), RefreshPeriodMs(kRefreshPeriodMs), FoldSliceMs(kFoldSliceMs)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackground(palette().brush(QPalette::Dark));
    // A timer of the GUI thread: ticks never overlap, and they go on while dialogs are open.
    RefreshTimer.start(RefreshPeriodMs, this);
    CatchUpTimer.setSingleShot(true);
    CatchUpTimer.setInterval(0);
    connect(&CatchUpTimer, &QTimer::timeout, this, &TPlxMDIClient::CatchUpStep);
    PaintTimer.setSingleShot(true);
    PaintTimer.setInterval(0);
    connect(&PaintTimer, &QTimer::timeout, this, &TPlxMDIClient::PaintSlice);
    FoldTimer.setSingleShot(true);
    FoldTimer.setInterval(0);
    connect(&FoldTimer, &QTimer::timeout, this, [this] { FoldSlice(false); });
    Trace = TRefreshTrace::FromEnvironment(this, [this] { return CatchingUp; });
}

void TPlxMDIClient::SetRefreshPeriod(int ms)
{
    RefreshPeriodMs = ms;
    RefreshTimer.start(ms, this);
}

QList<TViewerWindow *> TPlxMDIClient::ViewerWindows() const
{
    QList<TViewerWindow *> list;
    for (QMdiSubWindow *w : subWindowList(QMdiArea::CreationOrder))
        if (auto *v = qobject_cast<TViewerWindow *>(w))
            list.append(v);
    return list;
}

QList<TAnalysisWindow *> TPlxMDIClient::AnalysisWindows() const
{
    QList<TAnalysisWindow *> list;
    for (QMdiSubWindow *w : subWindowList(QMdiArea::CreationOrder))
        if (auto *a = qobject_cast<TAnalysisWindow *>(w))
            list.append(a);
    return list;
}

AnalysisSettings TPlxMDIClient::NewAnalysisSettings()
{
    AnalysisSettings s;
    s.Conditions = {{kNewWindowParam.Event, kNewWindowParam.EventMask, std::string(), kConditionColors[0]}};
    return s;
}

TAnalysisWindow *TPlxMDIClient::CreateAnalysis(const AnalysisSettings &settings, const AnalysisLook &look)
{
    TAnalysisWindow *w = nullptr;
    ErrorReport::Guard([&] {
        w = new TAnalysisWindow(this, QStringLiteral("Analysis %1").arg(iAnalysisId), Data, settings, look);
        w->SetNumber(iAnalysisId);
        ++iAnalysisId;
        AddAnalysis(w);
        w->show();
    });
    return w;
}

TAnalysisWindow *TPlxMDIClient::CreateAnalysisFor(TViewerWindow *viewer)
{
    AnalysisSettings s = NewAnalysisSettings();
    const TRasterViewer &v = viewer->GetViewer();
    s.Channel = v.GetChannel();
    s.Unit = v.GetUnit();
    s.Conditions.front().Value = v.Param().Event;
    s.Conditions.front().Mask = v.Param().EventMask;
    return CreateAnalysis(s);
}

TViewerWindow *TPlxMDIClient::CreateChildFor(UnitKey unit, const std::optional<AnalysisCondition> &trigger)
{
    TViewerWindow *w = nullptr;
    ErrorReport::Guard([&] {
        w = InitChild();
        DisplayStruct p = kNewWindowParam;
        if (trigger) {
            p.Event = trigger->Value;
            p.EventMask = trigger->Mask;
        }
        w->GetViewer().Set(p, unit.Channel, unit.Unit);
        AddViewer(w);
        w->show();
    });
    return w;
}

void TPlxMDIClient::CreateAnalysesFor(const std::vector<UnitKey> &units, const AnalysisSettings &settings)
{
    for (const UnitKey &unit : units) {
        AnalysisSettings s = settings;
        s.Channel = unit.Channel;
        s.Unit = unit.Unit;
        CreateAnalysis(s);
    }
    TileChildren();
}

void TPlxMDIClient::AddAnalysis(TAnalysisWindow *w)
{
    addSubWindow(w);
    Track(w);
    connect(w, &TAnalysisWindow::SaveNumbersWanted, this, [this](TAnalysisWindow *a) { Q_EMIT SaveNumbersWanted(a); });
}

void TPlxMDIClient::Track(QMdiSubWindow *w)
{
    w->installEventFilter(this);
    w->setProperty("normalGeometry", w->geometry());
    w->setProperty("minimisedPos", QPoint(-1, -1));
}

TViewerWindow *TPlxMDIClient::InitChild()
{
    auto *w = new TViewerWindow(this, tr("Window %1").arg(iChildId), Data);
    w->SetId(iChildId);
    ++iChildId;
    return w;
}

TViewerWindow *TPlxMDIClient::CreateChild()
{
    TViewerWindow *w = nullptr;
    ErrorReport::Guard([&] {
        w = InitChild();
        AddViewer(w);
        w->show();
    });
    return w;
}

void TPlxMDIClient::AddViewer(TViewerWindow *w)
{
    addSubWindow(w);
    Track(w);
    connect(w, &TViewerWindow::AnalysisWanted, this, [this](TViewerWindow *v) { CreateAnalysisFor(v); });
    connect(w, &TViewerWindow::SaveNumbersWanted, this, [this](TViewerWindow *v) { Q_EMIT SaveNumbersWanted(v); });
}

QRect TPlxMDIClient::NormalGeometry(QMdiSubWindow *w) const
{
    const QRect r = w->property("normalGeometry").toRect();
    return r.isValid() ? r : w->geometry();
}

QPoint TPlxMDIClient::MinimisedPosition(QMdiSubWindow *w) const
{
    const QVariant p = w->property("minimisedPos");
    return p.isValid() ? p.toPoint() : QPoint(-1, -1);
}

bool TPlxMDIClient::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        if (auto *w = qobject_cast<QMdiSubWindow *>(watched)) {
            if (w->isMinimized())
                w->setProperty("minimisedPos", w->pos());
            else if (!w->isMaximized())
                w->setProperty("normalGeometry", w->geometry());
        }
    }
    return QMdiArea::eventFilter(watched, event);
}

void TPlxMDIClient::CloseChildren()
{
    closeAllSubWindows();
}

void TPlxMDIClient::CascadeChildren()
{
    cascadeSubWindows();
}

void TPlxMDIClient::TileChildren()
{
    QList<QMdiSubWindow *> windows;
    for (QMdiSubWindow *w : subWindowList(QMdiArea::StackingOrder))
        if (w->isVisible() && !w->isMinimized())
            windows.append(w);
    if (windows.isEmpty())
        return;
    const QRect area = viewport()->rect();
    const int n = static_cast<int>(windows.size());
    // Side by side; past three windows a grid whose columns hold the windows left over.
    const int cols = n <= 3 ? n : static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    int index = 0;
    for (int c = 0; c < cols; ++c) {
        const int inCol = n / cols + (c < n % cols ? 1 : 0);
        const int x0 = area.width() * c / cols;
        const int x1 = area.width() * (c + 1) / cols;
        for (int r = 0; r < inCol; ++r, ++index) {
            const int y0 = area.height() * r / inCol;
            const int y1 = area.height() * (r + 1) / inCol;
            QMdiSubWindow *w = windows[index];
            if (w->isMaximized())
                w->showNormal();
            w->setGeometry(x0, y0, x1 - x0, y1 - y0);
        }
    }
}

void TPlxMDIClient::ArrangeIcons()
{
    // Minimised windows in a row along the bottom edge, left to right.
    int x = 0;
    const int bottom = viewport()->height();
    for (QMdiSubWindow *w : subWindowList(QMdiArea::CreationOrder)) {
        if (!w->isMinimized())
            continue;
        const QSize size = w->size();
        if (x > 0 && x + size.width() > viewport()->width())
            x = 0;
        w->move(x, bottom - size.height());
        x += size.width();
    }
}

void TPlxMDIClient::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == RefreshTimer.timerId())
        EvTimer(kRefreshTimerId);
    else
        QMdiArea::timerEvent(event);
}

void TPlxMDIClient::EvTimer(int timerId)
{
    if (timerId != kRefreshTimerId)
        return;
    if (CatchingUp)
        return; // the catch-up steps are reading already
    if (!FoldQueue.isEmpty()) {
        TickWaiting = true; // read once the windows have taken the previous read in
        return;
    }
    QString text;
    if (Data.GetLastFilePos() != 0) {
        // The newest record before this tick's read: what arrives now shows one tick later.
        text = QString::asprintf("%.3fsec", Data.Newest().Time * 0.001);
        if (Trace)
            Trace->Begin(false);
        const bool ok = ReadStore(true);
        if (Trace)
            Trace->End(Data.GetLatestCount(), Data.Newest().Time, Repainted, RepaintPending());
        if (!ok)
            return; // the indicator keeps its previous text
    }
    Q_EMIT IndicatorText(text);
}

bool TPlxMDIClient::ReadStore(bool repaintNow)
{
    std::uint32_t count = 0;
    Repainted = false;
    const bool ok = ErrorReport::Guard([&] { count = Data.Update(); });
    if (!ok)
        return false;
    if (Data.WasRestarted()) {
        // A new recording under the same name: every window starts again, as on opening.
        for (QMdiSubWindow *w : subWindowList(QMdiArea::CreationOrder))
            ClearUpdateFlag(w);
    }
    if (count != 0) {
        // Every read's records must reach the engines, which fold in only the latest read,
        // whether or not a window gets painted before the next one: the next read waits for
        // the fold. A viewer painted before its turn folds in first.
        for (QMdiSubWindow *w : subWindowList(QMdiArea::CreationOrder)) {
            if (auto *v = qobject_cast<TViewerWindow *>(w))
                v->SetUpdateFlag(false);
            FoldQueue.append(w);
        }
        FoldTotal = Data.GetTotalRead();
        FoldFilePos = Data.GetLastFilePos();
        // While catching up, the windows repaint at most every kCatchUpRepaintMs (or period).
        // A tick that leaves the store behind repaints once the catch-up steps have read on,
        // as they follow at once: painting its first part would only delay the rest.
        const qint64 every = std::min<qint64>(kCatchUpRepaintMs, RefreshPeriodMs);
        const bool paint
            = (repaintNow && !Data.IsBehind()) || !SinceRepaint.isValid() || SinceRepaint.elapsed() >= every;
        if (paint)
            SinceRepaint.restart();
        Repainted = paint;
        FoldSlice(false);
        if (paint)
            QueueRepaint();
        Q_EMIT StoreRead(paint);
    }
    if (Data.IsBehind())
        StartCatchUp();
    ReportCacheFailure();
    return true;
}

void TPlxMDIClient::ReportCacheFailure()
{
    // Once per cache: the windows go on without it, and every tick would find it failed again.
    // A report already open would drop this one, so it waits for a tick without one.
    if (!Data.CacheFailed()) {
        CacheFailureReported = false;
        return;
    }
    if (CacheFailureReported || ErrorReport::IsOpen())
        return;
    CacheFailureReported = true;
    ErrorReport::Show(QString::fromLatin1(kCacheFailureText));
}

void TPlxMDIClient::StartCatchUp()
{
    if (!Data.IsBehind())
        return;
    if (!CatchingUp) {
        CatchingUp = true;
        SinceRepaint.invalidate();
    }
    CatchUpTimer.start();
}

void TPlxMDIClient::CatchUpStep()
{
    if (!CatchingUp || !FoldQueue.isEmpty())
        return; // goes on once the windows have taken the previous step in
    if (Trace)
        Trace->Begin(true);
    const bool ok = ReadStore(false);
    const std::uint64_t length = Data.GetFileLength();
    if (ok && Data.IsBehind()) {
        if (Trace)
            Trace->End(Data.GetLatestCount(), Data.Newest().Time, Repainted, RepaintPending());
        const double done
            = length ? 100.0 * static_cast<double>(Data.GetLastFilePos()) / static_cast<double>(length) : 0.0;
        Q_EMIT CatchUpText(tr("Catching up: %1% of the file read").arg(std::min(done, 100.0), 0, 'f', 0));
        CatchUpTimer.start();
        return;
    }
    // Caught up (or stopped by an error): show every window as it now stands.
    CatchingUp = false;
    QueueRepaint();
    Q_EMIT StoreRead(true);
    if (Trace)
        Trace->End(Data.GetLatestCount(), Data.Newest().Time, true, RepaintPending());
    Q_EMIT CatchUpText(QString());
    if (Data.GetLastFilePos() != 0)
        Q_EMIT IndicatorText(QString::asprintf("%.3fsec", Data.Newest().Time * 0.001));
}

void TPlxMDIClient::FoldSlice(bool all)
{
    QElapsedTimer slice;
    slice.start();
    if (Data.GetTotalRead() != FoldTotal || Data.GetLastFilePos() != FoldFilePos)
        FoldQueue.clear(); // the store was read elsewhere (a file opened): nothing left to fold
    while (!FoldQueue.isEmpty()) {
        QMdiSubWindow *w = FoldQueue.takeFirst();
        if (w)
            UpdateData(w);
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
        QTimer::singleShot(0, this, [this] { EvTimer(kRefreshTimerId); });
    }
}

void TPlxMDIClient::FinishFold()
{
    if (!FoldQueue.isEmpty())
        FoldSlice(true);
}

void TPlxMDIClient::QueueRepaint()
{
    if (!FoldQueue.isEmpty()) {
        FoldRepaint = true; // once every window has taken the read in
        return;
    }
    for (QMdiSubWindow *w : subWindowList(QMdiArea::CreationOrder))
        if (!PaintQueue.contains(w))
            PaintQueue.append(w);
    // From the event loop, not in the step that read: a read and a slice together would be one
    // long step.
    PaintTimer.start();
}

void TPlxMDIClient::PaintSlice()
{
    QElapsedTimer slice;
    slice.start();
    bool first = true;
    while (!PaintQueue.isEmpty()) {
        QMdiSubWindow *w = PaintQueue.front();
        if (w && !first && slice.elapsed() + w->property(kPaintCostProperty).toLongLong() >= kPaintSliceMs)
            break;
        PaintQueue.removeFirst();
        first = false;
        QElapsedTimer one;
        one.start();
        if (auto *v = qobject_cast<TViewerWindow *>(w))
            v->RepaintNow();
        else if (auto *a = qobject_cast<TAnalysisWindow *>(w))
            a->RepaintNow();
        if (w)
            w->setProperty(kPaintCostProperty, one.elapsed());
    }
    if (!PaintQueue.isEmpty())
        PaintTimer.start();
    else if (Trace && !FoldRepaint)
        Trace->RepaintDone();
}

bool TPlxMDIClient::RepaintPending() const
{
    return !PaintQueue.isEmpty() || FoldRepaint;
}

void UpdateData(QMdiSubWindow *p)
{
    if (auto *v = qobject_cast<TViewerWindow *>(p)) {
        v->SetUpdateFlag(false);
        ErrorReport::Guard([v] { v->Update(); });
    } else if (auto *a = qobject_cast<TAnalysisWindow *>(p)) {
        ErrorReport::Guard([a] { a->Update(); });
    }
}

void ClearUpdateFlag(QMdiSubWindow *w)
{
    if (auto *v = qobject_cast<TViewerWindow *>(w)) {
        v->SetUpdateFlag(false);
        v->ScrollTo(0, 0);
        v->CmClear();
    } else if (auto *a = qobject_cast<TAnalysisWindow *>(w)) {
        a->Restart();
    }
}
