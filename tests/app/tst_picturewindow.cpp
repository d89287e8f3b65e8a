// A kind of window the shell has never heard of, with an item of its own: the session's refresh
// cycle reaches the item through its base, printing, snapshots and the clear-every-window command
// the window through the picture window alone.
#include <QAction>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysiswin.h"
#include "dataproc.h"
#include "drawcontext.h"
#include "leftopen.h"
#include "mdiclient.h"
#include "picturewindow.h"
#include "plxapp.h"
#include "plxtail.h"
#include "plxwriter.h"
#include "refreshcycle.h"
#include "session.h"
#include "testprompts.h"
#include "viewerwin.h"
#include "viewkind.h"
#include "windowmap.h"
#include "workspacefile.h"

namespace {

// What the session asks of the item: it counts folds and restarts; its numbers name the
// recording and the records it saw.
class TCountingItem : public TSessionItem
{
public:
    explicit TCountingItem(TSession &session) : TSessionItem(session) { }

    void Update() override
    {
        ++Folds;
        Seen = Store().GetTotalRead();
    }
    void Restart() override { ++Restarts; }
    std::string Numbers(const SnapshotSource &source, NumbersFormat format) override
    {
        return (format == NumbersFormat::Csv ? "csv " : "json ") + source.File + " " + std::to_string(Seen);
    }

    int Folds = 0, Restarts = 0;
    std::uint32_t Seen = 0;
};

// Its view: what the shell asks of it besides.
class TCountingWindow : public TPictureWindow
{
public:
    TCountingWindow(QMdiArea *area, TSession &session)
        : TPictureWindow(area, QStringLiteral("Counting"), session), Counter(new TCountingItem(session))
    {
        SetItem(Counter);
        auto *client = new TPictureClient(this);
        client->setMinimumSize(120, 90);
        SetClient(client, client);
    }

    void DrawPicture(TDC &dc, QSize size) override
    {
        dc.MoveTo(0, 0);
        dc.LineTo(size.width(), size.height());
    }
    void CmClear() override { ++Clears; }

    TCountingItem *Counter;
    int Clears = 0, Paints = 0;
    QSize PrintedIn;

protected:
    std::exception_ptr PaintClient(QPainter &painter) override
    {
        ++Paints;
        painter.fillRect(Client()->rect(), Qt::white);
        return nullptr;
    }
    void PrintPicture(QPainter &, QSize room) override { PrintedIn = room; }
};

TCountingWindow *Made = nullptr;

QList<TCountingWindow *> CountingWindows(const QMdiArea &area)
{
    QList<TCountingWindow *> found;
    for (QMdiSubWindow *w : area.subWindowList())
        if (auto *c = dynamic_cast<TCountingWindow *>(w))
            found.append(c);
    return found;
}

// How it keeps its windows in a workspace's extension: their titles, under a key of its own
// that only a workspace with such a window has.
const TViewKeeping kCountingKeeping {[](TViewHost &host, nlohmann::ordered_json &extension) {
                                         nlohmann::ordered_json titles = nlohmann::ordered_json::array();
                                         for (TCountingWindow *w : CountingWindows(host.ViewArea()))
                                             titles.push_back(w->windowTitle().toStdString());
                                         if (titles.empty())
                                             return false;
                                         extension["counting_windows"] = titles;
                                         return true;
                                     },
    [](TViewHost &host, const nlohmann::ordered_json &extension, std::string &error) {
        const auto it = extension.find("counting_windows");
        if (it == extension.end())
            return true;
        if (!it->is_array()) {
            error = "counting_windows: not an array";
            return false;
        }
        for (const auto &title : *it) {
            auto *w = new TCountingWindow(&host.ViewArea(), host.ViewSession());
            w->setWindowTitle(QString::fromStdString(title.get<std::string>()));
            host.Join(w);
            w->show();
        }
        return true;
    }};

// Its kind: what the area makes it by, with a number of its own in its title.
const MenuCommand kNewCounting {.Label = u"Counting"};
const TViewKind kCountingKind {"counting", 7, &kNewCounting, "", [] { return std::vector<const MenuCommand *> {}; },
    [](TViewHost &host) -> TPictureWindow * {
        Made = new TCountingWindow(&host.ViewArea(), host.ViewSession());
        Made->setWindowTitle(QStringLiteral("Counting %1").arg(host.TakeNumber(kCountingKind)));
        host.Place(Made);
        return Made;
    },
    &kCountingKeeping};

// Trials every 500 ms up to `lastMs`: a trigger and a spike of channel 1, unit 1.
std::vector<unsigned char> Trials(std::uint32_t lastMs)
{
    std::vector<unsigned char> out;
    plxwriter::AppendFileHeader(out, plxwriter::MakeHeader(40000));
    for (std::uint32_t t = 1000; t + 100 < lastMs; t += 500) {
        plxwriter::AppendBlock(out, plxwriter::Event(40ull * t, 257, 0));
        plxwriter::AppendBlock(out, plxwriter::Spike(40ull * (t + 100), 1, 1));
    }
    AppendTail(out);
    return out;
}

void WaitCaughtUp(TPlxApp &app)
{
    QTRY_VERIFY(!app.GetRefresh()->IsRefreshing());
}

QByteArray Contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_PictureWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;

private Q_SLOTS:
    void cleanup()
    {
        TestPrompts().AnswerPrint({});
        TestPrompts().AnswerSaveFile({});
        CheckNoWindowLeftOpen();
    }

