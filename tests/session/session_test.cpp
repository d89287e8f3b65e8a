// The session with no window at all: its items follow a recording grown in many reads and end
// with the numbers of a count over the whole recording at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <string>

#include "analysisitem.h"
#include "enginefixture.h"
#include "overviewitem.h"
#include "refreshcycle.h"
#include "session.h"
#include "sessionreport.h"
#include "vieweritem.h"

namespace {

using enginetest::LiveFile;

// Fails the test on any report: these recordings are sound.
class TFailingReport : public TSessionReport
{
public:
    void Show(const QString &text) override { ADD_FAILURE() << text.toStdString(); }
};

// A trial every 400 ms from `from` on: a strobe, then spikes of two units on two channels at
// latencies that differ per unit.
void Trials(LiveFile &file, std::uint32_t from, int count)
{
    for (int i = 0; i < count; ++i) {
        const std::uint32_t t = from + 400 * static_cast<std::uint32_t>(i);
        file.Strobe(t, static_cast<std::int16_t>(1 + i % 3));
        for (std::int16_t ch = 1; ch <= 2; ++ch)
            for (std::int16_t unit = 1; unit <= 2; ++unit)
                file.Spike(t + 20u * static_cast<std::uint32_t>(ch) + 7u * static_cast<std::uint32_t>(unit)
                        + static_cast<std::uint32_t>(i % 5),
                    ch, unit);
    }
}

// Until the session has read, folded and counted everything the file holds.
void Settle(TSession &session)
{
    QElapsedTimer t;
    t.start();
    do
        QCoreApplication::processEvents();
    while ((session.Refresh().IsRefreshing() || session.Counts().IsCounting()) && t.elapsed() < 10000);
    ASSERT_FALSE(session.Refresh().IsRefreshing());
    ASSERT_FALSE(session.Counts().IsCounting());
}

AnalysisSettings Conditions(int channel, int unit)
{
    AnalysisSettings s;
    s.Channel = channel;
    s.Unit = unit;
    s.Conditions = {{1, 0, "one", 0}, {2, 0, "two", 0}, {3, 0, "three", 0}};
    return s;
}

const SnapshotSource kSource {"rec.plx", "test"};

// The event loop the session's timers run on, for one test.
class TEventLoop
{
public:
    TEventLoop() : App(Argc, Argv) { }

private:
    int Argc = 1;
    char Name[13] = "session_test";
    char *Argv[2] = {Name, nullptr};
    QCoreApplication App;
};

// A new window's parameters, triggered on strobe 2.
DisplayStruct OnTwo()
{
    DisplayStruct p = kNewWindowParam;
    p.Event = 2;
    return p;
}

} // namespace

