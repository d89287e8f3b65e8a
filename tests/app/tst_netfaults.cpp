// The recording on another machine's share: faultfs (tests/faultfs) serves the folder the
// simulator writes, and rasterscope follows the recording through it while each fault of a
// share is played: a size that lags the data, reads cut short, reads that fail for a while,
// the file gone for a while, another file under the same name. Each must end with no record
// lost, duplicated or torn, a report only where one is due, no cache file on the share, and
// windows whose numbers are plxpeth's on the finished file.
//
// The same recording over a real protocol too: sshfs to an sshd on 127.0.0.1 that the suite
// starts with a host key and an authorized key of its own, with the attribute cache on and off,
// for what a share does of itself: a recording that grows, is replaced by another under its
// name, or is moved away and back.
//
// Needs a usable /dev/fuse, fusermount3 and the faultfs helper: without them the suite says
// why and ends with status 77, which ctest counts as skipped. Without sshd or sshfs only the
// sshfs cases are skipped, saying why.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dataproc.h"
#include "errorreport.h"
#include "faultwindows.h"
#include "leftopen.h"
#include "plxwriter.h"
#include "rasterscope.h"
#include "testprompts.h"

using namespace faultwindows;

namespace {

constexpr int kSkipped = 77;
const char kReadErrorPrefix[] = "Error reading the recording";

// Why the suite cannot run here, or empty.
QString WhyNot()
{
    if (QLatin1String(FAULTFS_BINARY).isEmpty())
        return QStringLiteral("faultfs is not built (libfuse3 was not found)");
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("/dev/fuse: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    if (QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
        return QStringLiteral("fusermount3 is not installed");
    return {};
}

// faultfs serving Backing at Mount for the suite's life.
class FaultMount
{
public:
    bool Start(QString &why)
    {
        if (!Backing.isValid() || !MountDir.isValid()) {
            why = QStringLiteral("no temporary folder");
            return false;
        }
        Fs.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Fs.start(QStringLiteral(FAULTFS_BINARY), {Backing.path(), MountDir.path(), QStringLiteral("-f")});
        if (!Fs.waitForStarted(5000)) {
            why = QStringLiteral("faultfs did not start");
            return false;
        }
        for (int i = 0; i < 100; ++i) {
            if (IsNetworkFolder(MountDir.path().toStdString() + '/'))
                return true;
            if (Fs.waitForFinished(50)) {
                why = QStringLiteral("faultfs could not mount (status %1)").arg(Fs.exitCode());
                return false;
            }
        }
        why = QStringLiteral("faultfs did not mount within 5 s");
        return false;
    }
    void Stop()
    {
        if (Fs.state() == QProcess::NotRunning)
            return;
        QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), MountDir.path()});
        if (!Fs.waitForFinished(5000))
            Fs.kill();
        Fs.waitForFinished(5000);
    }
    // Sets faults, one command a line.
    bool Command(const QByteArray &lines)
    {
        QFile control(Mounted(QStringLiteral(".faultfs")));
        return control.open(QIODevice::WriteOnly) && control.write(lines + '\n') == lines.size() + 1;
    }
    // How often faultfs has played a kind of fault so far.
    long Played(const QString &kind)
    {
        QFile control(Mounted(QStringLiteral(".faultfs")));
        if (!control.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : control.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2 && QString::fromLatin1(parts[0]) == kind)
                return parts[1].toLong();
        }
        return -1;
    }
    QString Mounted(const QString &name) const { return MountDir.filePath(name); }
    QString Behind(const QString &name) const { return Backing.filePath(name); }

private:
    QTemporaryDir Backing;
    QTemporaryDir MountDir;
    QProcess Fs;
};

