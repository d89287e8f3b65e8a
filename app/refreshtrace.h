#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "refreshtracesink.h"

// RASTERSCOPE_TRACE=FILE: the refresh cycle's timing, appended to FILE one line at a time for
// the soak harness (bench/soak). Off unless the variable names a file; the refresh cycle then
// tells a sink that does nothing.
//
//   refresh KIND START_MS RECORDS NEWEST_MS END_MS
//       KIND tick (the refresh timer) or step (a catch-up step); START_MS the wall clock when
//       it began (ms since the epoch); RECORDS the records it read; NEWEST_MS the newest
//       record's recording time (ms) after it; END_MS the wall clock when the repaint that
//       followed ended (the last window's, as windows repaint a slice at a time), or - when it
//       repainted nothing. A line waits for its repaint to end: lines may come out of the
//       order of START_MS.
//   stall GAP_MS AT_MS CATCHUP
//       the event loop ran no heartbeat (a 10 ms timer) for GAP_MS beyond its period, over
//       20 ms, ending at wall clock AT_MS; CATCHUP 1 when a catch-up was in progress or a
//       catch-up step ran within the gap, else 0.
class TRefreshTrace : public QObject, public TRefreshTraceSink
{
public:
    // The trace the environment asks for, else a sink that does nothing.
    static std::unique_ptr<TRefreshTraceSink> FromEnvironment();
    ~TRefreshTrace() override;

    void Begin(bool step) override;
    void End(std::uint32_t records, std::uint32_t newestMs, bool repainted, bool pending) override;
    void RepaintDone() override;
    void CatchingUp(bool on) override;

private:
    explicit TRefreshTrace(std::FILE *out);
    void Beat();

    static constexpr int kBeatMs = 10;
    static constexpr qint64 kStallMs = 20;

    std::FILE *Out;
    bool CatchUp = false; // a catch-up is in progress
    QTimer Heartbeat;
    QElapsedTimer SinceBeat;
    qint64 StartMs = 0;
    bool Step = false;
    bool StepSinceBeat = false;
    std::string Waiting; // lines whose repaint has not ended, without END_MS
};
