/*
 * Keeps the windows inside the main window: numbers them per kind, builds them, finds each a place
 * and lays them out. The paths that open a single window end in Place, which adds and shows the
 * window, then asks FreeSpot for its rectangle. A batch of analyses goes through Maker instead,
 * which calls back into CreateAnalysis slice by slice and then into TileChildren. Placing and
 * tiling both rely on Readable, so neither willingly makes a window smaller than its contents
 * need.
 */
#include "mdiclient.h"

#include <QMdiSubWindow>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "analysismaker.h"
#include "analysiswin.h"
#include "errorreport.h"
#include "session.h"
#include "viewerwin.h"

// Both callbacks capture this, so Maker must not outlive the area, which owns it. Windows made
// from the queue take the same CreateAnalysis path as those opened singly.
TPlxMDIClient::TPlxMDIClient(TSession &session, QWidget *parent)
    : QMdiArea(parent), Session(session),
      Maker(std::make_unique<TAnalysisMaker>(
          session.Counts(), [this](const AnalysisSettings &s) { CreateAnalysis(s); }, [this] { TileChildren(); }))
{
    // QMdiArea shows no scroll bars by default; TileChildren may lay windows out past the
    // viewport, and these make the rest reachable.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackground(palette().brush(QPalette::Dark));
}

QList<TViewerWindow *> TPlxMDIClient::ViewerWindows() const
{
    // The leading :: picks the free function; unqualified, the name would find this member.
    return ::ViewerWindows(this);
}

QList<TAnalysisWindow *> TPlxMDIClient::AnalysisWindows() const
{
    return ::AnalysisWindows(this);
}

AnalysisSettings TPlxMDIClient::NewAnalysisSettings()
{
    return TAnalysisWindow::NewSettings();
}

// Null when the kind's New throws, since w is then never assigned.
TPictureWindow *TPlxMDIClient::CreateNew(const TViewKind &kind)
{
    TPictureWindow *w = nullptr;
    ErrorReport::Guard([&] { w = kind.New(*this); });
    return w;
}

// Kinds are told apart by address, not by content. A kind beside the two built-in ones gets its
// entry, starting at FirstNumber, on its first use here.
int &TPlxMDIClient::Counter(const TViewKind &kind)
{
    return &kind == &TViewerWindow::Kind  ? iChildId
        : &kind == &TAnalysisWindow::Kind ? iAnalysisId
                                          : Numbers.try_emplace(&kind, kind.FirstNumber).first->second;
}

int TPlxMDIClient::TakeNumber(const TViewKind &kind)
{
    // Returns the number before raising it: the first analysis window takes 1 and leaves 2.
    return Counter(kind)++;
}

int TPlxMDIClient::NextNumber(const TViewKind &kind) const
{
    if (&kind == &TViewerWindow::Kind)
        return iChildId;
    if (&kind == &TAnalysisWindow::Kind)
        return iAnalysisId;
    // Only looks: a kind with no entry yet answers its FirstNumber without one being made, which a
    // const method could not do through Counter.
    const auto it = Numbers.find(&kind);
    return it == Numbers.end() ? kind.FirstNumber : it->second;
}

void TPlxMDIClient::SetNextNumber(const TViewKind &kind, int number)
{
    Counter(kind) = number;
}

// The view is added and shown before it is measured, as its size and frame count in the search. It
// is then in the window list itself, so FreeSpot is told to leave it out.
void TPlxMDIClient::Place(TPictureWindow *view)
{
    AddWindow(view);
    view->show();
    // A window may be shortened to half its size, an analysis window to the size it reads at.
    const QSize readable = Readable(view);
    view->setGeometry(FreeSpot(view->size(), readable.isEmpty() ? view->size() / 2 : readable, view));
}

// Free places are sought only at the area's origin and at the right and bottom edges of visible
// windows. With an area of 1000x700 and one window of 600x400 at the corner, a 500x300 window goes
// to (0,400). One of 500x400 fits nowhere whole, so with a least size of 250x200 it goes to
// (600,0), cut to 400x400.
QRect TPlxMDIClient::FreeSpot(QSize size, QSize least, const QMdiSubWindow *placed) const
{
    const QRect area = viewport()->rect();
    std::vector<QRect> taken;
    std::vector<int> xs {0}, ys {0};
    for (QMdiSubWindow *w : subWindowList(QMdiArea::CreationOrder)) {
        if (w == placed || !w->isVisible())
            continue;
        taken.push_back(w->geometry());
        // QRect's right() and bottom() are the last pixels inside, so one more is the first free
        // one.
        xs.push_back(w->geometry().right() + 1);
        ys.push_back(w->geometry().bottom() + 1);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    // The topmost, then leftmost, place beside or below the others where it covers none, in the
    // area: at its size where there is one, else cut to the area, no smaller than `least`.
    for (const bool whole : {true, false})
        for (const int y : ys)
            for (const int x : xs) {
                const QRect spot = whole ? QRect(QPoint(x, y), size) : QRect(QPoint(x, y), size) & area;
                const bool fits
                    = whole ? area.contains(spot) : spot.width() >= least.width() && spot.height() >= least.height();
                if (fits
                    && std::none_of(taken.begin(), taken.end(), [&spot](const QRect &r) { return r.intersects(spot); }))
                    return spot;
            }
    // No room: a title bar's height down and right of the active window, back at the corner
    // where that leaves the area.
    const QMdiSubWindow *active = activeSubWindow();
    if (!active || active == placed) {
        // None active: the topmost other window.
        active = nullptr;
        // Stacking order runs from the bottom up, so the last match is the topmost window and the
        // loop must not stop early.
        for (QMdiSubWindow *w : subWindowList(QMdiArea::StackingOrder))
            if (w != placed && w->isVisible())
                active = w;
    }
    if (!active)
        return {QPoint(), size};
    const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, active);
    const QRect next(active->geometry().topLeft() + QPoint(step, step), size);
    return area.contains(next) ? next : QRect(QPoint(), size);
}

