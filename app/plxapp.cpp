/*
 * Runs the main window of a viewer for PLX recordings: menus, status bar, file opening, printing,
 * number and NWB export, and saved workspaces. The window owns a session bound to the caller's
 * data store; the MDI client and the overview dock show that session, and its refresh cycle and
 * count queue feed the status bar. Opening a recording by menu, drop or recent list ends in one
 * ReadDataFile that reads the store, resets the watch and restarts the session. Workspaces
 * likewise meet in one ReadWorkspace. Questions and messages to the user go through Prompts.
 * Construction order matters, because each Build step uses objects made by the one before.
 */
#include "plxapp.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <algorithm>
#include <chrono>
#include <new>

#include "analysiswin.h"
#include "blankcaptions.h"
#include "dataproc.h"
#include "errorreport.h"
#include "longstream.h"
#include "mdiclient.h"
#include "menucommand.h"
#include "numbers.h"
#include "nwbdialog.h"
#include "nwbexportjob.h"
#include "overviewitem.h"
#include "prompts.h"
#include "rasterscope.h"
#include "refreshcycle.h"
#include "session.h"
#include "sessionreportbox.h"
#include "unitoverviewdock.h"
#include "viewerwin.h"
#include "viewkind.h"
#include "windowmap.h"

namespace {

// In bytes: 64 << 20 is 67,108,864, or 64 MiB. It caps the read in ReadWorkspace and is also
// handed to WindowMap as the limit on what it accepts.
constexpr qint64 kLargestWorkspace = 64 << 20; // far beyond any real arrangement
// Below ten, so each entry of the recent menu can have a single digit as its access key.
constexpr qsizetype kRecentFiles = 8;
// SetSettings reads under this key and KeepRecent writes under it; a changed key would lose the
// lists users already have.
const char kRecentKey[] = "recentFiles";

// The open dialog offers the last chosen file and folder again, for the whole run.
QString &LastDataFile()
{
    // A static inside the function is built on the first call, so no QString is constructed before
    // main. Callers assign through the returned reference.
    static QString last;
    return last;
}

// The main menu's commands. The help page lists their keys in its own order.
const MenuCommand kOpenFile {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "開く(&O)..."),
    .Key = Qt::CTRL | Qt::Key_O,
    .Help = QT_TRANSLATE_NOOP("MenuCommand", "open a data file (.plx)")};
// QT_TRANSLATE_NOOP only marks the text for the translation tools, in the context "MenuCommand";
// the table holds it untranslated. The u"" in front joins with the literal and makes the whole
// label UTF-16. Commands without a Key or Help, like this one, are left out of HelpKeys.
const MenuCommand kExportNwb {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "NWB に書き出す(&B)...")};
const MenuCommand kPrintSetup {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "印刷設定(&S)...")};
const MenuCommand kPrint {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "印刷(&P)"),
    .Key = Qt::CTRL | Qt::Key_P,
    .Help = QT_TRANSLATE_NOOP("MenuCommand", "print the active window's picture")};
// The system's own close key: the menu only names it.
const MenuCommand kExit {
    .Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "終了(&X)"), .Key = Qt::ALT | Qt::Key_F4, .KeyBound = false};
const MenuCommand kCloseAll {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "全て閉じる(&l)")};
const MenuCommand kArrangeIcons {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "アイコンを整列(&I)")};
const MenuCommand kCascade {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "重ねて表示(&A)"),
    .Key = Qt::SHIFT | Qt::Key_F5,
    .Help = QT_TRANSLATE_NOOP("MenuCommand", "cascade the windows")};
const MenuCommand kTile {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "並べて表示(&T)"),
    .Key = Qt::SHIFT | Qt::Key_F4,
    .Help = QT_TRANSLATE_NOOP("MenuCommand", "tile the windows side by side")};
const MenuCommand kUnitOverview {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "ユニット一覧(&U)"),
    .Key = Qt::CTRL | Qt::Key_U,
    .Help = QT_TRANSLATE_NOOP("MenuCommand", "show or hide the unit overview")};
const MenuCommand kSaveAllNumbers {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "全ウィンドウの数値を保存(&E)...")};
const MenuCommand kSaveWorkspace {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "作業状態の保存(&S)")};
const MenuCommand kSaveWorkspaceAgain {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "作業状態の上書き保存(&O)"),
    .Key = Qt::CTRL | Qt::Key_S,
    .Help = QT_TRANSLATE_NOOP("MenuCommand", "save the workspace again to its file")};
const MenuCommand kRetrieveWorkspace {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "作業状態の復元(&R)"),
    .Key = Qt::Key_F3,
    .Help = QT_TRANSLATE_NOOP("MenuCommand", "retrieve a workspace (.plxws)")};
const MenuCommand kHelpContents {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "目次(&T)")};
const MenuCommand kHelpUsing {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "この項目について(&W)")};
const MenuCommand kAbout {.Label = u"" QT_TRANSLATE_NOOP("MenuCommand", "本プログラムについて(&A)")};

// The main window's keyed commands on the help page, each kind's new-view command after the first.
std::vector<const MenuCommand *> HelpKeys()
{
    // The pointers go to constants of static lifetime, so the vector can be returned and kept
    // freely.
    std::vector<const MenuCommand *> keys {&kOpenFile};
    for (const TViewKind *kind : ViewKinds())
        keys.push_back(kind->NewCommand);
    // This list is written by hand: a new keyed command of the main window shows up on the help
    // page only once it is added here.
    keys.insert(keys.end(), {&kCascade, &kTile, &kUnitOverview, &kRetrieveWorkspace, &kSaveWorkspaceAgain, &kPrint});
    return keys;
}

