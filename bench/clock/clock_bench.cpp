// The clock's first tick after a file is chosen: one pass over the whole recording so far.
// The recording is named by CLOCKFACE_BENCH_FILE (run.sh makes a 1 GiB one in /tmp).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "clocklogic.h"

namespace {

void BM_FirstTick(benchmark::State &state)
{
    const char *path = std::getenv("CLOCKFACE_BENCH_FILE");
    std::error_code ec;
    const auto bytes = path ? std::filesystem::file_size(path, ec) : 0;
    if (!path || ec || bytes == 0) {
        state.SkipWithError("set CLOCKFACE_BENCH_FILE to a PLX recording");
        return;
    }
    std::int64_t seconds = 0;
    for (auto _ : state) {
        TRecordingClock clock;
        clock.Choose(path);
        clock.Tick();
        seconds = clock.GetSeconds();
        benchmark::DoNotOptimize(seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    // The recording's length as the clock shows it: a pass that stopped early would show less.
    state.counters["shown_s"] = static_cast<double>(seconds);
}
BENCHMARK(BM_FirstTick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
