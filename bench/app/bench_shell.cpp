// bench_shell tick | catchup FILE
//   tick:    16 windows on a recording that grows by 20000 stored records a second; the
//            time each 2-second refresh takes, until the store has caught up, as a share
//            of the 2000 ms period; then the same with 8 analysis windows of 8 conditions
//            added, both figures from the same run.
//   catchup: 16 windows; opening FILE until every window shows the newest trials.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "analysiswin.h"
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

double CpuMs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Refresh {
    double Ms = 0; // wall clock: the goal's measure
    double CpuMs = 0; // the process's processor time: what the refresh costs on a busy machine
};

// The median refresh of 2 s of data, repaints included, over ten refreshes.
Refresh MedianRefresh(TPlxApp &app, Simulation &sim, const std::string &path)
{
    std::vector<unsigned char> bytes;
    std::vector<double> ms, cpu;
    for (int tick = 0; tick < 10; ++tick) {
        bytes.clear();
        sim.Generate(sim.Now() + sim.MsToTicks(2000), bytes);
        plxwriter::WriteFile(path, bytes, false);
        QElapsedTimer t;
        t.start();
        const double cpu0 = CpuMs();
        app.GetClient()->EvTimer(0);
        WaitCaughtUp(app);
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        cpu.push_back(CpuMs() - cpu0);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    return {ms[ms.size() / 2], cpu[cpu.size() / 2]};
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
    config.Conditions = 8;
    Simulation sim(config);
    std::vector<unsigned char> bytes = sim.HeaderBytes();
    sim.Generate(sim.MsToTicks(30000), bytes);
    plxwriter::WriteFile(path, bytes, true);
    const double rate = static_cast<double>(sim.StoredRecords()) / 30.0;

    app.ReadDataFile(QString::fromStdString(path));
    WaitCaughtUp(app);
    const Refresh viewers = MedianRefresh(app, sim, path);
    std::printf("recording: %.0f stored records a second, 16 windows\n", rate);
    std::printf("refresh of 2 s of data: median %.1f ms = %.2f%% of the 2000 ms period (goal <= 2%%); "
                "processor time %.1f ms\n",
        viewers.Ms, viewers.Ms / 20.0, viewers.CpuMs);

    // 8 analysis windows of 8 conditions and 200 bins beside them.
    for (int i = 0; i < 8; ++i) {
        AnalysisSettings s = TPlxMDIClient::NewAnalysisSettings();
        s.Channel = 1 + i;
        s.Conditions.clear();
        for (std::uint32_t k = 0; k < 8; ++k)
            s.Conditions.push_back({100 + k, 0, std::string(), kConditionColors[k]});
        s.Bin = 10;
        s.Pre = 500;
        s.Post = 1500;
        s.Smooth = 20;
        app.GetClient()->CreateAnalysis(s);
    }
    app.GetClient()->TileChildren();
    QCoreApplication::processEvents();
    const Refresh both = MedianRefresh(app, sim, path);
    std::printf("with 8 analysis windows (8 conditions x 200 bins): median %.1f ms = %.2f%% of the period "
                "(goal <= 3%%; viewers alone %.2f%% in this run); processor time %.1f ms\n",
        both.Ms, both.Ms / 20.0, viewers.Ms / 20.0, both.CpuMs);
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
