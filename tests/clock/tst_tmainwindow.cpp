/*
 * Runs a TMainWindow under Qt Test and checks its clock, its pixels, its repaints and the errors
 * it reports. Tests write small recordings into a temporary directory, hand them over through
 * Follow() or CmOpenFile(), and call EvTimer() directly instead of waiting for the window's timer.
 * Choosing a file only resets the clock, so a number is there to check after the next EvTimer().
 * The answers to dialogs and error boxes sit in the shared TestPrompts(), which is why init() and
 * cleanup() set and clear them around each test.
 */
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <vector>

#include "errorreport.h"
#include "leftopen.h"
#include "mainwindow.h"
#include "paintcounter.h"
#include "testfiles.h"
#include "testprompts.h"

namespace {

// Stamps are ticks of the 40 kHz rate that HeaderOnly() writes by default, so 5 * kSec is read as
// 5 seconds.
constexpr std::uint64_t kSec = 40000;

// Writes a 40 kHz recording with the given blocks, kept clear of the end margin.
bool WriteRecording(const std::string &path, const std::vector<PL_DataBlockHeader> &blocks)
{
    auto bytes = HeaderOnly();
    for (const auto &b : blocks)
        plxwriter::AppendBlock(bytes, b);
    // The clock leaves blocks that begin in the last 200 bytes for a later tick. Without the tail
    // the last block would not be read and the expected seconds would not appear.
    AppendTail(bytes);
    return plxwriter::WriteFile(path, bytes, true);
}

QString Q(const std::string &s)
{
    return QString::fromStdString(s);
}

// What the window shows: the lit pixels of its client area and whether any pixel has a
// colour other than black or a shade of pure green.
struct Picture {
    // Stays a null rectangle while no lit pixel is found, so isEmpty() means an all-black client
    // area.
    QRect Lit; // bounding box of non-black client pixels
    bool PureGreen = false; // some pixel is exactly (0, 255, 0)
    // Also true for an all-black picture, so a test for visible digits has to check PureGreen as
    // well.
    bool OnlyGreen = true;
};

Picture Look(TMainWindow &w)
{
    // grab() renders the widget itself, so digits() can look at a window it never shows.
    const QImage img = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    Picture p;
    // The border is left out of the scan, so its colours count neither as lit nor as a wrong
    // colour.
    const int b = TMainWindow::kBorder;
    for (int y = b; y < img.height() - b; ++y)
        for (int x = b; x < img.width() - b; ++x) {
            const QRgb c = img.pixel(x, y);
            if (qRed(c) == 0 && qGreen(c) == 0 && qBlue(c) == 0)
                continue;
            p.Lit |= QRect(x, y, 1, 1);
            // Smoothed digit edges blend green into black: (0, 128, 0) passes here but does not
            // set PureGreen.
            if (qRed(c) != 0 || qBlue(c) != 0)
                p.OnlyGreen = false;
            if (qGreen(c) == 255 && qRed(c) == 0 && qBlue(c) == 0)
                p.PureGreen = true;
        }
    return p;
}

} // namespace

// Qt Test runs init() and cleanup() around each test slot, and around each row that a _data slot
// supplies to the slot of the same name.
class tst_TMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void windowSettings();
    void blackBeforeAFile();
    void digits_data();
    void digits();
    void cancelKeepsFileAndNumber();
    void choosingSetsZeroWithoutRepaintAndTicksRepaint();
    void unknownTypeReportedAtEveryTick();
    void ctrlOOpensTheDialog();
    void drag_data();
    void drag();

private:
    // Error texts in the order they were raised during the current test.
    std::vector<QString> Reports;
};

void tst_TMainWindow::init()
{
    Reports.clear();
    TestPrompts().AnswerError([this](const QString &text) {
        Reports.push_back(text);
        return true;
    });
}

// Runs even when a failed check has returned early from the test. Handlers here capture locals of
// the test by reference, so they must be gone before the next one starts.
void tst_TMainWindow::cleanup()
{
    TestPrompts().AnswerError(nullptr);
    TestPrompts().AnswerOpenFile(nullptr);
    CheckNoWindowLeftOpen();
}

void tst_TMainWindow::windowSettings()
{
    TMainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(w.frameGeometry().size(), QSize(150, 100));
    QVERIFY(w.windowTitle().isEmpty());
    QCOMPARE(w.GetTimer().interval(), 2000);
    QVERIFY(w.GetTimer().isActive());
}

