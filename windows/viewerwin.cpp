/*
 * Shows one raster viewer of the session as an MDI sub-window, with scroll bars, a context menu,
 * and copying, printing and saving of its picture. Scroller holds the scroll state: LayoutFrame
 * measures the figure against the frame, EvSize stores the result, ApplyBars copies it to the
 * bars, and a user's scroll comes back through ScrollBarMoved. A command changes the viewer,
 * clears the update flag where the data must be folded again, and calls RepaintNow, which lays
 * out, folds, bins and then repaints through PaintClient. TViewOptions chooses between the plain
 * picture and the framed one with labels, and the sizing, painting, printing and saving code
 * branches on it.
 */
#include "viewerwin.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <utility>

#include "analysiswin.h"
#include "dataproc.h"
#include "dialogs.h"
#include "errorreport.h"
#include "painterdc.h"
#include "prompts.h"
#include "recordingdc.h"
#include "session.h"
#include "viewerframe.h"
#include "viewoptions.h"

// The frame around the client area that holds the two scroll bars. It only passes its
// events on; the window does the work.
class TViewerFrame : public QWidget
{
public:
    using QWidget::QWidget;

    // Must be set before the first resize event, since resizeEvent calls it unchecked and an empty
    // std::function throws. The window's constructor sets it before it hands the frame to
    // SetClient.
    std::function<void()> OnResize;
    QSize Hint {500, 150};

    QSize sizeHint() const override { return Hint; }

protected:
    void resizeEvent(QResizeEvent *) override { OnResize(); }
};

namespace {

// The scroll range of one direction: 0 when the picture fits, else enough steps of one
// client area to reach its end, one more when the rest is a whole multiple of it.
std::int32_t RangeFor(int total, int client)
{
    // The client area must be above 0, as it is the divisor. A picture 500 wide in a client of 200
    // gives 300 / 200 + 1 = 2, so position 2 starts at 400 and shows the end. At equal sizes, 200
    // in 200, the result is 1 and not 0, so a window needs one pixel more than the picture to do
    // without a bar.
    return client > total ? 0 : (total - client) / client + 1;
}

} // namespace

namespace {

// One row of the context menu: a command with its handler, a unit item, or a separator.
struct ViewerCommand {
    MenuCommand Command;
    // Handlers of the base TPictureWindow fit here too, because a pointer to a base member
    // converts to one of the derived class.
    void (TViewerWindow::*Handler)() = nullptr;
    int Unit = -1; // a unit item: the unit it selects
};

// The rows appear in the menu in this order, and two parts of the order matter to MarkMenu. The
// unit rows must run 0, 1, 2 and so on without a gap, because an item's place among them is
// compared with the unit number, and the labels row must come before the fit row. The empty u""
// turns the adjoining literal into UTF-16 while the macro still sees a plain one.
const ViewerCommand kCommands[] = {
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "表示設定(&D)"),
         .Key = Qt::CTRL | Qt::Key_D,
         .Help = QT_TRANSLATE_NOOP("MenuCommand",
             "display parameters: bin width, histogram bar width, scale, trigger position, trigger event and "
             "bit mask, raster width, trials shown, spike colour")},
        .Handler = &TViewerWindow::CmChangeParam},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "チャンネル(&C)")},
        .Handler = &TViewerWindow::CmSetChannel},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "ユニット(&U)")}, .Handler = &TViewerWindow::CmSetUnit},
    {.Command = SharedCommand::Title, .Handler = &TPictureWindow::CmSetTitle},
    {},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "Unit 0 (未ソート)")}, .Unit = 0},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "Unit 1")}, .Unit = 1},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "Unit 2")}, .Unit = 2},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "Unit 3")}, .Unit = 3},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "Unit 4")}, .Unit = 4},
    {},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "内容を消去(&L)"),
         .Key = Qt::Key_F9,
         .Help = QT_TRANSLATE_NOOP("MenuCommand", "clear this window")},
        .Handler = &TViewerWindow::CmClear},
    {.Command = SharedCommand::ClearAll, .Handler = &TPictureWindow::CmClearAll},
    {.Command = SharedCommand::Copy, .Handler = &TPictureWindow::CmEditCopy},
    {},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "状態")}, .Handler = &TViewerWindow::CmGetStatus},
    {},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "目盛りとラベル(&B)")},
        .Handler = &TViewerWindow::CmToggleLabels},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "ウィンドウに合わせる(&W)")},
        .Handler = &TViewerWindow::CmToggleFit},
    {},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "解析ウィンドウを開く(&K)")},
        .Handler = &TViewerWindow::CmOpenAnalysis},
    {.Command = SharedCommand::SaveNumbers, .Handler = &TPictureWindow::CmSaveNumbers},
    {.Command = SharedCommand::SavePicture, .Handler = &TPictureWindow::CmSavePicture},
};

