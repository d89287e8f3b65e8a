/*
 * Round-trip tests for workspace files, run against a real TPlxApp: windows are arranged, saved,
 * retrieved and compared by title, geometry, state, settings and stacking order. No dialog waits
 * for a user, because handlers given to TestPrompts() supply file names and collect message texts
 * in Messages, where the tests read them. Recordings are built in memory by Recording() and
 * written to a temporary directory that the tests share. Some tests write a damaged or
 * out-of-range workspace by hand and check both the message and which windows remain. The handlers
 * refer to locals of the running test, so cleanup() has to take them away after each one.
 */
#include <QFile>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

#include "dataproc.h"
#include "errorreport.h"
#include "leftopen.h"
#include "mdiclient.h"
#include "plxapp.h"
#include "plxtail.h"
#include "plxwriter.h"
#include "refreshcycle.h"
#include "startoptions.h"
#include "testprompts.h"
#include "viewerwin.h"
#include "viewoptions.h"
#include "windowmap.h"
#include "workspacefile.h"

namespace {

// Builds a recording in memory: one event on channel 257 every 700 steps, each followed 50 steps
// later by a unit 2 spike on channels 1 and 3. Starting at 1000 and staying below 30000, t takes
// 42 values, the last 29700, which gives 42 events and 84 spikes. The next event comes 700 steps
// on, after the spikes at +50, so timestamps never go backwards.
std::vector<unsigned char> Recording()
{
    std::vector<unsigned char> out;
    plxwriter::AppendFileHeader(out, plxwriter::MakeHeader(40000));
    for (std::uint32_t t = 1000; t < 30000; t += 700) {
        // One step of t is 40 ticks, so t = 1000 is stamped 40000. The ull suffix makes the
        // product 64 bits wide.
        plxwriter::AppendBlock(out, plxwriter::Event(40ull * t, 257, 0));
        for (std::int16_t ch : {std::int16_t {1}, std::int16_t {3}})
            plxwriter::AppendBlock(out, plxwriter::Spike(40ull * (t + 50), ch, 2));
    }
    AppendTail(out);
    return out;
}

// What one window must bring back from a workspace file. It holds values, not pointers, so it can
// still be compared after the windows it was taken from are closed.
struct Seen {
    QString Title;
    QRect Normal;
    bool Minimised, Maximised;
    DisplayStruct Param;
    int Channel, Unit;
    bool operator==(const Seen &o) const
    {
        // Param is compared byte by byte, so a field added to DisplayStruct is covered without
        // touching this operator. Any padding between fields would be compared too.
        return Title == o.Title && Normal == o.Normal && Minimised == o.Minimised && Maximised == o.Maximised
            && std::memcmp(&Param, &o.Param, sizeof Param) == 0 && Channel == o.Channel && Unit == o.Unit;
    }
};

// Copies the state of each viewer window into a list that outlives them. NormalGeometry() is
// recorded beside the minimised and maximised flags, so a minimised window is also held to the
// place it would return to.
QList<Seen> Snapshot(TPlxMDIClient *client)
{
    QList<Seen> out;
    for (TViewerWindow *w : client->ViewerWindows()) {
        Seen s {w->windowTitle(), w->NormalGeometry(), w->isMinimized(), w->isMaximized(), {}, 0, 0};
        w->GetViewer().GetParam(s.Param);
        s.Channel = w->GetViewer().GetChannel();
        s.Unit = w->GetViewer().GetUnit();
        out.append(s);
    }
    // Sorting by title makes two snapshots comparable even if the windows are listed in another
    // order. Titles must differ within a test, since std::sort promises no order among equal ones.
    std::sort(out.begin(), out.end(), [](const Seen &a, const Seen &b) { return a.Title < b.Title; });
    return out;
}

// Snapshot() sorts away the order of the windows, so the stacking is taken separately, as titles
// from the bottom window to the top one.
QStringList Stacking(TPlxMDIClient *client)
{
    QStringList titles;
    for (QMdiSubWindow *w : client->subWindowList(QMdiArea::StackingOrder))
        titles << w->windowTitle();
    return titles;
}

} // namespace