void tst_TMainWindow::blackBeforeAFile()
{
    TMainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Created only once the window is exposed, so the paints that first bring it up are not
    // counted.
    PaintCounter paints(&w);
    w.EvTimer(); // no file: the tick does nothing
    QCOMPARE(paints.Count, 0);
    QVERIFY(w.GetClock().GetFile().empty());
    QVERIFY(Look(w).Lit.isEmpty());
}

void tst_TMainWindow::digits_data()
{
    QTest::addColumn<quint64>("stamp");
    QTest::addColumn<QString>("shown"); // empty: nothing drawn

    // 1234567 / 40000 is 30.86, cut to 30.
    QTest::newRow("30 s") << quint64 {1234567} << QStringLiteral("30");
    QTest::newRow("under a second") << quint64 {39999} << QString();
    QTest::newRow("one digit") << quint64 {9 * kSec + 5} << QStringLiteral("9");
    // (2^32 + 40000) / 40000 is 107375.18. A stamp cut to its low 32 bits would give 1 instead.
    QTest::newRow("past 2^32 ticks") << (quint64 {1} << 32) + kSec << QStringLiteral("107375");
}

void tst_TMainWindow::digits()
{
    QFETCH(quint64, stamp);
    QFETCH(QString, shown);
    TempDir dir;
    const std::string file = dir.File("rec.plx");
    QVERIFY(WriteRecording(file, {plxwriter::Spike(stamp, 1, 1)}));

    TMainWindow w;
    w.Follow(Q(file));
    w.EvTimer();
    const Picture p = Look(w);
    if (shown.isEmpty()) {
        QCOMPARE(w.GetClock().GetSeconds(), 0);
        QVERIFY2(p.Lit.isEmpty(), "digits drawn while the time is 0");
        return;
    }
    QCOMPARE(QString::number(w.GetClock().GetSeconds()), shown);
    QVERIFY(p.PureGreen);
    QVERIFY2(p.OnlyGreen, "something other than green digits on black");
    // Text cell at (0, 12) of the client area, 50 pixels high, 20 wide per digit.
    const int left = TMainWindow::kBorder;
    const int top = TMainWindow::kBorder + 12;
    QVERIFY2(p.Lit.left() >= left && p.Lit.left() < left + 8, qPrintable(QString::number(p.Lit.left())));
    QVERIFY2(p.Lit.top() >= top && p.Lit.top() < top + 20, qPrintable(QString::number(p.Lit.top())));
    QVERIFY2(p.Lit.bottom() < top + 50, qPrintable(QString::number(p.Lit.bottom())));
    const auto digits = static_cast<int>(shown.size());
    const int width = std::min(p.Lit.width(), TMainWindow::kWidth - 2 * TMainWindow::kBorder);
    // Two digits must span 21 to 42 pixels and six digits 101 to 122, so a missing or an extra
    // digit falls outside the range.
    QVERIFY2(width <= digits * 20 + 2 && width > digits * 20 - 20, qPrintable(QString::number(p.Lit.width())));
}

void tst_TMainWindow::cancelKeepsFileAndNumber()
{
    TempDir dir;
    const std::string file = dir.File("rec.plx");
    QVERIFY(WriteRecording(file, {plxwriter::Spike(1234567, 1, 1)}));

    TMainWindow w;
    std::vector<QString> offered;
    // Captured by reference: changing it later changes what the next dialog returns.
    QString answer = Q(file);
    TestPrompts().AnswerOpenFile([&](const QString &last) {
        // QCOMPARE leaves its function with a plain return on failure, which a lambda returning
        // QString cannot do, hence the inner void one.
        [&] { QCOMPARE(TestPrompts().LastFileQuestion().Parent, static_cast<QWidget *>(&w)); }();
        offered.push_back(last);
        return answer;
    });
    w.CmOpenFile();
    QCOMPARE(TestPrompts().LastFileQuestion().Filter, QStringLiteral("Plexon data file (*.plx)"));
    QCOMPARE(TestPrompts().LastFileQuestion().Suffix, QStringLiteral("plx"));
    w.EvTimer();
    QCOMPARE(w.GetClock().GetSeconds(), 30);

    answer.clear(); // Cancel
    w.CmOpenFile();
    QCOMPARE(offered.size(), std::size_t {2});
    QVERIFY(offered[0].isEmpty());
    QCOMPARE(offered[1], Q(file)); // the dialog opens on the last choice of the run
    QCOMPARE(w.GetClock().GetFile(), file);
    QCOMPARE(w.GetClock().GetSeconds(), 30);
    w.EvTimer();
    QCOMPARE(w.GetClock().GetSeconds(), 30);
    QVERIFY(Look(w).PureGreen);
}