TAnalysisWindow *TPlxMDIClient::CreateAnalysis(const AnalysisSettings &settings, const AnalysisLook &look)
{
    TAnalysisWindow *w = nullptr;
    ErrorReport::Guard([&] {
        w = TAnalysisWindow::Make(*this, settings, look);
        Place(w);
    });
    return w;
}

// The trigger replaces only the event and its mask; the other parameters stay those of a new
// window. The unit is set before Place, so the window already has it when first shown.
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
        Place(w);
    });
    return w;
}

// Defined here because unique_ptr needs the complete TAnalysisMaker to delete it. That destructor
// takes Maker off the session's count queue, so the session must outlive this area.
TPlxMDIClient::~TPlxMDIClient() = default;

// Makes no window itself: it fills Maker's list, then queues Maker. With no units and nothing
// waiting, Maker's step goes straight to tiling.
void TPlxMDIClient::CreateAnalysesFor(const std::vector<UnitKey> &units, const AnalysisSettings &settings)
{
    for (const UnitKey &unit : units) {
        AnalysisSettings s = settings;
        s.Channel = unit.Channel;
        s.Unit = unit.Unit;
        Maker->Add(s);
    }
    Session.Counts().AddFirst(Maker.get());
}

void TPlxMDIClient::AddWindow(TPictureWindow *w)
{
    addSubWindow(w);
    w->Track();
    connect(w, &TPictureWindow::SaveNumbersWanted, this, &TPlxMDIClient::SaveNumbersWanted);
    // A lambda, because the signal carries no look and CreateAnalysis needs its default for that
    // argument.
    connect(w, &TPictureWindow::AnalysisWanted, this, [this](const AnalysisSettings &s) { CreateAnalysis(s); });
}

TViewerWindow *TPlxMDIClient::InitChild()
{
    return TViewerWindow::Make(*this);
}

TViewerWindow *TPlxMDIClient::CreateChild()
{
    TViewerWindow *w = nullptr;
    ErrorReport::Guard([&] {
        w = InitChild();
        Place(w);
    });
    return w;
}

void TPlxMDIClient::CloseChildren()
{
    closeAllSubWindows();
}

void TPlxMDIClient::CascadeChildren()
{
    cascadeSubWindows();
}

// Windows left over go to the first columns: five windows make three columns of 2, 2 and 1. Hidden
// and minimised windows keep their places.
void TPlxMDIClient::TileChildren()
{
    QList<QMdiSubWindow *> windows;
    for (QMdiSubWindow *w : subWindowList(QMdiArea::StackingOrder))
        if (w->isVisible() && !w->isMinimized())
            windows.append(w);
    if (windows.isEmpty())
        return;
    // The area as scrolled to its origin: the tiles start at its top left.
    const QRect area = viewport()->rect();
    const int n = static_cast<int>(windows.size());
    // Side by side; past three windows a grid whose columns hold the windows left over. A window
    // is never made smaller than it reads (an analysis window's table): its column widens and
    // its row grows, and the area scrolls to the rest.
    const int cols = n <= 3 ? n : static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    int index = 0;
    int x0 = 0;
    for (int c = 0; c < cols; ++c) {
        const int inCol = n / cols + (c < n % cols ? 1 : 0);
        // The difference of two rounded edges, so the columns add up to the whole width: 1000 over
        // three gives 333, 333 and 334. Row heights are shared the same way.
        int width = area.width() * (c + 1) / cols - area.width() * c / cols;
        // The whole column is measured before any of it is placed, as its windows share one width;
        // index moves on only in the second loop.
        for (int r = 0; r < inCol; ++r)
            width = std::max(width, Readable(windows[index + r]).width());
        int y0 = 0;
        for (int r = 0; r < inCol; ++r, ++index) {
            const int height = std::max(
                area.height() * (r + 1) / inCol - area.height() * r / inCol, Readable(windows[index]).height());
            QMdiSubWindow *w = windows[index];
            // A maximised window must be back to normal before it can take a tile's geometry.
            if (w->isMaximized())
                w->showNormal();
            w->setGeometry(x0, y0, width, height);
            y0 += height;
        }
        x0 += width;
    }
}

QSize TPlxMDIClient::Readable(QMdiSubWindow *w) const
{
    QSize readable;
    for (TPictureWindow *picture : PictureWindows(this))
        if (picture == w)
            readable = picture->ReadableSize();
    // The empty result is QSize's invalid -1 by -1, so std::max in TileChildren keeps the tile's
    // share and Place falls back to half the window's size.
    if (readable.isEmpty())
        return {};
    // The difference between the subwindow and its inner widget is the frame and title bar.
    return readable + (w->size() - w->widget()->size());
}

void TPlxMDIClient::KeepInView()
{
    const QRect area = viewport()->rect();
    for (QMdiSubWindow *w : subWindowList(QMdiArea::StackingOrder))
        if (w->isVisible() && !w->isMinimized() && !area.contains(w->geometry())) {
            // One tiling moves every window that could be outside, so the search ends here.
            // Windows too large to share the area may still reach past it.
            TileChildren();
            return;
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
        // Measured up from the bottom, so the lower edges line up whatever each window's height.
        w->move(x, bottom - size.height());
        x += size.width();
    }
}