// A port on 127.0.0.1 that nothing listens on just now, or 0.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// An sshd on 127.0.0.1 with keys of its own in a temporary folder, for the suite's life.
class SshServer
{
public:
    bool Start(QString &why)
    {
        const QString sshd = QStringLiteral("/usr/sbin/sshd");
        if (!QFile::exists(sshd) || QStandardPaths::findExecutable(QStringLiteral("sshfs")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("ssh-keygen")).isEmpty()) {
            why = QStringLiteral("sshd, ssh-keygen or sshfs is not installed");
            return false;
        }
        for (const QString &key : {QStringLiteral("host_key"), QStringLiteral("user_key")})
            if (QProcess::execute(QStringLiteral("ssh-keygen"),
                    {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), {},
                        QStringLiteral("-f"), Keys.filePath(key)})
                != 0) {
                why = QStringLiteral("ssh-keygen failed");
                return false;
            }
        QFile::copy(Keys.filePath(QStringLiteral("user_key.pub")), Keys.filePath(QStringLiteral("authorized_keys")));
        Port = FreePort();
        QFile config(Keys.filePath(QStringLiteral("sshd_config")));
        if (Port == 0 || !config.open(QIODevice::WriteOnly)) {
            why = QStringLiteral("no port or no sshd_config");
            return false;
        }
        config.write(
            QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nAuthorizedKeysFile %3\n"
                           "PidFile %4\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                           "PermitRootLogin prohibit-password\nStrictModes no\nUsePAM no\n"
                           "LogLevel ERROR\nSubsystem sftp /usr/lib/openssh/sftp-server\n")
                .arg(Port)
                .arg(Keys.filePath(QStringLiteral("host_key")), Keys.filePath(QStringLiteral("authorized_keys")),
                    Keys.filePath(QStringLiteral("sshd.pid")))
                .toLocal8Bit());
        config.close();
        ::mkdir("/run/sshd", 0755); // its privilege separation folder, which a fresh system may lack
        Daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Daemon.start(sshd, {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config.fileName()});
        if (!Daemon.waitForStarted(5000) || Daemon.waitForFinished(500)) {
            why = QStringLiteral("sshd did not start");
            return false;
        }
        return true;
    }
    void Stop()
    {
        if (Daemon.state() == QProcess::NotRunning)
            return;
        Daemon.terminate();
        if (!Daemon.waitForFinished(5000))
            Daemon.kill();
    }
    // sshfs serving `folder` at `mountPoint`, the attribute cache on (for `cacheSeconds`) or off.
    bool Mount(QProcess &sshfs, const QString &folder, const QString &mountPoint, int cacheSeconds)
    {
        const QString timeout = QString::number(cacheSeconds);
        QStringList args {QStringLiteral("root@127.0.0.1:") + folder, mountPoint, QStringLiteral("-f"),
            QStringLiteral("-p"), QString::number(Port), QStringLiteral("-o"),
            QStringLiteral("IdentityFile=") + Keys.filePath(QStringLiteral("user_key")), QStringLiteral("-o"),
            QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
            QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
            QStringLiteral("-o"),
            QStringLiteral("attr_timeout=%1,entry_timeout=%1,dcache_timeout=%1,dir_cache=%2")
                .arg(timeout, cacheSeconds > 0 ? QStringLiteral("yes") : QStringLiteral("no"))};
        sshfs.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sshfs.start(QStringLiteral("sshfs"), args);
        if (!sshfs.waitForStarted(5000))
            return false;
        for (int i = 0; i < 200; ++i) {
            if (IsNetworkFolder(mountPoint.toStdString() + '/'))
                return true;
            if (sshfs.waitForFinished(50))
                return false;
        }
        return false;
    }

private:
    QTemporaryDir Keys;
    QProcess Daemon;
    int Port = 0;
};

// A recording the simulator writes into the backing folder in two-second steps.
struct Writer {
    explicit Writer(std::uint64_t seed) : Sim(Config(seed)) { }
    void Start(const QString &path, double seconds)
    {
        File = path.toStdString();
        Bytes = Sim.HeaderBytes();
        Sim.Generate(Sim.MsToTicks(seconds * 1000.0), Bytes);
        plxwriter::WriteFile(File, Bytes, true);
        Written = Bytes.size();
    }
    void Step(double seconds = 2)
    {
        Sim.Generate(Sim.Now() + Sim.MsToTicks(seconds * 1000.0), Bytes);
        Flush();
    }
    void Finish()
    {
        AppendTail(Bytes);
        Flush();
    }
    void Flush()
    {
        plxwriter::WriteFile(File, {Bytes.data() + Written, Bytes.size() - Written}, false);
        Written = Bytes.size();
    }
    Simulation Sim;
    std::string File;
    std::vector<unsigned char> Bytes;
    std::size_t Written = 0;
};

} // namespace

class tst_NetFaults : public QObject
{
    Q_OBJECT

public:
    explicit tst_NetFaults(FaultMount &mount) : Mount(mount) { }

private Q_SLOTS:
    void init()
    {
        Reports.clear();
        TestPrompts().AnswerError([this](const QString &text) {
            Reports.append(text);
            return true;
        });
        QVERIFY(Mount.Command("clear"));
    }
    void cleanup()
    {
        TestPrompts().AnswerError({});
        CheckNoWindowLeftOpen();
    }