// The help page: the keys come from the command tables of the main window and of each kind of view.
QString HelpText()
{
    QString html
        = TPlxApp::tr("<h3>Rasterscope</h3>"
                      "<p>Follows a PLX recording while it is being written. Every 2 seconds the new spikes and "
                      "strobed events are read, and every window shows the raster of the newest trials, aligned on "
                      "its trigger event, above the peri-event histogram in impulses per second.</p>"
                      "<h4>Main window</h4><table>");
    for (const MenuCommand *command : HelpKeys())
        html += HelpRow(*command);
    for (const TViewKind *kind : ViewKinds()) {
        // The heading is stored untranslated in the view kind and looked up here in the context
        // "TPlxApp", so it has to be marked for that same context. It goes in while the table
        // before it is still open, and the rows follow it directly.
        html += QCoreApplication::translate("TPlxApp", kind->HelpHeading);
        for (const MenuCommand *command : kind->Keys())
            html += HelpRow(*command);
    }
    html += TPlxApp::tr("</table><h4>Unit overview (Ctrl+U)</h4><table>"
                        "<tr><td>Enter</td><td>a viewer window for the current unit, triggered on its best "
                        "condition (a double-click does the same)</td></tr>"
                        "<tr><td>Tab</td><td>from the table to the buttons and filters</td></tr>"
                        "</table><p>Every unit with a spike so far, with its rate and its response to the "
                        "overview's conditions (its own, or those of an analysis window); a column header sorts, "
                        "the filters keep the responsive units or some channels, and the selected units open "
                        "analysis windows side by side.</p><table>");
    html += TPlxApp::tr("</table>"
                        "<p>Channel, unit and display parameters can be applied to every window at once with the "
                        "dialogs' apply-to-all button. The workspace menu saves and restores the arrangement of the "
                        "windows with their settings; it holds no data.</p>"
                        "<p>A trial is a strobed event (channel 257) whose value equals the trigger event in every bit "
                        "the bit mask does not ignore.</p>");
    return html;
}