    void theShellReachesAWindowThroughItsBase()
    {
        TPlxData store;
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // Made by the area through its kind alone, numbered apart from the others.
        TPictureWindow *made = app.GetClient()->CreateNew(kCountingKind);
        QVERIFY(made && made == Made && made->isVisible());
        QCOMPARE(made->windowTitle(), QStringLiteral("Counting 7"));
        QCOMPARE(app.GetClient()->CreateNew(kCountingKind)->windowTitle(), QStringLiteral("Counting 8"));
        TCountingWindow *w = Made;
        TViewerWindow *viewer = app.GetClient()->CreateChild();
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Window 0"));

        // Opening a recording starts it over; it takes the records in from there itself.
        const QString path = Dir.filePath(QStringLiteral("rec.plx"));
        plxwriter::WriteFile(path.toStdString(), Trials(20000), true);
        app.ReadDataFile(path);
        WaitCaughtUp(app);
        QCOMPARE(w->Counter->Restarts, 1);

        // A tick that reads more folds it in once, with the store as read, then repaints it.
        const std::uint32_t before = store.GetTotalRead();
        const int folds = w->Counter->Folds;
        const int paints = w->Paints;
        plxwriter::WriteFile(path.toStdString(), Trials(30000), true);
        app.GetRefresh()->EvTimer(0);
        WaitCaughtUp(app);
        QVERIFY(store.GetTotalRead() > before);
        QCOMPARE(w->Counter->Folds, folds + 1);
        QCOMPARE(w->Counter->Seen, store.GetTotalRead());
        QVERIFY(w->Paints > paints);

        // Its snapshot is its own numbers, from its menu's command as from the shell's.
        const QString json = Dir.filePath(QStringLiteral("w.json"));
        TestPrompts().AnswerSaveFile([&](const QString &) { return json; });
        w->CmSaveNumbers();
        QCOMPARE(Contents(json), QByteArray("json ") + path.toUtf8() + ' ' + QByteArray::number(store.GetTotalRead()));
        const QString csv = Dir.filePath(QStringLiteral("w.csv"));
        QVERIFY(app.WriteNumbers(w, csv));
        QVERIFY(Contents(csv).startsWith("csv "));

        // Printed below the caption, in the room the page leaves.
        const QString pdf = Dir.filePath(QStringLiteral("w.pdf"));
        TestPrompts().AnswerPrint([&](const QString &) { return pdf; });
        app.GetClient()->setActiveSubWindow(w);
        app.CmPrint();
        QVERIFY(QFile::exists(pdf));
        QVERIFY(!w->PrintedIn.isEmpty());

        // A viewer's "clear every window" clears it too.
        viewer->CmClearAll();
        QCOMPARE(w->Clears, 1);
    }

    // Registered, the kind is in the Window menu and keeps its windows in the workspace beside
    // the others; a workspace without its windows keeps the bytes it had without the kind.
    void aRegisteredKindJoinsTheMenuAndTheWorkspace()
    {
        TPlxData store;
        std::vector<unsigned char> viewersOnly, withAnalysis;
        {
            TPlxApp app(store);
            app.show();
            QVERIFY(QTest::qWaitForWindowExposed(&app));
            app.GetClient()->CreateChild();
            viewersOnly = WindowMap::WorkspaceBytes(*app.GetClient(), std::nullopt);
            app.GetClient()->CreateNew(TAnalysisWindow::Kind);
            withAnalysis = WindowMap::WorkspaceBytes(*app.GetClient(), std::nullopt);
        }
        AddViewKind(kCountingKind);
        TPlxApp app(store);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        bool listed = false;
        for (const QAction *a : app.findChildren<QAction *>())
            listed = listed || a->text() == QStringLiteral("Counting");
        QVERIFY(listed);

        TPlxMDIClient &client = *app.GetClient();
        client.CreateChild();
        QCOMPARE(WindowMap::WorkspaceBytes(client, std::nullopt), viewersOnly);
        client.CreateNew(TAnalysisWindow::Kind);
        const std::vector<unsigned char> analysisOnly = WindowMap::WorkspaceBytes(client, std::nullopt);
        client.CreateNew(kCountingKind);
        client.CreateNew(kCountingKind);
        const std::vector<unsigned char> bytes = WindowMap::WorkspaceBytes(client, std::nullopt);
        const workspace::WorkspaceReadResult read = workspace::ReadWorkspaceStream(bytes);
        QVERIFY(read.Outcome == workspace::ReadOutcome::Ok);
        const auto extension = nlohmann::ordered_json::parse(read.Extension);
        QCOMPARE(extension["counting_windows"].size(), std::size_t {2});
        QCOMPARE(extension["analysis_windows"].size(), std::size_t {1});

        const QString path = Dir.filePath(QStringLiteral("kinds.plxws"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
        file.close();
        QVERIFY(app.ReadWorkspace(path));
        QStringList titles;
        for (TCountingWindow *w : CountingWindows(client))
            titles << w->windowTitle();
        QCOMPARE(titles, QStringList({QStringLiteral("Counting 7"), QStringLiteral("Counting 8")}));
        QCOMPARE(client.AnalysisWindows().size(), 1);
        QCOMPARE(client.ViewerWindows().size(), 1);
        QCOMPARE(WindowMap::WorkspaceBytes(client, std::nullopt), bytes);
        // The analysis windows' part of the extension is as it was without the kind.
        const workspace::WorkspaceReadResult before = workspace::ReadWorkspaceStream(analysisOnly);
        const workspace::WorkspaceReadResult unregistered = workspace::ReadWorkspaceStream(withAnalysis);
        QCOMPARE(before.Extension, unregistered.Extension);
    }
};

QTEST_MAIN(tst_PictureWindow)
#include "tst_picturewindow.moc"
