/*
 * Turns a session item into an MDI child that paints, prints, copies and saves one picture. A kind
 * of window supplies the drawing hooks, hands its item to SetItem and its client to SetClient, and
 * from then on the client's paint and right-click events come back here through callbacks, while
 * the item's repaint signal ends in RepaintNow. Copying records the picture first and renders the
 * recording; saving draws again at the size the user picks. User commands run inside
 * ErrorReport::Guard, so a refused clipboard or an unwritable file is raised as an exception.
 */
#include "picturewindow.h"

#include <QAction>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <memory>
#include <utility>

#include "dataproc.h"
#include "errorreport.h"
#include "painterdc.h"
#include "prompts.h"
#include "recordingdc.h"
#include "session.h"
#include "xmsg.h"

TPictureClient::TPictureClient(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // the paint erases everything itself
    // A plain widget takes no focus by default. The commands' keys work only while the window or a
    // child of it has the focus, so a click on the picture has to give it.
    setFocusPolicy(Qt::ClickFocus);
}

void TPictureClient::paintEvent(QPaintEvent *)
{
    std::exception_ptr failure;
    {
        QPainter painter(this);
        // The callback hands a failure back as a value, so no exception passes through Qt's event
        // delivery. OnPaint must be set before the first paint; SetClient does that.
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

// The title dialog; the window takes the text typed, cut to 99 characters. False for Cancel.
bool AskTitle(QMdiSubWindow *window)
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
    const int result = Prompts::Current().Exec(dialog);
    if (!self || result != QDialog::Accepted)
        return false;
    window->setWindowTitle(dialog.textValue().left(99));
    return true;
}

// Hands the data (and its ownership) to the platform's clipboard. The copy is done only if the
// clipboard now holds this copy's picture: a clipboard that refused it still shows what it held
// before.
bool PutOnClipboard(QMimeData *mime)
{
    // Read before the hand-over, because the data belongs to the clipboard afterwards and may no
    // longer be touched here.
    const QByteArray svg = mime->data(QLatin1String(kSvgMime));
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        delete mime;
        return false;
    }
    Prompts::Current().SetClipboard(mime);
    const QMimeData *now = clipboard->mimeData();
    return now && now->data(QLatin1String(kSvgMime)) == svg;
}

// A recorded picture of `size` to the clipboard as SVG and PNG; throws xmsg when refused.
void CopyPicture(const TRecordingDC &recording, QSize size)
{
    // Held by the smart pointer until the hand-over, so an exception while rendering frees it.
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QLatin1String(kSvgMime), PictureToSvg(recording, size));
    const QImage image = PictureToImage(recording, size);
    // An image too large to allocate comes back null; the copy then goes ahead with the SVG alone.
    if (!image.isNull())
        mime->setImageData(image); // offered as PNG to programs that take only bitmaps
    if (!PutOnClipboard(mime.release()))
        throw xmsg("The clipboard could not be opened: the picture was not copied.");
}

// The size dialog of a saved picture; false for Cancel.
bool AskPictureSize(QWidget *parent, QSize &size)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(TPictureWindow::tr("画像の大きさ"));
    auto *form = new QFormLayout(&dialog);
    QSpinBox *sides[2] = {new QSpinBox(&dialog), new QSpinBox(&dialog)};
    const int values[2] = {size.width(), size.height()};
    const char *names[2] = {"width", "height"};
    for (int i = 0; i < 2; ++i) {
        sides[i]->setObjectName(QLatin1String(names[i]));
        // The range has to come before the value: a spin box starts with 0 to 99 and would cut a
        // width of 640 to 99. A starting side below 16 is raised to 16.
        sides[i]->setRange(16, kLargestPicture);
        sides[i]->setValue(values[i]);
    }
    form->addRow(TPictureWindow::tr("幅 (ピクセル)"), sides[0]);
    form->addRow(TPictureWindow::tr("高さ (ピクセル)"), sides[1]);
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(TPictureWindow::tr("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(TPictureWindow::tr("キャンセル"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    const QPointer<QWidget> self(parent);
    if (Prompts::Current().Exec(dialog) != QDialog::Accepted || !self)
        return false;
    // Written only on acceptance, so after Cancel the caller's size is unchanged.
    size = QSize(sides[0]->value(), sides[1]->value());
    return true;
}

} // namespace

