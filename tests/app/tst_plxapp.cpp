#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

#include "datastore.h"
#include "errorreport.h"
#include "mdiclient.h"
#include "plxapp.h"
#include "plxtail.h"
#include "plxwriter.h"
#include "simulation.h"
#include "viewerwin.h"

namespace {

// Trials every 500 ms from `firstMs`: a trigger (strobe 0) and a spike of channel/unit
// 1 and 5 at +100 ms; the last record is at `lastMs`.
std::vector<unsigned char> Trials(std::uint32_t firstMs, std::uint32_t lastMs)
{
    std::vector<unsigned char> out;
    plxwriter::AppendFileHeader(out, plxwriter::MakeHeader(40000));
    for (std::uint32_t t = firstMs; t + 100 < lastMs; t += 500) {
        plxwriter::AppendBlock(out, plxwriter::Event(40ull * t, 257, 0));
        plxwriter::AppendBlock(out, plxwriter::Spike(40ull * (t + 100), 1, 1));
        plxwriter::AppendBlock(out, plxwriter::Spike(40ull * (t + 100), 5, 1));
    }
    plxwriter::AppendBlock(out, plxwriter::Spike(40ull * lastMs, 2, 1));
    AppendTail(out);
    return out;
}

QString Write(const QTemporaryDir &dir, const QString &name, const std::vector<unsigned char> &bytes)
{
    const QString path = dir.filePath(name);
    plxwriter::WriteFile(path.toStdString(), bytes, true);
    return path;
}

QList<QAction *> WindowEntries(TPlxApp &app)
{
    QMenu *menu = app.menuBar()->actions().at(1)->menu();
    Q_EMIT menu->aboutToShow();
    QList<QAction *> entries;
    for (QAction *a : menu->actions())
        if (a->isCheckable())
            entries.append(a);
    return entries;
}

} // namespace