TEST(Session, ItemsFollowARecordingGrownInManyReadsAsACountOfTheWhole)
{
    const TEventLoop loop;
    TFailingReport report;

    TPlxData store;
    LiveFile file(&store);
    TSession live(store, report, Conditions(1, 1));
    TViewerItem *viewer = live.AddViewer();
    viewer->Viewer().Set(OnTwo(), 2, 1);
    TAnalysisItem *analysis = live.AddAnalysis(Conditions(1, 2));
    Settle(live);
    for (int step = 0; step < 40; ++step) {
        Trials(file, 1000 + 400u * 7u * static_cast<std::uint32_t>(step), 7);
        if (step == 39)
            file.Strobe(1000 + 400u * 7u * 40u + 5000u, 9); // of no condition: every trial before it complete
        file.Write();
        live.Refresh().EvTimer(TRefreshCycle::kTimerId);
        Settle(live);
    }
    ASSERT_GT(store.GetTotalRead(), 1000u);

    // The same items made over the whole recording, read at once.
    TPlxData whole;
    whole.ReadDataFile(file.Path.c_str());
    while (whole.Update() != 0) { }
    ASSERT_EQ(whole.GetTotalRead(), store.GetTotalRead());
    TSession once(whole, report, Conditions(1, 1));
    TViewerItem *viewerOnce = once.AddViewer();
    viewerOnce->Viewer().Set(OnTwo(), 2, 1);
    TAnalysisItem *analysisOnce = once.AddAnalysis(Conditions(1, 2));
    Settle(once);

    for (NumbersFormat format : {NumbersFormat::Json, NumbersFormat::Csv}) {
        EXPECT_EQ(viewer->Numbers(kSource, format), viewerOnce->Numbers(kSource, format));
        EXPECT_EQ(analysis->Numbers(kSource, format), analysisOnce->Numbers(kSource, format));
    }
    EXPECT_GT(viewer->Viewer().GetTrialNo(), 0u);
    const AnalysisResult r = analysis->Result();
    ASSERT_EQ(r.Conditions.size(), 3u);
    EXPECT_EQ(r.Conditions[0].Trials + r.Conditions[1].Trials + r.Conditions[2].Trials, 40u * 7u);

    // The unit table, refreshed at every read with no view at all, lists the four units with
    // every spike, as a table counted afresh over the whole recording does.
    TUnitOverview fresh(whole);
    fresh.SetAnalysis(live.Overview().Overview().Analysis());
    fresh.Update();
    const std::vector<UnitRow> &rows = live.Overview().Overview().Rows();
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_EQ(fresh.Rows().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Unit, fresh.Rows()[i].Unit);
        EXPECT_EQ(rows[i].Spikes, 40u * 7u);
        EXPECT_EQ(rows[i].Spikes, fresh.Rows()[i].Spikes);
    }
}

TEST(Session, AnItemDeletedByItsViewLeavesTheSessionAndItsQueue)
{
    const TEventLoop loop;
    TSessionReport report;
    TPlxData store;
    LiveFile file(&store);
    Trials(file, 1000, 50);
    file.Refresh();
    TSession live(store, report, Conditions(1, 1));
    live.Counts().SetSliceMs(0);
    live.Counts().SetStepRecords(10);
    TViewerItem *viewer = live.AddViewer();
    TAnalysisItem *analysis = live.AddAnalysis(Conditions(1, 1));
    EXPECT_TRUE(live.Counts().IsCounting(analysis)); // a count of many steps
    EXPECT_EQ(live.Items().size(), 2u);
    delete analysis;
    EXPECT_FALSE(live.Counts().IsCounting());
    ASSERT_EQ(live.Items().size(), 1u);
    EXPECT_EQ(live.Items().front(), viewer);
}

namespace {

// Keeps every report: a damaged block stopped the reads with no word.
class TRecordingReport : public TSessionReport
{
public:
    void Show(const QString &text) override { Shown.append(text); }
    QStringList Shown;
};

// The application a test's session runs in.
struct TTestApp {
    int Argc = 1;
    char Name[13] = "session_test";
    char *Argv[2] = {Name, nullptr};
    QCoreApplication App {Argc, Argv};
};

} // namespace

TEST(Session, ADamagedBlockIsReportedOnceWithItsOffset)
{
    TTestApp app;
    TRecordingReport report;
    TPlxData store;
    LiveFile file(&store);
    TSession live(store, report, Conditions(1, 1));
    live.AddViewer();
    Trials(file, 1000, 5);
    file.Write();
    live.Refresh().EvTimer(TRefreshCycle::kTimerId);
    Settle(live);
    ASSERT_TRUE(report.Shown.isEmpty());

    const std::uint64_t at = std::filesystem::file_size(file.Path) - kTailSize;
    PL_DataBlockHeader absurd = plxwriter::Spike(40000 * 10, 1, 1);
    absurd.NumberOfWaveforms = -1;
    std::vector<unsigned char> bad;
    plxwriter::AppendBlockHeader(bad, absurd);
    file.Blocks(bad);
    Trials(file, 10000, 5);
    file.Write();
    for (int tick = 0; tick < 3; ++tick) {
        live.Refresh().EvTimer(TRefreshCycle::kTimerId);
        Settle(live);
    }
    ASSERT_EQ(report.Shown.size(), 1);
    EXPECT_EQ(report.Shown.front().toStdString(),
        "The recording has a " + DamageText(at, std::filesystem::file_size(file.Path) - at) + ".");
}