// Kind keeps the address of this constant, so it has to live as long as the program.
const MenuCommand kNewWindow {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "開く(&N)"),
    .Key = Qt::Key_F4,
    .Help = QT_TRANSLATE_NOOP("MenuCommand", "new viewer window")};

} // namespace

// The last entry is the factory: it makes a window through Make and then places it in the host.
// Make itself does not call Place.
const TViewKind TViewerWindow::Kind {"viewer", 0, &kNewWindow,
    QT_TRANSLATE_NOOP("TPlxApp", "</table><h4>Viewer window (right mouse button for its menu)</h4><table>"),
    &TViewerWindow::KeyCommands, [](TViewHost &host) -> TPictureWindow * {
        TViewerWindow *w = Make(host);
        host.Place(w);
        return w;
    }};

// Takes the next number of this kind from the host and uses it twice, in the title and as the id,
// so the two agree.
TViewerWindow *TViewerWindow::Make(TViewHost &host)
{
    const int n = host.TakeNumber(Kind);
    // Translated in the MDI client's context, where the catalogue holds it.
    auto *w = new TViewerWindow(
        &host.ViewArea(), QCoreApplication::translate("TPlxMDIClient", "Window %1").arg(n), host.ViewSession());
    w->SetId(n);
    return w;
}

TViewerWindow::TViewerWindow(QMdiArea *parent, const QString &title, TSession &session)
    : TPictureWindow(parent, title, session), Viewer(session.AddViewer()), Scroller(kNewWindowScroller)
{
    SetItem(Viewer);
    // The receiver is given as context in these connections, so Qt drops them when the window is
    // destroyed.
    connect(Viewer, &TViewerItem::Folded, this, [this] { LayoutFrame(); });
    connect(Viewer, &TViewerItem::Restarted, this, &TViewerWindow::Restart);
    connect(Viewer, &TViewerItem::Restored, this, &TViewerWindow::Restored);
    Frame = new TViewerFrame;
    Picture = new TPictureClient(Frame);
    HBar = new QScrollBar(Qt::Horizontal, Frame);
    VBar = new QScrollBar(Qt::Vertical, Frame);
    for (QScrollBar *bar : {HBar, VBar}) {
        bar->setTracking(Scroller.TrackMode != 0); // the picture moves when the box is released
        bar->setVisible(false);
    }
    Frame->OnResize = [this] { LayoutFrame(); };
    connect(HBar, &QScrollBar::valueChanged, this, [this](int v) { ScrollBarMoved(Qt::Horizontal, v); });
    connect(VBar, &QScrollBar::valueChanged, this, [this](int v) { ScrollBarMoved(Qt::Vertical, v); });
    SetClient(Picture, Frame);
    ApplyBars();
    Picture->setWhatsThis(
        tr("Raster of the newest trials, aligned on the trigger (red marker), above the peri-event histogram in "
           "impulses per second. The right mouse button opens the window's menu."));

    // A row is sorted by its first match: a view toggle, another handler, a unit, else a
    // separator. The two toggles and the unit items are kept in lists because MarkMenu sets their
    // check marks later; the other actions need no further access.
    for (const ViewerCommand &row : kCommands) {
        // Points into the static table, which is why the loop takes each row by reference: the
        // address of a copy would be invalid after the loop step.
        const MenuCommand *command = row.Command.Label ? &row.Command : nullptr;
        if (row.Handler == &TViewerWindow::CmToggleLabels || row.Handler == &TViewerWindow::CmToggleFit)
            ViewItems.push_back(AddCommand(command, [this, handler = row.Handler] { (this->*handler)(); }));
        else if (row.Handler)
            AddCommand(command, [this, handler = row.Handler] { (this->*handler)(); });
        else if (row.Unit >= 0)
            UnitItems.push_back(
                AddCommand(command, [this, id = CmdUnit0 + static_cast<unsigned>(row.Unit)] { CmSelectUnit(id); }));
        else
            AddCommand(nullptr, {});
    }

    // Room for the whole picture and its baseline below it, so that a new window needs no bars.
    const DisplayStruct &param = GetViewer().Param();
    const ViewerFrame framed = FrameAround(param);
    // The extra pixel each way is what RangeFor needs to return 0. A picture 500 wide in a client
    // of 500 would still get a range of 1 and a bar, while 501 gives none.
    Frame->Hint = TViewOptions::Current().Labels ? QSize(framed.Width() + 1, framed.Height() + 1)
                                                 : QSize(PictureWidth(param) + 1, PictureHeight(param) + 1);
    connect(&TViewOptions::Instance(), &TViewOptions::Changed, this, [this] {
        ErrorReport::Guard([this] { RepaintNow(); }); // the scroll position kept within the new ranges
    });
}

