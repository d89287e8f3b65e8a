// Analysis windows in the shell: opened from the window menu and from a viewer, their settings
// dialog, the reset, copying and printing, the workspace with and without them, and snapshots
// of every window that plxpeth reproduces from the finished file.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <functional>

#include "analysisdialog.h"
#include "analysiswin.h"
#include "datastore.h"
#include "dialogs.h"
#include "mdiclient.h"
#include "painterdc.h"
#include "plxapp.h"
#include "plxtail.h"
#include "plxwriter.h"
#include "rasterscope.h"
#include "refreshcycle.h"
#include "simulation.h"
#include "testprompts.h"
#include "viewerwin.h"
#include "windowmap.h"
#include "workspacefile.h"

namespace {

SimConfig Config()
{
    SimConfig c;
    c.Seed = 5;
    c.Channels = 2;
    return c;
}

// A recording grown piece by piece, as an acquisition program appends to it.
class Growing
{
public:
    explicit Growing(const QString &path) : Path(path.toStdString()), Sim(Config())
    {
        std::vector<unsigned char> bytes = Sim.HeaderBytes();
        plxwriter::WriteFile(Path, bytes, true);
    }
    void Until(double seconds)
    {
        std::vector<unsigned char> bytes;
        Sim.Generate(Sim.MsToTicks(seconds * 1000.0), bytes);
        std::ofstream(Path, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void Finish()
    {
        std::vector<unsigned char> tail;
        AppendTail(tail);
        std::ofstream(Path, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char *>(tail.data()), static_cast<std::streamsize>(tail.size()));
    }

private:
    std::string Path;
    Simulation Sim;
};

AnalysisSettings TwoConditions(int channel, int unit)
{
    AnalysisSettings s = TPlxMDIClient::NewAnalysisSettings();
    s.Channel = channel;
    s.Unit = unit;
    s.Conditions = {{101, 0, "left", kConditionColors[0]}, {102, 0, "", kConditionColors[1]}};
    s.Bin = 20;
    s.Pre = 200;
    s.Post = 400;
    s.Smooth = 20;
    return s;
}

// The shell shown on `path` with an analysis window of TwoConditions(1, 1); null when the
// shell never came on screen.
TAnalysisWindow *OpenShown(TPlxApp &app, const QString &path)
{
    app.show();
    if (!QTest::qWaitForWindowExposed(&app))
        return nullptr;
    app.ReadDataFile(path);
    return app.GetClient()->CreateAnalysis(TwoConditions(1, 1));
}

QJsonObject ReadJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QJsonObject RunPeth(const QStringList &args)
{
    QProcess peth;
    peth.start(QStringLiteral(PLXPETH_BINARY), args);
    if (!peth.waitForFinished(60000) || peth.exitCode() != 0)
        return {{QStringLiteral("error"), QString::fromUtf8(peth.readAllStandardError())}};
    return QJsonDocument::fromJson(peth.readAllStandardOutput()).object();
}

// Answers the dialogs a command opens, in order, from the dialog hook.
void AnswerDialogs(std::vector<std::function<int(QDialog &)>> answers)
{
    auto queue = std::make_shared<std::vector<std::function<int(QDialog &)>>>(std::move(answers));
    TestPrompts().AnswerDialog([queue](QDialog &d) {
        if (queue->empty())
            return static_cast<int>(QDialog::Rejected);
        auto answer = queue->front();
        queue->erase(queue->begin());
        return answer(d);
    });
}

void Type(QDialog &d, const char *field, const QString &text)
{
    auto *edit = d.findChild<QLineEdit *>(QLatin1String(field));
    QVERIFY(edit);
    edit->setText(text);
}

void Click(QDialog &d, const char *button)
{
    auto *b = d.findChild<QPushButton *>(QLatin1String(button));
    QVERIFY(b);
    b->click();
}

} // namespace

class tst_AnalysisWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        TPlxApp::InitApplication();
        TestPrompts().AnswerWarning([this](const QString &, const QString &text) { Warnings << text; });
        TestPrompts().AnswerMessage([this](const QString &, const QString &text) { Messages << text; });
    }
    void init()
    {
        Warnings.clear();
        Messages.clear();
    }
    void cleanup() { TestPrompts().AnswerDialog({}); }

