// The main window's place and what it holds: a first start takes a share of the screen, the
// place is kept between runs, the layout report finds windows that overlap or lie behind the
// unit overview and overview columns that cannot be read, the overview asks for room for its
// columns and hides the least useful ones when it has less, and shown by the user it leaves no
// window behind it while a workspace's arrangement stays as saved.
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <vector>

#include "analysisstate.h"
#include "analysiswin.h"
#include "dataproc.h"
#include "layoutreport.h"
#include "leftopen.h"
#include "mainplace.h"
#include "mdiclient.h"
#include "plxapp.h"
#include "plxtail.h"
#include "plxwriter.h"
#include "recordingdc.h"
#include "refreshcycle.h"
#include "testprompts.h"
#include "unitoverviewdock.h"
#include "unitoverviewmodel.h"
#include "viewerwin.h"
#include "windowmap.h"

namespace {

constexpr std::uint64_t kTicksPerMs = 40;

// Eight channels of two units, a trial a second alternating the strobes 101 and 102, and
// channel 2 unit 1 answering 101: every column of the overview has something to show.
void WriteRecording(const QString &path)
{
    std::vector<unsigned char> b;
    plxwriter::AppendFileHeader(b, plxwriter::MakeHeader(40000));
    for (std::uint64_t t = 0; t < 60000; t += 1000) {
        const std::uint64_t trigger = t + 500;
        const bool left = (t / 1000) % 2 == 0;
        plxwriter::AppendBlock(b, plxwriter::Event(trigger * kTicksPerMs, 257, left ? 101 : 102));
        for (std::uint64_t ms = t; ms < t + 1000; ms += 25)
            for (std::int16_t channel = 1; channel <= 8; ++channel)
                for (std::int16_t unit = 1; unit <= 2; ++unit)
                    if ((ms / 25 + static_cast<std::uint64_t>(channel * unit)) % 3 == 0)
                        plxwriter::AppendBlock(b, plxwriter::Spike(ms * kTicksPerMs + 1, channel, unit));
        for (std::uint64_t ms = trigger + 40; left && ms < trigger + 200; ms += 4)
            plxwriter::AppendBlock(b, plxwriter::Spike(ms * kTicksPerMs + 2, 2, 1));
    }
    AppendTail(b);
    plxwriter::WriteFile(path.toStdString(), b, true);
}

AnalysisSettings LeftRight()
{
    AnalysisSettings s = TPlxMDIClient::NewAnalysisSettings();
    s.Conditions = {{101, 0, "left", kConditionColors[0]}, {102, 0, "right", kConditionColors[1]}};
    return s;
}

void WaitCaughtUp(TPlxApp &app)
{
    while (app.GetRefresh()->IsCatchingUp())
        QCoreApplication::processEvents();
}

// The window at its size on screen; false when it does not come.
bool ShowAt(TPlxApp &app, int w, int h)
{
    app.resize(w, h);
    app.show();
    return QTest::qWaitForWindowExposed(&app);
}

// The report's faults that `keep` keeps.
QStringList FaultsWhere(const TPlxApp &app, const std::function<bool(const QString &)> &keep)
{
    QStringList kept;
    for (const QString &fault : TLayoutReport::Faults(app))
        if (keep(fault))
            kept << fault;
    return kept;
}

// The columns of the overview's table that are not hidden.
QList<int> ShownColumns(const TUnitOverviewDock &dock)
{
    QList<int> shown;
    for (int c = 0; c < TUnitOverviewModel::ColumnCount; ++c)
        if (!dock.View()->horizontalHeader()->isSectionHidden(c))
            shown << c;
    return shown;
}

// The step a window placed in a full area takes from the active one.
int Step(const QWidget *area)
{
    return area->style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

} // namespace

class tst_Layout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        TPlxApp::InitApplication();
        TestPrompts().AnswerMessage([](const QString &, const QString &text) { QFAIL(qPrintable(text)); });
        TestPrompts().AnswerWarning([](const QString &, const QString &text) { QFAIL(qPrintable(text)); });
        Recording = Dir.filePath(QStringLiteral("rec.plx"));
        WriteRecording(Recording);
    }
    void cleanup()
    {
        // Every main window a test opened is gone with it.
        CheckNoWindowLeftOpen();
    }

    void firstStartTakesAShareOfTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("frame");
        QTest::newRow("1600x1000") << QRect(0, 0, 1600, 1000) << QRect(80, 50, 1440, 900);
        QTest::newRow("1280x900") << QRect(0, 0, 1280, 900) << QRect(64, 45, 1152, 810);
        // Never smaller than the main window's own size, where the screen has room.
        QTest::newRow("1024x768") << QRect(0, 0, 1024, 768) << QRect(12, 24, 1000, 720);
        // A small screen, a panel above: taken whole below the panel.
        QTest::newRow("800x600 below a panel") << QRect(0, 24, 800, 600) << QRect(0, 24, 800, 600);
        QTest::newRow("second screen 3840x2160") << QRect(1920, 0, 3840, 2160) << QRect(2112, 108, 3456, 1944);
    }
    void firstStartTakesAShareOfTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, frame);
        QCOMPARE(TMainPlace::FirstStart(available), frame);
    }

    // Without kept settings the window opens as on a first start; what was saved comes back at
    // the next start, and settings that are not a geometry count as none. Reading a workspace
    // moves neither the main window nor the windows it places.
    void theMainWindowsPlaceIsKeptBetweenRuns()
    {
        TPlxData store;
        QSettings settings(Dir.filePath(QStringLiteral("place.ini")), QSettings::IniFormat);
        QRect kept;
        {
            TPlxApp app(store);
            TMainPlace::Restore(app, settings);
            QCOMPARE(app.size(), TMainPlace::FirstStart(app.screen()->availableGeometry()).size());
            app.show();
            QVERIFY(QTest::qWaitForWindowExposed(&app));
            app.setGeometry(30, 40, 700, 500);
            kept = app.geometry();
            TMainPlace::Save(app, settings);
            app.close();
        }
        {
            TPlxApp app(store);
            TMainPlace::Restore(app, settings);
            app.show();
            QVERIFY(QTest::qWaitForWindowExposed(&app));
            QCOMPARE(app.geometry(), kept);

            // A workspace whose window lies partly past the area, with the overview shown.
            auto *v = app.GetClient()->CreateChild();
            v->setGeometry(500, 10, 400, 300);
            OverviewState overview;
            overview.Shown = true;
            const std::vector<unsigned char> bytes = WindowMap::WorkspaceBytes(*app.GetClient(), overview);
            const QString path = Dir.filePath(QStringLiteral("kept.plxws"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
            file.close();
            QVERIFY(app.ReadWorkspace(path));
            QCOMPARE(app.geometry(), kept);
            QVERIFY(!app.GetOverview()->isHidden());
            const QList<QMdiSubWindow *> windows = app.GetClient()->subWindowList();
            QCOMPARE(windows.size(), 1);
            QCOMPARE(windows[0]->geometry(), QRect(500, 10, 400, 300));
            app.close();
        }
        settings.setValue(QStringLiteral("mainWindow/geometry"), QByteArray("not a geometry"));
        TPlxApp app(store);
        TMainPlace::Restore(app, settings);
        QCOMPARE(app.size(), TMainPlace::FirstStart(app.screen()->availableGeometry()).size());
    }

    // Windows inside the area and apart are in order; a window past the area's edge, two that
    // overlap, are faults; an icon is not looked at.
    void theReportFindsWindowsThatCannotBeSeen_data()
    {
        QTest::addColumn<QList<QRect>>("windows");
        QTest::addColumn<int>("minimised");
        QTest::addColumn<QStringList>("faults");
        const QStringList none;
        QTest::newRow("apart") << QList<QRect> {{0, 0, 300, 200}, {300, 0, 300, 200}, {0, 200, 600, 200}} << -1 << none;
        QTest::newRow("overlapping") << QList<QRect> {{0, 0, 300, 200}, {299, 0, 300, 200}} << -1
                                     << QStringList {QStringLiteral("Window 0 overlaps Window 1")};
        QTest::newRow("past the right edge") << QList<QRect> {{0, 0, 300, 200}, {600, 0, 300, 200}} << -1
                                             << QStringList {QStringLiteral("Window 1 reaches past the area")};
        QTest::newRow("past the bottom edge") << QList<QRect> {{0, 500, 300, 200}} << -1
                                              << QStringList {QStringLiteral("Window 0 reaches past the area")};
        QTest::newRow("an icon over a window") << QList<QRect> {{0, 0, 300, 200}, {0, 0, 300, 200}} << 1 << none;
    }
    void theReportFindsWindowsThatCannotBeSeen()
    {
        TPlxData store;
        QFETCH(QList<QRect>, windows);
        QFETCH(int, minimised);
        QFETCH(QStringList, faults);
        TPlxApp app(store);
        QVERIFY(ShowAt(app, 800, 600));
        QTRY_VERIFY(app.GetClient()->viewport()->width() >= 750 && app.GetClient()->viewport()->height() >= 500);
        // The area's own size, whatever the menu and status bars take of the window.
        app.resize(800 + 800 - app.GetClient()->viewport()->width(), 600 + 600 - app.GetClient()->viewport()->height());
        QTRY_COMPARE(app.GetClient()->viewport()->size(), QSize(800, 600));
        for (const QRect &r : windows)
            app.GetClient()->CreateChild()->setGeometry(r);
        if (minimised >= 0)
            app.GetClient()->subWindowList(QMdiArea::CreationOrder)[minimised]->showMinimized();
        QCOMPARE(TLayoutReport::Faults(app), faults);
        const QString text = TLayoutReport::Text(app);
        QVERIFY2(text.startsWith(QStringLiteral("viewers %1\nanalysis 0\noverview hidden\n").arg(windows.size())),
            qPrintable(text));
        QCOMPARE(text.count(QStringLiteral("\nfault ")), faults.size());
        app.close();
    }

    // New windows go where they cover none, viewer and analysis windows alike; once the area is
    // full, a title bar's height down and right of the active window.
    void newWindowsCoverNone()
    {
        TPlxData store;
        TPlxApp app(store);
        QVERIFY(ShowAt(app, 1700, 1000));
        app.ReadDataFile(Recording);
        WaitCaughtUp(app);
        TPlxMDIClient *client = app.GetClient();
        const QRect area = client->viewport()->rect();
        QVERIFY(area.width() > 1600 && area.height() > 900);
        QList<QMdiSubWindow *> made;
        for (int i = 0; i < 6; ++i)
            made << (i % 3 == 2 ? static_cast<QMdiSubWindow *>(client->CreateAnalysis(LeftRight()))
                                : client->CreateChild());
        for (QMdiSubWindow *w : made)
            QVERIFY2(area.contains(w->geometry()), qPrintable(w->windowTitle()));
        QCOMPARE(
            FaultsWhere(app, [](const QString &f) { return f.contains(QStringLiteral("overlaps")); }), QStringList());
        // Full, with no room even for half a window: each new one a step from the active one.
        while (client->FreeSpot(made.back()->size(), made.back()->size() / 2, nullptr).topLeft()
                != made.back()->pos() + QPoint(Step(client), Step(client))
            && made.size() < 40)
            made << client->CreateChild();
        QVERIFY(made.size() < 40);
        QMdiSubWindow *active = client->activeSubWindow();
        QVERIFY(active);
        QMdiSubWindow *next = client->CreateChild();
        QCOMPARE(next->pos(), active->pos() + QPoint(Step(client), Step(client)));
        app.close();
    }

    // Tiled, an analysis window keeps a size at which its table's text is 9 pixels or more, and
    // the area scrolls to the windows past it; viewer windows alone tile as equal shares.
    void tilingKeepsAnalysisWindowsReadable()
    {
        TPlxData store;
        TPlxApp app(store);
        QVERIFY(ShowAt(app, 900, 650));
        app.ReadDataFile(Recording);
        WaitCaughtUp(app);
        TPlxMDIClient *client = app.GetClient();
        for (int i = 0; i < 4; ++i)
            client->CreateChild();
        const QSize share = client->viewport()->size();
        client->TileChildren();
        for (QMdiSubWindow *w : client->subWindowList(QMdiArea::CreationOrder))
            QCOMPARE(w->size(), QSize(share.width() / 2, share.height() / 2));
        QList<TAnalysisWindow *> analysis;
        for (int i = 0; i < 4; ++i)
            analysis << client->CreateAnalysis(LeftRight());
        client->TileChildren();
        QTest::qWait(50);
        for (TAnalysisWindow *a : analysis) {
            TRecordingDC dc;
            a->DrawPicture(dc, a->Client()->size());
            int texts = 0;
            for (const DrawOp &op : dc.Ops)
                if (op.kind == DrawOp::Text) {
                    ++texts;
                    QVERIFY2(op.c >= 9, qPrintable(QString::fromStdString(dc.Texts[static_cast<std::size_t>(op.e)])));
                }
            QVERIFY(texts > 10); // the table was drawn
        }
        QCOMPARE(
            FaultsWhere(app, [](const QString &f) { return f.contains(QStringLiteral("overlaps")); }), QStringList());
        QVERIFY(client->horizontalScrollBar()->maximum() > 0 || client->verticalScrollBar()->maximum() > 0);
        app.close();
    }

    // Shown by its menu item, the overview takes room from the area, as much as its rows ask
    // for, and the windows it would cover are tiled in what is left.
    void theOverviewShownByTheUserLeavesNoWindowBehindIt()
    {
        TPlxData store;
        TPlxApp app(store);
        QVERIFY(ShowAt(app, 1200, 700));
        app.ReadDataFile(Recording);
        WaitCaughtUp(app);
        app.GetOverview()->SetOwnSettings(LeftRight());
        const int right = app.GetClient()->viewport()->width();
        app.GetClient()->CreateChild()->setGeometry(0, 0, right / 2, 300);
        app.GetClient()->CreateChild()->setGeometry(right / 2, 0, right / 2, 300);
        QCOMPARE(TLayoutReport::Faults(app), QStringList());
        app.OverviewItem()->trigger();
        QVERIFY(!app.GetOverview()->isHidden());
        // Whatever layout requests the panel's rows left pending have been taken in.
        QTest::qWait(100);
        QVERIFY(app.GetClient()->viewport()->width() < right);
        QCOMPARE(
            FaultsWhere(app, [](const QString &f) { return f.startsWith(QStringLiteral("Window")); }), QStringList());
        app.close();
    }

    // With room the overview shows every column as wide as its text; narrowed, the least useful
    // columns go first and the rest stay whole, without a sideways scroll bar; widened, they
    // come back.
    void theOverviewFitsItsColumnsOrHidesTheLeastUseful()
    {
        TPlxData store;
        TPlxApp app(store);
        QVERIFY(ShowAt(app, 2400, 700));
        app.ReadDataFile(Recording);
        WaitCaughtUp(app);
        TUnitOverviewDock *dock = app.GetOverview();
        dock->SetOwnSettings(LeftRight());
        app.OverviewItem()->trigger();
        QTRY_VERIFY(dock->View()->model()->rowCount() == 16);
        QTRY_VERIFY2(TLayoutReport::Faults(app).isEmpty(), qPrintable(TLayoutReport::Text(app)));
        QCOMPARE(ShownColumns(*dock).size(), int {TUnitOverviewModel::ColumnCount});

        app.resizeDocks({dock}, {420}, Qt::Horizontal);
        QTRY_VERIFY(dock->width() <= 430);
        const QList<int> narrow = ShownColumns(*dock);
        QVERIFY(!narrow.contains(TUnitOverviewModel::ColSpikes));
        for (int kept : {TUnitOverviewModel::ColChannel, TUnitOverviewModel::ColUnit, TUnitOverviewModel::ColLatency,
                 TUnitOverviewModel::ColResponsive, TUnitOverviewModel::ColQLive})
            QVERIFY2(narrow.contains(kept), qPrintable(QString::number(kept)));
        QVERIFY2(dock->View()->horizontalScrollBar()->maximum() == 0, qPrintable(TLayoutReport::Text(app)));
        QCOMPARE(
            FaultsWhere(app, [](const QString &f) { return !f.endsWith(QStringLiteral("is hidden")); }), QStringList());

        app.resizeDocks({dock}, {1200}, Qt::Horizontal);
        QTRY_COMPARE(ShownColumns(*dock).size(), int {TUnitOverviewModel::ColumnCount});
        QTRY_VERIFY2(TLayoutReport::Faults(app).isEmpty(), qPrintable(TLayoutReport::Text(app)));
        app.close();
    }

private:
    QTemporaryDir Dir;
    QString Recording;
};

QTEST_MAIN(tst_Layout)
#include "tst_layout.moc"
