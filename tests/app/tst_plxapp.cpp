/*
 * Runs the application's main window in-process over a fresh store and checks its titles, menus,
 * status texts, workspaces, printing and start options. A typical test writes a small synthetic
 * recording to a temporary folder, passes it to ReadDataFile, calls EvTimer(0) instead of waiting
 * for the timer, and compares what the window shows. File, print and error questions go to answer
 * functions held by the shared TestPrompts(), which must be set before the command that asks.
 * Modal boxes are answered by a polling timer. cleanup() clears the answers after each test,
 * because they capture that test's local variables.
 */
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "dataproc.h"
#include "errorreport.h"
#include "filedialog.h"
#include "leftopen.h"
#include "mdiclient.h"
#include "plxapp.h"
#include "plxtail.h"
#include "plxwriter.h"
#include "refreshcycle.h"
#include "simulation.h"
#include "startoptions.h"
#include "testprompts.h"
#include "viewerwin.h"

namespace {

// Trials every 500 ms from `firstMs`: a trigger (strobe 0) and a spike of channel/unit
// 1 and 5 at +100 ms; the last record is at `lastMs`.
std::vector<unsigned char> Trials(std::uint32_t firstMs, std::uint32_t lastMs)
{
    std::vector<unsigned char> out;
    plxwriter::AppendFileHeader(out, plxwriter::MakeHeader(40000));
    // At 40000 ticks per second a millisecond is 40 ticks, and the ull suffix makes the product 64
    // bits wide so that late times cannot wrap. The strict bound keeps the loop's spikes before
    // the closing record: Trials(1000, 5000) gives triggers at 1000, 1500, up to 4500, which is
    // eight trials, with the last loop spikes at 4600.
    for (std::uint32_t t = firstMs; t + 100 < lastMs; t += 500) {
        plxwriter::AppendBlock(out, plxwriter::Event(40ull * t, 257, 0));
        plxwriter::AppendBlock(out, plxwriter::Spike(40ull * (t + 100), 1, 1));
        plxwriter::AppendBlock(out, plxwriter::Spike(40ull * (t + 100), 5, 1));
    }
    // This closing spike on channel 2 fixes the time of the newest record exactly at lastMs,
    // whatever the 500 ms grid gives. The indicator test relies on it: a file made with lastMs
    // 5000 must read 5.000sec.
    plxwriter::AppendBlock(out, plxwriter::Spike(40ull * lastMs, 2, 1));
    // The tail goes on last. A test that lengthens a recording first cuts kTailSize bytes off the
    // end, appends its block and then adds a new tail, so that records stay contiguous.
    AppendTail(out);
    return out;
}

// Returns the full path, ready to be handed to ReadDataFile. Calling it again with the same name
// gives the recording at that path new contents, which is how the tests let a file grow between
// two ticks.
QString Write(const QTemporaryDir &dir, const QString &name, const std::vector<unsigned char> &bytes)
{
    const QString path = dir.filePath(name);
    plxwriter::WriteFile(path.toStdString(), bytes, true);
    return path;
}

QList<QAction *> WindowEntries(TPlxApp &app)
{
    // Position 1 on the menu bar is the Window menu, an order that menusAndKeys checks. Emitting
    // aboutToShow by hand triggers whatever the application does when the menu opens, without
    // putting a popup on the screen.
    QMenu *menu = app.menuBar()->actions().at(1)->menu();
    Q_EMIT menu->aboutToShow();
    QList<QAction *> entries;
    // The window list's entries are checkable, as the overview's item is too.
    for (QAction *a : menu->actions())
        if (a->isCheckable() && a != app.OverviewItem())
            entries.append(a);
    return entries;
}

// Calls `answer` with the first modal window that opens, from inside its event loop.
// The timer goes with the returned object, so a command that opens nothing leaves none behind.
std::unique_ptr<QTimer> AnswerModal(std::function<void(QWidget *)> answer)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    // The lambda keeps a plain pointer because the unique_ptr is handed to the caller. This is
    // sound as the connection ends when the timer is destroyed, so the lambda never runs with a
    // dead pointer.
    QTimer *t = timer.get();
    QObject::connect(t, &QTimer::timeout, [t, answer = std::move(answer)] {
        // The blocked command runs a nested event loop, which keeps delivering this timer every 10
        // ms. Until a modal window is up the tick does nothing. The timer is stopped before the
        // answer runs, so an answer that spins the event loop itself is not entered a second time.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            t->stop();
            answer(modal);
        }
    });
    timer->start();
    return timer;
}

// The File menu's recent files, as its submenu lists them when it opens.
QMenu *RecentMenu(TPlxApp &app)
{
    // Takes the first File menu entry that has a submenu, so a second submenu placed above the
    // recent files would be returned instead. The result is null if there is none, and callers use
    // it without a check.
    for (QAction *a : app.menuBar()->actions().at(0)->menu()->actions())
        if (QMenu *sub = a->menu()) {
            Q_EMIT sub->aboutToShow();
            return sub;
        }
    return nullptr;
}

// The texts of a menu's items, "-" for a separator.
QStringList Texts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

} // namespace