    void opensFromTheWindowMenuAndFromAViewer()
    {
        TPlxApp app(Data);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QAction *item = nullptr;
        QMenu *menu = app.menuBar()->actions().at(1)->menu();
        Q_EMIT menu->aboutToShow();
        for (QAction *a : menu->actions())
            if (a->text().startsWith(QStringLiteral("新しい解析ウィンドウ(&K)")))
                item = a;
        QVERIFY(item);
        QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
        item->trigger();
        QCOMPARE(app.GetClient()->AnalysisWindows().size(), 1);
        TAnalysisWindow *first = app.GetClient()->AnalysisWindows().front();
        QCOMPARE(first->windowTitle(), QStringLiteral("Analysis 1"));
        QCOMPARE(first->Settings(), TPlxMDIClient::NewAnalysisSettings());

        TViewerWindow *viewer = app.GetClient()->CreateChild();
        viewer->GetViewer().SetChannel(2);
        viewer->GetViewer().SetUnit(0);
        DisplayStruct p = viewer->GetViewer().Param();
        p.Event = 0x65;
        p.EventMask = 0xF0;
        viewer->GetViewer().SetParam(p, false);
        for (QAction *a : viewer->actions())
            if (a->text() == QStringLiteral("解析ウィンドウを開く(&K)"))
                a->trigger();
        QCOMPARE(app.GetClient()->AnalysisWindows().size(), 2);
        const TAnalysisWindow *second = app.GetClient()->AnalysisWindows().back();
        QCOMPARE(second->windowTitle(), QStringLiteral("Analysis 2"));
        QCOMPARE(second->Settings().Channel, 2);
        QCOMPARE(second->Settings().Unit, 0);
        QCOMPARE(second->Settings().Conditions.size(), std::size_t {1});
        QCOMPARE(second->Settings().Conditions[0].Value, 0x65u);
        QCOMPARE(second->Settings().Conditions[0].Mask, 0xF0u);
        // Both in the window list, after the viewer windows' numbering.
        QCOMPARE(app.GetClient()->subWindowList().size(), 3);
        app.GetClient()->CloseChildren();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(app.GetClient()->AnalysisWindows().size(), 0);
    }

    void settingsDialogRefusesAndApplies()
    {
        const QString path = Dir.filePath(QStringLiteral("dialog.plx"));
        Growing rec(path);
        rec.Until(60);
        TPlxApp app(Data);
        app.ReadDataFile(path);
        TAnalysisWindow *a = app.GetClient()->CreateAnalysis(TwoConditions(1, 1));
        TAnalysisWindow *b = app.GetClient()->CreateAnalysis(TwoConditions(2, 2));
        const AnalysisSettings before = a->Settings();

        // A bin out of range is refused naming the range; Cancel then changes nothing.
        AnswerDialogs({[](QDialog &d) {
            Type(d, "bin", QStringLiteral("0"));
            Click(d, "ok");
            Click(d, "cancel");
            return 0;
        }});
        a->CmSettings();
        QCOMPARE(Warnings, QStringList {QStringLiteral("Value is not in the range 1 to 1000.")});
        QCOMPARE(a->Settings(), before);

        // Pre not a whole number of bins: the rule between the fields is named.
        Warnings.clear();
        AnswerDialogs({[](QDialog &d) {
            Type(d, "pre", QStringLiteral("210"));
            Click(d, "ok");
            Click(d, "cancel");
            return 0;
        }});
        a->CmSettings();
        QCOMPARE(Warnings.size(), 1);
        QVERIFY2(Warnings[0].startsWith(QStringLiteral("Pre: ")), qPrintable(Warnings[0]));

        // The values helper lists the strobes recorded; the ticked ones become the conditions,
        // and apply-to-all gives them to the other analysis window, which keeps its unit.
        std::vector<std::uint32_t> listed;
        AnswerDialogs({[](QDialog &d) {
                           Type(d, "bin", QStringLiteral("25"));
                           Type(d, "pre", QStringLiteral("250"));
                           Type(d, "post", QStringLiteral("500"));
                           Click(d, "fromValues");
                           Click(d, "applyAll");
                           return 0;
                       },
            [&listed](QDialog &d) {
                auto *values = d.findChild<QTableWidget *>(QStringLiteral("values"));
                for (int i = 0; i < values->rowCount(); ++i) {
                    listed.push_back(values->item(i, 0)->data(Qt::UserRole).toUInt());
                    if (listed.back() == 101 || listed.back() == 103)
                        values->item(i, 0)->setCheckState(Qt::Checked);
                }
                return static_cast<int>(QDialog::Accepted);
            }});
        a->CmSettings();
        QVERIFY(Warnings.size() == 1);
        std::vector<std::uint32_t> seen;
        for (const StrobeCount &c : CountStrobeValues(Data))
            seen.push_back(c.Value);
        QCOMPARE(listed, seen);
        QVERIFY(std::find(seen.begin(), seen.end(), 101u) != seen.end());
        for (TAnalysisWindow *w : {a, b}) {
            QCOMPARE(w->Settings().Bin, 25u);
            QCOMPARE(w->Settings().Conditions.size(), std::size_t {2});
            QCOMPARE(w->Settings().Conditions[0].Value, 101u);
            QCOMPARE(w->Settings().Conditions[1].Value, 103u);
        }
        QCOMPARE(b->Settings().Channel, 2);
        QCOMPARE(b->Settings().Unit, 2);
        QVERIFY(a->Result().Conditions[0].Trials > 0);
    }

