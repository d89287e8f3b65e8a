/*
 * Turns the calls of a refresh into lines of text and watches the event loop with a timer of its
 * own. Begin keeps the start time and kind, which End puts into the line, so the two go in pairs.
 * A line whose repaint is still pending is kept in Waiting until RepaintDone adds the end time.
 */
#include "refreshtrace.h"

#include <QDateTime>
#include <cstdlib>

std::unique_ptr<TRefreshTraceSink> TRefreshTrace::FromEnvironment()
{
    const char *path = std::getenv("RASTERSCOPE_TRACE");
    if (!path || !*path)
        return std::make_unique<TRefreshTraceSink>();
    std::FILE *out = std::fopen(path, "ae");
    if (!out) {
        std::fprintf(stderr, "rasterscope: cannot append to the trace file %s\n", path);
        return std::make_unique<TRefreshTraceSink>();
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<TRefreshTraceSink>(new TRefreshTrace(out));
}

TRefreshTrace::TRefreshTrace(std::FILE *out) : Out(out)
{
    Heartbeat.setTimerType(Qt::PreciseTimer);
    Heartbeat.setInterval(kBeatMs);
    connect(&Heartbeat, &QTimer::timeout, this, &TRefreshTrace::Beat);
    Heartbeat.start();
    SinceBeat.start();
}

TRefreshTrace::~TRefreshTrace()
{
    std::fclose(Out);
}

void TRefreshTrace::Begin(bool step)
{
    StartMs = QDateTime::currentMSecsSinceEpoch();
    Step = step;
    // Sticks until the next Beat, so a step that blocked the loop and has ended still marks the
    // stall.
    StepSinceBeat = StepSinceBeat || step;
}

void TRefreshTrace::End(std::uint32_t records, std::uint32_t newestMs, bool repainted, bool pending)
{
    char line[96];
    std::snprintf(line, sizeof line, "refresh %s %lld %u %u", Step ? "step" : "tick", static_cast<long long>(StartMs),
        records, newestMs);
    if (!repainted) {
        std::fprintf(Out, "%s -\n", line);
    } else if (pending) {
        Waiting += line;
        Waiting += '\n';
        return;
    } else {
        std::fprintf(Out, "%s %lld\n", line, static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    }
    // Flushed at once: the harness may end the program with a signal.
    std::fflush(Out);
}

void TRefreshTrace::RepaintDone()
{
    if (Waiting.empty())
        return;
    const long long now = QDateTime::currentMSecsSinceEpoch();
    std::size_t from = 0;
    // Several refreshes may have piled up here; all get the same end time.
    for (std::size_t nl = Waiting.find('\n'); nl != std::string::npos; from = nl + 1, nl = Waiting.find('\n', from))
        std::fprintf(Out, "%.*s %lld\n", static_cast<int>(nl - from), Waiting.data() + from, now);
    Waiting.clear();
    std::fflush(Out);
}

void TRefreshTrace::CatchingUp(bool on)
{
    CatchUp = on;
}

void TRefreshTrace::Beat()
{
    // Beats 45 ms apart give a gap of 35, which is written; 30 ms apart give 20, which is not.
    const qint64 gap = SinceBeat.restart() - kBeatMs;
    if (gap > kStallMs) {
        const bool catchUp = StepSinceBeat || CatchUp;
        std::fprintf(Out, "stall %lld %lld %d\n", static_cast<long long>(gap),
            static_cast<long long>(QDateTime::currentMSecsSinceEpoch()), catchUp ? 1 : 0);
        std::fflush(Out);
    }
    StepSinceBeat = false;
}