// Qt Test runs each private slot as a test, with init() before it and cleanup() after it. A
// failing QVERIFY or QCOMPARE returns from the slot at once, so whatever must happen in any case
// belongs in cleanup().
class tst_WorkspaceIo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each message box is recorded as "caption|text", which is the form the expected strings below
    // are written in. A test that expects several messages clears the list between its steps.
    void init()
    {
        Messages.clear();
        TestPrompts().AnswerMessage(
            [this](const QString &caption, const QString &text) { Messages << caption + QLatin1Char('|') + text; });
    }
    // Handlers are dropped first because they capture locals of the test that has just returned.
    // The check for windows left open runs last, when the test's own TPlxApp has already been
    // destroyed.
    void cleanup()
    {
        TestPrompts().AnswerMessage({});
        TestPrompts().AnswerSaveFile({});
        TestPrompts().AnswerOpenWorkspace({});
        TestPrompts().AnswerError({});
        CheckNoWindowLeftOpen();
    }

    // Before any data file is open in the store.
    void retrievedWithoutDataTheWindowsFillOnceAFileOpens()
    {
        TPlxData store;
        TPlxApp app(store);
        app.resize(900, 700);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        TViewerWindow *w = app.GetClient()->CreateChild();
        // Channel 3 is one of the two spike channels in Recording(), so this window has something
        // to show once the data is read.
        setnumber(w, kChannelNumber, 3);
        const QString path = Dir.filePath(QStringLiteral("nodata.plxws"));
        TestPrompts().AnswerSaveFile([&](const QString &) { return path; });
        app.CmSaveWorkspace();
        QVERIFY(app.ReadWorkspace(path));
        QCOMPARE(app.GetClient()->ViewerWindows().size(), 1);
        // Retrieval replaces the windows, so the pointer is fetched anew and w is not used again.
        TViewerWindow *back = app.GetClient()->ViewerWindows().constFirst();
        back->RepaintNow();
        QCOMPARE(back->GetViewer().ItemCount(), 0u);

        const QString data = Dir.filePath(QStringLiteral("r.plx"));
        plxwriter::WriteFile(data.toStdString(), Recording(), true);
        app.ReadDataFile(data);
        // The same window is asked again, without a second retrieval: opening the data file alone
        // must fill it. The repaint comes before the count is read, as it did for the empty case.
        back->RepaintNow();
        QVERIFY(back->GetViewer().ItemCount() > 0);
        QVERIFY(back->GetViewer().GetTrialNo() > 0);
        app.close();
    }

    void saveAndRetrieveGiveTheSameWindows()
    {
        TPlxData store;
        TPlxApp app(store);
        app.resize(1000, 760);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        TPlxMDIClient *client = app.GetClient();
        TViewerWindow *a = client->CreateChild();
        TViewerWindow *b = client->CreateChild();
        TViewerWindow *c = client->CreateChild();
        TViewerWindow *d = client->CreateChild();
        a->setGeometry(10, 20, 300, 200);
        b->setGeometry(40, 60, 520, 260);
        c->setGeometry(80, 90, 250, 180);
        d->setGeometry(120, 30, 330, 240);
        // A title outside ASCII shows that the text survives the file. It is also how b is
        // recognised as the active window after each retrieval.
        b->setWindowTitle(QStringLiteral("ラスター１ 視覚野"));
        DisplayStruct p = kNewWindowParam;
        p.Bin = 5;
        p.HBin = 15;
        p.Event = 0x100;
        p.EventMask = 0xFF;
        p.Color = 0x0080FF;
        b->GetViewer().SetParam(p, false);
        setnumber(c, kChannelNumber, 7);
        setnumber(c, kUnitNumber, 0);
        // The four windows cover different states: c is saved minimised, d has been maximised and
        // brought back to normal, and a and b were never either.
        c->showMinimized();
        d->showMaximized();
        d->showNormal();
        a->raise();
        // The window made active is neither the first nor the last created, so a retrieval that
        // simply activated one of those would be noticed.
        client->setActiveSubWindow(b);
        // Pending events are handled first, so that the snapshot shows the settled state of the
        // windows.
        QCoreApplication::processEvents();
        const QList<Seen> before = Snapshot(client);
        const QStringList stacking = Stacking(client);
        const int counter = client->GetChildId();

        const QString path = Dir.filePath(QStringLiteral("ws.plxws"));
        TestPrompts().AnswerSaveFile([&](const QString &) { return path; });
        app.CmSaveWorkspace();
        QVERIFY(Messages.isEmpty());
        client->CloseChildren();
        QCoreApplication::processEvents();
        QVERIFY(client->ViewerWindows().isEmpty());
        client->CreateChild(); // numbering goes on from the counter; retrieval replaces this window

        for (int round = 0; round < 2; ++round) { // twice: the same set, not twice as many
            TestPrompts().AnswerOpenWorkspace([&](const QString &) { return path; });
            app.CmRetrieveWorkspace();
            QCoreApplication::processEvents();
            QVERIFY(Messages.isEmpty());
            QCOMPARE(Snapshot(client), before);
            QCOMPARE(Stacking(client), stacking);
            QCOMPARE(client->activeSubWindow()->windowTitle(), QStringLiteral("ラスター１ 視覚野"));
            // The window created after closing the others took a number of its own, so this holds
            // only if retrieval puts the saved counter back.
            QCOMPARE(client->GetChildId(), counter);
            for (TViewerWindow *w : client->ViewerWindows())
                QCOMPARE(w->GetScroller().XPos, 0);
        }
        // The counter is the number the next window gets in its title, so numbering continues from
        // where it stood at the save.
        QCOMPARE(client->CreateChild()->windowTitle(), QStringLiteral("Window %1").arg(counter));
        app.close();
    }

    // The frame of labels is a view of the window: the workspace saved with it on is the file
    // saved with it off, byte for byte, and so is the file saved again after retrieving it.
    void theFrameLeavesTheFileAsItIs()
    {
        TPlxData store;
        const QString data = Dir.filePath(QStringLiteral("frame.plx"));
        plxwriter::WriteFile(data.toStdString(), Recording(), true);
        TPlxApp app(store);
        app.resize(1000, 760);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.ReadDataFile(data);
        TPlxMDIClient *client = app.GetClient();
        const QRect places[] = {{0, 0, 300, 120}, {300, 0, 620, 260}, {0, 300, 180, 400}};
        for (const QRect &r : places)
            client->CreateChild()->setGeometry(r);
        // One window is scrolled, so the files compared below do not all describe windows at their
        // starting position.
        client->ViewerWindows().constFirst()->ScrollTo(1, 0);
        QCoreApplication::processEvents();
        // Saves under the given name and returns the bytes written. A lambda with a return value
        // cannot use QVERIFY, so a file that does not open gives an empty array, and the check on
        // plain below keeps two empty results from passing as equal. The handler refers to the
        // local path and is good only during this call; each save installs its own.
        const auto save = [&](const QString &name) {
            const QString path = Dir.filePath(name);
            TestPrompts().AnswerSaveFile([&](const QString &) { return path; });
            app.CmSaveWorkspace();
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray plain = save(QStringLiteral("frame-off.plxws"));
        QVERIFY(!plain.isEmpty());
        TViewOptions::Set({.Labels = true});
        QCoreApplication::processEvents();
        QCOMPARE(save(QStringLiteral("frame-on.plxws")), plain);
        QVERIFY(app.ReadWorkspace(Dir.filePath(QStringLiteral("frame-on.plxws"))));
        QCoreApplication::processEvents();
        const QByteArray again = save(QStringLiteral("frame-on-again.plxws"));
        // The options are set through the class, not through app, and {} puts Labels back to its
        // default. The file written with labels on is then retrieved and saved with them off, and
        // compared with the earlier re-save.
        TViewOptions::Set({});
        QVERIFY(app.ReadWorkspace(Dir.filePath(QStringLiteral("frame-on.plxws"))));
        QCoreApplication::processEvents();
        QCOMPARE(save(QStringLiteral("frame-off-again.plxws")), again);
        QVERIFY(Messages.isEmpty());
        app.close();
    }

    // A file may hold any numbers: a window's place and size are kept within what a screen holds,
    // and settings no dialog allows are shown as stored but named once, window by window.
    void numbersNoDialogAllowsAreShownAsStoredAndNamed()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        TPlxMDIClient *client = app.GetClient();
        for (int i = 0; i < 3; ++i)
            client->CreateChild();
        // The structure is taken from live windows and then altered, so everything except the
        // chosen fields is what a normal save would hold. Writing it directly avoids the dialogs,
        // which would not accept these numbers.
        workspace::WorkspaceStruct ws = WindowMap::Describe(*client, client->GetChildId());
        QCOMPARE(ws.Windows.size(), std::size_t {3});
        constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
        constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
        // Window 0 gets an impossible place and size only, and window 1 impossible settings only.
        // The first kind is to be limited silently, the second kept and reported.
        ws.Windows[0].X = kMax;
        ws.Windows[0].Y = kMax;
        ws.Windows[0].W = kMax;
        ws.Windows[0].H = kMin;
        ws.Windows[1].Title = "odd";
        ws.Windows[1].Param.Bin = 0;
        ws.Windows[1].Param.Width = kMax;
        ws.Windows[1].Param.Row = kMax;
        ws.Windows[1].Channel = -1;
        const DisplayStruct stored = ws.Windows[1].Param;
        const std::vector<unsigned char> bytes = workspace::WriteWorkspaceFile(ws, {});
        const QString path = Dir.filePath(QStringLiteral("odd.plxws"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
        // Closing writes out what QFile has buffered, so the whole file is there when the
        // application reads it.
        f.close();

        const QString data = Dir.filePath(QStringLiteral("odd.plx"));
        QVERIFY(plxwriter::WriteFile(data.toStdString(), Recording(), true));
        app.ReadDataFile(data);
        QVERIFY(app.ReadWorkspace(path));
        // Drawing and counting messages wait until the refresh has ended. The message count is
        // taken after the repaints, so a second report caused by drawing would fail the test.
        QTRY_VERIFY(!app.GetRefresh()->IsRefreshing());
        QCOMPARE(client->ViewerWindows().size(), 3);
        for (TViewerWindow *w : client->ViewerWindows())
            w->RepaintNow(); // each drawn as stored, whatever its numbers
        QCOMPARE(Messages.size(), 1);
        QVERIFY2(Messages.front().contains(QStringLiteral("\"odd\": bin 0 (1 to 50), width 2147483647 (1 to 2000), "
                                                          "rows 2147483647 (1 to 100), channel -1 (1 to 128)")),
            qPrintable(Messages.front()));
        QVERIFY(!Messages.front().contains(QStringLiteral("Window 0")));
        for (TViewerWindow *w : client->ViewerWindows()) {
            const QRect normal = w->NormalGeometry();
            // The shift binds tighter than the comparison, so the limit is 32768. The stored
            // 2147483647 has to come back no larger than that.
            QVERIFY2(normal.x() <= 1 << 15 && normal.y() <= 1 << 15, qPrintable(QStringLiteral("%1").arg(normal.x())));
            QVERIFY(normal.width() <= kLargestPicture && normal.height() <= kLargestPicture);
            if (w->windowTitle() == QStringLiteral("odd")) {
                DisplayStruct p;
                w->GetViewer().GetParam(p);
                // The settings must be unchanged to the byte: bin 0 stays 0 and is not moved up to
                // the allowed 1.
                QCOMPARE(std::memcmp(&p, &stored, sizeof p), 0);
                QCOMPARE(w->GetViewer().GetChannel(), -1);
            }
        }
        app.close();
    }

    // Paths go to the system as the bytes they are: a name that is not UTF-8 opens, and what is
    // not a regular file is refused by name at once, never waited on.
    void pathsAreBytesAndOnlyRegularFilesAreRead()
    {
        TPlxData store;
        TPlxApp app(store);
        // The bytes FF and FE never occur in UTF-8, so this name would not survive a conversion to
        // QString and back. It is therefore joined as bytes and stays a QByteArray up to the call
        // that opens it.
        const QByteArray odd = QFile::encodeName(Dir.path()) + "/rec\xff\xfe.plx";
        QVERIFY(plxwriter::WriteFile(odd.toStdString(), Recording(), true));
        StartOptions options;
        QString error;
        QVERIFY(ReadStartOptions(QList<QByteArray> {odd, QByteArrayLiteral("w.plxws")}, options, error));
        QCOMPARE(options.DataFilePath, odd);
        QCOMPARE(options.WorkspacePath, QByteArrayLiteral("w.plxws"));
        app.ReadDataFile(options.DataFilePath);
        QVERIFY(store.GetTotalRead() > 0);

        const QByteArray fifo = QFile::encodeName(Dir.filePath(QStringLiteral("fifo.plxws")));
        // Opening a FIFO for reading normally blocks until a writer appears, and none does here.
        // An attempt to read it would hang the test instead of failing it. The directory itself is
        // the second path that is not a regular file.
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        for (const QByteArray &path : {fifo, QFile::encodeName(Dir.path())}) {
            Messages.clear();
            QVERIFY(!app.ReadWorkspace(path));
            QCOMPARE(Messages,
                QStringList {QStringLiteral("Error|Unable to open workspace file: %1 is not a regular file.")
                                 .arg(QFile::decodeName(path))});
        }
        Messages.clear();
        ::unlink(fifo.constData());
    }

    void failuresKeepWhatTheyShould()
    {
        TPlxData store;
        TPlxApp app(store);
        TPlxMDIClient *client = app.GetClient();
        client->CreateChild();
        const QString good = Dir.filePath(QStringLiteral("good.plxws"));
        TestPrompts().AnswerSaveFile([&](const QString &) { return good; });
        app.CmSaveWorkspace();
        QFile f(good);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // These bytes are the base for the two damaged files below, so each differs from a good
        // file in one known way.
        const QByteArray saved = f.readAll();
        f.close();

        // A save that cannot complete leaves the previous file as it was.
        TestPrompts().AnswerSaveFile(
            [&](const QString &) { return Dir.filePath(QStringLiteral("missing/dir/x.plxws")); });
        app.CmSaveWorkspace();
        QCOMPARE(Messages, QStringList {QStringLiteral("Disk error|Unable to write workspace file.")});
        Messages.clear();

        QVERIFY(!app.ReadWorkspace(Dir.filePath(QStringLiteral("none.plxws"))));
        QCOMPARE(Messages, QStringList {QStringLiteral("Error|Unable to open workspace file.")});
        // A file that cannot be opened leaves the present window alone. Compare the cut file
        // below, where reading has begun and no window is left.
        QCOMPARE(client->ViewerWindows().size(), 1);
        Messages.clear();

        const QString cut = Dir.filePath(QStringLiteral("cut.plxws"));
        QFile c(cut);
        QVERIFY(c.open(QIODevice::WriteOnly));
        // Dropping the last 7 bytes leaves a file that starts correctly and ends too early, so the
        // error appears only during reading.
        c.write(saved.left(saved.size() - 7));
        c.close();
        QVERIFY(!app.ReadWorkspace(cut));
        QCOMPARE(Messages, QStringList {QStringLiteral("Error|Error reading workspace file.")});
        QCOMPARE(client->ViewerWindows().size(), 0);
        Messages.clear();

        QByteArray alien = saved;
        // Both names have 13 letters, so nothing in the file shifts and the unknown type name is
        // the only difference.
        alien.replace("TPlxMDIClient", "TPlxMDIKlient");
        const QString odd = Dir.filePath(QStringLiteral("odd.plxws"));
        QFile o(odd);
        QVERIFY(o.open(QIODevice::WriteOnly));
        o.write(alien);
        o.close();
        QString reported;
        // This question goes to the error handler and not to Messages, which stays empty. Even
        // with true as the answer, ReadWorkspace() must still return false.
        TestPrompts().AnswerError([&](const QString &t) {
            reported = t;
            return true;
        });
        QVERIFY(!app.ReadWorkspace(odd));
        QCOMPARE(reported, QStringLiteral("Attempt to stream unregistered type 'TPlxMDIKlient'\nOK to Resume?"));
        QVERIFY(Messages.isEmpty());
    }

private:
    // One directory serves all the tests and is removed with this object. A name used twice, such
    // as odd.plxws, is written afresh by each test before it is read.
    QTemporaryDir Dir;
    QStringList Messages;
};

// Q_OBJECT stands in a .cpp file here, so the code moc generates for the class has to be included
// after its definition.
QTEST_MAIN(tst_WorkspaceIo)
#include "tst_workspaceio.moc"