    void resetCountsFromTheNextTrigger()
    {
        const QString path = Dir.filePath(QStringLiteral("reset.plx"));
        Growing rec(path);
        rec.Until(40);
        TPlxApp app(Data);
        app.ReadDataFile(path);
        TAnalysisWindow *a = app.GetClient()->CreateAnalysis(TwoConditions(1, 1));
        QVERIFY(a->Result().Conditions[0].Trials > 0);
        a->CmReset();
        QCOMPARE(a->CountFrom(), Data.GetTotalRead());
        QCOMPARE(a->Result().Conditions[0].Trials, std::uint64_t {0});
        rec.Until(80);
        app.GetRefresh()->EvTimer(kRefreshTimerId);
        const AnalysisResult r = a->Result();
        QVERIFY(r.Conditions[0].Trials > 0);
        // Only triggers after the reset count.
        TAnalysisEngine whole(Data, a->Settings());
        whole.Rebuild();
        QVERIFY(r.Conditions[0].Trials < whole.Compute().Conditions[0].Trials);
    }

    void copiesAndPrintsItsPicture()
    {
        const QString path = Dir.filePath(QStringLiteral("copy.plx"));
        Growing rec(path);
        rec.Until(40);
        TPlxApp app(Data);
        TAnalysisWindow *a = OpenShown(app, path);
        QVERIFY(a);
        QByteArray svg;
        bool image = false;
        TestPrompts().TakeClipboard([&](QMimeData *mime) {
            svg = mime->data(QStringLiteral("image/svg+xml"));
            image = mime->hasImage();
            QGuiApplication::clipboard()->setMimeData(mime);
        });
        a->CmEditCopy();
        TestPrompts().TakeClipboard({});
        QVERIFY(svg.contains("left ("));
        QVERIFY(svg.contains("imp/s"));
        QVERIFY(image);

        app.GetClient()->setActiveSubWindow(a);
        const QString pdf = Dir.filePath(QStringLiteral("analysis.pdf"));
        TestPrompts().AnswerPrint([&](const QString &) { return pdf; });
        app.CmPrint();
        TestPrompts().AnswerPrint({});
        QVERIFY(Messages.isEmpty());
        QVERIFY(QFileInfo(pdf).size() > 1000);
    }

