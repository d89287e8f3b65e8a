// A kind of window the shell has never heard of, with an item of its own: the session's refresh
// cycle reaches the item through its base, printing, snapshots and the clear-every-window command
// the window through the picture window alone.
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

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

// Its kind: what the area makes it by, with a number of its own in its title.
const MenuCommand kNewCounting {.Label = u"Counting"};
const TViewKind kCountingKind {"counting", 7, &kNewCounting, "", [] { return std::vector<const MenuCommand *> {}; },
    [](TViewHost &host) -> TPictureWindow * {
        Made = new TCountingWindow(&host.ViewArea(), host.ViewSession());
        Made->setWindowTitle(QStringLiteral("Counting %1").arg(host.TakeNumber(kCountingKind)));
        host.Place(Made);
        return Made;
    }};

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
};

QTEST_MAIN(tst_PictureWindow)
#include "tst_picturewindow.moc"