QList<TPictureWindow *> PictureWindows(const QMdiArea *area)
{
    return WindowsOfKind<TPictureWindow>(area);
}

TPictureWindow *ActivePicture(const QMdiArea *area)
{
    // Null when no window is active as well as when the active one is of another type; the area
    // itself must not be null.
    return qobject_cast<TPictureWindow *>(area->activeSubWindow());
}

// Session and its store are kept as references, so the session must outlive the window. The area
// is held weakly and may go first.
TPictureWindow::TPictureWindow(QMdiArea *parent, const QString &title, TSession &session)
    : Session(session), Store(session.Store()), Parent(parent)
{
    // A closed window goes at once, and its item with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    // The program's icon: a sub-window shows the toolkit's own unless it is given one.
    setWindowIcon(QGuiApplication::windowIcon());
}

TPictureWindow::~TPictureWindow()
{
    // The pointer clears itself if the item was deleted elsewhere, and deleting null does nothing.
    delete Shown.data();
}

void TPictureWindow::SetItem(TSessionItem *item)
{
    // Meant for one call per window: an earlier item would be neither deleted nor disconnected.
    // The client must be set before the item first asks for a repaint, since RepaintNow uses it
    // unchecked.
    Shown = item;
    connect(item, &TSessionItem::RepaintWanted, this, [this] { RepaintNow(); });
}

std::string TPictureWindow::Numbers(const SnapshotSource &source, NumbersFormat format) const
{
    TSessionItem *item = Shown.data();
    return item ? item->Numbers(source, format) : std::string();
}

void TPictureWindow::SetClient(TPictureClient *client, QWidget *content)
{
    Picture = client;
    Picture->OnPaint = [this](QPainter &painter) { return PaintClient(painter); };
    Picture->OnRightRelease = [this](const QPoint &point) { EvRButtonUp(point); };
    setWidget(content);
}

QAction *TPictureWindow::AddCommand(const MenuCommand *command, std::function<void()> handler)
{
    // The context menu shows the action, and its key is live while the window is the active child.
    QAction *action = nullptr;
    if (command) {
        action = MakeAction(*command, this, Qt::WidgetWithChildrenShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, std::move(handler));
    }
    // A separator is stored as null, so the list keeps the order and the count of the command
    // rows, and EvRButtonUp can rebuild the menu from it.
    Actions.push_back(action);
    return action;
}

QWidget *TPictureWindow::Client() const
{
    return Picture;
}

QMdiArea *TPictureWindow::Area() const
{
    // The window has no area of its own until it is added to one; until then the area given at
    // construction stands in. The result can be null, which ForEachChild accepts.
    if (QMdiArea *area = mdiArea())
        return area;
    return Parent.data();
}

void TPictureWindow::Track()
{
    installEventFilter(this);
    // The present geometry is taken as the normal one, so the call belongs at a time when the
    // window is neither minimised nor maximised.
    Normal = geometry();
    Minimised = QPoint(-1, -1);
}

bool TPictureWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // A minimised window updates only its icon position and a maximised one updates nothing. A
        // window of 300 x 200 at (10, 10) that is then maximised therefore still reports that
        // rectangle as its normal geometry.
        if (isMinimized())
            Minimised = pos();
        else if (!isMaximized())
            Normal = geometry();
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

QRect TPictureWindow::NormalGeometry() const
{
    return Normal.isValid() ? Normal : geometry();
}

QPoint TPictureWindow::MinimisedPosition() const
{
    return Minimised;
}

void TPictureWindow::RepaintNow()
{
    Picture->repaint();
}