    // The window keeps its picture between repaints: what it shows must be what drawing it
    // anew gives, after new trials, a new look and a new size alike.
    void showsThePictureItWouldDrawAnew()
    {
        const QString path = Dir.filePath(QStringLiteral("kept.plx"));
        Growing rec(path);
        rec.Until(20);
        TPlxApp app(Data);
        TAnalysisWindow *a = OpenShown(app, path);
        QVERIFY(a && QTest::qWaitForWindowExposed(a));
        const auto shown = [a] { return a->Client()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        const auto anew = [a] {
            QImage image(a->Client()->size(), QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(a->Client()->font());
            TPainterDC dc(painter);
            a->DrawPicture(dc, image.size());
            return image;
        };
        const QImage first = shown();
        QCOMPARE(first, anew());
        QCOMPARE(shown(), first); // again, from what it kept

        rec.Until(40);
        app.GetRefresh()->EvTimer(kRefreshTimerId);
        const QImage grown = shown();
        QVERIFY(grown != first);
        QCOMPARE(grown, anew());

        // The look is no number the engine gives: a fixed top of the rate axis must show too.
        AnalysisLook look = a->Look();
        look.RateMax = 1000;
        a->SetSettings(a->Settings(), look);
        const QImage scaled = shown();
        QVERIFY(scaled != grown);
        QCOMPARE(scaled, anew());

        a->resize(a->size() + QSize(40, 30));
        QCoreApplication::processEvents();
        const QImage larger = shown();
        QVERIFY(larger.size() != scaled.size());
        QCOMPARE(larger, anew());
    }

    void workspaceKeepsAnalysisWindowsInItsExtension()
    {
        const QString path = Dir.filePath(QStringLiteral("ws.plx"));
        Growing rec(path);
        rec.Until(30);
        const QString plain = Dir.filePath(QStringLiteral("plain.plxws"));
        const QString with = Dir.filePath(QStringLiteral("with.plxws"));
        AnalysisWindowsState saved;
        {
            TPlxApp app(Data);
            app.ReadDataFile(path);
            app.GetClient()->CreateChild();
            app.GetClient()->CreateChild()->GetViewer().SetChannel(2);
            TestPrompts().AnswerSaveFile([&](const QString &) { return plain; });
            app.CmSaveWorkspace();
            // Without analysis windows: the object stream alone, byte for byte.
            const std::vector<unsigned char> stream
                = workspace::WriteWorkspaceStream(WindowMap::Describe(*app.GetClient(), app.GetClient()->GetChildId()));
            QFile f(plain);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(),
                QByteArray(reinterpret_cast<const char *>(stream.data()), static_cast<qsizetype>(stream.size())));

            TAnalysisWindow *a = app.GetClient()->CreateAnalysis(TwoConditions(1, 1), {7, 80});
            a->setWindowTitle(QStringLiteral("左の応答"));
            a->CmReset();
            app.GetClient()->CreateAnalysis(TwoConditions(2, 1));
            TestPrompts().AnswerSaveFile([&](const QString &) { return with; });
            app.CmSaveWorkspace();
            TestPrompts().AnswerSaveFile({});
            saved = WindowMap::DescribeAnalysis(*app.GetClient(), app.GetClient()->GetAnalysisId());
            QCOMPARE(saved.Windows.size(), std::size_t {2});
        }
        {
            TPlxApp app(Data);
            app.ReadDataFile(path);
            QVERIFY(app.ReadWorkspace(with));
            QVERIFY(Messages.isEmpty());
            QCOMPARE(app.GetClient()->ViewerWindows().size(), 2);
            const AnalysisWindowsState back
                = WindowMap::DescribeAnalysis(*app.GetClient(), app.GetClient()->GetAnalysisId());
            QCOMPARE(back.Windows.size(), std::size_t {2});
            QCOMPARE(back.NextNumber, saved.NextNumber);
            for (std::size_t i = 0; i < 2; ++i) {
                QCOMPARE(back.Windows[i].Title, saved.Windows[i].Title);
                QCOMPARE(back.Windows[i].Settings, saved.Windows[i].Settings);
                QCOMPARE(back.Windows[i].Look, saved.Windows[i].Look);
                QCOMPARE(back.Windows[i].CountFrom, saved.Windows[i].CountFrom);
            }
            QVERIFY(back.Windows[0].CountFrom > 0);
        }
        // A damaged extension loses no viewer window and is reported once.
        QFile f(with);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        const qsizetype json = bytes.indexOf("{\"analysis_windows\"");
        QVERIFY(json > 0);
        bytes[json + 3] = '\x01';
        const QString damaged = Dir.filePath(QStringLiteral("damaged.plxws"));
        QFile out(damaged);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        TPlxApp app(Data);
        app.ReadDataFile(path);
        QVERIFY(app.ReadWorkspace(damaged));
        QCOMPARE(app.GetClient()->ViewerWindows().size(), 2);
        QCOMPARE(Messages.size(), 1);
    }

    // Snapshots taken while the file grows are the numbers plxpeth gives for the finished file
    // up to the records each snapshot had.
    void snapshotsAreReproducedByPlxpeth_data()
    {
        QTest::addColumn<bool>("oneWindowAtATime");
        QTest::newRow("windows fold at once") << false;
        // The analysis window folds at the tick, the viewer from the event loop, which the test
        // does not run: a snapshot must still show every record read, and a tick waits.
        QTest::newRow("one window a slice") << true;
    }

    void snapshotsAreReproducedByPlxpeth()
    {
        QFETCH(bool, oneWindowAtATime);
        const QString path = Dir.filePath(QStringLiteral("snap.plx"));
        Growing rec(path);
        rec.Until(5);
        TPlxApp app(Data);
        app.show(); // a viewer takes in each refresh as it paints
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.ReadDataFile(path);
        if (oneWindowAtATime)
            app.GetRefresh()->SetFoldSliceMs(0);
        TAnalysisWindow *analysis = app.GetClient()->CreateAnalysis(TwoConditions(1, 1));
        TViewerWindow *viewer = app.GetClient()->CreateChild();
        viewer->GetViewer().SetChannel(2);
        struct Snap {
            QString Viewer, Analysis;
        };
        std::vector<Snap> snaps;
        double seconds = 5;
        for (int step = 0; step < 6; ++step) {
            seconds += 7.3;
            rec.Until(seconds);
            app.GetRefresh()->EvTimer(kRefreshTimerId);
            if (step == 3)
                analysis->CmReset();
            if (step % 2 == 0 || step == 5) {
                Snap s {Dir.filePath(QStringLiteral("v%1.json").arg(step)),
                    Dir.filePath(QStringLiteral("a%1.json").arg(step))};
                QVERIFY(app.WriteNumbers(viewer, s.Viewer));
                QVERIFY(app.WriteNumbers(analysis, s.Analysis));
                snaps.push_back(s);
            }
        }
        rec.Until(seconds + 20);
        rec.Finish();
        int compared = 0;
        for (const Snap &s : snaps) {
            const QJsonObject v = ReadJson(s.Viewer);
            QCOMPARE(v[QStringLiteral("file")].toString(), path);
            QVERIFY(v.contains(QStringLiteral("program_version")));
            const QString until = QString::number(v[QStringLiteral("total_read")].toInteger());
            if (!v[QStringLiteral("dropped")].toBool()) {
                const QJsonObject p = RunPeth(
                    {path, QStringLiteral("--channel"), QStringLiteral("2"), QStringLiteral("--until-record"), until});
                for (const char *key : {"total_read", "trials_drawn", "trials", "columns", "bars", "bar_rates"})
                    QCOMPARE(p[QLatin1String(key)], v[QLatin1String(key)]);
                ++compared;
            }
            const QJsonObject a = ReadJson(s.Analysis);
            const QJsonObject p = RunPeth({path, QStringLiteral("--channel"), QStringLiteral("1"),
                QStringLiteral("--unit"), QStringLiteral("1"), QStringLiteral("--cond"), QStringLiteral("101/0:left"),
                QStringLiteral("--cond"), QStringLiteral("102/0"), QStringLiteral("--bin-ms"), QStringLiteral("20"),
                QStringLiteral("--pre-ms"), QStringLiteral("200"), QStringLiteral("--post-ms"), QStringLiteral("400"),
                QStringLiteral("--smooth-ms"), QStringLiteral("20"), QStringLiteral("--until-record"),
                QString::number(a[QStringLiteral("total_read")].toInteger()), QStringLiteral("--from-record"),
                QString::number(a[QStringLiteral("count_from")].toInteger())});
            for (const char *key : {"total_read", "newest_ms", "settings", "bin_starts_ms", "conditions"})
                QCOMPARE(p[QLatin1String(key)], a[QLatin1String(key)]);
            ++compared;
        }
        QVERIFY(compared >= 6);
        QVERIFY(ReadJson(snaps.back().Analysis)[QStringLiteral("count_from")].toInteger() > 0);

        // Every window at once, named as plxpeth names a workspace's outputs.
        const QString folder = Dir.filePath(QStringLiteral("all"));
        QVERIFY(QDir().mkpath(folder));
        TestPrompts().AnswerFolder([&](const QString &) { return folder; });
        app.CmSaveAllNumbers();
        TestPrompts().AnswerFolder({});
        QCOMPARE(QDir(folder).entryList(QDir::Files),
            (QStringList {QStringLiteral("Analysis 1.json"), QStringLiteral("Window 0.json")}));
    }

private:
    QTemporaryDir Dir;
    QStringList Warnings;
    QStringList Messages;
};

QTEST_MAIN(tst_AnalysisWindow)
#include "tst_analysiswindow.moc"
