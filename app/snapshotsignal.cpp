/*
 * Carries SIGUSR1 from the handler to Save through a socket pair, whose reading end wakes the
 * event loop by a notifier. The pair is global because a signal handler gets no object, and its -1
 * also tells that no instance exists.
 */
#include "snapshotsignal.h"

#include <QMdiSubWindow>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "mdiclient.h"
#include "plxapp.h"

namespace {

// The handler only writes a byte; the event loop does the saving.
int gSignalPipe[2] = {-1, -1};

extern "C" void OnSnapshotSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[0], &byte, 1);
}

} // namespace

TSnapshotSignal *TSnapshotSignal::FromEnvironment(TPlxApp *app)
{
    const char *folder = std::getenv("RASTERSCOPE_SNAPSHOT_DIR");
    // A descriptor already open means an instance holds the pair, so a second call gets null.
    if (!folder || !*folder || gSignalPipe[0] >= 0)
        return nullptr;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
        std::perror("rasterscope: RASTERSCOPE_SNAPSHOT_DIR");
        return nullptr;
    }
    return new TSnapshotSignal(app, QString::fromLocal8Bit(folder));
}

TSnapshotSignal::TSnapshotSignal(TPlxApp *app, QString folder) : QObject(app), App(app), Folder(std::move(folder))
{
    // The pair and its notifier are in place before the handler that writes to it is installed.
    Notifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, &TSnapshotSignal::Save);
    struct sigaction action {
    };
    action.sa_handler = OnSnapshotSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
}

// The default action returns first, so the handler cannot write to a closed descriptor; the -1
// lets FromEnvironment make a new instance.
TSnapshotSignal::~TSnapshotSignal()
{
    ::signal(SIGUSR1, SIG_DFL);
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

void TSnapshotSignal::Save()
{
    char bytes[16];
    // One read takes up to 16 signals together: 20 waiting bytes make two saves, not twenty.
    [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[1], bytes, sizeof bytes);
    const QStringList failed = App->SaveAllNumbers(Folder);
    if (failed.isEmpty())
        std::fprintf(stderr, "rasterscope: saved %lld windows' numbers into %s\n",
            static_cast<long long>(App->GetClient()->subWindowList().size()), Folder.toLocal8Bit().constData());
    else
        std::fprintf(
            stderr, "rasterscope: unable to write %s\n", failed.join(QStringLiteral(", ")).toLocal8Bit().constData());
    std::fflush(stderr);
}
