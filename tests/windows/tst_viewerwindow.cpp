/*
 * Tests TViewerWindow, an MDI child window showing a picture of recorded trials, on a recording
 * the tests write themselves. initTestCase() reads the file into one Store that the tests share;
 * each test puts windows into an Area, gives a command and compares pixels, scroll state or engine
 * values. Menus, message boxes and the clipboard are answered by handlers set in TestPrompts(),
 * other dialogs by AnswerModal(). cleanup() takes back the menu, dialog and clipboard handlers and
 * the view options. Slots run in declared order: refreshIsTakenInOncePerClear() adds two trials
 * for good, so tests that expect six stand before it.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "dataproc.h"
#include "dialogs.h"
#include "errorreport.h"
#include "leftopen.h"
#include "paintcounter.h"
#include "painterdc.h"
#include "plxtail.h"
#include "plxwriter.h"
#include "session.h"
#include "sessionreportbox.h"
#include "testprompts.h"
#include "viewerwin.h"
#include "viewoptions.h"

namespace {

// The recording: a trigger (strobe 0) every 5 s from 2 s on; per trial two spikes of
// channel 1 unit 1 at +200 and +210 ms, one of unit 3 at -300 ms, one of channel 5 unit 1
// at +1000 ms. With a new window's parameters (10 ms bins, trigger in column 100) unit 1
// ticks in columns 120 and 121 and unit 3 in column 69 (bin 99 - 300 / 10).
constexpr std::uint32_t kAdFrequency = 40000;
// Trials 0 to 5 are in the file from the start; refreshIsTakenInOncePerClear() appends numbers 6
// and 7.
constexpr int kFirstTrials = 6;

// Milliseconds to clock ticks of the recording: 40 ticks a millisecond, so 200 ms gives 8000. The
// inner division is exact only for a frequency that is a multiple of 1000. A negative time would
// wrap to a huge value; the earliest time used is 1700 ms.
std::uint64_t Ticks(std::int64_t ms)
{
    return static_cast<std::uint64_t>(ms) * (kAdFrequency / 1000);
}

// Writes trial k as five blocks in rising time order. For k = 0 the trigger is at 2000 ms and the
// blocks lie at 1700, 2000, 2200, 2210 and 3000 ms; the next trial begins at 6700 ms, so trials
// appended in order keep the whole file sorted.
void AppendTrial(std::vector<unsigned char> &out, int k)
{
    const std::int64_t t = 2000 + 5000 * static_cast<std::int64_t>(k);
    plxwriter::AppendBlock(out, plxwriter::Spike(Ticks(t - 300), 1, 3));
    plxwriter::AppendBlock(out, plxwriter::Event(Ticks(t), 257, 0));
    plxwriter::AppendBlock(out, plxwriter::Spike(Ticks(t + 200), 1, 1));
    plxwriter::AppendBlock(out, plxwriter::Spike(Ticks(t + 210), 1, 1));
    plxwriter::AppendBlock(out, plxwriter::Spike(Ticks(t + 1000), 5, 1));
}

// The store the windows of these tests read, and the session the windows show items of over
// it; made once the application exists.
struct Shown {
    // Must stay above Session, which is built on it: members are made in the order of declaration
    // and destroyed in reverse.
    TPlxData Store;
    TSession Session {Store, TSessionReportBox::Instance(), {}};
};

// Creates the pair on the first call, which comes from initTestCase() when the application object
// is already there. The object is never deleted, so no destructor of it runs at exit after the
// application has gone.
Shown &Made()
{
    static Shown *shown = new Shown;
    return *shown;
}

TSession &Live()
{
    return Made().Session;
}

TPlxData &Store()
{
    return Made().Store;
}

// One call of Update() need not take in the whole file, so it is repeated until a call reports
// nothing new.
void ReadAll()
{
    while (Store().Update() != 0) { }
}

// An MDI area on screen with viewer windows in it.
struct Area {
    // The result of the wait is stored, not checked here: a failing QVERIFY would leave only this
    // constructor and the test would run on. Each test therefore checks Exposed itself.
    Area()
    {
        mdi.resize(1200, 900);
        mdi.show();
        Exposed = QTest::qWaitForWindowExposed(&mdi);
    }
    // Puts a new window into the area and shows it, which may already paint it. The area owns the
    // window, so the pointer is good only while the area lives and the window has not been closed.
    TViewerWindow *Add(const QString &title = QStringLiteral("Window 0"))
    {
        auto *w = new TViewerWindow(&mdi, title, Live());
        mdi.addSubWindow(w);
        w->show();
        return w;
    }
    QMdiArea mdi;
    bool Exposed = false;
};

// Resizes a window so that the frame inside it, client area plus bars, has `frame`.
bool SetFrameSize(TViewerWindow *w, const QSize &frame)
{
    // The window's size less its inner widget's size is the room taken by title bar and borders.
    // If that is 10 x 30, a frame of 600 x 200 needs a window of 610 x 230. The result is false
    // when the window did not take the size.
    w->resize(w->size() - w->widget()->size() + frame);
    return w->widget()->size() == frame;
}

// Paints the widget afresh into an image, so a paint count has to be read before this is called.
// RGB32 is also the format of the images built for comparison.
QImage Grab(QWidget *w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// What the client area should show at a scroll position: the whole picture moved by the
// position times the unit, on white.
QImage Expected(TViewerWindow *w)
{
    // At position 2 with a unit of 200 the picture is drawn from x = -400. A picture 500 wide then
    // fills the first 100 columns and the rest stays white.
    const QImage whole = PictureToImage(w->GetViewer());
    const ScrollerStruct s = w->GetScroller();
    QImage view(w->Client()->size(), QImage::Format_RGB32);
    view.fill(Qt::white);
    QPainter painter(&view);
    painter.drawImage(QPoint(-s.XPos * s.XUnit, -s.YPos * s.YUnit), whole);
    return view;
}

// A record of one opening of the menu, filled while the menu is up so that a test can look at it
// afterwards. An entry that carries a mark appears in Checked and in Checkable.
struct MenuSeen {
    QStringList Texts; // "-" for a separator
    QStringList Checked;
    QStringList Checkable; // an item that can carry a mark draws a box even when it has none
    QList<QAction *> Actions; // the items, separators left out: the menu deletes those
    QPoint Pos;
};

// Opens the context menu by a right-button release and answers it with the entry whose
// text is `choose` (none when empty).
MenuSeen OpenMenu(TViewerWindow *w, const QString &choose = {}, QPoint at = QPoint(30, 20))
{
    // Filled by the handler below through a reference, which is why the handler is taken back
    // before this function returns.
    MenuSeen seen;
    TestPrompts().AnswerMenu([&](QMenu &menu, const QPoint &pos) -> QAction * {
        seen.Pos = pos;
        QAction *chosen = nullptr;
        for (QAction *a : menu.actions()) {
            seen.Texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
            if (!a->isSeparator())
                seen.Actions << a;
            if (a->isCheckable())
                seen.Checkable << a->text();
            if (a->isChecked())
                seen.Checked << a->text();
            // The whole text has to match, with its mnemonic in brackets and any key text after
            // the tab. A text that matches nothing leaves the choice null, which is the same as
            // closing the menu.
            if (!choose.isEmpty() && a->text() == choose)
                chosen = a;
        }
        return chosen;
    });
    // The menu opens, is answered and the chosen command runs within this call, so a dialog
    // started by that command needs its handler set beforehand.
    QTest::mouseRelease(w->Client(), Qt::RightButton, {}, at);
    TestPrompts().AnswerMenu({});
    return seen;
}

// Calls `answer` with the first modal dialog that opens, from inside its event loop.
void AnswerModal(std::function<void(QDialog *)> answer)
{
    // Call this before the command that opens the dialog, since that command does not return until
    // the dialog closes. The timer polls every 10 ms, and it fires inside the dialog's event loop.
    // If no dialog opens, it keeps polling and would answer the next one that does.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer = std::move(answer)] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            // Stopped before the answer is given, because the answer may run events itself and a
            // further tick would then answer the dialog twice.
            timer->stop();
            // Deferred because the timer's connection owns the function that is running now;
            // deleting the timer at once would destroy that function under its own feet.
            timer->deleteLater();
            answer(d);
        }
    });
    timer->start();
}

} // namespace

class tst_ViewerWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void newWindowDefaults();
    void contextMenu_data();
    void contextMenu();
    void leftReleaseOpensNoMenu();
    void unitByMenu();
    void unitByDialog();
    void scrollRanges_data();
    void scrollRanges();
    void scrollPositionsShowTheirPage();
    void scrollBoxMovesThePictureOnRelease();
    void zeroSizedClient();
    void statusReport_data();
    void statusReport();
    void copyWhileScrolledHoldsTheWholePicture();
    void copyFailureIsReported_data();
    void copyFailureIsReported();
    void title_data();
    void title();
    void applyToAllKeepsEachWindowsColour();
    void channelAndClearOverAllWindows();
    void channelAndUnitDialogs_data();
    void channelAndUnitDialogs();
    void keysActOnTheActiveWindowOnly();
    void refreshIsTakenInOncePerClear();
    void labelsFrameTheEnginesPicture();
    void frameOffIsThePlainWindow();
    void fitToWindowScalesThePicture();
    void viewOptionsAreKeptInTheSettings();
    void savePicture_data();
    void savePicture();
    void printAddsTheLabelsWhenFramed();
    void cleanup();

private:
    // Holds the files the tests write and removes them when the test object goes.
    QTemporaryDir Dir;
    // Path of the recording. refreshIsTakenInOncePerClear() extends the same file later.
    QString File;
};

// Builds the state that all tests share. The recording is made in memory, written with a header
// and a tail, and read to its end.
void tst_ViewerWindow::initTestCase()
{
    QVERIFY(Dir.isValid());
    File = Dir.filePath(QStringLiteral("rec.plx"));
    std::vector<unsigned char> bytes;
    plxwriter::AppendFileHeader(bytes, plxwriter::MakeHeader(static_cast<std::int32_t>(kAdFrequency)));
    for (int k = 0; k < kFirstTrials; ++k)
        AppendTrial(bytes, k);
    AppendTail(bytes);
    QVERIFY(plxwriter::WriteFile(File.toStdString(), bytes, true));
    Store().ReadDataFile(File.toLocal8Bit().constData());
    ReadAll();
    // Five blocks a trial and six trials make 30; what AppendTail() adds does not show in this
    // count.
    QCOMPARE(Store().GetTotalRead(), 5u * kFirstTrials);
}

void tst_ViewerWindow::newWindowDefaults()
{
    Area area;
    QVERIFY(area.Exposed);
    // Made by hand and not with Area::Add(), which shows the window: the checks that follow need
    // one that has not been painted yet.
    auto *w = new TViewerWindow(&area.mdi, QStringLiteral("Window 0"), Live());
    QCOMPARE(w->windowTitle(), QStringLiteral("Window 0"));
    DisplayStruct p;
    w->GetViewer().GetParam(p);
    // Compares the struct byte by byte, so each field has to come back from the engine exactly as
    // the default has it.
    QCOMPARE(std::memcmp(&p, &kNewWindowParam, sizeof p), 0);
    QCOMPARE(w->GetViewer().GetChannel(), 1);
    QCOMPARE(w->GetViewer().GetUnit(), 1);
    // False means that the window has not taken in the store's present state through a paint. The
    // first repaint below sets the flag.
    QVERIFY(!w->GetUpdateFlag());
    QVERIFY(!w->WasPainted());
    QVERIFY(w->GetViewer().ItemCount() > 0); // rebuilt from what the store already holds
    const ScrollerStruct s = w->GetScroller();
    // The fields are listed by name, so the comparison does not depend on their layout in the
    // struct. Both arrays must keep the same 15 entries, since std::equal takes its length from
    // the first only.
    const std::int32_t words[] = {s.XPos, s.YPos, s.XUnit, s.YUnit, s.XRange, s.YRange, s.XLine, s.YLine, s.XPage,
        s.YPage, s.AutoMode, s.TrackMode, s.AutoOrg, s.HasHScrollBar, s.HasVScrollBar};
    // Units of 10 and 5 hold only until the first layout. After that XUnit and YUnit are the
    // client's width and height, as scrollRanges() checks.
    const std::int32_t initial[] = {0, 0, 10, 5, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1};
    QVERIFY(std::equal(std::begin(words), std::end(words), std::begin(initial)));
    // Without tracking a scroll bar reports a dragged position only when the box is released;
    // scrollBoxMovesThePictureOnRelease() relies on that.
    QVERIFY(!w->HorizontalBar()->hasTracking());
    QVERIFY(!w->VerticalBar()->hasTracking());

    // The first paint brings the engine up to date and draws every trial.
    area.mdi.addSubWindow(w);
    w->show();
    QVERIFY(SetFrameSize(w, QSize(600, 200)));
    w->RepaintNow();
    QVERIFY(w->WasPainted());
    QVERIFY(w->GetUpdateFlag());
    QCOMPARE(w->GetViewer().GetTrialNo(), static_cast<unsigned>(kFirstTrials));
    QCOMPARE(Grab(w->Client()), Expected(w));
}

void tst_ViewerWindow::contextMenu_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QStringList>("checked");
    QTest::newRow("new window: Unit 1") << 1 << QStringList {QStringLiteral("Unit 1")};
    QTest::newRow("unsorted") << 0 << QStringList {QStringLiteral("Unit 0 (未ソート)")};
    QTest::newRow("Unit 4") << 4 << QStringList {QStringLiteral("Unit 4")};
    // Only units 0 to 4 have an entry of their own. Any other number must open the menu with no
    // unit marked, and not mark the nearest one.
    QTest::newRow("unit 5: none") << 5 << QStringList {};
    QTest::newRow("unit -1: none") << -1 << QStringList {};
}

void tst_ViewerWindow::contextMenu()
{
    QFETCH(int, unit);
    QFETCH(QStringList, checked);
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add();
    if (unit != 1)
        w->GetViewer().SetUnit(unit); // out of range only from a workspace file
    const QPoint at(40, 25);
    const MenuSeen seen = OpenMenu(w, {}, at);
    // The checks below pick entries by index: 0 and 11 to 13 for the keys, 17 and 18 for the view
    // options. An entry put in above them shifts these numbers.
    const QStringList texts {
        QStringLiteral("表示設定(&D)\tCtrl + D"),
        QStringLiteral("チャンネル(&C)"),
        QStringLiteral("ユニット(&U)"),
        QStringLiteral("ウィンドウタイトルの変更(&T)"),
        QStringLiteral("-"),
        QStringLiteral("Unit 0 (未ソート)"),
        QStringLiteral("Unit 1"),
        QStringLiteral("Unit 2"),
        QStringLiteral("Unit 3"),
        QStringLiteral("Unit 4"),
        QStringLiteral("-"),
        QStringLiteral("内容を消去(&L)\tF9"),
        QStringLiteral("全ウィンドウの内容を消去(&A)\tShift + F9"),
        QStringLiteral("ウィンドウの内容をクリップボードにコピー(&O)\tCtrl + C"),
        QStringLiteral("-"),
        QStringLiteral("状態"),
        QStringLiteral("-"),
        QStringLiteral("目盛りとラベル(&B)"),
        QStringLiteral("ウィンドウに合わせる(&W)"),
        QStringLiteral("-"),
        QStringLiteral("解析ウィンドウを開く(&K)"),
        QStringLiteral("数値を保存(&N)..."),
        QStringLiteral("画像を保存(&G)..."),
    };
    QCOMPARE(seen.Texts, texts);
    QCOMPARE(seen.Checked, checked); // the view options are off here
    // The other unit items draw no empty box; the view options are marks that come and go.
    QCOMPARE(seen.Checkable, (checked + QStringList {texts.at(17), texts.at(18)}));
    // The items are the window's own actions, and an item's key text names the key its
    // action is bound to.
    const QMap<QString, QKeySequence> keys {
        {texts.at(0), QKeySequence(Qt::CTRL | Qt::Key_D)},
        {texts.at(11), QKeySequence(Qt::Key_F9)},
        {texts.at(12), QKeySequence(Qt::SHIFT | Qt::Key_F9)},
        {texts.at(13), QKeySequence(Qt::CTRL | Qt::Key_C)},
    };
    // 23 entries less five separators.
    QCOMPARE(seen.Actions.size(), 18);
    for (QAction *a : seen.Actions) {
        QVERIFY(w->actions().contains(a));
        // An entry that is not in the map gets an empty key sequence, so this also proves that no
        // other item has a shortcut.
        QCOMPARE(a->shortcut(), keys.value(a->text()));
    }
    // The menu has to open where the button was released, in screen coordinates, not at the
    // window's corner.
    QCOMPARE(seen.Pos, w->Client()->mapToGlobal(at));
    QCOMPARE(w->GetViewer().GetUnit(), unit); // nothing chosen, nothing changed
}

// Only the right button opens the menu. The handler would record an opening by the left or the
// middle button.
void tst_ViewerWindow::leftReleaseOpensNoMenu()
{
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add();
    bool opened = false;
    TestPrompts().AnswerMenu([&](QMenu &, const QPoint &) -> QAction * {
        opened = true;
        return nullptr;
    });
    QTest::mouseRelease(w->Client(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(w->Client(), Qt::MiddleButton, {}, QPoint(10, 10));
    TestPrompts().AnswerMenu({});
    QVERIFY(!opened);
}

void tst_ViewerWindow::unitByMenu()
{
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add();
    // 600 x 200 holds the whole picture of 500 columns, so nothing is scrolled and a pixel's x is
    // the picture's column.
    QVERIFY(SetFrameSize(w, QSize(600, 200)));
    w->RepaintNow();
    const QImage before = Grab(w->Client());
    QCOMPARE(before.pixelColor(120, 45), QColor(Qt::black)); // unit 1 tick in the newest row
    QCOMPARE(before.pixelColor(69, 45), QColor(Qt::white));

    // Counting starts after the first repaint and the grab, so only the paint made by the menu
    // command is counted.
    PaintCounter paints(w->Client());
    OpenMenu(w, QStringLiteral("Unit 3"));
    QCOMPARE(w->GetViewer().GetUnit(), 3);
    QCOMPARE(paints.Count, 1); // redrawn before the command returned
    QVERIFY(w->GetUpdateFlag()); // the repaint took the store in again
    const QImage after = Grab(w->Client());
    QCOMPARE(after, Expected(w));
    QCOMPARE(after.pixelColor(69, 45), QColor(Qt::black));
    QCOMPARE(after.pixelColor(120, 45), QColor(Qt::white));
    const MenuSeen again = OpenMenu(w);
    QCOMPARE(again.Checked, QStringList {QStringLiteral("Unit 3")});
    QCOMPARE(again.Checkable.first(), QStringLiteral("Unit 3")); // then the view options' marks
    // The chosen unit and the two view options; the entry of unit 1 has lost its mark and its box.
    QCOMPARE(again.Checkable.size(), 3);
}

void tst_ViewerWindow::unitByDialog()
{
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add();
    PaintCounter paints(w->Client());
    QString label;
    // Set up first, because CmSetUnit() stays in the dialog's event loop until this function has
    // accepted the dialog.
    AnswerModal([&](QDialog *d) {
        auto *edit = d->findChild<QLineEdit *>();
        QVERIFY(edit);
        label = edit->text();
        edit->setText(QStringLiteral("3"));
        d->accept();
    });
    w->CmSetUnit();
    QCOMPARE(label, QStringLiteral("1")); // the dialog opened on the engine's unit
    QCOMPARE(w->GetViewer().GetUnit(), 3);
    QVERIFY(paints.Count >= 1);
    QCOMPARE(OpenMenu(w).Checked, QStringList {QStringLiteral("Unit 3")});

    // Cancel keeps everything.
    AnswerModal([](QDialog *d) {
        d->findChild<QLineEdit *>()->setText(QStringLiteral("2"));
        d->reject();
    });
    // The second round types 2 and rejects. The engine keeps the 3 of the first round, so the
    // dialog writes nothing back on a cancel.
    w->CmSetUnit();
    QCOMPARE(w->GetViewer().GetUnit(), 3);
}

// The range is 0 if the client is larger than the picture, otherwise (picture - client) / client +
// 1 in whole numbers. For 500 in 200 that is 300 / 200 + 1 = 2, and for 150 in 40 it is 110 / 40 +
// 1 = 3.
void tst_ViewerWindow::scrollRanges_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("xRange");
    QTest::addColumn<int>("yRange");
    // Width 500 and a tall client: only the horizontal bar can appear, below the client.
    QTest::newRow("500 wide in 200") << QSize(200, 400) << 2 << 0;
    // An exact fit still counts as too small: 0 / 500 + 1 gives one position, and the bar appears.
    QTest::newRow("500 wide in 500") << QSize(500, 400) << 1 << 0;
    QTest::newRow("500 wide in 600") << QSize(600, 400) << 0 << 0;
    // 500 is two pages of 250, positions 0 and 1. The formula gives 250 / 250 + 1 = 2, so there is
    // one more position that shows white.
    QTest::newRow("500 wide in 250: extra page") << QSize(250, 400) << 2 << 0;
    // Height 150 and a wide client: only the vertical bar can appear, right of the client.
    QTest::newRow("150 high in 150") << QSize(900, 150) << 0 << 1;
    // One pixel more than the height is enough to drop the bar.
    QTest::newRow("150 high in 151") << QSize(900, 151) << 0 << 0;
    QTest::newRow("150 high in 40") << QSize(900, 40) << 0 << 3;
}

void tst_ViewerWindow::scrollRanges()
{
    QFETCH(QSize, frame);
    QFETCH(int, xRange);
    QFETCH(int, yRange);
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add();
    QVERIFY(SetFrameSize(w, frame));
    // Read after the layout, because a bar that appears makes the client smaller in the other
    // direction.
    const QSize client = w->Client()->size();
    // A bar takes its room from the frame; the client is what is left.
    const int hBar = xRange > 0 ? w->HorizontalBar()->height() : 0;
    const int vBar = yRange > 0 ? w->VerticalBar()->width() : 0;
    QCOMPARE(client, QSize(frame.width() - vBar, frame.height() - hBar));
    const ScrollerStruct s = w->GetScroller();
    QCOMPARE(s.XRange, xRange);
    QCOMPARE(s.YRange, yRange);
    // One scroll position is one whole client area, so the unit follows the client's size and the
    // range counts pages.
    QCOMPARE(s.XUnit, client.width());
    QCOMPARE(s.YUnit, client.height());
    QCOMPARE(w->HorizontalBar()->isVisible(), xRange > 0);
    QCOMPARE(w->VerticalBar()->isVisible(), yRange > 0);
    QCOMPARE(w->HorizontalBar()->maximum(), xRange);
    QCOMPARE(w->VerticalBar()->maximum(), yRange);

    // Positions stay within the range.
    w->ScrollTo(xRange + 5, yRange + 5);
    // Five steps too far stop at the end of the range, and a negative target stops at 0. With a
    // range of 0 the position stays 0.
    QCOMPARE(w->GetScroller().XPos, xRange);
    QCOMPARE(w->GetScroller().YPos, yRange);
    w->ScrollTo(-3, -3);
    QCOMPARE(w->GetScroller().XPos, 0);
    QCOMPARE(w->GetScroller().YPos, 0);
}

void tst_ViewerWindow::scrollPositionsShowTheirPage()
{
    // Compares each of the three pages twice: with the picture built by Expected(), and directly
    // with the matching columns of the unscrolled picture, so a mistake in Expected() would not
    // pass.
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add();
    QVERIFY(SetFrameSize(w, QSize(200, 400)));
    QCOMPARE(w->Client()->width(), 200);
    w->RepaintNow();
    const QImage whole = PictureToImage(w->GetViewer());
    for (int x = 0; x <= 2; ++x) {
        w->ScrollTo(x, 0);
        // A scroll by code has to move the bar's box too.
        QCOMPARE(w->HorizontalBar()->value(), x);
        const QImage view = Grab(w->Client());
        QCOMPARE(view, Expected(w));
        // Pixel column 200 x at the left edge.
        const int width = std::min(200, whole.width() - 200 * x);
        // Position 2 starts at column 400 and only 100 columns are left, so the copy is cut to
        // min(200, 500 - 400) = 100. Reaching past the picture would compare pixels that do not
        // exist.
        QCOMPARE(view.copy(0, 0, width, whole.height()), whole.copy(200 * x, 0, width, whole.height()));
    }
}

void tst_ViewerWindow::scrollBoxMovesThePictureOnRelease()
{
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add();
    QVERIFY(SetFrameSize(w, QSize(200, 400)));
    QScrollBar *bar = w->HorizontalBar();
    // Marks the box as held by the mouse. While it is held, the bar takes new positions without
    // changing its value.
    bar->setSliderDown(true);
    bar->setSliderPosition(2);
    QCOMPARE(w->GetScroller().XPos, 0); // still where it was while the box is dragged
    bar->setSliderDown(false);
    // The release turns the held position 2 into the bar's value, and that change scrolls the
    // window.
    QCOMPARE(w->GetScroller().XPos, 2);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(w->GetScroller().XPos, 1); // one page is one whole client area
}

// The scroll range comes from a division by the client's size. With a width or height of zero
// there is nothing to divide by, so layout and paint must leave the last good scroll state alone.
void tst_ViewerWindow::zeroSizedClient()
{
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add();
    QVERIFY(SetFrameSize(w, QSize(200, 100)));
    // Starts away from the origin, so a reset to position 0 would be seen as well.
    w->ScrollTo(1, 1);
    const ScrollerStruct before = w->GetScroller();
    QCOMPARE(before.XRange, 2);
    for (const QSize &size : {QSize(0, 100), QSize(200, 0), QSize(0, 0)}) {
        // Resizes the inner widget directly, because the window itself keeps a minimum size and
        // would not shrink to nothing.
        w->widget()->resize(size);
        w->GetItem().Fold();
        w->RepaintNow();
        const ScrollerStruct s = w->GetScroller();
        // All fields are compared, the position and the bar flags included, and not just the
        // units.
        QCOMPARE(std::memcmp(&s, &before, sizeof s), 0);
    }
    // A minimised window has no useful client area either, so folding in this state must not
    // change the unit.
    w->showMinimized();
    w->GetItem().Fold();
    QCOMPARE(w->GetScroller().XUnit, before.XUnit);
    w->showNormal();
}

void tst_ViewerWindow::statusReport_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("text");
    // The engine holds items from the start, but a trial counts as drawn only after a paint, so
    // the report says 0 here.
    QTest::newRow("new window, nothing drawn") << false << 10 << QStringLiteral("Max. 10 trials, 0 trials drawn.");
    QTest::newRow("six trials drawn") << true << 10 << QStringLiteral("Max. 10 trials, 6 trials drawn.");
    // With room for three rows, three of the six recorded trials are drawn.
    QTest::newRow("three rows") << true << 3 << QStringLiteral("Max. 3 trials, 3 trials drawn.");
}

void tst_ViewerWindow::statusReport()
{
    QFETCH(bool, shown);
    QFETCH(int, rows);
    QFETCH(QString, text);
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add();
    if (rows != 10) {
        // Starts from the defaults and changes one field, so that the number of rows is all that
        // differs from a new window.
        DisplayStruct p = kNewWindowParam;
        p.Row = rows;
        setparam(w, p);
    }
    if (shown)
        w->RepaintNow();

    int boxes = 0;
    TestPrompts().AnswerDialog([&](QDialog &d) {
        ++boxes;
        auto *box = qobject_cast<QMessageBox *>(&d);
        if (!box)
            return 0;
        // QCOMPARE leaves its function with a plain return, which does not compile where a value
        // is returned. The checks sit in a function of their own without a result, and the dialog
        // gets its answer even when one of them fails.
        [&] {
            QCOMPARE(box->windowTitle(), QStringLiteral("Status Report"));
            QCOMPARE(box->icon(), QMessageBox::Information);
            QCOMPARE(box->text(), text);
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(box->parentWidget(), w);
        }();
        return static_cast<int>(QMessageBox::Ok);
    });
    w->CmGetStatus();
    TestPrompts().AnswerDialog({});
    // Makes sure that the handler ran at all; without this a command that opened nothing would
    // pass.
    QCOMPARE(boxes, 1);
}

void tst_ViewerWindow::copyWhileScrolledHoldsTheWholePicture()
{
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add();
    QVERIFY(SetFrameSize(w, QSize(200, 100)));
    w->RepaintNow();
    // Scrolled in both directions, so that a copy taken from the view would differ from the whole
    // picture.
    w->ScrollTo(2, 1);
    const QImage view = Grab(w->Client());
    const QImage whole = PictureToImage(w->GetViewer());
    QCOMPARE(whole.size(), QSize(500, 151)); // the baseline row included
    QVERIFY(view != whole.copy(0, 0, view.width(), view.height())); // the view is not the origin

    // Emptied first, so that an earlier test's copy cannot pass for this one.
    QApplication::clipboard()->clear();
    w->CmEditCopy();
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    QVERIFY(mime);
    QVERIFY(mime->hasImage());
    QCOMPARE(qvariant_cast<QImage>(mime->imageData()).convertToFormat(QImage::Format_RGB32), whole);

    QVERIFY(mime->hasFormat(QStringLiteral("image/svg+xml")));
    QSvgRenderer svg(mime->data(QStringLiteral("image/svg+xml")));
    QVERIFY(svg.isValid());
    // The view box has the picture's size in pixels, so one SVG unit is one pixel.
    QCOMPARE(svg.viewBox(), QRect(QPoint(0, 0), whole.size()));
    QImage fromSvg(whole.size(), QImage::Format_RGB32);
    fromSvg.fill(Qt::white);
    {
        QPainter painter(&fromSvg);
        svg.render(&painter);
    }
    // Drawn at that scale, the SVG has to give the very same pixels as the bitmap, with no
    // smoothing at the edges.
    QCOMPARE(fromSvg, whole);
    QCOMPARE(w->GetScroller().XPos, 2); // copying does not scroll
}

// All four pairs of the two flags. A refused copy must be reported also when another SVG is
// already there, so finding an SVG on the clipboard proves nothing about the copy.
void tst_ViewerWindow::copyFailureIsReported_data()
{
    QTest::addColumn<bool>("otherSvg"); // another program's SVG on the clipboard before the copy
    QTest::addColumn<bool>("refused"); // the clipboard does not take the copy
    QTest::newRow("empty clipboard, taken") << false << false;
    QTest::newRow("another SVG, taken") << true << false;
    QTest::newRow("empty clipboard, refused") << false << true;
    QTest::newRow("another SVG, refused") << true << true;
}

void tst_ViewerWindow::copyFailureIsReported()
{
    QFETCH(bool, otherSvg);
    QFETCH(bool, refused);
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add();
    const QString svgMime = QStringLiteral("image/svg+xml");
    const QByteArray other = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>";
    QClipboard *clipboard = QApplication::clipboard();
    if (otherSvg) {
        auto *before = new QMimeData;
        before->setData(svgMime, other);
        // The clipboard owns the object from here on; the test must not delete it.
        clipboard->setMimeData(before);
    } else {
        clipboard->clear();
    }
    QStringList reports;
    TestPrompts().AnswerError([&](const QString &text) {
        reports << text;
        return true;
    });
    // The handler gets the data in the clipboard's place and with it the duty to delete it. The
    // clipboard is not touched, as if the platform had refused.
    if (refused) // the platform keeps what it held
        TestPrompts().TakeClipboard([](QMimeData *mime) { delete mime; });
    w->CmEditCopy();
    TestPrompts().TakeClipboard({});
    // cleanup() does not take this handler back. It refers to the local list of reports, so it has
    // to go before a failed check can leave the function.
    TestPrompts().AnswerError({});

    const QMimeData *now = clipboard->mimeData();
    const QByteArray held = now ? now->data(svgMime) : QByteArray();
    if (refused) {
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.front().contains(QStringLiteral("clipboard")), qPrintable(reports.front()));
        // What was on the clipboard before is still there, byte for byte, or nothing if it was
        // empty.
        QCOMPARE(held, otherSvg ? other : QByteArray());
    } else {
        QCOMPARE(reports, QStringList {});
        QSvgRenderer svg(held);
        QVERIFY(svg.isValid());
        // The other SVG is 10 x 10, so a view box of the picture's size shows that the window's
        // own copy is held.
        QCOMPARE(svg.viewBox(), QRect(QPoint(0, 0), PictureToImage(w->GetViewer()).size()));
    }
}

void tst_ViewerWindow::title_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("caption");
    QTest::newRow("empty title") << QString() << true << QString();
    QTest::newRow("new title") << QStringLiteral("V1 ユニット") << true << QStringLiteral("V1 ユニット");
    // 120 characters are typed and the field keeps the first 99.
    QTest::newRow("cut at 99") << QString(120, QLatin1Char('x')) << true << QString(99, QLatin1Char('x'));
    QTest::newRow("cancel") << QStringLiteral("other") << false << QStringLiteral("Window 7");
}

void tst_ViewerWindow::title()
{
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(QString, caption);
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add(QStringLiteral("Window 7"));
    bool asked = false;
    TestPrompts().AnswerDialog([&](QDialog &d) {
        asked = true;
        auto *input = qobject_cast<QInputDialog *>(&d);
        if (!input)
            return 0;
        auto *edit = input->findChild<QLineEdit *>();
        // As in statusReport(), the checks need a function without a result. A failure in it
        // returns only from there, so the field is tested once more before it is used.
        [&] {
            QVERIFY(edit);
            QCOMPARE(input->windowTitle(), QStringLiteral("title"));
            QCOMPARE(input->labelText(), QStringLiteral("prompt:"));
            QCOMPARE(input->okButtonText(), QStringLiteral("OK"));
            QCOMPARE(input->cancelButtonText(), QStringLiteral("ｷｬﾝｾﾙ"));
            QCOMPARE(input->textValue(), QStringLiteral("Window 7"));
            QCOMPARE(edit->maxLength(), 99);
        }();
        if (!edit)
            return 0;
        edit->setText(typed); // through the field, so its length limit acts
        return ok ? static_cast<int>(QDialog::Accepted) : static_cast<int>(QDialog::Rejected);
    });
    // The chosen entry opens the title dialog before OpenMenu() returns, which is why the dialog's
    // handler is set above.
    OpenMenu(w, QStringLiteral("ウィンドウタイトルの変更(&T)"));
    TestPrompts().AnswerDialog({});
    // Without this the cancel row would pass even if no dialog had opened, since its title stays
    // the same.
    QVERIFY(asked);
    QCOMPARE(w->windowTitle(), caption);
}

// Goes through the steps of an apply to all: setparam() on each child window of the area. Each
// viewer takes over the settings but keeps its own colour, by which the windows are told apart.
void tst_ViewerWindow::applyToAllKeepsEachWindowsColour()
{
    Area area;
    QVERIFY(area.Exposed);
    const std::uint32_t colours[] = {0x000000FF, 0x0000FF00, 0x00FF0000};
    std::vector<TViewerWindow *> windows;
    for (std::uint32_t c : colours) {
        TViewerWindow *w = area.Add();
        DisplayStruct p = kNewWindowParam;
        p.Color = c;
        w->GetViewer().SetParam(p, false);
        windows.push_back(w);
    }
    // A child that is not a viewer. ForEachChild() hands it over as well, and setparam() has to
    // leave it alone.
    auto *other = area.mdi.addSubWindow(new QWidget);
    other->setWindowTitle(QStringLiteral("not a viewer"));
    other->show();
    std::vector<std::unique_ptr<PaintCounter>> paints;
    for (TViewerWindow *w : windows)
        paints.push_back(std::make_unique<PaintCounter>(w->Client()));

    // The ninth value is a colour that none of the windows has, so a window that took it over
    // would be noticed. The 300 is the new width that the scroll check at the end uses.
    const DisplayStruct chosen {5, 10, 100, 50, 0x100, 0xFF, 300, 4, 0x00808080};
    std::vector<QMdiSubWindow *> visited;
    ForEachChild(&area.mdi, [&](QMdiSubWindow *w) {
        visited.push_back(w);
        const auto it = std::find(windows.begin(), windows.end(), w);
        // The counters stand in the same order as the windows, so a window's index finds its
        // counter. The foreign window has none.
        const int before = it == windows.end() ? 0 : paints[static_cast<std::size_t>(it - windows.begin())]->Count;
        setparam(w, chosen);
        if (it != windows.end()) // repainted before setparam returned
            QVERIFY(paints[static_cast<std::size_t>(it - windows.begin())]->Count > before);
    });
    QCOMPARE(visited.size(), 4u); // in creation order, the other window included
    QCOMPARE(visited.back(), other);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        DisplayStruct p;
        windows[i]->GetViewer().GetParam(p);
        // Eight of the nine fields come from the chosen set; the colour is checked on its own in
        // the next line.
        QVERIFY(SameFirstEight(p, chosen));
        QCOMPARE(p.Color, colours[i]);
        // The scroll layout follows the new picture size at once.
        const int cx = windows[i]->Client()->width();
        // The same rule as in scrollRanges(), for a width of 300. A client of 200 gives 100 / 200
        // + 1 = 1, and one wider than 300 gives 0.
        QCOMPARE(windows[i]->GetScroller().XRange, cx > 300 ? 0 : (300 - cx) / cx + 1);
    }
}

void tst_ViewerWindow::channelAndClearOverAllWindows()
{
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *a = area.Add();
    TViewerWindow *b = area.Add();
    // One window already has the channel that is set below and the other does not. Both have to
    // end up the same.
    a->GetViewer().SetChannel(5);
    // Both flags are set by hand, so the refill after the change has to come from setnumber() and
    // not from a flag that was still clear.
    a->SetUpdateFlag(true);
    b->SetUpdateFlag(true);
    area.mdi.addSubWindow(new QWidget)->show();
    ForEachChild(&area.mdi, [](QMdiSubWindow *w) { setnumber(w, kChannelNumber, 5); });
    for (TViewerWindow *w : {a, b}) {
        QCOMPARE(w->GetViewer().GetChannel(), 5);
        QVERIFY(w->GetUpdateFlag()); // cleared, then set again by the repaint
        QVERIFY(w->GetViewer().ItemCount() > 0); // channel 5 has spikes too
    }
    ForEachChild(&area.mdi, [](QMdiSubWindow *w) { setnumber(w, kUnitNumber, 3); });
    QCOMPARE(a->GetViewer().GetUnit(), 3);
    QCOMPARE(b->GetViewer().GetUnit(), 3);

    // The command is given to one window and must empty the other one too.
    a->CmClearAll();
    QCOMPARE(a->GetViewer().ItemCount(), 0u);
    QCOMPARE(b->GetViewer().ItemCount(), 0u);
    // Cleared windows stay empty until the next refresh, however often they are painted.
    b->RepaintNow();
    QCOMPARE(b->GetViewer().ItemCount(), 0u);
    QCOMPARE(Grab(b->Client()), Expected(b));
}

void tst_ViewerWindow::channelAndUnitDialogs_data()
{
    QTest::addColumn<bool>("channel"); // else the unit
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("beyond");
    QTest::addColumn<QString>("warning");
    // The largest number allowed. The test also uses the one before it, 127 for a channel and 3
    // for a unit, to tell this window from all windows.
    QTest::addColumn<int>("last");
    QTest::newRow("channel") << true << QStringLiteral("Channel") << QStringLiteral("129")
                             << QStringLiteral("Value is not in the range 1 to 128.") << 128;
    QTest::newRow("unit") << false << QStringLiteral("Unit") << QStringLiteral("5")
                          << QStringLiteral("Value is not in the range 0 to 4.") << 4;
}

// Each command's dialog carries its own label and bounds, and sets its own number, in this
// window or, by apply-to-all, in every window.
void tst_ViewerWindow::channelAndUnitDialogs()
{
    QFETCH(bool, channel);
    QFETCH(QString, label);
    QFETCH(QString, beyond);
    QFETCH(QString, warning);
    QFETCH(int, last);

    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *a = area.Add();
    TViewerWindow *b = area.Add();
    // Reads the number the row is about, so that one body serves the channel and the unit.
    const auto number
        = [channel](TViewerWindow *w) { return channel ? w->GetViewer().GetChannel() : w->GetViewer().GetUnit(); };
    const int before = number(b);
    QStringList warnings;
    TestPrompts().AnswerWarning([&](const QString &, const QString &text) { warnings << text; });
    // Takes the handler back however the test ends, also when a failed check returns early. It is
    // declared after the list the handler writes to and is therefore destroyed before it.
    const struct Restore {
        ~Restore() { TestPrompts().AnswerWarning({}); }
    } restore;
    QString seenLabel;
    const auto answer = [&](const QString &typed, int button) {
        // The text and the button are copied, because the timer keeps this function for a while
        // after the call that made it has returned. It has to be set before the command, which
        // waits in the dialog.
        AnswerModal([&, typed, button](QDialog *d) {
            seenLabel = d->findChild<QLabel *>(QStringLiteral("static102"))->text();
            auto *edit = d->findChild<QLineEdit *>();
            edit->selectAll();
            // Clears the selected text and types the new one key by key, so it passes the field's
            // filter as a user's typing would.
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, typed);
            d->findChild<QPushButton *>(QStringLiteral("button%1").arg(button))->click();
            // A refused number leaves the dialog open, and the command below would wait for ever
            // without this.
            if (d->isVisible()) // refused: closed without a change
                d->reject();
        });
        channel ? a->CmSetChannel() : a->CmSetUnit();
    };

    answer(beyond, IDOK);
    QCOMPARE(seenLabel, label);
    QCOMPARE(warnings, QStringList {warning});
    QCOMPARE(number(a), before);

    // A plain OK changes this window only; the other one still has its old number.
    answer(QString::number(last - 1), IDOK);
    QCOMPARE(number(a), last - 1);
    QCOMPARE(number(b), before);

    answer(QString::number(last), IDAPPLYALL);
    // Still the one warning of the refused number: the two accepted ones added none.
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(number(a), last);
    QCOMPARE(number(b), last);
    // The other number stays as it was.
    QCOMPARE(channel ? b->GetViewer().GetUnit() : b->GetViewer().GetChannel(), 1);
}

// Each viewer window has its own actions with the same keys. A key press has to reach the window
// with the focus and must neither go to the other one nor get lost as ambiguous.
void tst_ViewerWindow::keysActOnTheActiveWindowOnly()
{
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *a = area.Add(QStringLiteral("A"));
    TViewerWindow *b = area.Add(QStringLiteral("B"));
    // Gives the second window settings that differ from the defaults, so its picture and its
    // parameters cannot be mistaken for the first window's.
    DisplayStruct red = kNewWindowParam;
    red.Color = 0x000000FF;
    b->GetViewer().SetParam(red, false);
    area.mdi.activateWindow();
    // Keys and shortcuts need an active top-level window, so the test waits for it before it
    // chooses the child.
    QVERIFY(QTest::qWaitForWindowActive(&area.mdi));
    area.mdi.setActiveSubWindow(b);
    QCOMPARE(area.mdi.activeSubWindow(), b);
    QWidget *focus = QApplication::focusWidget();
    // The focus may lie in the window or in a widget inside it. Either way the keys below go to
    // the second window.
    QVERIFY(focus && (focus == b || b->isAncestorOf(focus)));

    QTest::keyClick(focus, Qt::Key_F9);
    QCOMPARE(b->GetViewer().ItemCount(), 0u);
    QVERIFY(a->GetViewer().ItemCount() > 0);

    // Ctrl+C copies the active window's picture.
    b->GetViewer().SetUnit(3);
    QApplication::clipboard()->clear();
    QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    QVERIFY(mime && mime->hasImage());
    QCOMPARE(
        qvariant_cast<QImage>(mime->imageData()).convertToFormat(QImage::Format_RGB32), PictureToImage(b->GetViewer()));

    // Ctrl+D opens the display dialog; closing it changes nothing.
    QString opened;
    AnswerModal([&](QDialog *d) {
        opened = QString::fromLatin1(d->metaObject()->className());
        d->reject();
    });
    QTest::keyClick(focus, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(opened, QStringLiteral("TDisplayParamDialog"));
    DisplayStruct p;
    b->GetViewer().GetParam(p);
    // The dialog was rejected, so all bytes are still those set at the start.
    QCOMPARE(std::memcmp(&p, &red, sizeof p), 0);

    // Shift+F9 clears every window.
    area.mdi.activateWindow(); // the closed dialog gave activation away
    QVERIFY(QTest::qWaitForWindowActive(&area.mdi));
    focus = QApplication::focusWidget();
    QVERIFY(focus && (focus == b || b->isAncestorOf(focus)));
    QTest::keyClick(focus, Qt::Key_F9, Qt::ShiftModifier);
    // The first window still had its items after F9. Zero now means that Shift+F9 reached a window
    // without the focus.
    QCOMPARE(a->GetViewer().ItemCount(), 0u);
}

void tst_ViewerWindow::refreshIsTakenInOncePerClear()
{
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add();
    QVERIFY(SetFrameSize(w, QSize(600, 200)));
    w->RepaintNow();
    QCOMPARE(w->GetViewer().GetTrialNo(), static_cast<unsigned>(kFirstTrials));

    // Two more trials arrive: the window shows them only after its flag is cleared.
    std::vector<unsigned char> more;
    // These trials have their triggers at 32 and 37 s, after the last one at 27 s, so the file
    // stays in time order. They stay in the shared store for the tests that follow.
    AppendTrial(more, kFirstTrials);
    AppendTrial(more, kFirstTrials + 1);
    AppendTail(more);
    // Passes false where initTestCase() passed true: the new blocks go behind those already in the
    // file.
    QVERIFY(plxwriter::WriteFile(File.toStdString(), more, false));
    QVERIFY(Store().Update() > 0);
    w->RepaintNow();
    // The store has the new trials, but the flag still says that the window is up to date, so a
    // repaint alone draws the old state.
    QCOMPARE(w->GetViewer().GetTrialNo(), static_cast<unsigned>(kFirstTrials));
    w->SetUpdateFlag(false);
    w->RepaintNow();
    QVERIFY(w->GetUpdateFlag());
    QCOMPARE(w->GetViewer().GetTrialNo(), static_cast<unsigned>(kFirstTrials + 2));
    const std::uint32_t items = w->GetViewer().ItemCount();
    w->RepaintNow();
    // The flag is set again, so a second repaint takes nothing in and no spike is counted twice.
    QCOMPARE(w->GetViewer().ItemCount(), items);
}

// What the client area shows of a labelled window at its top left: the frame's labels and the
// engine's picture in them, on white.
QImage FramedImage(TViewerWindow *w, const ViewerFrame &frame, QSize size)
{
    // Draws with the same function as the window, so a match shows that the window passes on the
    // right frame, words and size. The callers check the drawing itself with HasInk() and single
    // pixels.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintFramedViewer(painter, w->GetViewer(), frame,
        {.Unit = "ch %1 · ユニット %2", .Trigger = "トリガー %1"}); // no catalogue: the source words
    return image;
}

// True if any pixel in the rectangle is not pure white. The edges are included, as QRect counts
// them. The rectangle has to lie inside the image, because a pixel outside has no defined colour.
bool HasInk(const QImage &image, const QRect &r)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y) != QColor(Qt::white))
                return true;
    return false;
}

void tst_ViewerWindow::labelsFrameTheEnginesPicture()
{
    TViewOptions::Set({.Labels = true});
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add();
    const ViewerFrame frame = FrameAround(kNewWindowParam);
    // A little larger than the figure in both directions, so neither bar appears and white is left
    // to the right and below.
    QVERIFY(SetFrameSize(w, QSize(frame.Width() + 40, frame.Height() + 30)));
    w->RepaintNow();
    QVERIFY(!w->HorizontalBar()->isVisible());
    QVERIFY(!w->VerticalBar()->isVisible());
    const QImage view = Grab(w->Client());
    QCOMPARE(view, FramedImage(w, frame, view.size()));
    // The engine's picture itself, unchanged, at the frame's corner; labels left of and under it.
    const QImage whole = PictureToImage(w->GetViewer());
    QCOMPARE(view.copy(frame.Left, frame.Top, whole.width(), whole.height()), whole);
    // Looks only at the strip left of the picture and stops one column short of it, so the
    // picture's own edge cannot count as a label.
    QVERIFY(HasInk(view, QRect(0, frame.Top, frame.Left - 1, whole.height())));
    QVERIFY(HasInk(view, QRect(frame.Left, frame.Top + whole.height(), whole.width(), frame.Bottom - 1)));
    QVERIFY(HasInk(view, QRect(frame.Left, 0, whole.width(), frame.Top - 8)));

    // A client smaller than the figure scrolls over the figure, labels and all.
    QVERIFY(SetFrameSize(w, QSize(300, 400)));
    w->RepaintNow();
    QVERIFY(w->HorizontalBar()->isVisible());
    // The page rule of scrollRanges() again, this time over the figure's width with its margins
    // and not over the picture's 500.
    QCOMPARE(w->HorizontalBar()->maximum(), (frame.Width() - w->Client()->width()) / w->Client()->width() + 1);
}

void tst_ViewerWindow::frameOffIsThePlainWindow()
{
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *plain = area.Add();
    QVERIFY(SetFrameSize(plain, QSize(300, 120)));
    plain->RepaintNow();
    // The plain window's scroll state and pixels, to be met again exactly once the frame is off.
    const ScrollerStruct before = plain->GetScroller();
    const QImage seen = Grab(plain->Client());
    QCOMPARE(seen, Expected(plain));

    // Framed, the window scrolls over the figure, and a workspace still gets the plain window's
    // words; the frame turned off by the window's menu, it is the same window as before.
    TViewOptions::Set({.Labels = true});
    QVERIFY(Grab(plain->Client()) != seen);
    QVERIFY(plain->HorizontalBar()->maximum() != before.XRange);
    // While framed, the bar has the figure's range, but GetScroller() still reports the plain
    // picture's state. The two must not be mixed.
    QCOMPARE(plain->GetScroller(), before);
    OpenMenu(plain, QStringLiteral("目盛りとラベル(&B)"));
    // Both options are off again; the menu entry turned off only what Set() had turned on.
    QCOMPARE(TViewOptions::Current(), ViewOptions {});
    QCOMPARE(plain->GetScroller(), before);
    QCOMPARE(Grab(plain->Client()), seen);
}

void tst_ViewerWindow::fitToWindowScalesThePicture()
{
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add();
    QVERIFY(SetFrameSize(w, QSize(1000, 520)));
    // Fitting frames the picture too.
    OpenMenu(w, QStringLiteral("ウィンドウに合わせる(&W)"));
    // One menu command turns on two options: a fitted picture is also a labelled one.
    QCOMPARE(TViewOptions::Current(), (ViewOptions {.Labels = true, .Fit = true}));
    QCOMPARE(OpenMenu(w).Checked,
        (QStringList {QStringLiteral("Unit 1"), QStringLiteral("目盛りとラベル(&B)"),
            QStringLiteral("ウィンドウに合わせる(&W)")}));
    w->RepaintNow();
    QVERIFY(!w->HorizontalBar()->isVisible());
    QVERIFY(!w->VerticalBar()->isVisible());
    const QImage view = Grab(w->Client());
    QCOMPARE(view.size(), QSize(1000, 520));
    const ViewerFrame fitted = FrameFitting(kNewWindowParam, 1000, 520);
    QCOMPARE(fitted.Width(), 1000);
    // 1.5 times 500 columns are 750 of the 1000 pixels; the margins take their share of the rest.
    QVERIFY(fitted.XScale() > 1.5 && fitted.YScale() > 2);
    QCOMPARE(view, FramedImage(w, fitted, view.size()));
    // The picture's spikes of column 120 lie at its scaled place.
    const QImage whole = PictureToImage(w->GetViewer());
    // Makes sure there is something drawn at this place before its scaled copy is looked for.
    QVERIFY(whole.pixelColor(120, 47) != QColor(Qt::white));
    // The half puts the point in the middle of the source pixel, so its scaled place falls inside
    // the enlarged pixel and not on its border.
    QVERIFY(view.pixelColor(fitted.X(120.5), fitted.Y(47.5)) != QColor(Qt::white));
}

void tst_ViewerWindow::viewOptionsAreKeptInTheSettings()
{
    const QString file = Dir.filePath(QStringLiteral("view.ini"));
    {
        // Lives in a block of its own: leaving the block destroys it, which writes the values to
        // the file before it is read again.
        QSettings settings(file, QSettings::IniFormat);
        TViewOptions::Load(settings);
        // Settings that hold nothing frame the picture.
        QCOMPARE(TViewOptions::Current(), ViewOptions {.Labels = true});
        Area area;
        QVERIFY(area.Exposed);
        TViewerWindow *w = area.Add();
        OpenMenu(w, QStringLiteral("ウィンドウに合わせる(&W)"));
        // Labels were on from the start and the fit command left them on, so this turns them off.
        // The options are now fit without labels, which differs from the defaults in both parts.
        OpenMenu(w, QStringLiteral("目盛りとラベル(&B)"));
        // Comes before the settings object goes, since loaded options write their changes to it.
        TViewOptions::Unload();
        w->close();
    }
    QSettings again(file, QSettings::IniFormat);
    QCOMPARE(again.value(QStringLiteral("view/labels")), QVariant(false));
    QCOMPARE(again.value(QStringLiteral("view/fit")), QVariant(true));
    // Sets the opposite of both stored values, so that loading has to replace each of them.
    TViewOptions::Set({.Labels = true});
    TViewOptions::Load(again);
    QCOMPARE(TViewOptions::Current(), (ViewOptions {.Labels = false, .Fit = true}));
    TViewOptions::Unload();
    // Unloaded, a change is not kept.
    TViewOptions::Set({});
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("view/fit")), QVariant(true));
}

void tst_ViewerWindow::savePicture_data()
{
    QTest::addColumn<bool>("labels");
    QTest::addColumn<QString>("format");
    for (const bool labels : {true, false})
        for (const char *format : {"png", "svg", "pdf"})
            QTest::addRow("%s %s", labels ? "framed" : "plain", format) << labels << QString::fromLatin1(format);
}

// Runs the save command from the menu through both of its questions, the file name and the size,
// and then examines the file that was written.
void tst_ViewerWindow::savePicture()
{
    QFETCH(bool, labels);
    QFETCH(QString, format);
    TViewOptions::Set({.Labels = labels});
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add();
    QVERIFY(SetFrameSize(w, QSize(700, 300)));
    w->RepaintNow();
    const QString path = Dir.filePath(QStringLiteral("saved.") + format);
    // The framed and the plain row of a format use the same name. A file left by the first would
    // hide a failed save in the second.
    QFile::remove(path);
    TestPrompts().AnswerSaveFile([&](const QString &) { return path; });
    QSize offered;
    TestPrompts().AnswerDialog([&](QDialog &d) {
        auto *width = d.findChild<QSpinBox *>(QStringLiteral("width"));
        auto *height = d.findChild<QSpinBox *>(QStringLiteral("height"));
        // Without the two size fields the dialog is turned down, and the missing file then fails
        // the test.
        if (!width || !height)
            return static_cast<int>(QDialog::Rejected);
        offered = QSize(width->value(), height->value());
        width->setValue(900);
        height->setValue(360);
        return static_cast<int>(QDialog::Accepted);
    });
    OpenMenu(w, QStringLiteral("画像を保存(&G)..."));
    // cleanup() does not take this handler back, and it refers to the local path.
    TestPrompts().AnswerSaveFile({});
    QCOMPARE(TestPrompts().LastFileQuestion().What, FileQuestion::Kind::SavePicture);
    // Offered at the figure's own size.
    const ViewerFrame own = FrameAround(kNewWindowParam);
    QCOMPARE(offered, labels ? QSize(own.Width(), own.Height()) : QSize(500, 151)); // the baseline's row too
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    if (format == QLatin1String("png")) {
        const QImage image = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.size(), QSize(900, 360));
        if (labels) {
            QCOMPARE(image, FramedImage(w, FrameFitting(kNewWindowParam, 900, 360), image.size()));
        } else {
            // The plain picture scaled to the size asked for: its trigger line at column 100 of 500.
            QVERIFY(image.pixelColor(180, 300) != QColor(Qt::white));
            // The width is scaled by 900 / 500, which puts column 100 at x = 180. The area checked
            // ends at x = 169, before the trigger line, and reaches down to about row 42 of the
            // picture's 151.
            QVERIFY(!HasInk(image, QRect(0, 0, 170, 100)));
        }
    } else if (format == QLatin1String("svg")) {
        QVERIFY(QSvgRenderer(bytes).isValid());
        QCOMPARE(QSvgRenderer(bytes).viewBox(), QRect(0, 0, 900, 360));
        // The heading as text (a run of one font at a time).
        QCOMPARE(bytes.contains(QStringLiteral("ユニット 1    トリガー 0").toUtf8()), labels);
    } else {
        QVERIFY(bytes.startsWith("%PDF"));
    }
}

void tst_ViewerWindow::printAddsTheLabelsWhenFramed()
{
    Area area;
    QVERIFY(area.Exposed);
    TViewerWindow *w = area.Add();
    w->RepaintNow();
    // Prints on a white page that is the same each time, so that two results can be compared as
    // whole images.
    const auto print = [w] {
        QImage page(1000, 700, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        w->Print(painter, page.rect(), QStringLiteral("rec.plx"));
        return page;
    };
    const QImage plain = print();
    // Below the caption, the plain picture scaled to the page's width (2 pixels a unit): its
    // left edge drawn at the page's.
    QVERIFY(HasInk(plain, QRect(0, 40, 3, 290)));
    TViewOptions::Set({.Labels = true});
    const QImage framed = print();
    // The framed figure: the picture moved right by its scaled left margin, the labels in it.
    const ViewerFrame own = FrameAround(kNewWindowParam);
    // The figure is scaled to the page's width of 1000, margins included, so its left margin
    // becomes Left * 1000 / Width pixels.
    const int shift = own.Left * 1000 / own.Width();
    QVERIFY(shift > 20);
    QVERIFY(!HasInk(framed, QRect(0, 60 + 2 * own.Top, 3, 150)));
    // The left edge that the plain page has at x = 0 now lies at the shift. Five columns leave
    // room for rounding.
    QVERIFY(HasInk(framed, QRect(shift - 1, 60 + 2 * own.Top, 5, 150)));
    QVERIFY(HasInk(framed, QRect(0, 30, shift - 4, 400)));
    TViewOptions::Set({});
    // Turned off again, the option leaves no trace: the page is the same pixel for pixel.
    QCOMPARE(print(), plain);
    TViewOptions::Set({.Labels = true});
    // The clipboard keeps the plain picture with the frame on.
    QApplication::clipboard()->clear();
    w->CmEditCopy();
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    QVERIFY(mime);
    QCOMPARE(mime->data(QStringLiteral("image/svg+xml")), PictureToSvg(w->GetViewer()));
}

// Runs after each row, also after one that failed and returned early. The options and handlers
// outlive a test, so without this one test's answers would reach the next.
void tst_ViewerWindow::cleanup()
{
    TViewOptions::Set({});
    TestPrompts().AnswerDialog({});
    TestPrompts().AnswerMenu({});
    TestPrompts().TakeClipboard({});
    CheckNoWindowLeftOpen();
}

QTEST_MAIN(tst_ViewerWindow)
#include "tst_viewerwindow.moc"
