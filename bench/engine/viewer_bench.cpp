// The raster engine's costs: drawing the largest picture, binning one trial, rebuilding from
// caches of very different sizes, and folding in one refresh of 10000 records.
#include <benchmark/benchmark.h>

#include "countingdc.h"
#include "plxtail.h"
#include "tempdir.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "dataproc.h"
#include "plxwriter.h"
#include "recordingdc.h"
#include "viewer.h"

namespace {

// A recording at 40 kHz whose record i lies at i / perMs ms: every `triggerEvery`-th record a
// strobe of 0, the others spikes cycling through `channels` channels, unit 1. Records
// `first` to `last` - 1 are written, so two files can share their newest records.
std::unique_ptr<TPlxData> Record(const std::string &path, std::uint64_t first, std::uint64_t last, std::uint64_t perMs,
    std::uint64_t triggerEvery, std::uint64_t channels)
{
    std::vector<unsigned char> bytes;
    plxwriter::AppendFileHeader(bytes, plxwriter::MakeHeader(40000));
    plxwriter::WriteFile(path, bytes, true);
    bytes.clear();
    for (std::uint64_t i = first; i < last; ++i) {
        const std::uint64_t tick = i * 40 / perMs + 1;
        if (i % triggerEvery == 0)
            plxwriter::AppendBlock(bytes, plxwriter::Event(tick, kStrobedChannel, 0));
        else
            plxwriter::AppendBlock(bytes, plxwriter::Spike(tick, static_cast<std::int16_t>(1 + i % channels), 1));
        if (bytes.size() >= (16u << 20)) {
            plxwriter::WriteFile(path, bytes, false);
            bytes.clear();
        }
    }
    AppendTail(bytes); // keeps every block clear of the end margin
    plxwriter::WriteFile(path, bytes, false);
    auto store = std::make_unique<TPlxData>();
    store->ReadDataFile(path.c_str());
    while (store->Update() != 0) { }
    return store;
}

// The largest picture: Width 2000, Row 100 and a full buffer. Spikes every millisecond, a
// trigger every 40 ms, Bin 1 with the trigger in the middle: each trial spans 2000 items.
struct Largest {
    Largest() { Viewer.Set({1, 2, 200, 1000, 0, 0, 2000, 100, 0x00FF8040}, 1, 1); }
    TempDir Dir;
    std::unique_ptr<TPlxData> Store = Record(Dir.Path + "/largest.plx", 0, 12000, 1, 40, 1);
    TRasterViewer Viewer {*Store};
};

Largest &TheLargest()
{
    static Largest largest;
    return largest;
}

void BM_DrawLargestIntoRecording(benchmark::State &state)
{
    TRasterViewer &v = TheLargest().Viewer;
    TRecordingDC dc;
    for (auto _ : state) {
        dc.Ops.clear();
        v.Draw(dc);
        benchmark::DoNotOptimize(dc.Ops.data());
    }
    state.counters["items"] = v.ItemCount();
    state.counters["trials"] = v.GetTrialNo();
    state.counters["ops"] = static_cast<double>(dc.Ops.size());
}
BENCHMARK(BM_DrawLargestIntoRecording)->Unit(benchmark::kMillisecond);

void BM_DrawLargestIntoNothing(benchmark::State &state)
{
    TRasterViewer &v = TheLargest().Viewer;
    TCountingDC dc;
    for (auto _ : state)
        v.Draw(dc);
    state.counters["ops/draw"] = static_cast<double>(dc.Ops) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawLargestIntoNothing)->Unit(benchmark::kMillisecond);

void BM_FillBufferPerTrial(benchmark::State &state)
{
    TRasterViewer &v = TheLargest().Viewer;
    std::vector<std::uint32_t> positions;
    for (std::uint32_t i = 0; i < v.ItemCount(); ++i)
        if (v.Items()[i].Type == 4)
            positions.push_back(i);
    std::vector<std::uint32_t> raster(2000), hist(2000);
    std::size_t k = 0;
    for (auto _ : state) {
        std::fill(raster.begin(), raster.end(), 0u);
        v.FillBuffer(positions[k], raster, hist);
        benchmark::DoNotOptimize(raster.data());
        k = (k + 1) % positions.size();
    }
    state.counters["trials"] = static_cast<double>(positions.size());
}
BENCHMARK(BM_FillBufferPerTrial)->Unit(benchmark::kMicrosecond);

// Caches of 200 thousand and 20 million records that end in the same 200 thousand: ten
// records per millisecond on four channels, a trigger every second.
TPlxData &Cache(std::uint64_t records)
{
    static TempDir dir;
    static std::map<std::uint64_t, std::unique_ptr<TPlxData>> stores;
    auto &s = stores[records];
    if (!s) {
        const std::uint64_t last = 20'000'000;
        s = Record(dir.Path + "/cache" + std::to_string(records) + ".plx", last - records, last, 10, 10000, 4);
    }
    return *s;
}

void BM_Reconstruct(benchmark::State &state)
{
    const auto records = static_cast<std::uint64_t>(state.range(0));
    TPlxData &store = Cache(records);
    TRasterViewer v(store);
    v.Set(kNewWindowParam, 1, 1);
    for (auto _ : state) {
        v.Reconstruct();
        benchmark::DoNotOptimize(v.ItemCount());
    }
    state.counters["cache_records"] = store.GetTotalRead();
    state.counters["items"] = v.ItemCount();
}
BENCHMARK(BM_Reconstruct)->Arg(200'000)->Arg(20'000'000)->Unit(benchmark::kMicrosecond);

// One refresh of 10000 records after 20000 older ones: ten records per millisecond on four
// channels, a trigger every 2000 records. The refresh begins with a trigger, so the span
// before it comes from the cache file. Each round starts from the engine as it stood.
void BM_UpdateAfterARefreshOf10000(benchmark::State &state)
{
    static TempDir dir;
    const std::string path = dir.Path + "/update.plx";
    const std::unique_ptr<TPlxData> owned = Record(path, 0, 20000, 10, 2000, 4);
    TPlxData &store = *owned;
    // Append the refresh.
    std::vector<unsigned char> bytes;
    for (std::uint64_t i = 20000; i < 30000; ++i) {
        const std::uint64_t tick = i * 4 + 1;
        if (i % 2000 == 0)
            plxwriter::AppendBlock(bytes, plxwriter::Event(tick, kStrobedChannel, 0));
        else
            plxwriter::AppendBlock(bytes, plxwriter::Spike(tick, static_cast<std::int16_t>(1 + i % 4), 1));
    }
    AppendTail(bytes);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - kTailSize);
    plxwriter::WriteFile(path, bytes, false);
    if (store.Update() != 10000) {
        state.SkipWithError("the refresh did not store 10000 records");
        return;
    }
    TRasterViewer v(store);
    v.Set(kNewWindowParam, 1, 1);
    for (auto _ : state) {
        state.PauseTiming();
        // The engine as it stood before the refresh: rebuilt from the 20000 older records.
        v.SetRecordLimit(20000);
        v.Reconstruct();
        v.SetRecordLimit(~std::uint32_t {0});
        state.ResumeTiming();
        v.Update();
        benchmark::DoNotOptimize(v.ItemCount());
    }
    state.counters["items_after"] = v.ItemCount();
}
BENCHMARK(BM_UpdateAfterARefreshOf10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