// Milliseconds on the steady clock, which the watch of the recording measures growth by.
std::uint64_t SteadyMs()
{
    // The steady clock does not jump when the system time is set. Its zero point is arbitrary, so
    // only differences between two values mean anything.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace

// Boxes go through the current Prompts object rather than straight to a message box, so whoever
// replaces that object also receives every message sent from here.
void TPlxApp::Message(QWidget *owner, const QString &caption, const QString &text)
{
    Prompts::Current().Report(owner, caption, text);
}

// Q_INIT_RESOURCE has to be expanded outside any namespace, which is why this is a static function
// at file scope and not part of the anonymous namespace above. Without the call, resources linked
// in from a static library may not be registered, and the icon path would find nothing.
static void InitResources()
{
    Q_INIT_RESOURCE(rasterscope);
}

// Needs the QApplication to exist already, since it changes the application's font and installs a
// filter on it.
void TPlxApp::InitApplication()
{
    QApplication::setApplicationName(QStringLiteral("Rasterscope"));
    QApplication::setApplicationVersion(QStringLiteral(RASTERSCOPE_VERSION));
    // The menus and dialogs are Japanese: prefer a Japanese Gothic font where one exists.
    QFont font = QApplication::font();
    // The current family stays first in the list; the two Gothic families follow as fallbacks, for
    // instance for Japanese glyphs the first one lacks.
    font.setFamilies({font.family(), QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    QApplication::setFont(font);
    // No display name: Qt would add it to every caption.
    const QString blank = QStringLiteral("blankCaptions");
    // The filter is found again by its object name among the application's direct children, so a
    // second call does not install a second one.
    if (!qApp->findChild<QObject *>(blank, Qt::FindDirectChildrenOnly)) {
        auto *filter = new TBlankCaptions(qApp);
        filter->setObjectName(blank);
        qApp->installEventFilter(filter);
    }
}

// The refresh cycle's timer id and period are declared in two places; the build stops here if one
// is changed without the other.
static_assert(TRefreshCycle::kTimerId == kRefreshTimerId && TRefreshCycle::kDefaultPeriodMs == kRefreshPeriodMs);

// The store is held by reference and must outlive the window. Live is made in the initializer list
// because the client, the refresh pointer and the status bar in the body all need it.
TPlxApp::TPlxApp(TPlxData &store, std::unique_ptr<TRefreshTraceSink> trace)
    : Store(store), Printer(std::make_unique<QPrinter>(QPrinter::HighResolution)),
      Live(std::make_unique<TSession>(
          store, TSessionReportBox::Instance(), TPlxMDIClient::NewAnalysisSettings(), std::move(trace)))
{
    InitResources();
    Client = new TPlxMDIClient(*Live, this);
    // A plain pointer into the session, which keeps ownership. It must be set before
    // BuildStatusBar, which connects to its signals.
    Refresh = &Live->Refresh();
    Live->StartRefresh();
    setCentralWidget(Client);
    setWindowTitle(QStringLiteral("Rasterscope"));
    // The program's icon, which its viewer windows show too.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/rasterscope.svg")));
    setAcceptDrops(true);
    resize(1000, 720);
    BuildStatusBar();
    Client->setWhatsThis(tr("The viewer windows. F4 opens a new one; the right mouse button "
                            "in a window opens its menu."));

    // BuildMenus creates OverviewAction and BuildOverview connects it to the dock, so these two
    // calls cannot change places. BuildMenus also lists the client's windows, so Client has to
    // exist by now.
    BuildMenus();
    BuildOverview();
    connect(Client, &TPlxMDIClient::SaveNumbersWanted, this, &TPlxApp::CmSaveNumbers);
    ErrorReport::SetOwner(this);
}

void TPlxApp::BuildStatusBar()
{
    pIndicator = new QLabel(this);
    pIndicator->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pIndicator->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Room for ten digits plus 8 pixels, so the bar does not shift as the time grows: with digits
    // 7 pixels wide the minimum is 78 pixels.
    pIndicator->setMinimumWidth(pIndicator->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10 + 8);
    pIndicator->setWhatsThis(tr("Time of the newest record read from the data file."));
    CatchUpLabel = new QLabel(this);
    statusBar()->addWidget(CatchUpLabel, 1);
    statusBar()->addPermanentWidget(pIndicator);
    statusBar()->setSizeGripEnabled(true);
    connect(Refresh, &TRefreshCycle::IndicatorText, pIndicator, &QLabel::setText);
    connect(Refresh, &TRefreshCycle::CatchUpText, CatchUpLabel, &QLabel::setText);

    // The windows' counting, while a command's takes long; shown only then, so that the bar
    // stays as it was otherwise. Esc drops what is being counted.
    CountLabel = new QLabel(this);
    CountLabel->setObjectName(QStringLiteral("countProgress"));
    CountLabel->hide();
    statusBar()->addWidget(CountLabel);
    TCountQueue &counts = Live->Counts();
    // An empty progress text is the signal that counting is over, and hides the label again. The
    // label is also the connection's context, so the connection ends with it.
    connect(&counts, &TCountQueue::Progress, CountLabel, [label = CountLabel](const QString &text) {
        label->setText(text);
        label->setVisible(!text.isEmpty());
    });
    // Window scope keeps Esc usable while a viewer inside the main window has the focus, whereas a
    // dialog, being a window of its own, keeps its own Esc.
    auto *cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    cancel->setContext(Qt::WindowShortcut);
    connect(cancel, &QShortcut::activated, &counts, &TCountQueue::CancelAll);

    RecordingLabel = new QLabel(this);
    RecordingLabel->setObjectName(QStringLiteral("recordingState"));
    RecordingLabel->hide();
    statusBar()->addWidget(RecordingLabel);
    // The recording is looked at once a second, on a timer separate from the refresh cycle, so a
    // stalled file is noticed even when no new data arrives to cause an update.
    auto *look = new QTimer(this);
    connect(look, &QTimer::timeout, this, [this] { LookAtRecording(SteadyMs()); });
    look->start(1000);
}

// Turns the watch's state into the status bar's text, and into a box for a refused file. The time
// comes in as an argument, so the method itself reads no clock; both the one-second timer and
// ReadDataFile call it.
void TPlxApp::LookAtRecording(std::uint64_t nowMs)
{
    const TRecordingWatch::State state = Watch.Look(Store, nowMs);
    QString text;
    switch (state) {
    // Leaves the text empty, which hides the label below.
    case TRecordingWatch::State::Quiet:
        break;
    case TRecordingWatch::State::Waiting:
        text = tr("%1 を待っています").arg(DataFile);
        break;
    case TRecordingWatch::State::Stopped:
        text = tr("記録が止まっています");
        break;
    case TRecordingWatch::State::Refused:
        // Refused has two causes and the store's header check tells them apart: an A/D frequency
        // of 0, or, for whatever else it found, the message about the magic number.
        text = Store.HeaderCheck().What == PlxHeaderCheck::State::NoFrequency
            ? tr("%1 は PLX の記録ではありません（A/D 周波数が 0 です）").arg(DataFile)
            : tr("%1 は PLX の記録ではありません（マジックナンバーが違います）").arg(DataFile);
        break;
    }
    RecordingLabel->setText(text);
    RecordingLabel->setVisible(!text.isEmpty());
    // The label is set again at every look, but the box depends on NewRefusal; otherwise a refused
    // file could raise a box every second.
    if (Watch.NewRefusal())
        Message(this, tr("Error"), text);
}

// Members are destroyed before the QWidget base deletes its children. Left to the base, the dock
// and the client would outlive Live and refer to a session that is gone, hence the explicit
// deletes.
TPlxApp::~TPlxApp()
{
    // The count queue holds only a raw pointer to the running export, so it has to let go before
    // the unique_ptr destroys the object.
    if (Export)
        Live->Counts().Remove(Export.get());
    // The views go before the session whose items they show.
    delete Overview;
    delete Client;
}

void TPlxApp::BuildMenus()
{
    // One action per command; a keyed one also belongs to the window, so its key is live
    // whatever the menu bar shows.
    const auto action = [this](const MenuCommand &command, auto receiver, auto slot) {
        // The slot may be a member function or a lambda; either way the receiver is the
        // connection's context, so a command stops working when its receiver is destroyed.
        QAction *a = MakeAction(command, this, Qt::WindowShortcut);
        connect(a, &QAction::triggered, receiver, slot);
        if (!a->shortcut().isEmpty())
            addAction(a);
        return a;
    };
    QMenu *file = menuBar()->addMenu(tr("ファイル(&F)"));
    file->addAction(action(kOpenFile, this, &TPlxApp::CmOpenFile));
    RecentMenu = file->addMenu(tr("最近使ったファイル(&R)"));
    connect(RecentMenu, &QMenu::aboutToShow, this, &TPlxApp::RebuildRecentMenu);
    // Recent is normally still empty here, so this first call leaves the menu disabled. A disabled
    // submenu cannot be opened and so gives no aboutToShow; that is why SetSettings and KeepRecent
    // rebuild it themselves.
    RebuildRecentMenu();
    file->addAction(action(kExportNwb, this, &TPlxApp::CmExportNwb));
    file->addSeparator();
    file->addAction(action(kPrintSetup, this, &TPlxApp::CmPrintSetup));
    file->addAction(action(kPrint, this, &TPlxApp::CmPrint));
    file->addSeparator();
    file->addAction(action(kExit, this, &QWidget::close));

    TPlxMDIClient *client = Client;
    // Made without the helper above, because it has no single slot: BuildOverview connects both
    // its toggled and its triggered signal. It must exist before WindowCommands is filled, where
    // it is the last entry.
    OverviewAction = MakeAction(kUnitOverview, this, Qt::WindowShortcut);
    OverviewAction->setCheckable(true);
    addAction(OverviewAction);
    WindowCommands.clear();
    for (const TViewKind *kind : ViewKinds())
        WindowCommands.push_back(action(*kind->NewCommand, client, [client, kind] { client->CreateNew(*kind); }));
    // A null entry stands for a separator; RebuildWindowMenu turns it into one. The list is kept
    // so that the menu can be filled again each time it opens.
    WindowCommands += {
        nullptr,
        action(kCloseAll, client, &TPlxMDIClient::CloseChildren),
        nullptr,
        action(kArrangeIcons, client, &TPlxMDIClient::ArrangeIcons),
        action(kCascade, client, &TPlxMDIClient::CascadeChildren),
        action(kTile, client, &TPlxMDIClient::TileChildren),
        nullptr,
        action(kSaveAllNumbers, this, &TPlxApp::CmSaveAllNumbers),
        nullptr,
        OverviewAction,
    };
    WindowMenu = menuBar()->addMenu(tr("ウィンドウ(&W)"));
    connect(WindowMenu, &QMenu::aboutToShow, this, &TPlxApp::RebuildWindowMenu);
    RebuildWindowMenu();

    QMenu *work = menuBar()->addMenu(tr("作業状態(&S)"));
    work->addAction(action(kSaveWorkspace, this, &TPlxApp::CmSaveWorkspace));
    work->addAction(action(kSaveWorkspaceAgain, this, &TPlxApp::CmSaveWorkspaceAgain));
    work->addAction(action(kRetrieveWorkspace, this, &TPlxApp::CmRetrieveWorkspace));

    QMenu *help = menuBar()->addMenu(tr("ヘルプ(&H)"));
    help->addAction(action(kHelpContents, this, &TPlxApp::CmHelpContents));
    help->addAction(action(kHelpUsing, this, &TPlxApp::CmHelpUsing));
    help->addSeparator();
    help->addAction(action(kAbout, this, &TPlxApp::About));
}

// Runs each time the menu is about to show, so titles, the check mark and the set of windows are
// current. The window entries made below belong to the menu itself and are deleted by the next
// clear.
void TPlxApp::RebuildWindowMenu()
{
    // The commands' actions belong to the main window and outlive the clearing.
    WindowMenu->clear();
    for (QAction *a : WindowCommands) {
        if (a)
            WindowMenu->addAction(a);
        else
            WindowMenu->addSeparator();
    }

    // The open viewer windows, the active one checked; choosing one activates it.
    const auto windows = Client->subWindowList(QMdiArea::CreationOrder);
    if (!windows.isEmpty())
        WindowMenu->addSeparator();
    int n = 0;
    for (QMdiSubWindow *w : windows) {
        ++n;
        // The first nine windows get their number as access key: the third reads "&3 title", the
        // tenth "10 title". The title is put in last, so a "%1" inside a title is not taken for a
        // placeholder.
        const QString label = n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(w->windowTitle())
                                     : QStringLiteral("%1 %2").arg(n).arg(w->windowTitle());
        QAction *a = WindowMenu->addAction(label);
        a->setCheckable(true);
        a->setChecked(w == Client->activeSubWindow());
        connect(a, &QAction::triggered, Client, [this, w] { Client->setActiveSubWindow(w); });
    }
}

void TPlxApp::CmOpenFile()
{
    // An empty path means the user cancelled. The last two values are the file offered again and
    // the folder of the open recording, which is empty when none is open.
    const QString path = Prompts::Current().ChooseFile({FileQuestion::Kind::OpenData, this, QString(),
        tr("Plexon data file (*.plx)"), QStringLiteral("plx"), LastDataFile(), RecordingFolder()});
    if (path.isEmpty())
        return;
    LastDataFile() = path;
    ReadDataFile(path);
}

// Encodes the name the way the system expects and hands it on; the overload taking bytes does the
// work.
void TPlxApp::ReadDataFile(const QString &path)
{
    ReadDataFile(QFile::encodeName(path));
}

void TPlxApp::ReadDataFile(const QByteArray &nativePath)
{
    // The system takes the path's bytes as given: a name that is not UTF-8 still opens, and
    // only the caption and the snapshots show it decoded.
    const QString path = QFile::decodeName(nativePath);
    // Set before the look at the recording further down, whose messages contain this name.
    DataFile = path;
    // Only an existing regular file enters the recent list, so a path still being waited for or a
    // FIFO stays out of it, though it is opened all the same.
    if (QFileInfo(path).isFile())
        AddRecent(path);
    Store.ReadDataFile(nativePath.constData());
    setWindowTitle(QStringLiteral("Rasterscope : ") + path);
    // The first read happens at once rather than at the next refresh, so the look that follows
    // already has the header to judge.
    ErrorReport::Guard([this] { Store.Update(); });
    // The watch still holds what it learned of the previous file. It must forget that before the
    // next look, or the new file would be measured against the old one's state.
    Watch.Forget();
    LookAtRecording(SteadyMs());
    // Even when the first read failed, no window may go on showing the previous file.
    Live->Restart();
    Refresh->StartCatchUp();
}

void TPlxApp::CmPrintSetup()
{
    QPageSetupDialog dialog(Printer.get(), Client);
    Prompts::Current().Exec(dialog);
}

// Nothing is printed without an active picture window, or when the printer dialog is cancelled;
// both return silently. The printer object lives as long as the window, so choices made under
// print setup hold for later prints.
void TPlxApp::CmPrint()
{
    TPictureWindow *w = ActivePicture(Client);
    if (!w)
        return;
    if (!Prompts::Current().ChoosePrinter(*Printer, this, tr("印刷")))
        return;
    // A failed command of the shell's own: reported in its box, the session goes on.
    if (!PrintPicture(w, *Printer))
        Message(this, tr("Error"), tr("Unable to print."));
}

bool TPlxApp::PrintPicture(TPictureWindow *w, QPrinter &printer)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    bool ok = true;
    ErrorReport::Guard([&] {
        // The printable area in the printer's own pixels: 7 inches at 600 dpi are 4200. Only its
        // size is passed on, because the painter's origin already lies at the top left of that
        // area.
        const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
        w->Print(painter, QRect(0, 0, page.width(), page.height()), DataFile);
    });
    ok = painter.end() && ok;
    return ok;
}

namespace {

bool WriteText(const QString &path, const std::string &text)
{
    QSaveFile out(path);
    // The steps run in order and stop at the first failure, so commit, which puts the file in
    // place, is reached only when every byte was accepted. A short write counts as a failure.
    // Without the Text flag the line ends are written as they are in the string.
    const bool ok = out.open(QIODevice::WriteOnly)
        && out.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) && out.commit();
    if (!ok)
        out.cancelWriting();
    return ok;
}

} // namespace

bool TPlxApp::WriteNumbers(TPictureWindow *w, const QString &path)
{
    // A fold still under way in the refresh cycle is finished before the numbers are taken, so
    // that they do not come from the middle of it.
    Refresh->FinishFold();
    // The suffix alone decides the format, whatever filter was chosen in the dialog: "a.CSV" gives
    // CSV, while "a.json" and a name without a suffix give JSON.
    const bool csv = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    const SnapshotSource source {DataFile.toStdString(), QApplication::applicationVersion().toStdString()};
    return WriteText(path, w->Numbers(source, csv ? NumbersFormat::Csv : NumbersFormat::Json));
}

bool TPlxApp::WriteOverviewNumbers(const QString &path)
{
    Overview->Refresh(true); // what the store read since the last refresh, when shown
    const TUnitOverview &units = Overview->Overview();
    // Same rule for the suffix as in WriteNumbers, but only the JSON form is given the recording's
    // name and the program version; the CSV gets the units alone.
    const std::string text = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)
        ? UnitsCsv(units)
        : UnitsSnapshotJson(units, DataFile.toStdString(), QApplication::applicationVersion().toStdString());
    return WriteText(path, text);
}

