#include "viewerwin.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <utility>

#include "analysiswin.h"
#include "dialogs.h"
#include "errorreport.h"
#include "painterdc.h"
#include "recordingdc.h"
#include "xmsg.h"

// The frame around the client area that holds the two scroll bars. It only passes its
// events on; the window does the work.
class TViewerFrame : public QWidget
{
public:
    using QWidget::QWidget;

    std::function<void()> OnResize;
    QSize Hint {500, 150};

    QSize sizeHint() const override { return Hint; }

protected:
    void resizeEvent(QResizeEvent *) override { OnResize(); }
};

TPictureClient::TPictureClient(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // the paint erases everything itself
    setFocusPolicy(Qt::ClickFocus);
}

void TPictureClient::paintEvent(QPaintEvent *)
{
    std::exception_ptr failure;
    {
        QPainter painter(this);
        failure = OnPaint(painter);
    }
    // Reported once the painter is gone: the report's box runs its own event loop.
    if (failure)
        QTimer::singleShot(0, qApp, [failure] { ErrorReport::Guard([&] { std::rethrow_exception(failure); }); });
}

void TPictureClient::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        OnRightRelease(event->position().toPoint());
    else
        QWidget::mouseReleaseEvent(event);
}

namespace {

const char kSvgMime[] = "image/svg+xml";

TViewerWindow::DialogHook gDialogHook;
TViewerWindow::MenuHook gMenuHook;
TViewerWindow::ClipboardHook gClipboardHook;

int ExecDialog(QDialog &dialog)
{
    return WindowModal::Exec(dialog);
}

// The scroll range of one direction: 0 when the picture fits, else enough steps of one
// client area to reach its end, one more when the rest is a whole multiple of it.
std::int32_t RangeFor(int total, int client)
{
    return client > total ? 0 : (total - client) / client + 1;
}

} // namespace

void WindowModal::AskTitle(QMdiSubWindow *window)
{
    QInputDialog dialog(window);
    dialog.setWindowTitle(QStringLiteral("title"));
    dialog.setLabelText(QStringLiteral("prompt:"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("ｷｬﾝｾﾙ"));
    dialog.setTextValue(window->windowTitle().left(99)); // the caption as a 100-character buffer holds it
    if (auto *edit = dialog.findChild<QLineEdit *>())
        edit->setMaxLength(99);
    const QPointer<QMdiSubWindow> self(window);
    const int result = Exec(dialog);
    if (self && result == QDialog::Accepted)
        window->setWindowTitle(dialog.textValue().left(99));
}

int WindowModal::Exec(QDialog &dialog)
{
    return gDialogHook ? gDialogHook(dialog) : dialog.exec();
}

void WindowModal::Popup(QMenu &menu, const QPoint &global)
{
    if (!gMenuHook) {
        menu.exec(global); // the chosen action triggers its command
        return;
    }
    if (QAction *chosen = gMenuHook(menu, global))
        chosen->trigger();
}

void WindowModal::CopyPicture(const TRecordingDC &recording, QSize size)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QLatin1String(kSvgMime), PictureToSvg(recording, size));
    const QImage image = PictureToImage(recording, size);
    if (!image.isNull())
        mime->setImageData(image); // offered as PNG to programs that take only bitmaps
    if (!WindowModal::PutOnClipboard(mime.release()))
        throw xmsg("The clipboard could not be opened: the picture was not copied.");
}

// Hands the data to the platform's clipboard. The copy is done only if the clipboard now
// holds this copy's picture: a clipboard that refused it still shows what it held before.
bool WindowModal::PutOnClipboard(QMimeData *mime)
{
    const QByteArray svg = mime->data(QLatin1String(kSvgMime));
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        delete mime;
        return false;
    }
    if (gClipboardHook)
        gClipboardHook(mime);
    else
        clipboard->setMimeData(mime);
    const QMimeData *now = clipboard->mimeData();
    return now && now->data(QLatin1String(kSvgMime)) == svg;
}