TViewerWindow::~TViewerWindow() = default;

TViewerItem &TViewerWindow::GetItem() const
{
    return *Viewer;
}

TRasterViewer &TViewerWindow::GetViewer() const
{
    return Viewer->Viewer();
}

bool TViewerWindow::GetUpdateFlag() const
{
    return Viewer->GetUpdateFlag();
}

void TViewerWindow::SetUpdateFlag(bool set)
{
    Viewer->SetUpdateFlag(set);
}

int TViewerWindow::GetId() const
{
    return Id;
}

void TViewerWindow::SetId(int id)
{
    Id = id;
}

bool TViewerWindow::WasPainted() const
{
    return Painted;
}

QScrollBar *TViewerWindow::HorizontalBar() const
{
    return HBar;
}

QScrollBar *TViewerWindow::VerticalBar() const
{
    return VBar;
}

void TViewerWindow::Restart()
{
    // Cleared first, so that the RepaintNow at the end of CmClear folds the data again instead of
    // showing the emptied viewer as up to date.
    SetUpdateFlag(false);
    ScrollTo(0, 0);
    CmClear();
}

void TViewerWindow::Restored()
{
    // As Restart, but painted with every other window of the workspace, once, in the next turn
    // of the event loop: a workspace of many windows would otherwise paint each one twice in the
    // turn that makes them.
    ScrollTo(0, 0);
    ErrorReport::Guard([this] { LayoutFrame(); });
}

// Brings the window up to date in one call, and is what commands use after changing the viewer.
// The data is folded only when the update flag is off, so a caller whose change needs another fold
// must clear the flag first. Unlike the update() used for scrolling, repaint() paints before it
// returns.
void TViewerWindow::RepaintNow()
{
    // The picture's size may have changed with the parameters: the bars follow at once.
    LayoutFrame();
    // Folded and binned here, so that the paint only draws.
    if (!Viewer->GetUpdateFlag())
        Viewer->Fold();
    ErrorReport::Guard([this] { GetViewer().Picture(); });
    Picture->repaint();
}