void TPlxApp::CmSaveNumbers(TPictureWindow *w)
{
    // Capturing w as a plain pointer is enough, because SaveNumbersAs calls the function before it
    // returns and does not keep it.
    SaveNumbersAs(w->windowTitle(), [this, w](const QString &path) { return WriteNumbers(w, path); });
}

void TPlxApp::CmSaveOverviewNumbers()
{
    SaveNumbersAs(Overview->windowTitle(), [this](const QString &path) { return WriteOverviewNumbers(path); });
}

// The common frame for saving a window's or the overview's numbers: asks for the path, offering
// the title as the name, then lets the caller's function write it. A false result becomes a box
// naming the file. The guard spans both the question and the writing.
void TPlxApp::SaveNumbersAs(const QString &title, const std::function<bool(const QString &)> &write)
{
    ErrorReport::Guard([&] {
        const QString path = Prompts::Current().ChooseFile({FileQuestion::Kind::SaveNumbers, this, tr("数値を保存"),
            tr("JSON (*.json);;CSV (*.csv)"), QStringLiteral("json"), title, RecordingFolder()});
        if (path.isEmpty())
            return;
        if (!write(path))
            Message(this, tr("Disk error"), tr("Unable to write %1.").arg(path));
    });
}

// Starts an export that the count queue then carries out, so this method returns long before the
// file is finished. One export runs at a time, and Export being set is the mark that one is under
// way.
void TPlxApp::CmExportNwb()
{
    ErrorReport::Guard([this] {
        if (Export) {
            Message(this, tr("Error"), tr("An NWB file is being written: wait until it is, or press Esc."));
            return;
        }
        if (DataFile.isEmpty()) {
            Message(this, tr("Error"), tr("No recording is open."));
            return;
        }
        // Drops only the last suffix: "day1.a.plx" gives "day1.a". The name serves both the
        // metadata dialog and the file question.
        const QString name = QFileInfo(DataFile).completeBaseName();
        TNwbDialog dialog(this, name);
        if (Prompts::Current().Exec(dialog) != QDialog::Accepted)
            return;
        const QString path = Prompts::Current().ChooseFile({FileQuestion::Kind::SaveNumbers, this, tr("NWB に書き出す"),
            tr("NWB (*.nwb)"), QStringLiteral("nwb"), name, RecordingFolder()});
        if (path.isEmpty())
            return;
        // A copy taken at the start, so changing the overview's conditions while the file is being
        // written does not alter this variable.
        const AnalysisSettings settings = Live->Overview().Settings();
        Export = std::make_unique<TNwbExport>(Store, settings, QFile::encodeName(path).toStdString(), dialog.Metadata(),
            [this, path](const std::optional<QString> &problem) {
                // Not while the count queue is still in the export's step.
                QTimer::singleShot(0, this, [this] { Export.reset(); });
                // Only a problem with text in it raises a box; no value and an empty string both
                // end silently. Both placeholders are filled in one call, so a "%2" in the path
                // stays as it is.
                if (problem && !problem->isEmpty())
                    Message(this, QStringLiteral("Disk error"), tr("Unable to write %1: %2").arg(path, *problem));
            });
        // The queue is given a raw pointer while ownership stays with Export, and so Export may be
        // reset only after the queue is done with it. Being in this queue also puts the export
        // within reach of Esc, which cancels everything in it.
        Live->Counts().Add(Export.get());
    });
}

