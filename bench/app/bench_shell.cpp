// bench_shell tick | overview | catchup FILE | scale [RATE WINDOWS] | commands FILE
//   tick:    16 windows on a recording that grows by 20000 stored records a second; the
//            time each 2-second refresh takes, until the store has caught up, as a share
//            of the 2000 ms period; then the same with 8 analysis windows of 8 conditions
//            added, both figures from the same run.
//   overview: the unit overview shown on a recording of 128 channels x 4 units that grows by
//            20000 stored records a second, with 8 conditions x 200 bins; the time one refresh
//            of it takes (reading, the table, its repaint), as a share of the 2000 ms period.
//   catchup: 16 windows; opening FILE until every window shows the newest trials.
//   scale:   16, 64 and 128 windows on recordings of 20 000, 100 000 and 400 000 stored records
//            a second (64 channels, 3 units, waveforms): a table of the share of the 2000 ms
//            period one refresh takes, catch-up steps and repaints included; RATE and WINDOWS
//            run that one case alone.
//   commands: FILE open in 16 viewer and 8 analysis windows; each command a user gives, with
//            the longest time the event loop waited while it ran and the time until every
//            window shows its finished picture.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include "analysiswin.h"
#include "dataproc.h"
#include "mdiclient.h"
#include "plxapp.h"
#include "plxwriter.h"
#include "refreshcycle.h"
#include "simulation.h"
#include "unitoverviewdock.h"
#include "unitoverviewmodel.h"
#include "viewerwin.h"
#include "windowmap.h"
#if __has_include("session.h")
#include "session.h"
#endif
#if __has_include("countqueue.h")
#include "countqueue.h"
#define HAVE_COUNT_QUEUE 1
#endif