// Draws the visible part and hands back an exception raised while drawing instead of letting it
// pass through Qt's event handling, which does not support that. The result is null when the
// drawing succeeded.
std::exception_ptr TViewerWindow::PaintClient(QPainter &painter)
{
    // Set before anything is drawn, so WasPainted is true even after a paint that failed.
    Painted = true;
    std::exception_ptr failure;
    painter.fillRect(Picture->rect(), Qt::white); // as a window erases its client area
    if (!Viewer->GetUpdateFlag()) {
        // A paint of Qt's own before the session folded the latest read in: shown as it is, and
        // again once folded.
        QTimer::singleShot(0, this, [this] { RepaintNow(); });
    }
    try {
        TRasterViewer &viewer = GetViewer();
        if (viewer.Param().Width > 0) {
            // A scroll position counts whole client areas, not pixels: position 2 with a unit of
            // 200 moves the picture 400 pixels to the left. The product is formed in double so
            // that it cannot overflow an int.
            painter.translate(-static_cast<double>(Scroller.XPos) * Scroller.XUnit,
                -static_cast<double>(Scroller.YPos) * Scroller.YUnit);
            if (TViewOptions::Current().Labels) {
                PaintFramedViewer(painter, viewer, Framed(Picture->size()), FrameLabels());
            } else {
                TPainterDC dc(painter);
                viewer.Draw(dc);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    return failure;
}

namespace {

// Where the bars go in a frame of `outer` showing a figure of `figure`: bars appear where the
// figure does not fit; each one narrows the client area and may call up the other, never the
// reverse, so this settles within three rounds.
struct FrameLayout {
    QSize Client;
    bool HasH = false, HasV = false;
};

// Finds the client area and the bars together, since each depends on the other. Take a frame of
// 500 by 150, a figure of 500 by 140 and bars 15 thick. Round one finds the width equal and asks
// for the horizontal bar; this leaves a height of 135, so round two asks for the vertical bar;
// round three measures 485 by 135, finds nothing new and stops.
FrameLayout LayOut(QSize outer, QSize figure, const ScrollerStruct &scroller, int barWidth, int barHeight)
{
    FrameLayout l;
    l.Client = outer;
    for (int round = 0; round < 3; ++round) {
        l.Client = QSize(std::max(0, outer.width() - (l.HasV ? barWidth : 0)),
            std::max(0, outer.height() - (l.HasH ? barHeight : 0)));
        // With no width left RangeFor would divide by zero, so the range already stored decides
        // instead. The height is handled the same way.
        const bool needH = scroller.HasHScrollBar != 0
            && (l.Client.width() > 0 ? RangeFor(figure.width(), l.Client.width()) : scroller.XRange) > 0;
        const bool needV = scroller.HasVScrollBar != 0
            && (l.Client.height() > 0 ? RangeFor(figure.height(), l.Client.height()) : scroller.YRange) > 0;
        if (needH == l.HasH && needV == l.HasV)
            break;
        // A bar once called up stays for the remaining rounds. Were it dropped again, the client
        // area would grow back and the rounds could alternate without settling.
        l.HasH = l.HasH || needH;
        l.HasV = l.HasV || needV;
    }
    return l;
}

// The scroller's units and ranges for a client area of `client` showing `figure`, the position
// kept within them; a width or height of 0 leaves it as it is.
ScrollerStruct Measured(ScrollerStruct s, QSize client, QSize figure)
{
    if (client.width() <= 0 || client.height() <= 0)
        return s;
    // The unit is the client's own size, so one step of the bar turns a full page. The ranges are
    // set before the positions are clamped to them: when a client grows from 200 to 300 under a
    // figure of 500, the range falls from 2 to 1 and a position of 2 becomes 1.
    s.XUnit = client.width();
    s.YUnit = client.height();
    s.XRange = RangeFor(figure.width(), client.width());
    s.YRange = RangeFor(figure.height(), client.height());
    s.XPos = std::clamp(s.XPos, 0, s.XRange);
    s.YPos = std::clamp(s.YPos, 0, s.YRange);
    return s;
}

} // namespace

// Places the picture and both bars in the frame, then lets EvSize measure the scroller against the
// same client area. Laying turns away a nested call made while the geometry is being set. Hidden
// bars are placed as well, so they are already in position when ApplyBars shows them.
void TViewerWindow::LayoutFrame()
{
    if (Laying)
        return;
    Laying = true;
    const int barHeight = HBar->sizeHint().height();
    const FrameLayout l = LayOut(Frame->size(), FigureSize(), Scroller, VBar->sizeHint().width(), barHeight);
    Picture->setGeometry(QRect(QPoint(0, 0), l.Client));
    HBar->setGeometry(0, l.Client.height(), l.Client.width(), barHeight);
    VBar->setGeometry(l.Client.width(), 0, VBar->sizeHint().width(), l.Client.height());
    Laying = false;
    EvSize(0, l.Client);
}

void TViewerWindow::EvSize(unsigned, const QSize &size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return; // a minimised or collapsed window: nothing to measure against
    const ScrollerStruct measured = Measured(Scroller, size, FigureSize());
    // Only a changed position asks for a paint here. The comparison has to come before Scroller is
    // overwritten.
    const bool moved = measured.XPos != Scroller.XPos || measured.YPos != Scroller.YPos;
    Scroller = measured;
    ApplyBars();
    if (moved)
        Picture->update();
}

void TViewerWindow::ApplyBars()
{
    const std::pair<QScrollBar *, std::int32_t> bars[] = {
        {HBar, Scroller.XPos},
        {VBar, Scroller.YPos},
    };
    const std::int32_t ranges[] = {Scroller.XRange, Scroller.YRange};
    const std::int32_t lines[] = {Scroller.XLine, Scroller.YLine};
    const std::int32_t pages[] = {Scroller.XPage, Scroller.YPage};
    const bool allowed[] = {Scroller.HasHScrollBar != 0, Scroller.HasVScrollBar != 0};
    for (int i = 0; i < 2; ++i) {
        QScrollBar *bar = bars[i].first;
        // setRange and setValue would otherwise emit valueChanged, and ScrollBarMoved would write
        // a half-updated bar's value back into Scroller. Data flows only from Scroller to the bars
        // here.
        const QSignalBlocker block(bar);
        bar->setRange(0, std::max(0, ranges[i]));
        bar->setSingleStep(std::max(1, lines[i]));
        bar->setPageStep(std::max(1, pages[i]));
        bar->setValue(bars[i].second);
        bar->setTracking(Scroller.TrackMode != 0);
        const bool visible = allowed[i] && ranges[i] > 0;
        // isVisibleTo asks whether the bar would show once the frame does. isVisible would be
        // false for a bar in a window not yet shown, whatever its own setting.
        if (bar->isVisibleTo(Frame) != visible)
            bar->setVisible(visible);
    }
}

// Reached when the bar's value changes outside ApplyBars, which blocks the signal, so there is no
// loop between the two. The bar already limits the value to its range.
void TViewerWindow::ScrollBarMoved(Qt::Orientation orientation, int value)
{
    if (orientation == Qt::Horizontal)
        Scroller.XPos = value;
    else
        Scroller.YPos = value;
    Picture->update();
}

void TViewerWindow::ScrollTo(int x, int y)
{
    // The inner max keeps the upper bound from falling below 0, since std::clamp is undefined when
    // its bounds are reversed.
    Scroller.XPos = std::clamp(x, 0, std::max(0, Scroller.XRange));
    Scroller.YPos = std::clamp(y, 0, std::max(0, Scroller.YRange));
    ApplyBars();
    Picture->update();
}

ScrollerStruct TViewerWindow::GetScroller() const
{
    if (!TViewOptions::Current().Labels)
        return Scroller;
    // The plain window's scroller in this frame: a workspace holds the same words either way.
    const DisplayStruct &param = GetViewer().Param();
    const QSize plain(PictureWidth(param), PictureHeight(param));
    // Works on copies, so asking for the scroller leaves the window's own layout and position
    // alone. The position returned is clamped to the plain picture's ranges.
    const FrameLayout l = LayOut(Frame->size(), plain, Scroller, VBar->sizeHint().width(), HBar->sizeHint().height());
    return Measured(Scroller, l.Client, plain);
}

void TViewerWindow::SetScroller(const ScrollerStruct &s)
{
    // Units and ranges are taken as given and not measured here; the next LayoutFrame with a
    // non-empty client replaces them.
    Scroller = s;
    // A stored position beyond its range would move the picture out of sight.
    Scroller.XPos = std::clamp(Scroller.XPos, 0, std::max(0, Scroller.XRange));
    Scroller.YPos = std::clamp(Scroller.YPos, 0, std::max(0, Scroller.YRange));
    ApplyBars();
    Picture->update();
}

void TViewerWindow::MarkMenu()
{
    // Only the current unit's item can carry a mark, so the others draw no empty box.
    const int unit = GetViewer().GetUnit();
    for (std::size_t i = 0; i < UnitItems.size(); ++i) {
        // An action has to be checkable before it can be checked, hence this order.
        UnitItems[i]->setCheckable(static_cast<int>(i) == unit);
        UnitItems[i]->setChecked(static_cast<int>(i) == unit);
    }
    const ViewOptions &options = TViewOptions::Current();
    // Same order as ViewItems. Fit may stay on while the labels are off, but it has no effect
    // then, so it is marked only together with them.
    const bool marks[] = {options.Labels, options.Labels && options.Fit};
    for (std::size_t i = 0; i < ViewItems.size(); ++i) {
        ViewItems[i]->setCheckable(true);
        ViewItems[i]->setChecked(marks[i]);
    }
}

std::vector<const MenuCommand *> TViewerWindow::KeyCommands()
{
    return KeyedCommands(kCommands, SharedKeys::Listed);
}

void TViewerWindow::CmChangeParam()
{
    ErrorReport::Guard([this] {
        DisplayStruct param;
        // The dialog is given a local copy, so any result other than the two handled below leaves
        // the viewer unchanged.
        GetViewer().GetParam(param);
        // Becomes null if the window is destroyed while the dialog is open; the check after
        // Execute then returns before any member is used.
        const QPointer<TViewerWindow> self(this);
        TDisplayParamDialog dialog(this, 2, param);
        const int result = dialog.Execute();
        if (!self)
            return;
        if (result == IDOK) {
            GetViewer().SetParam(param, false);
            GetViewer().Update();
            RepaintNow();
        } else if (result == IDAPPLYALL) {
            // Goes over the windows of the area; setparam passes over those that are not viewers.
            ForEachChild(Area(), [&param](QMdiSubWindow *w) { setparam(w, param); });
        }
    });
}

void TViewerWindow::CmSetChannel()
{
    CmSetNumber(kChannelNumber);
}

void TViewerWindow::CmSetUnit()
{
    CmSetNumber(kUnitNumber);
}

// Shared by the channel and unit commands: the descriptor supplies the getter, the setter, the
// label and the permitted range, so the two differ only in the descriptor passed in.
void TViewerWindow::CmSetNumber(const WindowNumber &which)
{
    ErrorReport::Guard([this, &which] {
        auto n = static_cast<std::uint32_t>((GetViewer().*which.Get)());
        const QPointer<TViewerWindow> self(this);
        // Held in a variable because the dialog receives a bare pointer into it; the bytes of a
        // temporary would be gone after the constructor call.
        const QByteArray label = tr(which.Label).toUtf8();
        TNumberDialog dialog(this, 1, n, label.constData(), which.Range.Min, which.Range.Max);
        const int result = dialog.Execute();
        if (!self)
            return;
        if (result == IDOK)
            setnumber(this, which, n);
        else if (result == IDAPPLYALL)
            ForEachChild(Area(), [&which, n](QMdiSubWindow *w) { setnumber(w, which, n); });
    });
}

void TViewerWindow::CmSelectUnit(unsigned itemId)
{
    // The lower bound is tested first: the ids are unsigned, and a smaller one would wrap to a
    // huge number in the subtraction.
    if (itemId < CmdUnit0 || !kUnitRange.Contains(itemId - CmdUnit0))
        return;
    ErrorReport::Guard([this, itemId] {
        GetViewer().SetUnit(static_cast<int>(itemId - CmdUnit0));
        // The new unit needs its own data, so the flag is cleared to make RepaintNow fold again.
        SetUpdateFlag(false);
        RepaintNow();
    });
}

void TViewerWindow::CmClear()
{
    ErrorReport::Guard([this] {
        GetViewer().Clear();
        RepaintNow();
    });
}

void TViewerWindow::DrawPicture(TDC &dc, QSize)
{
    GetViewer().Draw(dc);
}

QSize TViewerWindow::CopySize(const TRecordingDC &drawn) const
{
    return PictureSize(GetViewer().Param(), drawn);
}

void TViewerWindow::PrintPicture(QPainter &painter, QSize room)
{
    if (TViewOptions::Current().Labels) {
        // The figure at its own proportions, as large as the page allows.
        const ViewerFrame own = FrameAround(GetViewer().Param());
        // The smaller ratio keeps the proportions and fits both ways. A figure of 500 by 150 in a
        // room of 2000 by 900 gives 4 and 6, so it is drawn at 4, as 2000 by 600. The lower limit
        // of 1 prevents a division by zero.
        const double scale = std::min(
            room.width() / std::max(1.0, own.Width() * 1.0), room.height() / std::max(1.0, own.Height() * 1.0));
        painter.scale(scale, scale);
        painter.fillRect(QRectF(0, 0, own.Width(), own.Height()), Qt::white);
        PaintFramedViewer(painter, GetViewer(), own, FrameLabels());
        return;
    }
    DisplayStruct p;
    GetViewer().GetParam(p);
    const double pw = std::max(1, PictureWidth(p));
    const double ph = std::max(1, PictureHeight(p));
    const double scale = std::min(room.width() / pw, room.height() / ph);
    painter.scale(scale, scale);
    painter.fillRect(QRectF(0, 0, pw, ph), Qt::white);
    TPainterDC dc(painter);
    GetViewer().Draw(dc);
}

// The size that the scroll ranges are measured against. Labels is tested before Fit because Fit
// counts only for the framed picture. For a fitted one the empty size has sides of -1, below any
// client area, so RangeFor returns 0.
QSize TViewerWindow::FigureSize() const
{
    const DisplayStruct &param = GetViewer().Param();
    const ViewOptions &options = TViewOptions::Current();
    if (!options.Labels)
        return {PictureWidth(param), PictureHeight(param)};
    if (options.Fit)
        return {}; // as large as the client area: never a scroll bar
    const ViewerFrame frame = FrameAround(param);
    return {frame.Width(), frame.Height()};
}

ViewerFrame TViewerWindow::Framed(QSize client) const
{
    const DisplayStruct &param = GetViewer().Param();
    if (TViewOptions::Current().Fit)
        return FrameFitting(param, client.width(), client.height());
    return FrameAround(param);
}

ViewerFrameLabels TViewerWindow::FrameLabels()
{
    // No numbers are filled in here; the strings go to the painting code with their placeholders
    // in them.
    return {.Unit = tr("ch %1 · ユニット %2").toStdString(), .Trigger = tr("トリガー %1").toStdString()};
}

QSize TViewerWindow::PlainSize() const
{
    // The extent is found by drawing the whole picture into a recording, so each call costs a full
    // draw.
    TRecordingDC drawn;
    GetViewer().Draw(drawn);
    return PictureSize(GetViewer().Param(), drawn);
}

QSize TViewerWindow::SavedSize() const
{
    if (!TViewOptions::Current().Labels)
        return PlainSize(); // as a copy is: the baseline's row included
    const QSize figure = FigureSize();
    // The size is empty only for the fitted picture, which has no size of its own; it is saved as
    // large as it now appears in the window.
    return figure.isEmpty() ? Picture->size() : figure;
}

void TViewerWindow::SavePicture(QPainter &painter, QSize size)
{
    if (!TViewOptions::Current().Labels) {
        // The plain picture, scaled to the size asked for.
        const QSize own = PlainSize();
        // Width and height are scaled separately, so a size with other proportions stretches the
        // plain picture. The framed one below is laid out afresh for the requested size instead.
        painter.scale(
            size.width() / std::max(1.0, own.width() * 1.0), size.height() / std::max(1.0, own.height() * 1.0));
        RenderPicture(GetViewer(), painter);
        return;
    }
    PaintFramedViewer(
        painter, GetViewer(), FrameFitting(GetViewer().Param(), size.width(), size.height()), FrameLabels());
}

// Changes the shared options and repaints nothing itself; each viewer window has connected
// RepaintNow to their Changed signal. Fit is left as it is, so a fitted picture returns when the
// labels are switched on again.
void TViewerWindow::CmToggleLabels()
{
    ViewOptions options = TViewOptions::Current();
    options.Labels = !options.Labels;
    TViewOptions::Set(options);
}

void TViewerWindow::CmToggleFit()
{
    ViewOptions options = TViewOptions::Current();
    options.Fit = !options.Fit;
    if (options.Fit)
        options.Labels = true; // the fitted picture is the framed one
    TViewOptions::Set(options);
}

void TViewerWindow::CmGetStatus()
{
    ErrorReport::Guard([this] {
        QMessageBox box(QMessageBox::Information, tr("Status Report"),
            tr("Max. %1 trials, %2 trials drawn.").arg(GetViewer().Param().Row).arg(GetViewer().GetTrialNo()),
            QMessageBox::Ok, this);
        Prompts::Current().Exec(box);
    });
}

void setparam(QMdiSubWindow *w, const DisplayStruct &param)
{
    // The cast gives null for another kind of window, so this can be called for whatever the area
    // holds.
    auto *viewer = qobject_cast<TViewerWindow *>(w);
    if (!viewer)
        return;
    viewer->GetViewer().SetParam(param, true);
    viewer->RepaintNow();
}

void setnumber(QMdiSubWindow *w, const WindowNumber &which, unsigned value)
{
    auto *viewer = qobject_cast<TViewerWindow *>(w);
    if (!viewer)
        return;
    (viewer->GetViewer().*which.Set)(static_cast<int>(value));
    // Must precede RepaintNow, which folds for the new number only while the flag is off.
    viewer->SetUpdateFlag(false);
    viewer->RepaintNow();
}

// Starts an analysis from what this viewer shows: its channel, unit, trigger event and mask
// replace the defaults. It opens no window itself but emits AnalysisWanted with the settings.
// NewSettings must supply at least one condition, as front() on an empty list is undefined.
void TViewerWindow::CmOpenAnalysis()
{
    AnalysisSettings s = TAnalysisWindow::NewSettings();
    const TRasterViewer &v = GetViewer();
    s.Channel = v.GetChannel();
    s.Unit = v.GetUnit();
    s.Conditions.front().Value = v.Param().Event;
    s.Conditions.front().Mask = v.Param().EventMask;
    Q_EMIT AnalysisWanted(s);
}

QList<TViewerWindow *> ViewerWindows(const QMdiArea *area)
{
    return WindowsOfKind<TViewerWindow>(area);
}