void TPlxApp::CmSaveAllNumbers()
{
    const QString folder = Prompts::Current().ChooseFile({FileQuestion::Kind::NumbersFolder, this,
        tr("全ウィンドウの数値を保存"), QString(), QString(), QString(), RecordingFolder()});
    if (folder.isEmpty())
        return;
    const QStringList failed = SaveAllNumbers(folder, true);
    if (!failed.isEmpty())
        Message(this, tr("Disk error"), tr("Unable to write %1.").arg(failed.join(QStringLiteral(", "))));
}

// Writes what it can: a failure does not stop the loop, and the result lists the paths that could
// not be written, empty when all went well. With no windows and no visible panel it writes nothing
// and also returns an empty list.
QStringList TPlxApp::SaveAllNumbers(const QString &folder, bool withOverview)
{
    std::vector<std::string> used;
    std::size_t index = 0;
    QStringList failed;
    // One file per window, named as plxpeth names a workspace's outputs.
    for (TPictureWindow *w : PictureWindows(Client)) {
        // The running index and the list of used names are passed to each call, so windows with
        // the same title can be given different names. The fixed "json" ending also makes
        // WriteNumbers choose JSON.
        const std::string name = SafeFileName(w->windowTitle().toStdString(), index++, "json", used);
        const QString path = QDir(folder).filePath(QString::fromStdString(name));
        if (!WriteNumbers(w, path))
            failed << path;
    }
    // The panel's after them, named the same way; hidden, it has read nothing worth keeping.
    if (withOverview && !Overview->isHidden()) {
        // The index goes on from the windows: after three of them, numbered 0 to 2, the panel gets
        // 3.
        const std::string name = SafeFileName(Overview->windowTitle().toStdString(), index++, "json", used);
        const QString path = QDir(folder).filePath(QString::fromStdString(name));
        if (!WriteOverviewNumbers(path))
            failed << path;
    }
    return failed;
}