    // A fault set while the recording grows through the share, played over several refreshes
    // and then ended. `played` names faultfs's count that shows the fault really happened.
    void fault_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("played");
        QTest::addColumn<int>("reports");
        QTest::newRow("size lags 3000 bytes") << QByteArray("lag-bytes 3000") << "lagged" << 0;
        QTest::newRow("size lags 100 KB") << QByteArray("lag-bytes 100000") << "lagged" << 0;
        QTest::newRow("size lags 1.5 s") << QByteArray("lag-ms 1500") << "lagged" << 0;
        QTest::newRow("reads cut in the header, a block header and a waveform")
            << QByteArray("cut 100\ncut 7000\ncut 7013\ncut 90001\ncut 150000") << "cut" << 0;
        QTest::newRow("every read 1000 bytes at most") << QByteArray("max-read 1000") << "cut" << 0;
        QTest::newRow("every read 7 bytes at most") << QByteArray("max-read 7") << "cut" << 0;
        QTest::newRow("EIO for 3 reads") << QByteArray("fail EIO 3") << "failed" << 1;
        QTest::newRow("ESTALE for 3 reads") << QByteArray("fail ESTALE 3") << "failed" << 1;
        QTest::newRow("EAGAIN for 3 reads") << QByteArray("fail EAGAIN 3") << "failed" << 1;
        QTest::newRow("EIO for 40 reads") << QByteArray("fail EIO 40") << "failed" << 1;
        // Interrupted reads are asked again at once, as for a local file: nothing to report.
        QTest::newRow("EINTR for 3 reads") << QByteArray("fail EINTR 3") << "failed" << 0;
        QTest::newRow("file hidden") << QByteArray("hide") << "hidden" << 0;
    }
    void fault()
    {
        TPlxData store;
        QFETCH(QByteArray, fault);
        QFETCH(QString, played);
        QFETCH(int, reports);
        const QString name = QStringLiteral("%1.plx").arg(QLatin1String(QTest::currentDataTag())).replace(u' ', u'_');
        TPlxApp app(store);
        const QList<TViewerWindow *> windows = OpenWindows(app);
        QCOMPARE(windows.size(), 3);
        Writer writer(static_cast<std::uint64_t>(qHash(name)));
        writer.Start(Mount.Behind(name), 10);
        app.ReadDataFile(Mount.Mounted(name));
        Refresh(app);
        QVERIFY(windows[0]->GetViewer().GetTrialNo() > 0);
        // The cache stays off the share: in the local temporary folder.
        const QString cache = QString::fromStdString(store.GetCacheFolder());
        QVERIFY2(cache == QDir::tempPath() + u'/', qPrintable(cache));
        QVERIFY2(!cache.startsWith(Mount.Mounted({})), qPrintable(cache));

        QVERIFY(Mount.Command(fault));
        QList<unsigned> trials(windows.size());
        for (int tick = 0; tick < 8; ++tick) {
            writer.Step();
            Refresh(app);
            QVERIFY2(!store.WasRestarted(), "a fault of the share taken for a new recording");
            for (qsizetype i = 0; i < windows.size(); ++i) {
                const unsigned now = windows[i]->GetViewer().GetTrialNo();
                QVERIFY2(now >= trials[i], "a window lost trials");
                trials[i] = now;
            }
        }
        QVERIFY2(Mount.Played(played) > 0, qPrintable(QStringLiteral("faultfs played no %1").arg(played)));
        QVERIFY(Mount.Command("clear"));
        writer.Finish();
        Refresh(app);
        Refresh(app);
        QVERIFY(!store.WasRestarted());

        QCOMPARE(std::uint64_t {store.GetTotalRead()}, writer.Sim.StoredRecords());
        QCOMPARE(Reports.size(), reports);
        for (const QString &report : Reports)
            QVERIFY2(report.startsWith(QLatin1String(kReadErrorPrefix)), qPrintable(report));
        EachMatchesPeth(windows, Mount.Behind(name), store.GetTotalRead());
    }

    // Another recording served under the same name while followed: a new recording at the
    // next refresh, and the windows show it only.
    void fileSwapped()
    {
        TPlxData store;
        TPlxApp app(store);
        const QList<TViewerWindow *> windows = OpenWindows(app);
        QCOMPARE(windows.size(), 3);
        Writer first(21), second(22);
        first.Start(Mount.Behind(QStringLiteral("swap.plx")), 30);
        second.Start(Mount.Behind(QStringLiteral("other.plx")), 12);
        app.ReadDataFile(Mount.Mounted(QStringLiteral("swap.plx")));
        Refresh(app);
        QVERIFY(windows[0]->GetViewer().GetTrialNo() > 0);
        QVERIFY(Mount.Command("swap swap.plx other.plx"));
        second.Step();
        Refresh(app);
        QVERIFY(store.WasRestarted());
        for (int tick = 0; tick < 3; ++tick) {
            second.Step();
            Refresh(app);
            QVERIFY(!store.WasRestarted());
        }
        second.Finish();
        Refresh(app);
        QCOMPARE(std::uint64_t {store.GetTotalRead()}, second.Sim.StoredRecords());
        QCOMPARE(Reports, QStringList());
        EachMatchesPeth(windows, Mount.Behind(QStringLiteral("other.plx")), store.GetTotalRead());
    }

    // Over sshfs, with the attribute cache off (0 s) and on (2 s): the recording grows, is
    // replaced by another under its name, or is moved away for a while and back.
    void sshfs_data()
    {
        QTest::addColumn<int>("cacheSeconds");
        QTest::addColumn<QString>("what");
        for (const int cache : {0, 2})
            for (const char *what : {"grows", "replaced", "moved away and back"})
                QTest::addRow("attribute cache %ds, %s", cache, what) << cache << QString::fromLatin1(what);
    }
    void sshfs()
    {
        TPlxData store;
        QFETCH(int, cacheSeconds);
        QFETCH(QString, what);
        if (!SshMissing.isEmpty())
            QSKIP(qPrintable(SshMissing));
        QTemporaryDir served, mountPoint;
        QVERIFY(served.isValid() && mountPoint.isValid());
        QProcess sshfs;
        QVERIFY2(Ssh.Mount(sshfs, served.path(), mountPoint.path(), cacheSeconds), "sshfs did not mount");
        const auto unmount = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mountPoint.path()});
            if (!sshfs.waitForFinished(5000))
                sshfs.kill();
        });
        TPlxApp app(store);
        const QList<TViewerWindow *> windows = OpenWindows(app);
        QCOMPARE(windows.size(), 3);
        const QString name = QStringLiteral("rec.plx");
        Writer writer(31), other(32);
        writer.Start(served.filePath(name), 10);
        app.ReadDataFile(mountPoint.filePath(name));
        Refresh(app);
        QVERIFY(windows[0]->GetViewer().GetTrialNo() > 0);
        const QString cache = QString::fromStdString(store.GetCacheFolder());
        QVERIFY2(cache == QDir::tempPath() + u'/' && !cache.startsWith(served.path()), qPrintable(cache));

        bool restarted = false;
        for (int tick = 0; tick < 8; ++tick) {
            if (what == QLatin1String("replaced") && tick == 2) {
                other.Start(served.filePath(QStringLiteral("next.plx")), 6);
                // Over the old one, as a writer's atomic replace does (QFile::rename will not).
                QCOMPARE(::rename(served.filePath(QStringLiteral("next.plx")).toLocal8Bit().constData(),
                             served.filePath(name).toLocal8Bit().constData()),
                    0);
                other.File = served.filePath(name).toStdString();
            }
            if (what == QLatin1String("moved away and back") && tick == 2)
                QVERIFY(QFile::rename(served.filePath(name), served.filePath(QStringLiteral("away.plx"))));
            if (what == QLatin1String("moved away and back") && tick == 5)
                QVERIFY(QFile::rename(served.filePath(QStringLiteral("away.plx")), served.filePath(name)));
            if (what == QLatin1String("replaced") && tick >= 2)
                other.Step();
            else if (what != QLatin1String("moved away and back") || tick < 2 || tick >= 5)
                writer.Step();
            Refresh(app);
            restarted = restarted || store.WasRestarted();
            QTest::qWait(200);
        }
        Writer &last = what == QLatin1String("replaced") ? other : writer;
        last.Finish();
        // Until the attribute cache has let the last size through.
        QElapsedTimer waited;
        waited.start();
        do {
            QTest::qWait(250);
            Refresh(app);
            restarted = restarted || store.WasRestarted();
        } while (std::uint64_t {store.GetTotalRead()} != last.Sim.StoredRecords()
            && waited.elapsed() < 4000 + 1000 * cacheSeconds);
        QCOMPARE(restarted, what == QLatin1String("replaced"));
        QCOMPARE(std::uint64_t {store.GetTotalRead()}, last.Sim.StoredRecords());
        QCOMPARE(Reports, QStringList());
        EachMatchesPeth(windows, QString::fromStdString(last.File), store.GetTotalRead());
    }

public:
    SshServer Ssh;
    QString SshMissing;

private:
    FaultMount &Mount;
    QStringList Reports;
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TPlxApp::InitApplication();
    QString why = WhyNot();
    FaultMount mount;
    if (why.isEmpty() && !mount.Start(why))
        mount.Stop();
    if (!why.isEmpty()) {
        std::printf("SKIPPED: %s\n", qPrintable(why));
        return kSkipped;
    }
    tst_NetFaults faults(mount);
    if (!faults.Ssh.Start(faults.SshMissing))
        faults.Ssh.Stop();
    const int status = QTest::qExec(&faults, argc, argv);
    faults.Ssh.Stop();
    mount.Stop();
    return status;
}

#include "tst_netfaults.moc"