void tst_TMainWindow::choosingSetsZeroWithoutRepaintAndTicksRepaint()
{
    TempDir dir;
    const std::string a = dir.File("a.plx");
    const std::string b = dir.File("b.plx");
    QVERIFY(WriteRecording(a, {plxwriter::Spike(1234567, 1, 1)}));
    QVERIFY(WriteRecording(b, {plxwriter::Spike(5 * kSec, 1, 1)}));

    TMainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Follow(Q(a));
    w.EvTimer();
    QCOMPARE(w.GetClock().GetSeconds(), 30);

    PaintCounter paints(&w);
    TestPrompts().AnswerOpenFile([&](const QString &) { return Q(b); });
    w.CmOpenFile();
    // Delivers any paint still queued, so the count of 0 below shows that choosing a file did not
    // ask for one.
    QCoreApplication::processEvents();
    QCOMPARE(w.GetClock().GetSeconds(), 0);
    QCOMPARE(paints.Count, 0); // the old number stays until the next repaint

    w.EvTimer();
    // No events are processed in between, so the paint has to happen within EvTimer() itself.
    QCOMPARE(paints.Count, 1);
    QCOMPARE(w.GetClock().GetSeconds(), 5);
    w.EvTimer(); // nothing new arrived: repainted all the same
    QCOMPARE(paints.Count, 2);
    QCOMPARE(w.GetClock().GetSeconds(), 5);
}

void tst_TMainWindow::unknownTypeReportedAtEveryTick()
{
    TempDir dir;
    const std::string bad = dir.File("bad.plx");
    const std::string good = dir.File("good.plx");
    PL_DataBlockHeader unknown = plxwriter::Spike(3 * kSec, 1, 1);
    unknown.Type = 9;
    QVERIFY(WriteRecording(bad, {plxwriter::Spike(2 * kSec, 1, 1), unknown}));
    QVERIFY(WriteRecording(good, {plxwriter::Spike(4 * kSec, 1, 1)}));

    TMainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PaintCounter paints(&w);
    w.Follow(Q(bad));
    // The data start: Follow() has read the header, but no block yet.
    const std::uint64_t start = w.GetClock().GetLastFilePos();
    w.EvTimer();
    w.EvTimer();
    const QString expected
        = QStringLiteral("Unknown data type was encounterd. Plexon's failure is suspected.\nOK to Resume?");
    // The parentheses keep the comma inside the braces from splitting the macro's arguments. Both
    // reports are equal because a failed tick leaves the position at the start, so the next one
    // meets the same block again.
    QCOMPARE(Reports, (std::vector<QString> {expected, expected}));
    QCOMPARE(paints.Count, 0); // a failed tick is not repainted
    QCOMPARE(w.GetClock().GetLastFilePos(), start);

    w.Follow(Q(good));
    w.EvTimer();
    QCOMPARE(Reports.size(), std::size_t {2});
    QCOMPARE(w.GetClock().GetSeconds(), 4);
    QCOMPARE(paints.Count, 1);
}

void tst_TMainWindow::ctrlOOpensTheDialog()
{
    TMainWindow w;
    int opened = 0;
    TestPrompts().AnswerOpenFile([&](const QString &) {
        ++opened;
        // An empty name counts as Cancel, so no file is followed.
        return QString();
    });
    w.show();
    QApplication::setActiveWindow(&w);
    // Qt matches a window's shortcuts only while that window is active, so the key must not be
    // sent earlier.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(opened, 1);
    QTest::keyClick(&w, Qt::Key_O);
    QCOMPARE(opened, 1);
}

void tst_TMainWindow::drag_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("moved");

    QTest::newRow("left button drags") << Qt::LeftButton << QPoint(30, 20);
    QTest::newRow("right button does not") << Qt::RightButton << QPoint(0, 0);
}

void tst_TMainWindow::drag()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, moved);
    TMainWindow w;
    w.move(200, 150);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QPoint before = w.pos();
    QTest::mousePress(&w, button, {}, QPoint(10, 10));
    QTest::mouseMove(&w, QPoint(10, 10) + moved);
    // Positions are relative to the window, which has moved under the pointer by now. After a left
    // drag by (30, 20) the release is at (10, 10) again; without the subtraction it would count as
    // a further move.
    QTest::mouseRelease(&w, button, {}, QPoint(10, 10) + moved - (w.pos() - before));
    QCOMPARE(w.pos(), before + moved);
}

QTEST_MAIN(tst_TMainWindow)
#include "tst_tmainwindow.moc"