void TPlxApp::About()
{
    // The dialog lives on the stack, and its labels, buttons and layouts are its children, so all
    // of them go when the method returns.
    QDialog box(this);
    box.setWindowTitle(tr("本プログラムについて"));
    auto *icon = new QLabel(&box);
    icon->setPixmap(windowIcon().pixmap(48, 48));
    auto *text = new QLabel(&box);
    text->setText(tr("<b>Rasterscope</b><br>Plexon MAPシステムで記録した活動電位の<br>"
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
    Prompts::Current().Exec(box);
}

void TPlxApp::CmHelpContents()
{
    QDialog page(this);
    page.setWindowTitle(tr("目次"));
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    auto *text = new QLabel(HelpText());
    text->setWordWrap(true);
    text->setTextFormat(Qt::RichText);
    text->setMargin(6);
    // The page is longer than a screen in either language: it scrolls, and the box stays
    // within the screen it opens on.
    auto *scroll = new QScrollArea(&page);
    scroll->setObjectName(QStringLiteral("helpScroll"));
    scroll->setWidget(text);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *ok = new QDialogButtonBox(QDialogButtonBox::Ok, &page);
    connect(ok, &QDialogButtonBox::accepted, &page, &QDialog::accept);
    auto *layout = new QVBoxLayout(&page);
    layout->addWidget(scroll);
    layout->addWidget(ok);
    // Falls back from the window's own screen to the primary one, then to an assumed 1024 by 768,
    // so the sizes below have something to work from.
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int width = std::min(560, room.width() * 9 / 10);
    // The text's height is measured at the width less 40 pixels, which leaves room beside it, and
    // 80 are added for what stands above and below. On a 1024 by 768 screen the width is 560; a
    // text 1500 pixels high would ask for 1580 and is held to 691, nine tenths of the screen.
    const int height = std::min(text->heightForWidth(width - 40) + 80, room.height() * 9 / 10);
    // A short text still gets a box 240 pixels high, unless the screen itself offers less.
    page.resize(width, std::max(height, std::min(240, room.height())));
    Prompts::Current().Exec(page);
}

void TPlxApp::CmHelpUsing()
{
    // The next click then shows the setWhatsThis text of the widget under it, such as those given
    // to the client and the time indicator.
    QWhatsThis::enterWhatsThisMode();
}

void TPlxApp::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepts any drag that carries URLs; which of them can be opened is decided only at the drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TPlxApp::dropEvent(QDropEvent *event)
{
    // A recording opens as with Ctrl+O, a workspace as with F3; anything else is ignored.
    for (const QUrl &url : event->mimeData()->urls()) {
        // Files are taken in the order of the list, each replacing what the one before it opened,
        // so after dropping two recordings the last one is showing. URLs that are not local files
        // are passed over.
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // Lower-cased, so "DAY1.PLX" opens as well.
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
    // Accepted whatever the viewer windows answered to being closed, so none of them can keep the
    // program open.
    event->accept();
}

void TPlxApp::BuildOverview()
{
    Overview = new TUnitOverviewDock(this, *Live, Client);
    addDockWidget(Qt::RightDockWidgetArea, Overview);
    // Hidden to begin with, matching the unchecked menu action; the two connections below then
    // keep them in step.
    Overview->hide();
    // The menu item and the panel's own close button show and hide it alike.
    connect(OverviewAction, &QAction::toggled, Overview, &QWidget::setVisible);
    // The two connections form a circle, but it ends by itself: setChecked with the state the
    // action already has emits no toggled signal.
    connect(Overview->toggleViewAction(), &QAction::toggled, OverviewAction, &QAction::setChecked);
    // Shown by the user, the panel takes room from the area: no window may stay behind it. A
    // workspace's arrangement is its own and is left as it was saved.
    connect(OverviewAction, &QAction::triggered, this, [this](bool shown) {
        // The triggered signal comes from the user's choice and not from setChecked, so restoring
        // a workspace does not reach this code. It is emitted after toggled, so the panel is
        // already visible here. A floating panel takes no room from the client, and hiding it
        // frees room; neither needs any moving.
        if (!shown || Overview->isFloating())
            return;
        // Its rows have just come and widened its table: the layout takes that in first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (layout())
            layout()->activate();
        // Must follow the layout's activation, since until then the client still has its old,
        // larger size and windows would be judged against that.
        Client->KeepInView();
    });
    connect(Overview, &TUnitOverviewDock::ViewerWanted, Client, &TPlxMDIClient::CreateChildFor);
    connect(Overview, &TUnitOverviewDock::AnalysisWanted, Client, &TPlxMDIClient::CreateAnalysesFor);
    connect(Overview, &TUnitOverviewDock::SaveNumbersWanted, this, &TPlxApp::CmSaveOverviewNumbers);
}

std::optional<OverviewState> TPlxApp::DescribeOverview() const
{
    return WindowMap::DescribeOverview(*this, *Overview, TPlxMDIClient::NewAnalysisSettings());
}

void TPlxApp::RestoreOverview(const std::optional<OverviewState> &state)
{
    WindowMap::RestoreOverview(
        {*this, *Overview, *OverviewAction, TPlxMDIClient::NewAnalysisSettings()}, *Client, state);
}

void TPlxApp::CmSaveWorkspace()
{
    // Offers the file last saved or retrieved, so confirming the dialog unchanged writes to it
    // again.
    const QString path = Prompts::Current().ChooseFile({FileQuestion::Kind::SaveWorkspace, this, tr("Save workspace"),
        tr("Workspace (*.plxws)"), QStringLiteral("plxws"), WorkspaceFile, RecordingFolder()});
    if (!path.isEmpty())
        WriteWorkspace(path);
}

void TPlxApp::CmSaveWorkspaceAgain()
{
    // Empty until a save or a retrieval has succeeded; the first Ctrl+S therefore asks for a name,
    // and later ones write without asking.
    if (WorkspaceFile.isEmpty())
        CmSaveWorkspace();
    else
        WriteWorkspace(WorkspaceFile);
}

void TPlxApp::WriteWorkspace(const QString &path)
{
    const std::vector<unsigned char> bytes = WindowMap::WorkspaceBytes(*Client, DescribeOverview());
    // Written beside the target and renamed over it only when complete: a failed save keeps
    // the last good workspace.
    QSaveFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly)
        && file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()))
            == static_cast<qint64>(bytes.size())
        && file.commit();
    if (!ok) {
        file.cancelWriting();
        Message(this, tr("Disk error"), tr("Unable to write workspace file."));
        return;
    }
    // Reached only after a successful commit, so a failed save leaves the file that Ctrl+S writes
    // to unchanged.
    NameWorkspace(path);
}