namespace {

void OpenWindows(TPlxApp &app, int count = 16, int channels = 8)
{
    TPlxMDIClient *client = app.GetClient();
    for (int i = 0; i < count; ++i) {
        TViewerWindow *w = client->CreateChild();
        setnumber(w, kChannelNumber, static_cast<unsigned>(1 + i % channels));
        setnumber(w, kUnitNumber, static_cast<unsigned>(1 + (i / channels) % 3));
    }
    client->TileChildren();
}

void WaitCaughtUp(TPlxApp &app)
{
    // Until every window has folded the reads in and painted them, slice by slice.
    while (app.GetRefresh()->IsRefreshing())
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

// Appends the next `ms` of the recording to `path`.
void Append(Simulation &sim, const std::string &path, int ms)
{
    std::vector<unsigned char> bytes;
    sim.Generate(sim.Now() + sim.MsToTicks(ms), bytes);
    plxwriter::WriteFile(path, bytes, false);
}

// Writes the first `seconds` of the recording to `path` afresh; its stored records a second.
double StartRecording(Simulation &sim, const std::string &path, int seconds)
{
    std::vector<unsigned char> bytes = sim.HeaderBytes();
    sim.Generate(sim.MsToTicks(1000.0 * seconds), bytes);
    plxwriter::WriteFile(path, bytes, true);
    return static_cast<double>(sim.StoredRecords()) / seconds;
}

// The analysis settings the benchmarks use: 8 conditions (strobes 100 to 107), 200 bins of 10 ms.
AnalysisSettings EightConditions()
{
    AnalysisSettings s = TPlxMDIClient::NewAnalysisSettings();
    s.Conditions.clear();
    for (std::uint32_t k = 0; k < 8; ++k)
        s.Conditions.push_back({100 + k, 0, std::string(), kConditionColors[k]});
    s.Bin = 10;
    s.Pre = 500;
    s.Post = 1500;
    s.Smooth = 20;
    return s;
}

// The median refresh of 2 s of data, repaints included, over `refreshes` refreshes.
Refresh MedianRefresh(TPlxApp &app, Simulation &sim, const std::string &path, int refreshes = 10)
{
    std::vector<double> ms, cpu;
    for (int tick = 0; tick < refreshes; ++tick) {
        Append(sim, path, 2000);
        QElapsedTimer t;
        t.start();
        const double cpu0 = CpuMs();
        app.GetRefresh()->EvTimer(0);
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
    const double rate = StartRecording(sim, path, 30);

    app.ReadDataFile(QString::fromStdString(path));
    WaitCaughtUp(app);
    const Refresh viewers = MedianRefresh(app, sim, path);
    std::printf("recording: %.0f stored records a second, 16 windows\n", rate);
    std::printf("refresh of 2 s of data: median %.1f ms = %.2f%% of the 2000 ms period (goal <= 2%%); "
                "processor time %.1f ms\n",
        viewers.Ms, viewers.Ms / 20.0, viewers.CpuMs);

    // 8 analysis windows of 8 conditions and 200 bins beside them.
    for (int i = 0; i < 8; ++i) {
        AnalysisSettings s = EightConditions();
        s.Channel = 1 + i;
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

// The overview's refresh alone: the shell's refresh reads the store with the overview out of
// it, then the overview takes the 2 s in and repaints, timed.
int Overview(TPlxApp &app)
{
    const std::string path = "/tmp/rasterscope-bench-overview.plx";
    SimConfig config;
    config.Channels = 128;
    config.Units = 3; // with unit 0, four units a channel
    config.BaseRate = 44;
    config.PeakRate = 20;
    config.WaveformWords = 32;
    config.Conditions = 8;
    Simulation sim(config);
    const double rate = StartRecording(sim, path, 30);

    TUnitOverviewDock *dock = app.GetOverview();
    dock->SetOwnSettings(EightConditions());
    app.ReadDataFile(QString::fromStdString(path));
    WaitCaughtUp(app);
    app.OverviewItem()->setChecked(true);
    QCoreApplication::processEvents();
#if __has_include("session.h")
    QObject::disconnect(app.GetRefresh(), &TRefreshCycle::StoreRead, &dock->GetItem(), nullptr);
#else
    QObject::disconnect(app.GetRefresh(), &TRefreshCycle::StoreRead, dock, nullptr);
#endif

    std::vector<double> ms, engine;
    for (int tick = 0; tick < 10; ++tick) {
        Append(sim, path, 2000);
        app.GetRefresh()->EvTimer(0);
        WaitCaughtUp(app);
        // The engine's part first (the overview reads without showing), then the table's.
        QElapsedTimer t;
        t.start();
        dock->Refresh(false);
        const double read = static_cast<double>(t.nsecsElapsed()) / 1e6;
        dock->Refresh(true);
        dock->repaint();
        engine.push_back(read);
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::printf("recording: %.0f stored records a second; %zu units in the table, %d shown\n", rate,
        dock->Overview().Rows().size(), dock->View()->model()->rowCount());
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("overview refresh of 2 s of data (8 conditions x 200 bins, table and repaint): median %.2f ms = "
                "%.3f%% of the 2000 ms period (goal <= 2%%); slowest %.2f ms\n",
        median, median / 20.0, ms.back());
    std::sort(engine.begin(), engine.end());
    std::printf("of which the engine (TUnitOverview::Update): median %.2f ms = %.3f%% of the period\n",
        engine[engine.size() / 2], engine[engine.size() / 2] / 20.0);
    std::remove(path.c_str());
    return 0;
}

int CatchUp(TPlxApp &app, const TPlxData &store, const char *file)
{
    QElapsedTimer t;
    t.start();
    app.ReadDataFile(QString::fromLocal8Bit(file));
    WaitCaughtUp(app);
    const double secs = static_cast<double>(t.nsecsElapsed()) / 1e9;
    unsigned trials = 0;
    for (TViewerWindow *w : app.GetClient()->ViewerWindows())
        trials += w->GetViewer().GetTrialNo();
    std::printf("%.3f %u %u\n", secs, store.GetTotalRead(), trials);
    return 0;
}

// The event loop's turns, seen by a timer that fires at each: the longest wait between two.
class LoopWatch
{
public:
    LoopWatch()
    {
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            Longest = std::max(Longest, Since.nsecsElapsed());
            Since.restart();
        });
        Timer.start(0);
        Since.start();
    }
    double LongestMs() const { return static_cast<double>(std::max(Longest, Since.nsecsElapsed())) / 1e6; }

private:
    QTimer Timer;
    QElapsedTimer Since;
    qint64 Longest = 0;
};

bool Busy(TPlxApp &app)
{
#if __has_include("session.h")
    if (app.GetSession().Counts().IsCounting())
        return true;
#elif defined(HAVE_COUNT_QUEUE)
    if (TCountQueue::Instance().IsCounting())
        return true;
#endif
    return app.GetRefresh()->IsRefreshing();
}

// Runs `command` as the event loop would, until every window shows its finished picture.
void Time(TPlxApp &app, const char *name, const std::function<void()> &command)
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    LoopWatch watch;
    QCoreApplication::processEvents();
    command();
    while (Busy(app))
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    std::printf("%-46s longest stall %7.1f ms   finished picture %8.1f ms\n", name, watch.LongestMs(),
        static_cast<double>(t.nsecsElapsed()) / 1e6);
    std::fflush(stdout);
}

int Commands(TPlxApp &app, const TPlxData &store, const char *file)
{
    TPlxMDIClient *client = app.GetClient();
    app.ReadDataFile(QString::fromLocal8Bit(file));
    WaitCaughtUp(app);
    AnalysisSettings eight = EightConditions();
    for (int i = 0; i < 8; ++i) {
        eight.Channel = 1 + i;
        eight.Unit = 1;
        client->CreateAnalysis(eight);
    }
    client->TileChildren();
    while (Busy(app))
        QCoreApplication::processEvents();
    std::printf("%s: %u stored records, 16 viewer and 8 analysis windows\n", file, store.GetTotalRead());
    const QList<TViewerWindow *> viewers = client->ViewerWindows();
    const QList<TAnalysisWindow *> analyses = client->AnalysisWindows();
    Time(app, "new analysis window of a viewer (Ctrl+K)", [&] { viewers[0]->CmOpenAnalysis(); });
    Time(app, "analysis settings (bin 10 -> 20 ms)", [&] {
        AnalysisSettings s = analyses[0]->Settings();
        s.Bin = 20;
        analyses[0]->SetSettings(s, analyses[0]->Look());
    });
    Time(app, "apply to all (9 analysis windows)", [&] {
        AnalysisSettings s = analyses[0]->Settings();
        s.Bin = 25;
        ForEachChild(client, [&](QMdiSubWindow *w) { SetAnalysisSettings(w, s, analyses[0]->Look()); });
    });
    Time(app, "viewer channel", [&] { setnumber(viewers[1], kChannelNumber, 9); });
    Time(app, "viewer unit", [&] { setnumber(viewers[1], kUnitNumber, 2); });
    Time(app, "viewer parameters (trigger 101)", [&] {
        TRasterViewer &v = viewers[2]->GetViewer();
        DisplayStruct p = v.Param();
        p.Event = 101;
        v.Set(p, v.GetChannel(), v.GetUnit());
        viewers[2]->RepaintNow();
    });
    Time(app, "16 analysis windows from the overview", [&] {
        std::vector<UnitKey> units;
        for (int i = 0; i < 16; ++i)
            units.push_back({static_cast<std::int16_t>(1 + i % 16), static_cast<std::int16_t>(1 + i / 16)});
        client->CreateAnalysesFor(units, EightConditions());
    });
    // A workspace of every window open now, and as many viewers again: 40 windows and more.
    for (int i = 0; i < 16; ++i)
        client->CreateChild();
    const std::string workspace = "/tmp/rasterscope-bench-commands.plxws";
    {
        const std::vector<unsigned char> bytes = WindowMap::WorkspaceBytes(*client, app.DescribeOverview());
        std::FILE *f = std::fopen(workspace.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            return 1;
        std::fclose(f);
    }
    const QString windows = QString::number(client->subWindowList().size());
    Time(app, qPrintable(QStringLiteral("open a workspace of %1 windows").arg(windows)),
        [&] { app.ReadWorkspace(QString::fromStdString(workspace)); });
    Time(app, "open the file again", [&] { app.ReadDataFile(QString::fromLocal8Bit(file)); });
    Time(app, "show the unit overview (8 conditions)", [&] {
        app.GetOverview()->SetOwnSettings(EightConditions());
        app.OverviewItem()->trigger();
    });
    std::remove(workspace.c_str());
    return 0;
}

// A 64-channel recording of about `rate` stored records a second: the base rate scaled from a
// short run at the default one.
SimConfig ScaleConfig(double rate)
{
    SimConfig config;
    config.Channels = 64;
    config.Units = 3;
    config.Conditions = 8;
    Simulation probe(config);
    std::vector<unsigned char> bytes;
    probe.Generate(probe.MsToTicks(20000), bytes);
    const double probed = static_cast<double>(probe.StoredRecords()) / 20.0;
    config.BaseRate *= rate / probed;
    config.PeakRate *= rate / probed;
    return config;
}

// `only` > 0: that rate and `onlyWindows` alone, for a profile of one case.
int Scale(double only, int onlyWindows)
{
    TPlxData store;
    const std::string path = "/tmp/rasterscope-bench-scale.plx";
    std::vector<int> windowCounts = {16, 64, 128};
    std::vector<double> rates = {20000, 100000, 400000};
    if (only > 0) {
        rates = {only};
        windowCounts = {onlyWindows};
    }
    std::printf("share of the 2000 ms period one refresh of 2 s of data takes (median of 5)\n");
    std::printf("%-22s", "records/s \\ windows");
    for (const int count : windowCounts)
        std::printf(" %10d", count);
    std::printf("\n");
    for (const double rate : rates) {
        double measured = 0;
        std::vector<double> shares;
        for (const int count : windowCounts) {
            Simulation sim(ScaleConfig(rate));
            StartRecording(sim, path, 4);
            const std::uint64_t before = sim.StoredRecords();
            TPlxApp app(store);
            app.resize(1400, 1000);
            app.show();
            OpenWindows(app, count, 64);
            QCoreApplication::processEvents();
            app.ReadDataFile(QString::fromStdString(path));
            WaitCaughtUp(app);
            const double ms = MedianRefresh(app, sim, path, 5).Ms;
            measured = static_cast<double>(sim.StoredRecords() - before) / 10.0;
            shares.push_back(ms / 20.0);
            app.GetClient()->closeAllSubWindows();
            QCoreApplication::processEvents();
        }
        std::printf("%-22.0f", measured);
        for (const double share : shares)
            std::printf(" %9.1f%%", share);
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("goal: <= 10%% at 128 windows and about 400000 records/s\n");
    std::remove(path.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    TPlxData store;
    if (argc < 2) {
        std::fprintf(
            stderr, "usage: bench_shell tick | overview | catchup FILE | scale [RATE WINDOWS] | commands FILE\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    if (std::string(argv[1]) == "scale")
        return Scale(argc >= 4 ? std::atof(argv[2]) : 0, argc >= 4 ? std::atoi(argv[3]) : 0);
    TPlxApp app(store);
    app.resize(1400, 1000);
    app.show();
    if (std::string(argv[1]) == "overview")
        return Overview(app);
    OpenWindows(app);
    QCoreApplication::processEvents();
    if (std::string(argv[1]) == "tick")
        return Tick(app);
    if (std::string(argv[1]) == "catchup" && argc == 3)
        return CatchUp(app, store, argv[2]);
    if (std::string(argv[1]) == "commands" && argc == 3)
        return Commands(app, store, argv[2]);
    return 2;
}
