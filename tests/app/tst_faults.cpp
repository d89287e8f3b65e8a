// Faults of a real rig, in short: a recording restarted under the same name, deleted or
// renamed and replaced, cut inside its header; a writer that appends one byte at a time or two
// million records at once; a block of unknown type; a cache folder that fills up. Each must
// end with no crash, a report only where one is due, and windows whose numbers are plxpeth's
// on the file they follow. (How long the event loop waits meanwhile is the soak harness's
// business: bench/soak.)
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include "countslices.h"
#include "dataproc.h"
#include "errorreport.h"
#include "faultwindows.h"
#include "leftopen.h"
#include "mdiclient.h"
#include "plxapp.h"
#include "plxtail.h"
#include "plxwriter.h"
#include "rasterscope.h"
#include "records.h"
#include "refreshcycle.h"
#include "session.h"
#include "simulation.h"
#include "testprompts.h"
#include "viewerwin.h"

using namespace faultwindows;

namespace {

// A folder on a 1 MiB tmpfs in a mount namespace of this process's own, made before the
// application starts any thread (the namespace cannot be left by one thread alone); empty,
// with the reason in SmallFolderMissing, where that cannot be had.
QString SmallFolder;
QString SmallFolderMissing;

void MakeSmallFolder()
{
    if (::geteuid() != 0) {
        SmallFolderMissing = QStringLiteral("not root");
        return;
    }
    const auto fail = [](const char *what) {
        SmallFolderMissing
            = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
    };
    if (::unshare(CLONE_NEWNS) != 0)
        return fail("unshare");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("private mounts");
    char folder[] = "/tmp/rsfull-XXXXXX";
    if (!::mkdtemp(folder))
        return fail("mkdtemp");
    if (::mount("tmpfs", folder, "tmpfs", 0, "size=1m") != 0) {
        fail("mount tmpfs");
        ::rmdir(folder);
        return;
    }
    SmallFolder = QString::fromLocal8Bit(folder);
}

void RemoveSmallFolder()
{
    if (SmallFolder.isEmpty())
        return;
    const QByteArray folder = SmallFolder.toLocal8Bit();
    ::umount2(folder.constData(), MNT_DETACH); // the store's cache file may still be open
    ::rmdir(folder.constData());
}

} // namespace