void TPlxApp::NameWorkspace(const QString &path)
{
    // Stored as an absolute path, so a later save reaches the same file even if the working
    // directory has changed.
    WorkspaceFile = QFileInfo(path).absoluteFilePath();
    AddRecent(WorkspaceFile);
}

QString TPlxApp::RecordingFolder() const
{
    // With no recording open the result is empty, which leaves the dialogs without a suggested
    // folder.
    return DataFile.isEmpty() ? QString() : QFileInfo(DataFile).absolutePath();
}

// Call this before the first file is opened: the stored list replaces whatever Recent holds. The
// stored list is cut to the current limit in case a longer one was saved. With a null pointer the
// list lives in memory only.
void TPlxApp::SetSettings(QSettings *settings)
{
    Settings = settings;
    if (Settings)
        Recent = Settings->value(QLatin1String(kRecentKey)).toStringList().mid(0, kRecentFiles);
    RebuildRecentMenu();
}

void TPlxApp::AddRecent(const QString &path)
{
    const QString full = QFileInfo(path).absoluteFilePath();
    // Removing first and then prepending moves a known file to the front instead of listing it
    // twice: adding b to a, b, c gives b, a, c. Comparing absolute paths makes a relative and a
    // full name of one file count as the same. A ninth entry pushes the oldest one out.
    Recent.removeAll(full);
    Recent.prepend(full);
    Recent = Recent.mid(0, kRecentFiles);
    KeepRecent();
}

