#include "plxapp.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QShortcut>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "datastore.h"
#include "errorreport.h"
#include "filedialog.h"
#include "mdiclient.h"
#include "painterdc.h"
#include "rasterscope.h"
#include "viewerwin.h"

namespace {

TPlxApp::FileHook gOpenFileHook;
TPlxApp::FileHook gSaveFileHook;
TPlxApp::FileHook gOpenWorkspaceHook;
TPlxApp::FileHook gPrintHook;

// The open dialog offers the last chosen file and folder again, for the whole run.
QString &LastDataFile()
{
    static QString last;
    return last;
}

const char kHelpText[]
    = "<h3>Rasterscope</h3>"
      "<p>Follows a PLX recording while it is being written. Every 2 seconds the new spikes and "
      "strobed events are read, and every window shows the raster of the newest trials, aligned on "
      "its trigger event, above the peri-event histogram in impulses per second.</p>"
      "<h4>Main window</h4><table>"
      "<tr><td>Ctrl+O</td><td>open a data file (.plx)</td></tr>"
      "<tr><td>F4</td><td>new viewer window</td></tr>"
      "<tr><td>Shift+F5</td><td>cascade the windows</td></tr>"
      "<tr><td>Shift+F4</td><td>tile the windows side by side</td></tr>"
      "<tr><td>F3</td><td>retrieve a workspace (.plxws)</td></tr>"
      "<tr><td>Ctrl+P</td><td>print the active window's picture</td></tr>"
      "</table>"
      "<h4>Viewer window (right mouse button for its menu)</h4><table>"
      "<tr><td>Ctrl+D</td><td>display parameters: bin width, histogram bar width, scale, trigger "
      "position, trigger event and bit mask, raster width, trials shown, spike colour</td></tr>"
      "<tr><td>F9</td><td>clear this window</td></tr>"
      "<tr><td>Shift+F9</td><td>clear every window</td></tr>"
      "<tr><td>Ctrl+C</td><td>copy the picture to the clipboard (SVG and PNG)</td></tr>"
      "</table>"
      "<p>Channel, unit and display parameters can be applied to every window at once with the "
      "dialogs' apply-to-all button. The workspace menu saves and restores the arrangement of the "
      "windows with their settings; it holds no data.</p>"
      "<p>A trial is a strobed event (channel 257) whose value equals the trigger event in every bit "
      "the bit mask does not ignore.</p>";

} // namespace

void TPlxApp::SetOpenFileHook(FileHook hook)
{
    gOpenFileHook = std::move(hook);
}
void TPlxApp::SetSaveFileHook(FileHook hook)
{
    gSaveFileHook = std::move(hook);
}
void TPlxApp::SetOpenWorkspaceHook(FileHook hook)
{
    gOpenWorkspaceHook = std::move(hook);
}
const TPlxApp::FileHook &TPlxApp::SaveFileHook()
{
    return gSaveFileHook;
}
const TPlxApp::FileHook &TPlxApp::OpenWorkspaceHook()
{
    return gOpenWorkspaceHook;
}
void TPlxApp::SetPrintHook(FileHook hook)
{
    gPrintHook = std::move(hook);
}

static void InitResources()
{
    Q_INIT_RESOURCE(rasterscope);
}

TPlxApp::TPlxApp() : Printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    InitResources();
    Client = new TPlxMDIClient(this);
    setCentralWidget(Client);
    setWindowTitle(QStringLiteral("Rasterscope"));
    setWindowIcon(QIcon(QStringLiteral(":/rasterscope.svg")));
    setAcceptDrops(true);
    resize(1000, 720);

    pIndicator = new QLabel(this);
    pIndicator->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pIndicator->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pIndicator->setMinimumWidth(pIndicator->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10 + 8);
    pIndicator->setWhatsThis(QStringLiteral("Time of the newest record read from the data file."));
    CatchUpLabel = new QLabel(this);
    statusBar()->addWidget(CatchUpLabel, 1);
    statusBar()->addPermanentWidget(pIndicator);
    statusBar()->setSizeGripEnabled(true);
    connect(Client, &TPlxMDIClient::IndicatorText, pIndicator, &QLabel::setText);
    connect(Client, &TPlxMDIClient::CatchUpText, CatchUpLabel, &QLabel::setText);
    Client->setWhatsThis(QStringLiteral("The viewer windows. F4 opens a new one; the right mouse button "
                                        "in a window opens its menu."));

    BuildMenus();
    BuildKeys();
    ErrorReport::SetOwner(this);
}

TPlxApp::~TPlxApp() = default;