void TPictureWindow::Print(QPainter &painter, const QRect &page, const QString &fileName)
{
    QFont font = painter.font();
    font.setPointSizeF(10.0);
    painter.setFont(font);
    const QString caption = windowTitle() + QStringLiteral("  —  ") + QFileInfo(fileName).fileName();
    // Two line heights: one for the caption, one as a gap. With a line height of 20 on a page of
    // 800 x 1000, the picture starts at y = 40 and has 800 x 960 left.
    const int captionHeight = painter.fontMetrics().height() * 2;
    painter.drawText(QRect(0, 0, page.width(), captionHeight), Qt::AlignLeft | Qt::AlignTop, caption);
    // Saved after the font was set, so the restore undoes the shift and whatever PrintPicture
    // changes, but the 10-point font stays on the caller's painter.
    painter.save();
    painter.translate(0, captionHeight);
    PrintPicture(painter, QSize(page.width(), page.height() - captionHeight));
    painter.restore();
}

QSize TPictureWindow::SavedSize() const
{
    return Picture->size();
}

void TPictureWindow::SavePicture(QPainter &painter, QSize size)
{
    TPainterDC dc(painter);
    DrawPicture(dc, size);
}

QSize TPictureWindow::CopySize(const TRecordingDC &) const
{
    return Picture->size();
}

void TPictureWindow::EvRButtonUp(const QPoint &point)
{
    ErrorReport::Guard([this, point] {
        MarkMenu();
        // The actions belong to the window and the menu merely lists them, so they survive the
        // menu and keep their keys.
        QMenu menu(this);
        for (QAction *action : Actions) {
            if (action)
                menu.addAction(action);
            else
                menu.addSeparator();
        }
        Prompts::Current().Popup(menu, Picture->mapToGlobal(point));
    });
}

void TPictureWindow::CmSetTitle()
{
    ErrorReport::Guard([this] {
        if (AskTitle(this))
            TitleChosen();
    });
}

void TPictureWindow::CmEditCopy()
{
    ErrorReport::Guard([this] {
        // The whole picture from its origin, whatever part of it is in view.
        TRecordingDC recording;
        // Drawn before the size is asked for, because a kind may derive its copy size from what
        // was recorded.
        DrawPicture(recording, Picture->size());
        CopyPicture(recording, CopySize(recording));
    });
}

void TPictureWindow::CmSaveNumbers()
{
    Q_EMIT SaveNumbersWanted(this);
}

void TPictureWindow::CmSavePicture()
{
    ErrorReport::Guard([this] {
        // The window is deleted as soon as it closes, which can happen while a question is open,
        // so this is checked after each one before a member is used.
        const QPointer<TPictureWindow> self(this);
        // Starts in the recording's folder, as the other file questions do.
        const std::string &recording = Session.Store().GetFile();
        const QString folder
            = recording.empty() ? QString() : QFileInfo(QFile::decodeName(recording.c_str())).absolutePath();
        const QString path = Prompts::Current().ChooseFile({FileQuestion::Kind::SavePicture, this, tr("画像を保存"),
            tr("画像 (*.png *.svg *.pdf)"), QStringLiteral("png"), QString(), folder});
        if (path.isEmpty() || !self)
            return;
        // The last suffix decides, in any case: "a.b.SVG" is saved as svg, while a name without a
        // suffix is refused below.
        const QString format = QFileInfo(path).suffix().toLower();
        if (format != QLatin1String("png") && format != QLatin1String("svg") && format != QLatin1String("pdf"))
            throw xmsg(tr("画像は png、svg、pdf のどれかで保存します: %1").arg(path).toStdString());
        QSize size = SavedSize();
        if (!AskPictureSize(this, size) || !self)
            return;
        RepaintNow(); // what is drawn is up to date
        if (!SavePainted(path, format, size, [this, size](QPainter &painter) { SavePicture(painter, size); }))
            throw xmsg(tr("画像を書き込めません: %1").arg(path).toStdString());
    });
}

void TPictureWindow::CmClearAll()
{
    ErrorReport::Guard([this] {
        // Includes this window. The guard surrounds the whole loop, so an exception from one
        // window's CmClear leaves the later ones uncleared.
        ForEachChild(Area(), [](QMdiSubWindow *w) {
            if (auto *p = qobject_cast<TPictureWindow *>(w))
                p->CmClear();
        });
    });
}