void TPlxApp::KeepRecent()
{
    // Written at each change rather than on exit, so the stored list does not depend on how the
    // program ends.
    if (Settings)
        Settings->setValue(QLatin1String(kRecentKey), Recent);
    RebuildRecentMenu();
}

void TPlxApp::RebuildRecentMenu()
{
    RecentMenu->clear();
    int n = 0;
    for (const QString &path : std::as_const(Recent)) {
        ++n;
        QString shown = path;
        // A single & in a menu text would mark an access key and vanish: "R&D.plx" has to be given
        // as "R&&D.plx" to read correctly. Only the shown text is changed; the data and the lambda
        // keep the real path.
        shown.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction *a = RecentMenu->addAction(n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(shown) : shown);
        a->setData(path);
        // The path is captured by copy, because opening a file rewrites Recent and a reference
        // into the list would not last.
        connect(a, &QAction::triggered, this, [this, path] { OpenRecent(path); });
    }
    RecentMenu->setEnabled(!Recent.isEmpty());
}

void TPlxApp::OpenRecent(const QString &path)
{
    // A file moved or deleted since: said once, and off the list.
    if (!QFileInfo(path).isFile()) {
        Recent.removeAll(path);
        KeepRecent();
        Message(this, tr("Error"), tr("%1 is no longer there; it is taken off the list.").arg(path));
        return;
    }
    // Anything not ending in .plxws, in either case, is taken as a recording. The path is also
    // remembered for the open dialog, as CmOpenFile does.
    if (QFileInfo(path).suffix().compare(QLatin1String("plxws"), Qt::CaseInsensitive) == 0) {
        ReadWorkspace(path);
    } else {
        LastDataFile() = path;
        ReadDataFile(path);
    }
}

void TPlxApp::CmRetrieveWorkspace()
{
    const QString path = Prompts::Current().ChooseFile({FileQuestion::Kind::OpenWorkspace, this, QString(),
        tr("Workspace (*.plxws)"), QStringLiteral("plxws"), WorkspaceFile, RecordingFolder()});
    if (!path.isEmpty())
        ReadWorkspace(path);
}

bool TPlxApp::ReadWorkspace(const QString &path)
{
    return ReadWorkspace(QFile::encodeName(path));
}

// Returns true only when the arrangement was restored. On every failure it returns false and
// leaves WorkspaceFile and the recent list as they were. The method opens and reads the bytes;
// RestoreWorkspace turns them into windows.
bool TPlxApp::ReadWorkspace(const QByteArray &nativePath)
{
    // Opened without waiting, so that a FIFO or a device named as a workspace never blocks the
    // program: only a regular file is read.
    int error = 0;
    const int fd = OpenRegularFile(nativePath.constData(), error);
    if (fd < 0) {
        Message(this, tr("Error"),
            error == kNotRegularFile
                ? tr("Unable to open workspace file: %1 is not a regular file.").arg(QFile::decodeName(nativePath))
                : tr("Unable to open workspace file."));
        return false;
    }
    QFile file;
    // On success the QFile owns the descriptor and closes it. If the open fails the descriptor is
    // closed by hand, or it would leak.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        Message(this, tr("Error"), tr("Unable to open workspace file."));
        return false;
    }
    // Three outcomes share this value: none means success, a text is a failure to be shown, and an
    // empty string is a failure that raises no box here.
    std::optional<QString> failure;
    try {
        // One byte more than the limit is asked for, so a file that is too large can be told from
        // one exactly at it: a larger file arrives as 67,108,865 bytes, which is over the limit
        // RestoreWorkspace passes on.
        const QByteArray raw = file.read(kLargestWorkspace + 1);
        file.close();
        failure = RestoreWorkspace(raw);
    } catch (const std::bad_alloc &) {
        // Memory may run out with only some of the windows made; they are closed so that no
        // half-restored arrangement stays on screen.
        Client->CloseChildren();
        failure = tr("Not enough memory to open file.");
    }
    if (failure) {
        if (!failure->isEmpty())
            Message(this, tr("Error"), *failure);
        return false;
    }
    // From here on Ctrl+S saves to this file. This waits until the restore has succeeded, so a
    // file that could not be read does not become the save target.
    NameWorkspace(QFile::decodeName(nativePath));
    // The viewer windows start over; an analysis window counts from the record it was saved
    // with, and has counted already.
    Live->WorkspaceRestored();
    // Painted in the next turn of the event loop, not in this one, which has made every window.
    update();
    return true;
}

std::optional<QString> TPlxApp::RestoreWorkspace(const QByteArray &raw)
{
    const WindowMap::Panel panel {*this, *Overview, *OverviewAction, TPlxMDIClient::NewAnalysisSettings()};
    // The bytes are passed as a view into raw, not as a copy, so raw has to stay unchanged until
    // ReadWorkspace returns.
    const auto *begin = reinterpret_cast<const unsigned char *>(raw.constData());
    const WindowMap::ReadResult result = WindowMap::ReadWorkspace(
        *Client, panel, {begin, static_cast<std::size_t>(raw.size())}, static_cast<std::size_t>(kLargestWorkspace));
    // A problem is reported but does not by itself make the restore fail; the caller sees only
    // Failure, and a workspace with a problem but no failure still counts as restored.
    if (!result.Problem.isEmpty())
        Message(this, tr("Error"), result.Problem);
    return result.Failure;
}