void TPlxApp::BuildMenus()
{
    const auto add = [this](QMenu *menu, const QString &label, auto slot) {
        QAction *a = menu->addAction(label);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu *file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    add(file, QStringLiteral("開く(&O)...\tCtrl + O"), &TPlxApp::CmOpenFile);
    file->addSeparator();
    add(file, QStringLiteral("印刷設定(&S)..."), &TPlxApp::CmPrintSetup);
    add(file, QStringLiteral("印刷(&P)\tCtrl + P"), &TPlxApp::CmPrint);
    file->addSeparator();
    add(file, QStringLiteral("終了(&X)\tAlt + F4"), &QWidget::close);

    WindowMenu = menuBar()->addMenu(QStringLiteral("ウィンドウ(&W)"));
    connect(WindowMenu, &QMenu::aboutToShow, this, &TPlxApp::RebuildWindowMenu);
    RebuildWindowMenu();

    QMenu *work = menuBar()->addMenu(QStringLiteral("作業状態(&S)"));
    add(work, QStringLiteral("作業状態の保存(&S)"), &TPlxApp::CmSaveWorkspace);
    add(work, QStringLiteral("作業状態の復元(&R)\tF3"), &TPlxApp::CmRetrieveWorkspace);

    QMenu *help = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    add(help, QStringLiteral("目次(&T)"), &TPlxApp::CmHelpContents);
    add(help, QStringLiteral("この項目について(&W)"), &TPlxApp::CmHelpUsing);
    help->addSeparator();
    add(help, QStringLiteral("本プログラムについて(&A)"), &TPlxApp::About);
}

void TPlxApp::RebuildWindowMenu()
{
    WindowMenu->clear();
    TPlxMDIClient *client = Client;
    connect(WindowMenu->addAction(QStringLiteral("開く(&N)\tF4")), &QAction::triggered, client,
        [client] { client->CreateChild(); });
    WindowMenu->addSeparator();
    connect(WindowMenu->addAction(QStringLiteral("全て閉じる(&l)")), &QAction::triggered, client,
        &TPlxMDIClient::CloseChildren);
    WindowMenu->addSeparator();
    connect(WindowMenu->addAction(QStringLiteral("アイコンを整列(&I)")), &QAction::triggered, client,
        &TPlxMDIClient::ArrangeIcons);
    connect(WindowMenu->addAction(QStringLiteral("重ねて表示(&A)\tShift + F5")), &QAction::triggered, client,
        &TPlxMDIClient::CascadeChildren);
    connect(WindowMenu->addAction(QStringLiteral("並べて表示(&T)\tShift + F4")), &QAction::triggered, client,
        &TPlxMDIClient::TileChildren);

    // The open viewer windows, the active one checked; choosing one activates it.
    const auto windows = Client->subWindowList(QMdiArea::CreationOrder);
    if (!windows.isEmpty())
        WindowMenu->addSeparator();
    int n = 0;
    for (QMdiSubWindow *w : windows) {
        ++n;
        const QString label = n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(w->windowTitle())
                                     : QStringLiteral("%1 %2").arg(n).arg(w->windowTitle());
        QAction *a = WindowMenu->addAction(label);
        a->setCheckable(true);
        a->setChecked(w == Client->activeSubWindow());
        connect(a, &QAction::triggered, Client, [this, w] { Client->setActiveSubWindow(w); });
    }
}

void TPlxApp::BuildKeys()
{
    const auto key = [this](const QKeySequence &seq, auto slot) {
        auto *s = new QShortcut(seq, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    TPlxMDIClient *client = Client;
    key(QKeySequence(Qt::SHIFT | Qt::Key_F5), [client] { client->CascadeChildren(); });
    key(QKeySequence(Qt::SHIFT | Qt::Key_F4), [client] { client->TileChildren(); });
    key(QKeySequence(Qt::Key_F4), [client] { client->CreateChild(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { CmOpenFile(); });
    key(QKeySequence(Qt::Key_F3), [this] { CmRetrieveWorkspace(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_P), [this] { CmPrint(); });
}

TViewerWindow *TPlxApp::ActiveViewer() const
{
    return qobject_cast<TViewerWindow *>(Client->activeSubWindow());
}

void TPlxApp::CmOpenFile()
{
    const QString path = gOpenFileHook
        ? gOpenFileHook(LastDataFile())
        : FileDialog::Choose(this, FileDialog::Mode::Open, QString(), QStringLiteral("Plexon data file (*.plx)"),
            QStringLiteral("plx"), LastDataFile());
    if (path.isEmpty())
        return;
    LastDataFile() = path;
    ReadDataFile(path);
}

void TPlxApp::ReadDataFile(const QString &path)
{
    DataFile = path;
    Data.ReadDataFile(QFile::encodeName(path).constData());
    setWindowTitle(QStringLiteral("Rasterscope : ") + path);
    ErrorReport::Guard([] { Data.Update(); });
    // Even when the first read failed, no window may go on showing the previous file.
    for (QMdiSubWindow *w : Client->subWindowList(QMdiArea::CreationOrder))
        ClearUpdateFlag(w);
    Client->StartCatchUp();
}

void TPlxApp::CmPrintSetup()
{
    QPageSetupDialog dialog(Printer.get(), Client);
    dialog.exec();
}

void TPlxApp::CmPrint()
{
    TViewerWindow *w = ActiveViewer();
    if (!w)
        return;
    if (gPrintHook) {
        const QString out = gPrintHook(QString());
        if (out.isEmpty())
            return;
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setOutputFileName(out);
        PrintPicture(w, pdf);
        return;
    }
    QPrintDialog dialog(Printer.get(), this);
    dialog.setWindowTitle(QStringLiteral("印刷"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!PrintPicture(w, *Printer))
        ErrorReport::Show(QStringLiteral("Unable to print."));
}

bool TPlxApp::PrintPicture(TViewerWindow *w, QPrinter &printer)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    bool ok = true;
    ErrorReport::Guard([&] {
        const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
        const QRect area(0, 0, page.width(), page.height());
        QFont font = painter.font();
        font.setPointSizeF(10.0);
        painter.setFont(font);
        const QString caption = w->windowTitle() + QStringLiteral("  —  ") + QFileInfo(DataFile).fileName();
        const int captionHeight = painter.fontMetrics().height() * 2;
        painter.drawText(QRect(0, 0, area.width(), captionHeight), Qt::AlignLeft | Qt::AlignTop, caption);

        DisplayStruct p;
        w->GetViewer().GetParam(p);
        const double pw = std::max(1, PictureWidth(p));
        const double ph = std::max(1, PictureHeight(p));
        const double scale = std::min(area.width() / pw, (area.height() - captionHeight) / ph);
        painter.save();
        painter.translate(0, captionHeight);
        painter.scale(scale, scale);
        painter.fillRect(QRectF(0, 0, pw, ph), Qt::white);
        TPainterDC dc(painter);
        w->GetViewer().Draw(dc);
        painter.restore();
    });
    ok = painter.end() && ok;
    return ok;
}

void TPlxApp::About()
{
    QDialog box(this);
    box.setWindowTitle(QStringLiteral("本プログラムについて"));
    auto *icon = new QLabel(&box);
    icon->setPixmap(windowIcon().pixmap(48, 48));
    auto *text = new QLabel(&box);
    text->setText(QStringLiteral("<b>Rasterscope</b><br>Plexon MAPシステムで記録した活動電位の<br>"
                                 "ラスター及びヒストグラムのオンライン表示ツール<br>Version %1")
                      .arg(QApplication::applicationVersion()));
    auto *ok = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    connect(ok, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    auto *row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    auto *layout = new QVBoxLayout(&box);
    layout->addLayout(row);
    layout->addWidget(ok);
    box.exec();
}

void TPlxApp::CmHelpContents()
{
    QDialog page(this);
    page.setWindowTitle(QStringLiteral("目次"));
    auto *text = new QLabel(QString::fromUtf8(kHelpText), &page);
    text->setWordWrap(true);
    text->setTextFormat(Qt::RichText);
    auto *ok = new QDialogButtonBox(QDialogButtonBox::Ok, &page);
    connect(ok, &QDialogButtonBox::accepted, &page, &QDialog::accept);
    auto *layout = new QVBoxLayout(&page);
    layout->addWidget(text);
    layout->addWidget(ok);
    page.resize(520, 480);
    page.exec();
}

void TPlxApp::CmHelpUsing()
{
    QWhatsThis::enterWhatsThisMode();
}

void TPlxApp::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TPlxApp::dropEvent(QDropEvent *event)
{
    // A recording opens as with Ctrl+O, a workspace as with F3; anything else is ignored.
    for (const QUrl &url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix == QLatin1String("plx")) {
            LastDataFile() = path;
            ReadDataFile(path);
        } else if (suffix == QLatin1String("plxws")) {
            ReadWorkspace(path);
        }
    }
    event->acceptProposedAction();
}

void TPlxApp::closeEvent(QCloseEvent *event)
{
    // Closing ends the program without a question; nothing is saved.
    Client->closeAllSubWindows();
    event->accept();
}
