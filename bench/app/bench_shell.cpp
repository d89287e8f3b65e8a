// bench_shell tick | catchup FILE
//   tick:    16 windows on a recording that grows by 20000 stored records a second; the
//            time each 2-second refresh takes, until the store has caught up, as a share
//            of the 2000 ms period.
//   catchup: 16 windows; opening FILE until every window shows the newest trials.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "datastore.h"
#include "mdiclient.h"
#include "plxapp.h"
#include "plxwriter.h"
#include "simulation.h"
#include "viewerwin.h"

namespace {

void OpenWindows(TPlxApp &app)
{
    TPlxMDIClient *client = app.GetClient();
    for (int i = 0; i < 16; ++i) {
        TViewerWindow *w = client->CreateChild();
        setnumber(w, kChannelNumber, static_cast<unsigned>(1 + i % 8));
        setnumber(w, kUnitNumber, static_cast<unsigned>(1 + i / 8));
    }
    client->TileChildren();
}

void WaitCaughtUp(TPlxApp &app)
{
    while (app.GetClient()->IsCatchingUp())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::processEvents();
}

int Tick(TPlxApp &app)
{
    const std::string path = "/tmp/rasterscope-bench-tick.plx";
    SimConfig config;
    config.Channels = 64;
    config.Units = 3;
    config.BaseRate = 88;
    config.PeakRate = 40;
    config.WaveformWords = 32;
    Simulation sim(config);
    std::vector<unsigned char> bytes = sim.HeaderBytes();
    sim.Generate(sim.MsToTicks(30000), bytes);
    plxwriter::WriteFile(path, bytes, true);
    const double rate = static_cast<double>(sim.StoredRecords()) / 30.0;

    app.ReadDataFile(QString::fromStdString(path));
    WaitCaughtUp(app);
    std::vector<double> ms;
    for (int tick = 0; tick < 10; ++tick) {
        bytes.clear();
        sim.Generate(sim.Now() + sim.MsToTicks(2000), bytes);
        plxwriter::WriteFile(path, bytes, false);
        QElapsedTimer t;
        t.start();
        app.GetClient()->EvTimer(0);
        WaitCaughtUp(app);
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("recording: %.0f stored records a second, 16 windows\n", rate);
    std::printf("refresh of 2 s of data: median %.1f ms (min %.1f, max %.1f) = %.2f%% of the 2000 ms period "
                "(goal <= 2%%)\n",
        median, ms.front(), ms.back(), median / 20.0);
    std::remove(path.c_str());
    return 0;
}

int CatchUp(TPlxApp &app, const char *file)
{
    QElapsedTimer t;
    t.start();
    app.ReadDataFile(QString::fromLocal8Bit(file));
    WaitCaughtUp(app);
    const double secs = static_cast<double>(t.nsecsElapsed()) / 1e9;
    unsigned trials = 0;
    for (TViewerWindow *w : app.GetClient()->ViewerWindows())
        trials += w->GetViewer().GetTrialNo();
    std::printf("%.3f %u %u\n", secs, Data.GetTotalRead(), trials);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_shell tick | catchup FILE\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    TPlxApp app;
    app.resize(1400, 1000);
    app.show();
    OpenWindows(app);
    QCoreApplication::processEvents();
    if (std::string(argv[1]) == "tick")
        return Tick(app);
    if (std::string(argv[1]) == "catchup" && argc == 3)
        return CatchUp(app, argv[2]);
    return 2;
}