namespace {

// One row of the context menu: a command with its handler, a unit item, or a separator.
struct ViewerCommand {
    MenuCommand Command;
    void (TViewerWindow::*Handler)() = nullptr;
    int Unit = -1; // a unit item: the unit it selects
};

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
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "ウィンドウタイトルの変更(&T)")},
        .Handler = &TViewerWindow::CmSetTitle},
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
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "全ウィンドウの内容を消去(&A)"),
         .Key = Qt::SHIFT | Qt::Key_F9,
         .Help = QT_TRANSLATE_NOOP("MenuCommand", "clear every window")},
        .Handler = &TViewerWindow::CmClearAll},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "ウィンドウの内容をクリップボードにコピー(&O)"),
         .Key = Qt::CTRL | Qt::Key_C,
         .Help = QT_TRANSLATE_NOOP("MenuCommand", "copy the picture to the clipboard (SVG and PNG)")},
        .Handler = &TViewerWindow::CmEditCopy},
    {},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "状態")}, .Handler = &TViewerWindow::CmGetStatus},
    {},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "解析ウィンドウを開く(&K)")},
        .Handler = &TViewerWindow::CmOpenAnalysis},
    {.Command = {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "数値を保存(&N)...")},
        .Handler = &TViewerWindow::CmSaveNumbers},
};

} // namespace

TViewerWindow::TViewerWindow(QMdiArea *parent, const QString &title, const TPlxData &store)
    : Viewer(store), Parent(parent), Scroller(kNewWindowScroller)
{
    // A closed window goes at once, and its engine with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    // The program's icon: a sub-window shows the toolkit's own unless it is given one.
    setWindowIcon(QGuiApplication::windowIcon());

    Frame = new TViewerFrame;
    Picture = new TPictureClient(Frame);
    HBar = new QScrollBar(Qt::Horizontal, Frame);
    VBar = new QScrollBar(Qt::Vertical, Frame);
    for (QScrollBar *bar : {HBar, VBar}) {
        bar->setTracking(Scroller.TrackMode != 0); // the picture moves when the box is released
        bar->setVisible(false);
    }
    Picture->OnPaint = [this](QPainter &painter) { return PaintClient(painter); };
    Picture->OnRightRelease = [this](const QPoint &point) { EvRButtonUp(point); };
    Frame->OnResize = [this] { LayoutFrame(); };
    connect(HBar, &QScrollBar::valueChanged, this, [this](int v) { ScrollBarMoved(Qt::Horizontal, v); });
    connect(VBar, &QScrollBar::valueChanged, this, [this](int v) { ScrollBarMoved(Qt::Vertical, v); });
    setWidget(Frame);
    ApplyBars();
    Picture->setWhatsThis(
        tr("Raster of the newest trials, aligned on the trigger (red marker), above the peri-event histogram in "
           "impulses per second. The right mouse button opens the window's menu."));

    // One action per command: the context menu shows it, and its key is live while the
    // window is the active child.
    for (const ViewerCommand &row : kCommands) {
        QAction *action = nullptr;
        if (row.Command.Label) {
            action = MakeAction(row.Command, this, Qt::WidgetWithChildrenShortcut);
            addAction(action);
            if (row.Handler)
                connect(action, &QAction::triggered, this, row.Handler);
            else
                connect(action, &QAction::triggered, this,
                    [this, id = CmdUnit0 + static_cast<unsigned>(row.Unit)] { CmSelectUnit(id); });
        }
        Actions.push_back(action);
    }

    UpdateFlag = false;
    Viewer.Set(kNewWindowParam, 1, 1);
    // Room for the whole picture and its baseline below it, so that a new window needs no bars.
    Frame->Hint = QSize(PictureWidth(Viewer.Param()) + 1, PictureHeight(Viewer.Param()) + 1);
}

TViewerWindow::~TViewerWindow() = default;

TRasterViewer &TViewerWindow::GetViewer()
{
    return Viewer;
}

bool TViewerWindow::GetUpdateFlag() const
{
    return UpdateFlag;
}