class tst_TPlxApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(Dir.isValid()); }
    void cleanup()
    {
        ErrorReport::SetHook({});
        TPlxApp::SetOpenFileHook({});
        TPlxApp::SetPrintHook({});
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(QStringLiteral("left open: ") + w->windowTitle()));
    }

    // Must run first: no data file has been opened in this process yet.
    void startsEmptyAndTicksTouchNothing()
    {
        TPlxApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QCOMPARE(app.windowTitle(), QStringLiteral("Rasterscope"));
        QCOMPARE(app.GetIndicator()->text(), QString());
        QVERIFY(WindowEntries(app).isEmpty());
        app.GetIndicator()->setText(QStringLiteral("x"));
        app.GetClient()->EvTimer(0);
        QCOMPARE(app.GetIndicator()->text(), QString());
        QCOMPARE(Data.GetLastFilePos(), std::uint64_t {0});
    }

    void windowsAreNumberedInCreationOrder()
    {
        TPlxApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        TPlxMDIClient *client = app.GetClient();
        client->CreateChild();
        TViewerWindow *second = client->CreateChild();
        client->CreateChild();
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
        QVERIFY(entries.last()->isChecked());
    }

    void indicatorShowsTheNewestRecordBeforeTheTick()
    {
        TPlxApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        const QString path = Write(Dir, QStringLiteral("empty.plx"), [] {
            std::vector<unsigned char> b;
            plxwriter::AppendFileHeader(b, plxwriter::MakeHeader(40000));
            return b;
        }());
        app.ReadDataFile(path);
        QCOMPARE(app.windowTitle(), QStringLiteral("Rasterscope : ") + path);
        app.GetClient()->EvTimer(0);
        QCOMPARE(app.GetIndicator()->text(), QStringLiteral("0.000sec"));

        auto bytes = Trials(1000, 5000);
        const QString grow = Write(Dir, QStringLiteral("grow.plx"), bytes);
        app.ReadDataFile(grow);
        app.GetClient()->EvTimer(0);
        QCOMPARE(app.GetIndicator()->text(), QStringLiteral("5.000sec"));
        bytes.resize(bytes.size() - kTailSize);
        plxwriter::AppendBlock(bytes, plxwriter::Spike(40ull * 7000, 3, 1));
        AppendTail(bytes);
        Write(Dir, QStringLiteral("grow.plx"), bytes);
        app.GetClient()->EvTimer(0);
        QCOMPARE(app.GetIndicator()->text(), QStringLiteral("5.000sec"));
        app.GetClient()->EvTimer(0);
        QCOMPARE(app.GetIndicator()->text(), QStringLiteral("7.000sec"));

        app.GetIndicator()->setText(QStringLiteral("unchanged"));
        app.GetClient()->EvTimer(1);
        QCOMPARE(app.GetIndicator()->text(), QStringLiteral("unchanged"));
    }

    void windowsKeepTheirSettingsAcrossFiles()
    {
        TPlxApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        TViewerWindow *one = app.GetClient()->CreateChild();
        TViewerWindow *five = app.GetClient()->CreateChild();
        setchannel(five, 5);
        app.ReadDataFile(Write(Dir, QStringLiteral("a.plx"), Trials(1000, 20000)));
        QCoreApplication::processEvents();
        app.ReadDataFile(Write(Dir, QStringLiteral("b.plx"), Trials(30000, 40000)));
        QCoreApplication::processEvents();
        QCOMPARE(one->GetViewer().GetChannel(), 1);
        QCOMPARE(five->GetViewer().GetChannel(), 5);
        for (TViewerWindow *w : {one, five}) {
            w->RepaintNow();
            const TRasterViewer &v = w->GetViewer();
            QVERIFY(v.ItemCount() > 0);
            for (std::uint32_t i = 0; i < v.ItemCount(); ++i)
                QVERIFY2(v.Items()[i].Time >= 30000, "an item of the first file survived");
        }
    }

    void unknownBlockTypeIsReportedOnceEachTick()
    {
        TPlxApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto bytes = Trials(1000, 3000);
        bytes.resize(bytes.size() - kTailSize);
        PL_DataBlockHeader bad = plxwriter::Spike(40ull * 4000, 1, 1);
        bad.Type = 2;
        plxwriter::AppendBlock(bytes, bad);
        AppendTail(bytes);
        int reports = 0;
        QString text;
        TPlxMDIClient *client = app.GetClient();
        ErrorReport::SetHook([&](const QString &t) {
            ++reports;
            text = t;
            client->EvTimer(0); // a tick while the report is open adds no second report
            return true;
        });
        app.ReadDataFile(Write(Dir, QStringLiteral("bad.plx"), bytes));
        QCOMPARE(reports, 1);
        QCOMPARE(
            text, QStringLiteral("Unknown data type was encounterd. Plexon's failure is suspected.\nOK to Resume?"));
        client->EvTimer(0);
        QCOMPARE(reports, 2);
    }

    void catchesUpOnABacklogInAFewTurns()
    {
        TPlxApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        TViewerWindow *w = app.GetClient()->CreateChild();
        SimConfig config;
        config.Channels = 16;
        Simulation sim(config);
        std::vector<unsigned char> bytes = sim.HeaderBytes();
        while (sim.StoredRecords() < 200000)
            sim.Generate(sim.Now() + sim.MsToTicks(1000), bytes);
        AppendTail(bytes);
        app.ReadDataFile(Write(Dir, QStringLiteral("backlog.plx"), bytes));
        QVERIFY(app.GetClient()->IsCatchingUp());
        int turns = 0;
        while (app.GetClient()->IsCatchingUp() && turns < 200) {
            QCoreApplication::processEvents();
            ++turns;
        }
        QVERIFY2(turns < 60, qPrintable(QStringLiteral("%1 turns").arg(turns)));
        QCOMPARE(std::uint64_t {Data.GetTotalRead()}, sim.StoredRecords());
        QVERIFY(w->GetViewer().GetTrialNo() > 0);
    }

    void openDialogOffersTheLastFileAgain()
    {
        TPlxApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        const QString a = Write(Dir, QStringLiteral("first.plx"), Trials(1000, 2000));
        QStringList suggested;
        TPlxApp::SetOpenFileHook([&](const QString &s) {
            suggested << s;
            return suggested.size() == 1 ? a : QString();
        });
        app.CmOpenFile();
        app.CmOpenFile(); // cancelled: nothing changes
        QCOMPARE(suggested.size(), 2);
        QCOMPARE(suggested.at(1), a);
        QCOMPARE(app.windowTitle(), QStringLiteral("Rasterscope : ") + a);
    }

    void printWritesThePictureToPdf()
    {
        TPlxApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.ReadDataFile(Write(Dir, QStringLiteral("p.plx"), Trials(1000, 9000)));
        const QString pdf = Dir.filePath(QStringLiteral("out.pdf"));
        TPlxApp::SetPrintHook([&](const QString &) { return pdf; });
        app.CmPrint(); // no window: nothing
        QVERIFY(!QFile::exists(pdf));
        app.GetClient()->CreateChild();
        app.CmPrint();
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(5) == "%PDF-");
        QVERIFY(f.size() > 1000);
    }

    void droppedRecordingOpens()
    {
        TPlxApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        const QString path = Write(Dir, QStringLiteral("dropped.plx"), Trials(1000, 2000));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(Dir.filePath(QStringLiteral("notes.txt")))});
        const QPoint at = app.GetClient()->mapTo(&app, QPoint(20, 20));
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&app, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&app, &drop);
        QCOMPARE(app.windowTitle(), QStringLiteral("Rasterscope : ") + path);
    }

private:
    QTemporaryDir Dir;
};

QTEST_MAIN(tst_TPlxApp)
#include "tst_plxapp.moc"