// Files in Dir outlive the test that wrote them, so a test that depends on a path not existing
// yet, such as out.pdf or coming.plx, needs a name no other test creates. The store is declared
// before the application in each test, and is therefore destroyed after the window that was built
// on it.
class tst_TPlxApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failure here makes Qt Test skip the test functions, which would otherwise fail one by one
    // on files they could not write.
    void initTestCase() { QVERIFY(Dir.isValid()); }
    // Qt Test calls this after every test function and data row, including those that a failed
    // check left early. That is why the answers are cleared here and not at the end of each test:
    // they capture locals by reference, which are gone by now.
    void cleanup()
    {
        TestPrompts().AnswerError({});
        TestPrompts().AnswerOpenFile({});
        TestPrompts().AnswerPrint({});
        TestPrompts().AnswerOpenWorkspace({});
        TestPrompts().AnswerSaveFile({});
        TestPrompts().AnswerFolder({});
        TestPrompts().AnswerMessage({});
        CheckNoWindowLeftOpen();
    }

    // No data file has been opened in the store yet.
    void startsEmptyAndTicksTouchNothing()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QCOMPARE(app.windowTitle(), QStringLiteral("Rasterscope"));
        QCOMPARE(app.GetIndicator()->text(), QString());
        QVERIFY(WindowEntries(app).isEmpty());
        // The text was empty already, so a marker is put in first. Only then does finding it empty
        // after the tick show that the tick wrote the indicator rather than left it alone.
        app.GetIndicator()->setText(QStringLiteral("x"));
        app.GetRefresh()->EvTimer(0);
        QCOMPARE(app.GetIndicator()->text(), QString());
        // With no file open the reading position stays at 0, so the tick did not advance anything
        // in the store.
        QCOMPARE(store.GetLastFilePos(), std::uint64_t {0});
    }

    void windowsAreNumberedInCreationOrder()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        TPlxMDIClient *client = app.GetClient();
        client->CreateChild();
        TViewerWindow *second = client->CreateChild();
        client->CreateChild();
        // Closes the window with number 1 before the fourth is made. The numbers given out are 0,
        // 1, 2 and 3, so the remaining titles must be 0, 2 and 3: a freed number is not used
        // again, and the count of open windows, which is 2 at this point, does not determine the
        // next one.
        second->close();
        QCoreApplication::processEvents();
        TViewerWindow *fourth = client->CreateChild();
        QStringList titles;
        for (TViewerWindow *w : client->ViewerWindows())
            titles << w->windowTitle();
        QCOMPARE(
            titles, (QStringList {QStringLiteral("Window 0"), QStringLiteral("Window 2"), QStringLiteral("Window 3")}));
        QCOMPARE(fourth->GetId(), 3);
        const auto entries = WindowEntries(app);
        QCOMPARE(entries.size(), 3);
        // The window created last has the checked entry, and the entries follow the order of
        // creation.
        QVERIFY(entries.last()->isChecked());
    }

    // A tick shows the newest time known before it reads, so new records appear in the indicator
    // one tick late. The steps below pin down that order; reading first and showing afterwards
    // would break the second 5.000sec check.
    void indicatorShowsTheNewestRecordBeforeTheTick()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // A file header with no records and no tail. Once such a file is open a tick shows
        // 0.000sec, in contrast to the empty text when no file is open at all.
        const QString path = Write(Dir, QStringLiteral("empty.plx"), [] {
            std::vector<unsigned char> b;
            plxwriter::AppendFileHeader(b, plxwriter::MakeHeader(40000));
            return b;
        }());
        app.ReadDataFile(path);
        QCOMPARE(app.windowTitle(), QStringLiteral("Rasterscope : ") + path);
        app.GetRefresh()->EvTimer(0);
        QCOMPARE(app.GetIndicator()->text(), QStringLiteral("0.000sec"));

        auto bytes = Trials(1000, 5000);
        const QString grow = Write(Dir, QStringLiteral("grow.plx"), bytes);
        app.ReadDataFile(grow);
        app.GetRefresh()->EvTimer(0);
        QCOMPARE(app.GetIndicator()->text(), QStringLiteral("5.000sec"));
        // Lengthens the recording by one spike at 7000 ms, putting it where the old tail was. The
        // next tick still shows 5.000sec while it reads the new record, and the one after it shows
        // 7.000sec.
        bytes.resize(bytes.size() - kTailSize);
        plxwriter::AppendBlock(bytes, plxwriter::Spike(40ull * 7000, 3, 1));
        AppendTail(bytes);
        Write(Dir, QStringLiteral("grow.plx"), bytes);
        app.GetRefresh()->EvTimer(0);
        QCOMPARE(app.GetIndicator()->text(), QStringLiteral("5.000sec"));
        app.GetRefresh()->EvTimer(0);
        QCOMPARE(app.GetIndicator()->text(), QStringLiteral("7.000sec"));

        // EvTimer(1) must leave the indicator alone. The marker text would be overwritten if a
        // tick with an id other than 0 were treated like the refresh tick.
        app.GetIndicator()->setText(QStringLiteral("unchanged"));
        app.GetRefresh()->EvTimer(1);
        QCOMPARE(app.GetIndicator()->text(), QStringLiteral("unchanged"));
    }

    void refreshPeriodOption_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("period"); // 0: refused
        // Each row is one command line and the period it must yield. The accepted range includes
        // both ends, 100 and 10000, so 99 and 10001 are the nearest refused values. The value may
        // follow as its own argument or after an equals sign.
        const auto row = [](const char *name, QStringList args, int period) { QTest::newRow(name) << args << period; };
        row("default", {QStringLiteral("a.plx")}, 2000);
        row("lowest", {QStringLiteral("--refresh-ms"), QStringLiteral("100"), QStringLiteral("a.plx")}, 100);
        row("highest", {QStringLiteral("a.plx"), QStringLiteral("--refresh-ms=10000")}, 10000);
        row("below", {QStringLiteral("--refresh-ms"), QStringLiteral("99")}, 0);
        row("above", {QStringLiteral("--refresh-ms"), QStringLiteral("10001")}, 0);
        row("no value", {QStringLiteral("--refresh-ms")}, 0);
        row("not a number", {QStringLiteral("--refresh-ms"), QStringLiteral("fast")}, 0);
        row("fraction", {QStringLiteral("--refresh-ms=150.5")}, 0);
        // Refused for its sign alone, since 500 lies within the range. A plain string to integer
        // conversion would let it through.
        row("signed", {QStringLiteral("--refresh-ms=+500")}, 0);
    }
    void refreshPeriodOption()
    {
        QFETCH(QStringList, args);
        QFETCH(int, period);
        StartOptions options;
        QString error;
        const bool ok = ReadStartOptions(args, options, error);
        QCOMPARE(ok, period != 0);
        // After a refusal only the start of the message is compared and the options are not looked
        // at. The exact wording is checked in startArguments.
        if (!ok) {
            QVERIFY2(error.startsWith(QStringLiteral("rasterscope: --refresh-ms")), qPrintable(error));
            return;
        }
        QCOMPARE(options.RefreshPeriodMs, period);
        // The accepted rows place the file before or after the option, so this also shows that the
        // option's value is not taken for a file.
        QCOMPARE(options.DataFile, QStringLiteral("a.plx"));
    }

    // The files go by their suffix whatever their order, and of several faults the first typed
    // is the one reported.
    void startArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("workspace");
        QTest::addColumn<QString>("error"); // empty: taken
        // The command line is written as one string and split at blanks. SkipEmptyParts turns an
        // empty string into no arguments instead of one empty argument, which the first row needs.
        // An argument that itself contains a blank cannot be written this way.
        const auto row = [](const char *name, const char *args, const char *data, const char *ws, const char *error) {
            QTest::newRow(name) << QString::fromLatin1(args).split(QLatin1Char(' '), Qt::SkipEmptyParts)
                                << QString::fromLatin1(data) << QString::fromLatin1(ws) << QString::fromLatin1(error);
        };
        row("none", "", "", "", "");
        row("both", "a.plx w.plxws", "a.plx", "w.plxws", "");
        // The suffix is recognised in capitals too, and the path is kept as typed.
        row("workspace first", "w.PLXWS --refresh-ms 300 a.plx", "a.plx", "w.PLXWS", "");
        row("two files", "a.plx b.plx", "", "", "rasterscope: unexpected argument b.plx");
        row("two workspaces", "v.plxws w.plxws", "", "", "rasterscope: unexpected argument w.plxws");
        row("unknown option", "a.plx -x", "", "", "rasterscope: unexpected argument -x");
        // This row and the next hold the same two faults in opposite order. A reader that checked
        // for unknown options in a separate pass would report the same fault for both.
        row("unknown before refused", "--bogus --refresh-ms 99", "", "", "rasterscope: unexpected argument --bogus");
        row("refused before unknown", "--refresh-ms 99 --bogus", "", "",
            "rasterscope: --refresh-ms 99: the period is a whole number of milliseconds from 100 to 10000");
        row("missing after a file", "a.plx --refresh-ms", "", "",
            "rasterscope: --refresh-ms needs a period in milliseconds");
    }
    void startArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, data);
        QFETCH(QString, workspace);
        QFETCH(QString, error);
        StartOptions options;
        QString refusal;
        QCOMPARE(ReadStartOptions(args, options, refusal), error.isEmpty());
        // Compared on success as well, where both texts must be empty: an accepted command line
        // leaves no message behind.
        QCOMPARE(refusal, error);
        if (error.isEmpty()) {
            QCOMPARE(options.DataFile, data);
            QCOMPARE(options.Workspace, workspace);
        }
    }

    void refreshTimerTicksAtTheChosenPeriod()
    {
        TPlxData store;
        TPlxApp app(store);
        TRefreshCycle *refresh = app.GetRefresh();
        QCOMPARE(refresh->RefreshPeriod(), 2000);
        // Ticks are counted by the indicator signal, so the test depends on a tick emitting it
        // even when no recording is open and the text does not change.
        QSignalSpy ticks(refresh, &TRefreshCycle::IndicatorText);
        // At the default period no tick comes within a second, and no more than two in the 4.5 s
        // to the end of the wait below; at 100 ms three come within a fraction of it.
        QTest::qWait(1000);
        QCOMPARE(ticks.count(), 0);
        refresh->SetRefreshPeriod(100);
        QCOMPARE(refresh->RefreshPeriod(), 100);
        // Waits no longer than the third tick needs, and fails after 3.5 s. A period that was
        // stored but not passed to the running timer would give two ticks at most by then.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, 3500);
    }

    // Channel settings belong to the window and must survive a change of file, while the spikes
    // collected from the old file must not. One window keeps its default channel 1 and the other
    // is set to 5, the two channels on which Trials puts a spike in every trial.
    void windowsKeepTheirSettingsAcrossFiles()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        TViewerWindow *one = app.GetClient()->CreateChild();
        TViewerWindow *five = app.GetClient()->CreateChild();
        setnumber(five, kChannelNumber, 5);
        app.ReadDataFile(Write(Dir, QStringLiteral("a.plx"), Trials(1000, 20000)));
        QCoreApplication::processEvents();
        // The second recording begins at 30000 ms, after the first has ended at 20000 ms. The time
        // ranges do not overlap, so an item left over from the first file can be told by its time
        // alone.
        app.ReadDataFile(Write(Dir, QStringLiteral("b.plx"), Trials(30000, 40000)));
        QCoreApplication::processEvents();
        QCOMPARE(one->GetViewer().GetChannel(), 1);
        QCOMPARE(five->GetViewer().GetChannel(), 5);
        for (TViewerWindow *w : {one, five}) {
            w->RepaintNow();
            const TRasterViewer &v = w->GetViewer();
            // Without this check an empty viewer would pass, as the loop below would have nothing
            // to examine.
            QVERIFY(v.ItemCount() > 0);
            for (std::uint32_t i = 0; i < v.ItemCount(); ++i)
                QVERIFY2(v.Items()[i].Time >= 30000, "an item of the first file survived");
        }
    }

    void unknownBlockTypeIsReportedOnceEachTick()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto bytes = Trials(1000, 3000);
        // Takes the tail off so that the bad block follows the valid records directly, then closes
        // the file with a new tail. The block is an ordinary spike at 4000 ms apart from its type.
        bytes.resize(bytes.size() - kTailSize);
        PL_DataBlockHeader bad = plxwriter::Spike(40ull * 4000, 1, 1);
        bad.Type = 2;
        plxwriter::AppendBlock(bytes, bad);
        AppendTail(bytes);
        int reports = 0;
        QString text;
        TRefreshCycle *refresh = app.GetRefresh();
        // The answer is installed before the file is opened because the report comes up during
        // ReadDataFile. It runs a tick from inside the report to check that the handling is not
        // entered again: the count would otherwise pass 1, and the nested calls could go on
        // without end. Returning true stands for resuming.
        TestPrompts().AnswerError([&](const QString &t) {
            ++reports;
            text = t;
            refresh->EvTimer(0); // a tick while the report is open adds no second report
            return true;
        });
        app.ReadDataFile(Write(Dir, QStringLiteral("bad.plx"), bytes));
        QCOMPARE(reports, 1);
        QCOMPARE(
            text, QStringLiteral("Unknown data type was encounterd. Plexon's failure is suspected.\nOK to Resume?"));
        // The file has not changed, yet the next tick reports again, so resuming once does not
        // silence the fault.
        refresh->EvTimer(0);
        QCOMPARE(reports, 2);
    }

    // A file that cannot be opened yet is waited for with no box, and the status bar says so; one
    // that is no PLX recording is refused with one message, and the bar says why; a recording that
    // has not grown for 10 s is stopped until it grows again.
    void statusBarSaysWhatBecameOfTheRecording()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QStringList messages;
        TestPrompts().AnswerMessage([&](const QString &, const QString &text) { messages << text; });
        const QLabel *state = app.GetRecordingState();
        QVERIFY(state->isHidden());
        // LookAtRecording is given the time as an argument, so the test can pass 10 s without
        // waiting. The made-up times count on from the present steady clock, in milliseconds.
        const auto t0 = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
        const QString path = Dir.filePath(QStringLiteral("coming.plx"));
        const QString waiting = QStringLiteral("%1 を待っています").arg(path);
        // Nothing exists at this path yet. Opening it must leave a waiting text in the status bar,
        // and the list of messages is checked to be empty further down.
        app.ReadDataFile(path);
        QCOMPARE(state->text(), waiting);
        QVERIFY(!state->isHidden());
        const auto first = Trials(1000, 3000);
        // Writes just the first 4000 bytes, as when another program has begun the file but not
        // finished its beginning. This still counts as waiting, not as a damaged recording.
        plxwriter::WriteFile(path.toStdString(), {first.data(), 4000}, true);
        app.GetRefresh()->EvTimer(0);
        app.LookAtRecording(t0 + 1000);
        QCOMPARE(state->text(), waiting);
        plxwriter::WriteFile(path.toStdString(), first, true);
        app.GetRefresh()->EvTimer(0);
        // The look that first finds the complete recording hides the label, and the 10 s are
        // counted from here. At 11999 only 9999 ms have passed and the label stays hidden; at
        // 12000 it is exactly 10000 ms and the recording is said to have stopped.
        app.LookAtRecording(t0 + 2000);
        QVERIFY(state->isHidden());
        app.LookAtRecording(t0 + 11999);
        QVERIFY(state->isHidden());
        app.LookAtRecording(t0 + 12000);
        QCOMPARE(state->text(), QStringLiteral("記録が止まっています"));
        QVERIFY(!state->isHidden());
        // Rewrites the same path with a longer recording. A tick has to read the growth before the
        // next look, which then withdraws the text.
        Write(Dir, QStringLiteral("coming.plx"), Trials(1000, 6000));
        app.GetRefresh()->EvTimer(0);
        app.LookAtRecording(t0 + 13000);
        QVERIFY2(state->isHidden(), qPrintable(state->text()));
        QVERIFY(messages.isEmpty());

        // A file that is wrong from its first byte, unlike the unfinished one above, which had a
        // correct beginning. It is refused at once, and the same sentence goes to the message and
        // to the status bar.
        std::vector<unsigned char> text(9000, '#');
        const QString readme = Write(Dir, QStringLiteral("readme.plx"), text);
        app.ReadDataFile(readme);
        const QString refused
            = QStringLiteral("%1 は PLX の記録ではありません（マジックナンバーが違います）").arg(readme);
        QCOMPARE(messages, QStringList {refused});
        QCOMPARE(state->text(), refused);
        // Later ticks and looks must neither repeat the message nor replace the reason in the
        // status bar by a waiting or stopped text.
        for (int tick = 0; tick < 3; ++tick) {
            app.GetRefresh()->EvTimer(0);
            app.LookAtRecording(t0 + 14000 + 1000 * static_cast<std::uint64_t>(tick));
        }
        QCOMPARE(messages.size(), 1);
        QCOMPARE(state->text(), refused);
        QVERIFY(WindowEntries(app).isEmpty());
    }

    void catchesUpOnABacklogInAFewTurns()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        TViewerWindow *w = app.GetClient()->CreateChild();
        SimConfig config;
        config.Channels = 16;
        Simulation sim(config);
        std::vector<unsigned char> bytes = sim.HeaderBytes();
        // Generates whole seconds of recording until at least 200000 records are stored. The last
        // second usually overshoots, so the store is compared with the simulation's own count
        // further down and not with 200000.
        while (sim.StoredRecords() < 200000)
            sim.Generate(sim.Now() + sim.MsToTicks(1000), bytes);
        AppendTail(bytes);
        app.ReadDataFile(Write(Dir, QStringLiteral("backlog.plx"), bytes));
        // ReadDataFile has returned although records are still unread, so the window stays
        // responsive while the rest is taken in from the event loop.
        QVERIFY(app.GetRefresh()->IsCatchingUp());
        int turns = 0;
        // The limit of 200 ends the loop if catching up stalls, and the check after it then fails.
        // Success means fewer than 60 turns, which would be exceeded if each turn read too little.
        while (app.GetRefresh()->IsCatchingUp() && turns < 200) {
            QCoreApplication::processEvents();
            ++turns;
        }
        QVERIFY2(turns < 60, qPrintable(QStringLiteral("%1 turns").arg(turns)));
        QCOMPARE(std::uint64_t {store.GetTotalRead()}, sim.StoredRecords());
        // The open window must have received trials too, not just the store its records.
        QVERIFY(w->GetViewer().GetTrialNo() > 0);
    }

    void openDialogOffersTheLastFileAgain()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        const QString a = Write(Dir, QStringLiteral("first.plx"), Trials(1000, 2000));
        QStringList suggested;
        // The first call selects the file and the second returns an empty path, which stands for
        // cancelling. The size is read after the suggestion is added, so it is 1 during the first
        // call.
        TestPrompts().AnswerOpenFile([&](const QString &s) {
            suggested << s;
            return suggested.size() == 1 ? a : QString();
        });
        app.CmOpenFile();
        app.CmOpenFile(); // cancelled: nothing changes
        QCOMPARE(suggested.size(), 2);
        QCOMPARE(suggested.at(1), a);
        QCOMPARE(app.windowTitle(), QStringLiteral("Rasterscope : ") + a);
    }

    // Recordings and workspaces, newest first and each once, kept in the settings for the next
    // run; at most eight.
    void recentFilesAreKept()
    {
        QTemporaryDir dir;
        // An ini file in a folder of its own keeps the test away from the user's settings and
        // guarantees an empty list at the start.
        QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        const QString a = Write(dir, QStringLiteral("a.plx"), Trials(1000, 2000));
        const QString b = Write(dir, QStringLiteral("b & c.plx"), Trials(1000, 2000));
        const QString ws = dir.filePath(QStringLiteral("layout.plxws"));
        {
            TPlxData store;
            TPlxApp app(store);
            app.SetSettings(&settings);
            QVERIFY(!RecentMenu(app)->isEnabled()); // nothing yet
            app.ReadDataFile(a);
            // Saving a workspace enters it in the same list as the recordings. The list goes from
            // a to ws, a, then to b, ws, a, and reopening a moves it to the front: a, b, ws.
            TestPrompts().AnswerSaveFile([&](const QString &) { return ws; });
            app.CmSaveWorkspace();
            app.ReadDataFile(b);
            app.ReadDataFile(a); // to the front, not twice
            app.ReadDataFile(dir.filePath(QStringLiteral("missing.plx"))); // not a file: not listed
            QCOMPARE(app.RecentFiles(), (QStringList {a, b, ws}));
            QMenu *menu = RecentMenu(app);
            QVERIFY(menu->isEnabled());
            // A single ampersand in a Qt menu text marks the access key and is not shown, so the
            // one in the name of b has to be doubled. The digit's ampersand is meant as such a
            // mark.
            QCOMPARE(Texts(menu),
                (QStringList {QStringLiteral("&1 ") + a,
                    QStringLiteral("&2 ") + QString(b).replace(QStringLiteral("&"), QStringLiteral("&&")),
                    QStringLiteral("&3 ") + ws}));
        }
        // A second application with a new store, made after the first is gone. The settings object
        // is all they have in common, so the list must have come from there.
        TPlxData store;
        TPlxApp next(store);
        next.SetSettings(&settings);
        QCOMPARE(next.RecentFiles(), (QStringList {a, b, ws}));
        for (int i = 0; i < 10; ++i)
            next.ReadDataFile(Write(dir, QStringLiteral("r%1.plx").arg(i), Trials(1000, 2000)));
        // Ten more recordings, r0 to r9, push out the three older entries and also r0 and r1,
        // leaving r9 down to r2.
        QCOMPARE(next.RecentFiles().size(), 8);
        QCOMPARE(next.RecentFiles().constFirst(), dir.filePath(QStringLiteral("r9.plx")));
        QCOMPARE(settings.value(QStringLiteral("recentFiles")).toStringList(), next.RecentFiles());
    }

    // A recent recording opens as Ctrl+O would, a workspace as F3 would; one that is gone says
    // so, once, and leaves the list.
    void recentFileOpensOrIsDropped()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        const QString gone = Write(dir, QStringLiteral("gone.plx"), Trials(1000, 2000));
        const QString rec = Write(dir, QStringLiteral("rec.plx"), Trials(1000, 2000));
        const QString ws = dir.filePath(QStringLiteral("two.plxws"));
        TPlxData store;
        TPlxApp app(store);
        app.SetSettings(&settings);
        app.GetClient()->CreateChild();
        app.GetClient()->CreateChild();
        TestPrompts().AnswerSaveFile([&](const QString &) { return ws; });
        // The workspace is saved while two windows are open, and they are closed afterwards so
        // that reopening it is seen to bring them back. With the two recordings opened next, the
        // list reads rec, gone, ws.
        app.CmSaveWorkspace();
        app.GetClient()->CloseChildren();
        app.ReadDataFile(gone);
        app.ReadDataFile(rec);
        QVERIFY(QFile::remove(gone));
        QStringList messages;
        TestPrompts().AnswerMessage([&](const QString &, const QString &text) { messages << text; });
        // Finds the entry by the path kept in the action's data, since its text carries a number
        // and doubled ampersands. It returns straight after triggering, because the command
        // changes the list that the loop is walking. False means the path is not listed.
        const auto trigger = [&](const QString &path) {
            for (QAction *a : RecentMenu(app)->actions())
                if (a->data().toString() == path) {
                    a->trigger();
                    return true;
                }
            return false;
        };
        // The file was deleted after it was listed. Choosing it gives one message, removes the
        // entry from the list and from the settings, and leaves rec open.
        QVERIFY(trigger(gone));
        QCOMPARE(messages, QStringList {gone + QStringLiteral(" is no longer there; it is taken off the list.")});
        QCOMPARE(app.RecentFiles(), (QStringList {rec, ws}));
        QCOMPARE(settings.value(QStringLiteral("recentFiles")).toStringList(), app.RecentFiles());
        QCOMPARE(app.windowTitle(), QStringLiteral("Rasterscope : ") + rec); // nothing else opened
        QVERIFY(trigger(ws));
        QCOMPARE(app.GetClient()->ViewerWindows().size(), 2);
        // Opening an entry moves it to the front, so ws now comes before rec.
        QCOMPARE(app.RecentFiles(), (QStringList {ws, rec}));
        QVERIFY(trigger(rec));
        QCOMPARE(app.windowTitle(), QStringLiteral("Rasterscope : ") + rec);
        QCOMPARE(messages.size(), 1);
    }

    // Ctrl+S saves the workspace to the file it was saved to or retrieved from, without a
    // question; before it has one it asks as "save workspace" does.
    void saveAgainWritesToTheWorkspacesFile()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        // Keys are sent as shortcuts here, and Qt acts on a window's shortcuts when that window is
        // active; being exposed is not enough.
        QVERIFY(QTest::qWaitForWindowActive(&app));
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first.plxws"));
        const QString second = dir.filePath(QStringLiteral("second.plxws"));
        int asked = 0;
        TestPrompts().AnswerSaveFile([&](const QString &) {
            ++asked;
            return first;
        });
        // Counts the viewer windows in a saved file by loading it into a separate application with
        // its own store, so the one under test keeps its windows and its workspace path. A result
        // of -1 means the file could not be read.
        const auto windowsIn = [](const QString &path) {
            TPlxData other;
            TPlxApp reader(other);
            return reader.ReadWorkspace(path) ? reader.GetClient()->ViewerWindows().size() : -1;
        };
        app.GetClient()->CreateChild();
        QTest::keySequence(&app, QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(asked, 1);
        QCOMPARE(app.WorkspacePath(), first);
        QCOMPARE(windowsIn(first), 1);
        // The second window makes the two saves distinguishable: the file must now hold 2 windows,
        // while the question is still asked just once.
        app.GetClient()->CreateChild();
        QTest::keySequence(&app, QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(asked, 1);
        QCOMPARE(windowsIn(first), 2);

        // Retrieved from another file, the workspace is saved there from then on.
        QVERIFY(QFile::copy(first, second));
        // The copy holds 2 windows, and retrieving it replaces the ones that are open. One more
        // makes 3, which the save writes to the second file; the first keeps its 2, so the path
        // was switched by reading.
        QVERIFY(app.ReadWorkspace(second));
        app.GetClient()->CreateChild();
        QTest::keySequence(&app, QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(asked, 1);
        QCOMPARE(windowsIn(second), 3);
        QCOMPARE(windowsIn(first), 2);
    }

    // Every file question starts in the recording's folder once one is open.
    void dialogsStartInTheRecordingsFolder()
    {
        TPlxData store;
        TPlxApp app(store);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("day1")));
        const QString folder = dir.filePath(QStringLiteral("day1"));
        // The recording lies in a subfolder, so the folder expected below differs from the
        // temporary folder itself as well as from the current one.
        const QString rec = Write(dir, QStringLiteral("day1/rec.plx"), Trials(1000, 2000));
        // Returns an empty path, so each command stops at its question and writes or opens
        // nothing. The question's starting folder is recorded nevertheless.
        const auto cancel = [](const QString &) { return QString(); };
        TestPrompts().AnswerOpenFile(cancel);
        TestPrompts().AnswerOpenWorkspace(cancel);
        TestPrompts().AnswerSaveFile(cancel);
        TestPrompts().AnswerFolder(cancel);
        app.CmOpenFile();
        QCOMPARE(TestPrompts().LastFileQuestion().Folder, QString()); // no recording yet: the current folder
        app.ReadDataFile(rec);
        TViewerWindow *w = app.GetClient()->CreateChild();
        const std::vector<std::pair<const char *, std::function<void()>>> commands {
            {"open", [&] { app.CmOpenFile(); }},
            {"retrieve workspace", [&] { app.CmRetrieveWorkspace(); }},
            {"save workspace", [&] { app.CmSaveWorkspace(); }},
            {"save numbers", [&] { app.CmSaveNumbers(w); }},
            {"save every window's numbers", [&] { app.CmSaveAllNumbers(); }},
        };
        for (const auto &[name, command] : commands) {
            command();
            // The name is passed as the failure message, as a failing line number would be the
            // same for all the commands.
            QVERIFY2(TestPrompts().LastFileQuestion().Folder == folder, name);
        }
    }

    // The path a file dialog selects: a bare suggested name goes into the starting folder.
    void suggestedPathInTheFolder_data()
    {
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("selected");
        QTest::newRow("bare name") << QStringLiteral("Window 1") << QStringLiteral("/data/day1")
                                   << QStringLiteral("/data/day1/Window 1");
        QTest::newRow("whole path") << QStringLiteral("/other/a.plx") << QStringLiteral("/data/day1")
                                    << QStringLiteral("/other/a.plx");
        QTest::newRow("no folder") << QStringLiteral("Window 1") << QString() << QStringLiteral("Window 1");
        // With no suggestion the result stays empty; the folder alone must not be selected as if
        // it were a file.
        QTest::newRow("nothing suggested") << QString() << QStringLiteral("/data/day1") << QString();
    }

    void suggestedPathInTheFolder()
    {
        QFETCH(QString, suggested);
        QFETCH(QString, folder);
        QFETCH(QString, selected);
        QCOMPARE(FileDialog::SuggestedPath(suggested, folder), selected);
    }

    void printWritesThePictureToPdf()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.ReadDataFile(Write(Dir, QStringLiteral("p.plx"), Trials(1000, 9000)));
        const QString pdf = Dir.filePath(QStringLiteral("out.pdf"));
        TestPrompts().AnswerPrint([&](const QString &) { return pdf; });
        app.CmPrint(); // no window: nothing
        QVERIFY(!QFile::exists(pdf));
        app.GetClient()->CreateChild();
        app.CmPrint();
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Every PDF file begins with these five characters. The size check after it rules out a
        // file that holds hardly more than such a beginning.
        QVERIFY(f.read(5) == "%PDF-");
        QVERIFY(f.size() > 1000);
    }

    void droppedRecordingOpens()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        const QString path = Write(Dir, QStringLiteral("dropped.plx"), Trials(1000, 2000));
        QMimeData mime;
        // A recording dropped together with another file: the drop is accepted and the recording
        // opens. The text file is never created, just its path is passed.
        mime.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(Dir.filePath(QStringLiteral("notes.txt")))});
        const QPoint at = app.GetClient()->mapTo(&app, QPoint(20, 20));
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // The events are built by hand and sent straight to the window, so no real drag by the
        // windowing system is needed. The mime data has to outlive both of them, as they hold a
        // pointer to it.
        QApplication::sendEvent(&app, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&app, &drop);
        QCOMPARE(app.windowTitle(), QStringLiteral("Rasterscope : ") + path);
    }

    void menusAndKeys()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        const QList<QAction *> bar = app.menuBar()->actions();
        QCOMPARE(bar.size(), 4);
        const QStringList titles {QStringLiteral("ファイル(&F)"), QStringLiteral("ウィンドウ(&W)"),
            QStringLiteral("作業状態(&S)"), QStringLiteral("ヘルプ(&H)")};
        const QList<QStringList> items {
            {QStringLiteral("開く(&O)...\tCtrl + O"), QStringLiteral("最近使ったファイル(&R)"),
                QStringLiteral("NWB に書き出す(&B)..."), QStringLiteral("-"), QStringLiteral("印刷設定(&S)..."),
                QStringLiteral("印刷(&P)\tCtrl + P"), QStringLiteral("-"), QStringLiteral("終了(&X)\tAlt + F4")},
            {QStringLiteral("開く(&N)\tF4"), QStringLiteral("新しい解析ウィンドウ(&K)\tCtrl + K"), QStringLiteral("-"),
                QStringLiteral("全て閉じる(&l)"), QStringLiteral("-"), QStringLiteral("アイコンを整列(&I)"),
                QStringLiteral("重ねて表示(&A)\tShift + F5"), QStringLiteral("並べて表示(&T)\tShift + F4"),
                QStringLiteral("-"), QStringLiteral("全ウィンドウの数値を保存(&E)..."), QStringLiteral("-"),
                QStringLiteral("ユニット一覧(&U)\tCtrl + U")},
            {QStringLiteral("作業状態の保存(&S)"), QStringLiteral("作業状態の上書き保存(&O)\tCtrl + S"),
                QStringLiteral("作業状態の復元(&R)\tF3")},
            {QStringLiteral("目次(&T)"), QStringLiteral("この項目について(&W)"), QStringLiteral("-"),
                QStringLiteral("本プログラムについて(&A)")},
        };
        // The key each item's action is bound to; "Alt + F4" is the system's own close key.
        const QMap<QString, QKeySequence> keys {
            {items[0][0], QKeySequence(Qt::CTRL | Qt::Key_O)},
            {items[0][5], QKeySequence(Qt::CTRL | Qt::Key_P)},
            {items[1][0], QKeySequence(Qt::Key_F4)},
            {items[1][1], QKeySequence(Qt::CTRL | Qt::Key_K)},
            {items[1][6], QKeySequence(Qt::SHIFT | Qt::Key_F5)},
            {items[1][7], QKeySequence(Qt::SHIFT | Qt::Key_F4)},
            {items[1][11], QKeySequence(Qt::CTRL | Qt::Key_U)},
            {items[2][1], QKeySequence(Qt::CTRL | Qt::Key_S)},
            {items[2][2], QKeySequence(Qt::Key_F3)},
        };
        for (int i = 0; i < bar.size(); ++i) {
            QCOMPARE(bar[i]->text(), titles[i]);
            // Entries added when a menu opens are included by emitting this first. The comparison
            // is with the whole list, so no window may be open yet: its entry would be an extra
            // item in the Window menu.
            Q_EMIT bar[i]->menu()->aboutToShow();
            QCOMPARE(Texts(bar[i]->menu()), items[i]);
            for (QAction *a : bar[i]->menu()->actions())
                QCOMPARE(a->shortcut(), keys.value(a->text()));
        }

        // Every key acts through its item's action, and only through it.
        TestPrompts().AnswerOpenFile([](const QString &) { return QString(); });
        // Several of the keys lead to a question. Empty answers cancel them, so the commands do
        // run but no dialog blocks the test.
        TestPrompts().AnswerOpenWorkspace([](const QString &) { return QString(); });
        TestPrompts().AnswerSaveFile([](const QString &) { return QString(); });
        TestPrompts().AnswerPrint([](const QString &) { return QString(); });
        // The two vectors run in parallel: the spy at an index watches the action at the same
        // index. The spies are held by pointer because a QSignalSpy cannot be copied or moved into
        // a vector.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        std::vector<QAction *> actions;
        for (QAction *menu : bar)
            for (QAction *a : menu->menu()->actions())
                if (!a->isSeparator()) {
                    actions.push_back(a);
                    spies.push_back(std::make_unique<QSignalSpy>(a, &QAction::triggered));
                }
        // Each key must trigger its own item once and no other item at all. The spies are cleared
        // after each key, so the counts do not add up over the loop.
        for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
            QTest::keySequence(&app, it.value());
            for (std::size_t k = 0; k < actions.size(); ++k)
                QCOMPARE(spies[k]->size(), actions[k]->text() == it.key() ? 1 : 0);
            for (auto &spy : spies)
                spy->clear();
        }
        // The one viewer window comes from F4. Ctrl+K makes an analysis window, which is not
        // counted among the viewers, and the retrieval on F3 was cancelled.
        QCOMPARE(app.GetClient()->ViewerWindows().size(), 1); // F4
        TestPrompts().AnswerOpenWorkspace({});
        TestPrompts().AnswerSaveFile({});
    }

    void helpPageListsTheKeys()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QString title, text;
        // The answer has to be waiting before the command is called, because the command does not
        // return until the page is closed. Keeping it in a variable matters too: a discarded
        // result would destroy the timer at once.
        const auto answer = AnswerModal([&](QWidget *modal) {
            title = modal->windowTitle();
            if (auto *label = modal->findChild<QLabel *>())
                text = label->text();
            modal->close();
        });
        app.CmHelpContents();
        QCOMPARE(title, QStringLiteral("目次"));
        // The complete page is compared, so a change of its wording, or a key added to it, has to
        // be made here as well. The 2 seconds it names agree with the default period of 2000 ms.
        QCOMPARE(text,
            QStringLiteral(
                "<h3>Rasterscope</h3>"
                "<p>Follows a PLX recording while it is being written. Every 2 seconds the new spikes and "
                "strobed events are read, and every window shows the raster of the newest trials, aligned on "
                "its trigger event, above the peri-event histogram in impulses per second.</p>"
                "<h4>Main window</h4><table>"
                "<tr><td>Ctrl+O</td><td>open a data file (.plx)</td></tr>"
                "<tr><td>F4</td><td>new viewer window</td></tr>"
                "<tr><td>Ctrl+K</td><td>new analysis window</td></tr>"
                "<tr><td>Shift+F5</td><td>cascade the windows</td></tr>"
                "<tr><td>Shift+F4</td><td>tile the windows side by side</td></tr>"
                "<tr><td>Ctrl+U</td><td>show or hide the unit overview</td></tr>"
                "<tr><td>F3</td><td>retrieve a workspace (.plxws)</td></tr>"
                "<tr><td>Ctrl+S</td><td>save the workspace again to its file</td></tr>"
                "<tr><td>Ctrl+P</td><td>print the active window's picture</td></tr>"
                "</table>"
                "<h4>Viewer window (right mouse button for its menu)</h4><table>"
                "<tr><td>Ctrl+D</td><td>display parameters: bin width, histogram bar width, scale, trigger "
                "position, trigger event and bit mask, raster width, trials shown, spike colour</td></tr>"
                "<tr><td>F9</td><td>clear this window</td></tr>"
                "<tr><td>Shift+F9</td><td>clear every window</td></tr>"
                "<tr><td>Ctrl+C</td><td>copy the picture to the clipboard (SVG and PNG)</td></tr>"
                "</table><h4>Analysis window</h4><table>"
                "<tr><td>Ctrl+D</td><td>analysis settings: conditions, bins, baseline, response criteria, "
                "filters</td></tr>"
                "<tr><td>F9</td><td>analysis window: count again from the next trigger</td></tr>"
                "</table><h4>Unit overview (Ctrl+U)</h4><table>"
                "<tr><td>Enter</td><td>a viewer window for the current unit, triggered on its best "
                "condition (a double-click does the same)</td></tr>"
                "<tr><td>Tab</td><td>from the table to the buttons and filters</td></tr>"
                "</table><p>Every unit with a spike so far, with its rate and its response to the "
                "overview's conditions (its own, or those of an analysis window); a column header sorts, "
                "the filters keep the responsive units or some channels, and the selected units open "
                "analysis windows side by side.</p><table>"
                "</table>"
                "<p>Channel, unit and display parameters can be applied to every window at once with the "
                "dialogs' apply-to-all button. The workspace menu saves and restores the arrangement of the "
                "windows with their settings; it holds no data.</p>"
                "<p>A trial is a strobed event (channel 257) whose value equals the trigger event in every bit "
                "the bit mask does not ignore.</p>"));
    }

    void printFailureIsAnErrorBox()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.ReadDataFile(Write(Dir, QStringLiteral("pf.plx"), Trials(1000, 9000)));
        app.GetClient()->CreateChild();
        TestPrompts().AnswerPrint(
            [&](const QString &) { return Dir.filePath(QStringLiteral("no such folder/out.pdf")); });
        QStringList reports;
        // Sets a recorder for the error report and expects it to stay empty. A failed print must
        // be told in a plain box with nothing but OK, owned by the main window.
        TestPrompts().AnswerError([&](const QString &t) {
            reports << t;
            return true;
        });
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QWidget *owner = nullptr;
        const auto answer = AnswerModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            // Some other modal window is closed unanswered so that the test cannot hang. The
            // caption then stays empty and the comparison below fails.
            if (!box) {
                modal->close();
                return;
            }
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            owner = box->parentWidget();
            // The box is read before this click, since clicking ends it and it may not exist
            // afterwards.
            box->button(QMessageBox::Ok)->click();
        });
        // Qt prints this warning when painting cannot begin, here because the folder does not
        // exist. Expecting it keeps it out of the log, and Qt Test fails the test if it does not
        // come, so the call must stand before CmPrint.
        QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
        app.CmPrint();
        QCOMPARE(caption, QStringLiteral("Error"));
        QCOMPARE(text, QStringLiteral("Unable to print."));
        QCOMPARE(icon, QMessageBox::Warning);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(owner, &app);
        QCOMPARE(reports, QStringList {}); // not the report whose No ends the program
    }

    void viewerWindowsShowTheProgramsIcon()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        const QIcon icon = app.windowIcon(); // the program's, as the main window shows it
        QVERIFY(!icon.isNull());
        TViewerWindow *w = app.GetClient()->CreateChild();
        // Taken before any icon is set by the test, so this is the window as the application made
        // it. The two later pictures differ from it in nothing but the icon.
        const QImage shown = w->grab().toImage();
        // The same window once with the toolkit's logo and once given the program's icon.
        w->setWindowIcon(w->style()->standardIcon(QStyle::SP_TitleBarMenuButton, nullptr, w));
        const QImage logo = w->grab().toImage();
        w->setWindowIcon(icon);
        const QImage program = w->grab().toImage();
        // Guards the comparison that follows: if both icons were drawn alike, or not at all, a
        // window with the wrong icon would pass.
        QVERIFY(program != logo); // the title bar tells the two apart
        QCOMPARE(shown, program);
    }

private:
    // Shared by the tests of this class and deleted with its contents when the test object goes.
    // Tests that count or list files by folder make a temporary folder of their own.
    QTemporaryDir Dir;
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(tst_TPlxApp)
#include "tst_plxapp.moc"