void TViewerWindow::SetUpdateFlag(bool set)
{
    UpdateFlag = set;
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

QWidget *TViewerWindow::Client() const
{
    return Picture;
}

QScrollBar *TViewerWindow::HorizontalBar() const
{
    return HBar;
}

QScrollBar *TViewerWindow::VerticalBar() const
{
    return VBar;
}

QMdiArea *TViewerWindow::Area() const
{
    if (QMdiArea *area = mdiArea())
        return area;
    return Parent.data();
}

void TViewerWindow::Update()
{
    if (!UpdateFlag) {
        Viewer.Update();
        UpdateFlag = true;
    }
    if (InPaint) {
        // Geometry is not changed inside a paint; the layout follows right after it.
        QTimer::singleShot(0, this, [this] { LayoutFrame(); });
    } else {
        LayoutFrame();
    }
}

void TViewerWindow::RepaintNow()
{
    // The picture's size may have changed with the parameters: the bars follow at once.
    LayoutFrame();
    Picture->repaint();
}

std::exception_ptr TViewerWindow::PaintClient(QPainter &painter)
{
    Painted = true;
    InPaint = true;
    std::exception_ptr failure;
    painter.fillRect(Picture->rect(), Qt::white); // as a window erases its client area
    try {
        if (!UpdateFlag)
            Update();
        if (Viewer.Param().Width > 0) {
            painter.translate(-static_cast<double>(Scroller.XPos) * Scroller.XUnit,
                -static_cast<double>(Scroller.YPos) * Scroller.YUnit);
            TPainterDC dc(painter);
            Viewer.Draw(dc);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    InPaint = false;
    return failure;
}

void TViewerWindow::LayoutFrame()
{
    if (Laying)
        return;
    Laying = true;
    const DisplayStruct &param = Viewer.Param();
    const int w = PictureWidth(param);
    const int h = PictureHeight(param);
    const QSize outer = Frame->size();
    const int barWidth = VBar->sizeHint().width();
    const int barHeight = HBar->sizeHint().height();
    // Bars appear where the picture does not fit; each one narrows the client area and may
    // call up the other, never the reverse, so this settles within three rounds.
    bool hasH = false, hasV = false;
    QSize client = outer;
    for (int round = 0; round < 3; ++round) {
        client = QSize(
            std::max(0, outer.width() - (hasV ? barWidth : 0)), std::max(0, outer.height() - (hasH ? barHeight : 0)));
        const bool needH
            = Scroller.HasHScrollBar != 0 && (client.width() > 0 ? RangeFor(w, client.width()) : Scroller.XRange) > 0;
        const bool needV
            = Scroller.HasVScrollBar != 0 && (client.height() > 0 ? RangeFor(h, client.height()) : Scroller.YRange) > 0;
        if (needH == hasH && needV == hasV)
            break;
        hasH = hasH || needH;
        hasV = hasV || needV;
    }
    Picture->setGeometry(QRect(QPoint(0, 0), client));
    HBar->setGeometry(0, client.height(), client.width(), barHeight);
    VBar->setGeometry(client.width(), 0, barWidth, client.height());
    Laying = false;
    EvSize(0, client);
}

void TViewerWindow::EvSize(unsigned, const QSize &size)
{
    const int cx = size.width();
    const int cy = size.height();
    if (cx <= 0 || cy <= 0)
        return; // a minimised or collapsed window: nothing to measure against
    const DisplayStruct &param = Viewer.Param();
    const int w = PictureWidth(param);
    const int h = PictureHeight(param);
    Scroller.XUnit = cx;
    Scroller.YUnit = cy;
    Scroller.XRange = RangeFor(w, cx);
    Scroller.YRange = RangeFor(h, cy);
    const std::int32_t x = std::clamp(Scroller.XPos, 0, Scroller.XRange);
    const std::int32_t y = std::clamp(Scroller.YPos, 0, Scroller.YRange);
    const bool moved = x != Scroller.XPos || y != Scroller.YPos;
    Scroller.XPos = x;
    Scroller.YPos = y;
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
        const QSignalBlocker block(bar);
        bar->setRange(0, std::max(0, ranges[i]));
        bar->setSingleStep(std::max(1, lines[i]));
        bar->setPageStep(std::max(1, pages[i]));
        bar->setValue(bars[i].second);
        bar->setTracking(Scroller.TrackMode != 0);
        const bool visible = allowed[i] && ranges[i] > 0;
        if (bar->isVisibleTo(Frame) != visible)
            bar->setVisible(visible);
    }
}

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
    Scroller.XPos = std::clamp(x, 0, std::max(0, Scroller.XRange));
    Scroller.YPos = std::clamp(y, 0, std::max(0, Scroller.YRange));
    ApplyBars();
    Picture->update();
}

ScrollerStruct TViewerWindow::GetScroller() const
{
    return Scroller;
}

void TViewerWindow::SetScroller(const ScrollerStruct &s)
{
    Scroller = s;
    // A stored position beyond its range would move the picture out of sight.
    Scroller.XPos = std::clamp(Scroller.XPos, 0, std::max(0, Scroller.XRange));
    Scroller.YPos = std::clamp(Scroller.YPos, 0, std::max(0, Scroller.YRange));
    ApplyBars();
    Picture->update();
}

void TViewerWindow::EvRButtonUp(const QPoint &point)
{
    ErrorReport::Guard([this, point] {
        QMenu menu(this);
        const int unit = Viewer.GetUnit();
        for (std::size_t i = 0; i < std::size(kCommands); ++i) {
            QAction *action = Actions[i];
            if (!action) {
                menu.addSeparator();
                continue;
            }
            // Only the current unit's item can carry a mark, so the others draw no empty box.
            if (kCommands[i].Unit >= 0) {
                action->setCheckable(kCommands[i].Unit == unit);
                action->setChecked(kCommands[i].Unit == unit);
            }
            menu.addAction(action);
        }
        WindowModal::Popup(menu, Picture->mapToGlobal(point));
    });
}

std::vector<const MenuCommand *> TViewerWindow::KeyCommands()
{
    std::vector<const MenuCommand *> keyed;
    for (const ViewerCommand &row : kCommands)
        if (row.Command.Help)
            keyed.push_back(&row.Command);
    return keyed;
}

void TViewerWindow::CmChangeParam()
{
    ErrorReport::Guard([this] {
        DisplayStruct param;
        Viewer.GetParam(param);
        const QPointer<TViewerWindow> self(this);
        TDisplayParamDialog dialog(this, 2, param);
        const int result = dialog.Execute();
        if (!self)
            return;
        if (result == IDOK) {
            Viewer.SetParam(param, false);
            Viewer.Update();
            RepaintNow();
        } else if (result == IDAPPLYALL) {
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

void TViewerWindow::CmSetNumber(const WindowNumber &which)
{
    ErrorReport::Guard([this, &which] {
        auto n = static_cast<std::uint32_t>((Viewer.*which.Get)());
        const QPointer<TViewerWindow> self(this);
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
    if (itemId < CmdUnit0 || !kUnitRange.Contains(itemId - CmdUnit0))
        return;
    ErrorReport::Guard([this, itemId] {
        Viewer.SetUnit(static_cast<int>(itemId - CmdUnit0));
        UpdateFlag = false;
        RepaintNow();
    });
}

void TViewerWindow::CmSetTitle()
{
    ErrorReport::Guard([this] { WindowModal::AskTitle(this); });
}

void TViewerWindow::CmClear()
{
    ErrorReport::Guard([this] {
        Viewer.Clear();
        RepaintNow();
    });
}

void TViewerWindow::CmClearAll()
{
    ErrorReport::Guard([this] { ForEachChild(Area(), [](QMdiSubWindow *w) { ClearClientArea(w); }); });
}

void TViewerWindow::CmEditCopy()
{
    ErrorReport::Guard([this] {
        // The whole picture from its origin, whatever part of it is in view.
        TRecordingDC recording;
        Viewer.Draw(recording);
        WindowModal::CopyPicture(recording, PictureSize(Viewer.Param(), recording));
    });
}

void TViewerWindow::CmGetStatus()
{
    ErrorReport::Guard([this] {
        QMessageBox box(QMessageBox::Information, tr("Status Report"),
            tr("Max. %1 trials, %2 trials drawn.").arg(Viewer.Param().Row).arg(Viewer.GetTrialNo()), QMessageBox::Ok,
            this);
        ExecDialog(box);
    });
}

void TViewerWindow::SetDialogHook(DialogHook hook)
{
    gDialogHook = std::move(hook);
}

void TViewerWindow::SetMenuHook(MenuHook hook)
{
    gMenuHook = std::move(hook);
}

void TViewerWindow::SetClipboardHook(ClipboardHook hook)
{
    gClipboardHook = std::move(hook);
}

void setparam(QMdiSubWindow *w, const DisplayStruct &param)
{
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
    viewer->SetUpdateFlag(false);
    viewer->RepaintNow();
}

void ClearClientArea(QMdiSubWindow *w)
{
    if (auto *viewer = qobject_cast<TViewerWindow *>(w))
        viewer->CmClear();
    else
        ResetAnalysis(w);
}

void TViewerWindow::CmOpenAnalysis()
{
    Q_EMIT AnalysisWanted(this);
}

void TViewerWindow::CmSaveNumbers()
{
    Q_EMIT SaveNumbersWanted(this);
}