class tst_Faults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(Dir.isValid()); }
    void init()
    {
        Reports.clear();
        TestPrompts().AnswerError([this](const QString &text) {
            Reports.append(text);
            return true;
        });
    }
    void cleanup()
    {
        TestPrompts().AnswerError({});
        CheckNoWindowLeftOpen();
    }

    // The same name, another recording: shorter than the old one, or already longer by the
    // next refresh. No window may keep a record of the old one.
    void restartedRecording_data()
    {
        QTest::addColumn<double>("oldSeconds");
        QTest::addColumn<double>("newSeconds");
        QTest::newRow("shorter") << 40.0 << 20.0;
        QTest::newRow("longer") << 20.0 << 40.0;
    }
    void restartedRecording()
    {
        TPlxData store;
        QFETCH(double, oldSeconds);
        QFETCH(double, newSeconds);
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        const QList<TViewerWindow *> windows = OpenWindows(app);
        QCOMPARE(windows.size(), 3);
        const QString path = Dir.filePath(QStringLiteral("restart.plx"));
        plxwriter::WriteFile(path.toStdString(), Recording(Config(1), oldSeconds), true);
        app.ReadDataFile(path);
        QVERIFY(!app.GetRefresh()->IsCatchingUp());
        QVERIFY(windows[0]->GetViewer().GetTrialNo() > 0);

        plxwriter::WriteFile(path.toStdString(), Recording(Config(2), newSeconds), true);
        app.GetRefresh()->EvTimer(kRefreshTimerId);
        QVERIFY(store.WasRestarted());
        if (!EachMatchesPeth(windows, path))
            return;
        QCOMPARE(Reports, QStringList());
    }

    // Every refresh finds the file ending at some byte: inside the header, a block header or
    // a waveform. Nothing is reported and the windows end with plxpeth's numbers.
    void writerAppendsOneByteAtATime()
    {
        TPlxData store;
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        const QList<TViewerWindow *> windows = OpenWindows(app);
        QCOMPARE(windows.size(), 3);
        const std::vector<unsigned char> bytes = Recording(Config(3), 30);
        const QString path = Dir.filePath(QStringLiteral("bytes.plx"));
        plxwriter::WriteFile(path.toStdString(), {}, true);
        app.ReadDataFile(path);
        const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        QVERIFY(fd >= 0);
        std::mt19937 rng(11);
        std::size_t nextTick = 0;
        QList<unsigned> trials(windows.size());
        int ticks = 0;
        for (std::size_t written = 0; written < bytes.size(); ++written) {
            if (written == nextTick) {
                app.GetRefresh()->EvTimer(kRefreshTimerId);
                ++ticks;
                QVERIFY(!store.WasRestarted());
                for (qsizetype i = 0; i < windows.size(); ++i) {
                    const unsigned now = windows[i]->GetViewer().GetTrialNo();
                    QVERIFY2(now >= trials[i], "a window lost trials");
                    trials[i] = now;
                }
                nextTick += 1 + rng() % 700;
            }
            QCOMPARE(::write(fd, bytes.data() + written, 1), ssize_t {1});
        }
        ::close(fd);
        app.GetRefresh()->EvTimer(kRefreshTimerId);
        QVERIFY(ticks > 100);
        QCOMPARE(Reports, QStringList());
        if (!EachMatchesPeth(windows, path))
            return;
    }

    // The file goes away while followed, by deletion or by a rename, and another recording
    // appears under its name some refreshes later: the windows wait without a report, then
    // show the new recording only.
    void fileReplaced_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<double>("newSeconds");
        QTest::newRow("deleted, shorter one") << false << 15.0;
        QTest::newRow("deleted, longer one") << false << 60.0;
        QTest::newRow("renamed, shorter one") << true << 15.0;
        QTest::newRow("renamed, longer one") << true << 60.0;
    }
    void fileReplaced()
    {
        TPlxData store;
        QFETCH(bool, rename);
        QFETCH(double, newSeconds);
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        const QList<TViewerWindow *> windows = OpenWindows(app);
        QCOMPARE(windows.size(), 3);
        const QString path = Dir.filePath(QStringLiteral("replaced.plx"));
        plxwriter::WriteFile(path.toStdString(), Recording(Config(5), 30), true);
        app.ReadDataFile(path);
        QVERIFY(windows[0]->GetViewer().GetTrialNo() > 0);

        const QString moved = Dir.filePath(QStringLiteral("moved.plx"));
        QFile::remove(moved);
        QVERIFY(rename ? QFile::rename(path, moved) : QFile::remove(path));
        for (int i = 0; i < 3; ++i)
            Refresh(app);
        plxwriter::WriteFile(path.toStdString(), Recording(Config(6), newSeconds), true);
        Refresh(app);
        QVERIFY(store.WasRestarted());
        if (!EachMatchesPeth(windows, path))
            return;
        QCOMPARE(Reports, QStringList());
    }

    // The file is cut to inside its header: the windows drop the old records at once and no
    // report comes; then another recording is written under the name and followed.
    void fileCutInsideHeader_data()
    {
        QTest::addColumn<int>("keep");
        QTest::newRow("empty") << 0;
        QTest::newRow("in the file header") << 100;
        QTest::newRow("in the channel headers") << static_cast<int>(kFileHeaderSize + 10);
    }
    void fileCutInsideHeader()
    {
        TPlxData store;
        QFETCH(int, keep);
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        const QList<TViewerWindow *> windows = OpenWindows(app);
        QCOMPARE(windows.size(), 3);
        const QString path = Dir.filePath(QStringLiteral("cut.plx"));
        plxwriter::WriteFile(path.toStdString(), Recording(Config(7), 30), true);
        app.ReadDataFile(path);
        QVERIFY(windows[0]->GetViewer().GetTrialNo() > 0);

        QVERIFY(QFile::resize(path, keep));
        for (int i = 0; i < 3; ++i) {
            Refresh(app);
            for (TViewerWindow *w : windows)
                QCOMPARE(w->GetViewer().GetTrialNo(), 0u);
        }
        plxwriter::WriteFile(path.toStdString(), Recording(Config(8), 20), true);
        Refresh(app);
        if (!EachMatchesPeth(windows, path))
            return;
        QCOMPARE(Reports, QStringList());
    }

    // Two million records arrive at once with every window open: the catch-up reads them in
    // steps and the windows end with plxpeth's numbers, without a report.
    void twoMillionRecordsAtOnce()
    {
        TPlxData store;
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        QList<TViewerWindow *> windows = OpenWindows(app);
        QCOMPARE(windows.size(), 3);
        app.GetClient()->CreateAnalysis(TPlxMDIClient::NewAnalysisSettings());
        SimConfig config = Config(9, 0);
        config.Channels = 32;
        config.BaseRate = 40;
        Simulation sim(config);
        std::vector<unsigned char> bytes = sim.HeaderBytes();
        sim.Generate(sim.MsToTicks(10000), bytes);
        const QString path = Dir.filePath(QStringLiteral("burst.plx"));
        plxwriter::WriteFile(path.toStdString(), bytes, true);
        app.ReadDataFile(path);
        QVERIFY(windows[0]->GetViewer().GetTrialNo() > 0);
        const std::size_t written = bytes.size();
        const std::uint64_t before = sim.StoredRecords();
        while (sim.StoredRecords() - before < 2000000)
            sim.Generate(sim.Now() + sim.MsToTicks(1000), bytes);
        AppendTail(bytes);
        plxwriter::WriteFile(path.toStdString(), {bytes.data() + written, bytes.size() - written}, false);
        app.GetRefresh()->EvTimer(kRefreshTimerId);
        QVERIFY(app.GetRefresh()->IsCatchingUp());
        int steps = 0;
        while (app.GetRefresh()->IsCatchingUp()) {
            QCoreApplication::processEvents();
            ++steps;
        }
        QVERIFY2(steps > 100, "the catch-up should take many steps");
        QCOMPARE(store.GetTotalRead(), static_cast<std::uint32_t>(sim.StoredRecords()));
        if (!EachMatchesPeth(windows, path))
            return;
        QCOMPARE(Reports, QStringList());
    }

    // A block of unknown type in the middle of a busy recording: one report at a time (a
    // refresh while it is open adds none), at most one per refresh that finds the block again,
    // and the windows keep what came before it.
    void unknownBlockType()
    {
        TPlxData store;
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        const QList<TViewerWindow *> windows = OpenWindows(app);
        QCOMPARE(windows.size(), 3);
        SimConfig config = Config(10);
        config.Channels = 32;
        Simulation sim(config);
        std::vector<unsigned char> bytes = sim.HeaderBytes();
        sim.Generate(sim.MsToTicks(20000), bytes);
        PL_DataBlockHeader unknown;
        unknown.Type = 7;
        unknown.TimeStamp = static_cast<std::int32_t>(sim.Now());
        plxwriter::AppendBlockHeader(bytes, unknown);
        const QString path = Dir.filePath(QStringLiteral("unknown.plx"));
        plxwriter::WriteFile(path.toStdString(), {}, true);
        app.ReadDataFile(path);
        TestPrompts().AnswerError([&](const QString &text) {
            Reports.append(text);
            app.GetRefresh()->EvTimer(kRefreshTimerId);
            return true;
        });
        std::size_t written = 0;
        QList<unsigned> trials(windows.size());
        for (int tick = 0; tick < 20; ++tick) {
            sim.Generate(sim.Now() + sim.MsToTicks(2000), bytes);
            plxwriter::WriteFile(path.toStdString(), {bytes.data() + written, bytes.size() - written}, false);
            written = bytes.size();
            const qsizetype before = Reports.size();
            Refresh(app);
            QVERIFY(Reports.size() - before <= 1);
            QVERIFY(!store.WasRestarted());
            for (qsizetype i = 0; i < windows.size(); ++i) {
                const unsigned now = windows[i]->GetViewer().GetTrialNo();
                QVERIFY2(now >= trials[i], "a window lost trials");
                trials[i] = now;
            }
        }
        QVERIFY(trials[0] > 0);
        QVERIFY(!Reports.isEmpty());
        for (const QString &report : Reports)
            QVERIFY2(report.startsWith(QLatin1String(kUnknownTypeText)), qPrintable(report));
    }

    // No folder takes the cache file (the one named and the temporary folder both missing):
    // one report says it is kept in memory, and a window rebuilt long after the recent buffer
    // has turned over still shows every trial, as plxpeth does.
    void noFolderTakesTheCache()
    {
        TPlxData store;
        const QString missing = Dir.filePath(QStringLiteral("missing"));
        store.SetCacheDirectory(missing.toStdString());
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", missing.toLocal8Bit());
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        const QList<TViewerWindow *> windows = OpenWindows(app);
        QCOMPARE(windows.size(), 3);
        SimConfig config = Config(12, 0);
        config.Channels = 16;
        Simulation sim(config);
        std::vector<unsigned char> bytes = sim.HeaderBytes();
        const QString path = Dir.filePath(QStringLiteral("nocache.plx"));
        plxwriter::WriteFile(path.toStdString(), bytes, true);
        app.ReadDataFile(path);
        if (oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
        QVERIFY(store.CacheFellBackToMemory());
        QCOMPARE(store.GetCacheFile(), std::string());

        std::size_t written = bytes.size();
        while (sim.StoredRecords() < 40000) {
            sim.Generate(sim.Now() + sim.MsToTicks(2000), bytes);
            plxwriter::WriteFile(path.toStdString(), {bytes.data() + written, bytes.size() - written}, false);
            written = bytes.size();
            Refresh(app);
        }
        AppendTail(bytes);
        plxwriter::WriteFile(path.toStdString(), {bytes.data() + written, bytes.size() - written}, false);
        Refresh(app);
        QCOMPARE(std::uint64_t {store.GetTotalRead()}, sim.StoredRecords());
        QCOMPARE(Reports.size(), 1);
        QVERIFY2(Reports[0].startsWith(QStringLiteral("No folder takes the cache file")), qPrintable(Reports[0]));
        QVERIFY(!store.CacheFailed());

        // Rebuilt from the cache in memory: every trial from the first.
        windows[0]->GetViewer().SetChannel(5);
        if (!EachMatchesPeth(windows, path))
            return;
        QCOMPARE(Reports.size(), 1);
    }

    // The cache folder fills up while a recording is followed: the failure is reported once,
    // the windows go on with what the store still holds, and a window rebuilt afterwards
    // reads no further than the cache holds.
    void cacheFolderFillsUp()
    {
        TPlxData store;
        if (SmallFolder.isEmpty())
            QSKIP(qPrintable(
                QStringLiteral("needs a small tmpfs in a mount namespace of its own, as root: ") + SmallFolderMissing));
        store.SetCacheDirectory(SmallFolder.toStdString());
        TPlxApp app(store);
        CountAtOnce(app.GetSession().Counts());
        const QList<TViewerWindow *> windows = OpenWindows(app);
        QCOMPARE(windows.size(), 3);
        SimConfig config = Config(4, 0);
        config.Channels = 16;
        Simulation sim(config);
        std::vector<unsigned char> bytes = sim.HeaderBytes();
        const QString path = Dir.filePath(QStringLiteral("full.plx"));
        plxwriter::WriteFile(path.toStdString(), bytes, true);
        app.ReadDataFile(path);
        QVERIFY2(
            QString::fromStdString(store.GetCacheFolder()).startsWith(SmallFolder), store.GetCacheFolder().c_str());

        // 1 MiB holds 65536 records; one refresh's worth at a time, until well past that.
        QList<unsigned> trials(windows.size());
        std::size_t written = bytes.size();
        std::uint32_t failedAt = 0;
        while (sim.StoredRecords() < 100000) {
            sim.Generate(sim.Now() + sim.MsToTicks(2000), bytes);
            plxwriter::WriteFile(path.toStdString(), {bytes.data() + written, bytes.size() - written}, false);
            written = bytes.size();
            app.GetRefresh()->EvTimer(kRefreshTimerId);
            while (app.GetRefresh()->IsCatchingUp())
                QCoreApplication::processEvents();
            if (!failedAt && store.CacheFailed())
                failedAt = store.GetTotalRead();
            for (qsizetype i = 0; i < windows.size(); ++i) {
                const unsigned now = windows[i]->GetViewer().GetTrialNo();
                QVERIFY2(now >= trials[i], "a window lost trials");
                trials[i] = now;
            }
        }
        AppendTail(bytes);
        plxwriter::WriteFile(path.toStdString(), {bytes.data() + written, bytes.size() - written}, false);
        app.GetRefresh()->EvTimer(kRefreshTimerId);

        QVERIFY(failedAt > 0);
        QVERIFY(store.GetCacheRecords() < failedAt);
        QCOMPARE(Reports.size(), 1);
        QVERIFY2(Reports[0].startsWith(QStringLiteral("Unable to write the cache file")), qPrintable(Reports[0]));
        if (!EachMatchesPeth(windows, path))
            return;

        // A rebuild sees only what the cache holds.
        TViewerWindow *rebuilt = windows[0];
        rebuilt->GetViewer().SetChannel(4);
        TRasterPicture picture;
        rebuilt->GetViewer().ComputePicture(picture);
        QVERIFY(picture.Trials > 0);
        TCacheView cache;
        QCOMPARE(cache.Open(store, store.GetTotalRead()), TCacheView::Mapped);
        QCOMPARE(cache.Count(), store.GetCacheRecords());
        const std::uint32_t lastCached = cache(cache.Count() - 1).Time;
        for (std::uint32_t t : picture.TriggerTime)
            QVERIFY(t <= lastCached);
        QCOMPARE(Reports.size(), 1);
    }

private:
    QTemporaryDir Dir;
    QStringList Reports;
};

int main(int argc, char **argv)
{
    MakeSmallFolder();
    int status = 0;
    {
        QApplication app(argc, argv);
        TPlxApp::InitApplication();
        tst_Faults faults;
        status = QTest::qExec(&faults, argc, argv);
    }
    RemoveSmallFolder();
    return status;
}

#include "tst_faults.moc"
