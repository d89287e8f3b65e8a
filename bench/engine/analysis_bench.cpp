// The response analysis's costs: folding one refresh of 2 s at 20000 records/s into 16 engines
// of 8 conditions and 200 bins, and rebuilding with the last trials only from caches of very
// different sizes; the unit overview's refresh over 128 channels of 4 units; the onset search.
#include <benchmark/benchmark.h>

#include "plxtail.h"
#include "tempdir.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "channelindex.h"
#include "dataproc.h"
#include "plxwriter.h"
#include "responsetest.h"
#include "unitoverview.h"

namespace {

// Records `first` to `last` - 1 at `perMs` records per millisecond on 16 channels, unit 1; every
// `every`-th record a strobe of one of the words 1 to 8 in turn.
void Append(std::vector<unsigned char> &bytes, std::uint64_t first, std::uint64_t last, std::uint64_t perMs,
    std::uint64_t every = 1000)
{
    for (std::uint64_t i = first; i < last; ++i) {
        const std::uint64_t tick = i * 40 / perMs + 1;
        if (i % every == 0)
            plxwriter::AppendBlock(
                bytes, plxwriter::Event(tick, kStrobedChannel, static_cast<std::int16_t>(1 + i / every % 8)));
        else
            plxwriter::AppendBlock(bytes, plxwriter::Spike(tick, static_cast<std::int16_t>(1 + i % 16), 1));
    }
}

// Writes records [0, records) with `append` and reads them all into `store`.
template<class F>
void WriteAndRead(TPlxData &store, const std::string &path, std::uint64_t records, F append)
{
    std::vector<unsigned char> bytes;
    plxwriter::AppendFileHeader(bytes, plxwriter::MakeHeader(40000));
    append(bytes, 0, records);
    AppendTail(bytes);
    plxwriter::WriteFile(path, bytes, true);
    store.SetCacheInMemory(true);
    store.SetUpdateLimit(2'000'000);
    store.ReadDataFile(path.c_str());
    while (store.Update() != 0) { }
}

// Puts records [first, last) in place of the file's tail, and the tail after them.
template<class F>
void Grow(const std::string &path, std::uint64_t first, std::uint64_t last, F append)
{
    std::vector<unsigned char> bytes;
    append(bytes, first, last);
    AppendTail(bytes);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - kTailSize);
    plxwriter::WriteFile(path, bytes, false);
}

AnalysisSettings EightConditions(int channel, std::uint32_t lastN)
{
    AnalysisSettings s;
    s.Channel = channel;
    for (std::uint32_t c = 1; c <= 8; ++c)
        s.Conditions.push_back({c, 0, "", 0});
    s.Bin = 10;
    s.Pre = 500;
    s.Post = 1500; // 200 bins
    s.Smooth = 20;
    s.LastN = lastN;
    return s;
}

// 60 s of recording, then one refresh of 2 s, at 20 records per millisecond, a trial every
// `range(0)` records (1000: every 50 ms, 40 windows of 2 s open at once). Each round puts the
// engines back where they stood before the refresh.
void BM_FoldOneRefreshInto16Engines(benchmark::State &state)
{
    static TempDir dir;
    const auto every = static_cast<std::uint64_t>(state.range(0));
    const std::string path = dir.Path + "/fold" + std::to_string(every) + ".plx";
    const std::uint64_t before = 60'000 * 20, after = before + 2'000 * 20;
    const auto append = [every](std::vector<unsigned char> &bytes, std::uint64_t first, std::uint64_t last) {
        Append(bytes, first, last, 20, every);
    };
    TPlxData store;
    WriteAndRead(store, path, before, append);
    Grow(path, before, after, append);
    if (store.Update() != after - before) {
        state.SkipWithError("the refresh did not store 2 s of records");
        return;
    }
    // One index of the reads for the 16, as the windows of a session share one.
    TChannelIndex index;
    std::vector<std::unique_ptr<TAnalysisEngine>> engines;
    for (int e = 0; e < 16; ++e) {
        engines.push_back(std::make_unique<TAnalysisEngine>(store, EightConditions(1 + e, 0)));
        engines.back()->UseIndex(&index);
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (auto &e : engines) {
            e->SetRecordLimit(static_cast<std::uint32_t>(before));
            e->Rebuild();
            e->SetRecordLimit(~std::uint32_t {0});
        }
        state.ResumeTiming();
        for (auto &e : engines)
            e->Update();
    }
    state.counters["trials"] = static_cast<double>(engines[0]->Compute().Conditions[0].Trials);
}
BENCHMARK(BM_FoldOneRefreshInto16Engines)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// Caches of 200 thousand and 20 million records, ten per millisecond, sharing their newest.
TPlxData &Cache(std::uint64_t records)
{
    static TempDir dir;
    static std::map<std::uint64_t, std::unique_ptr<TPlxData>> stores;
    auto &s = stores[records];
    if (!s) {
        const std::string path = dir.Path + "/cache" + std::to_string(records) + ".plx";
        std::vector<unsigned char> bytes;
        plxwriter::AppendFileHeader(bytes, plxwriter::MakeHeader(40000));
        plxwriter::WriteFile(path, bytes, true);
        const std::uint64_t last = 20'000'000;
        for (std::uint64_t i = last - records; i < last; i += 1'000'000) {
            bytes.clear();
            Append(bytes, i, std::min(last, i + 1'000'000), 10);
            plxwriter::WriteFile(path, bytes, false);
        }
        bytes.clear();
        AppendTail(bytes);
        plxwriter::WriteFile(path, bytes, false);
        s = std::make_unique<TPlxData>();
        s->ReadDataFile(path.c_str());
        while (s->Update() != 0) { }
    }
    return *s;
}

void BM_RebuildLastN(benchmark::State &state)
{
    TPlxData &store = Cache(static_cast<std::uint64_t>(state.range(0)));
    TAnalysisEngine e(store, EightConditions(1, 20));
    for (auto _ : state) {
        e.Rebuild();
        benchmark::DoNotOptimize(e.Settings());
    }
    state.counters["cache_records"] = store.GetTotalRead();
}
BENCHMARK(BM_RebuildLastN)->Arg(200'000)->Arg(20'000'000)->Unit(benchmark::kMicrosecond);

// One refresh of 2 s at 20 records per millisecond on 128 channels of 4 units, a trial every
// 1000 records (every 50 ms), into the unit overview with 8 conditions of 200 bins, after 60 s
// of recording. Each round appends the next 2 s; only the overview's update is timed (goal: within
// 2 % of the 2 s period, 40 ms, with the table's own cost).
void BM_OverviewOneRefresh512Units(benchmark::State &state)
{
    static TempDir dir;
    const std::string path = dir.Path + "/overview.plx";
    constexpr std::uint64_t kPerMs = 20, kEvery = 1000, kRefresh = 2'000 * kPerMs;
    const auto append = [](std::vector<unsigned char> &bytes, std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t i = first; i < last; ++i) {
            const std::uint64_t tick = i * 40 / kPerMs + 1;
            if (i % kEvery == 0)
                plxwriter::AppendBlock(
                    bytes, plxwriter::Event(tick, kStrobedChannel, static_cast<std::int16_t>(1 + i / kEvery % 8)));
            else
                plxwriter::AppendBlock(bytes,
                    plxwriter::Spike(
                        tick, static_cast<std::int16_t>(1 + i % 128), static_cast<std::int16_t>(1 + i / 128 % 4)));
        }
    };
    std::uint64_t written = 60'000 * kPerMs;
    TPlxData store;
    WriteAndRead(store, path, written, append);
    TUnitOverview overview(store);
    overview.SetAnalysis(EightConditions(1, 0));
    overview.Update();
    for (auto _ : state) {
        state.PauseTiming();
        Grow(path, written, written + kRefresh, append);
        written += kRefresh;
        if (store.Update() != kRefresh) {
            state.SkipWithError("the refresh did not store 2 s of records");
            return;
        }
        state.ResumeTiming();
        overview.Update();
    }
    state.counters["units"] = static_cast<double>(overview.Rows().size());
    state.counters["trials"] = static_cast<double>(overview.Rows().front().Conditions.front().Trials);
}
BENCHMARK(BM_OverviewOneRefresh512Units)->Iterations(20)->Unit(benchmark::kMillisecond);

// The unit table of a recording whose units lie outside the dense index (channels past 255, as a
// damaged or foreign file may hold): `range(0)` units of four spikes each, in random order, read
// in one pass as plxpeth --units reads a finished file.
void BM_UnitTableUnitsOutsideTheIndex(benchmark::State &state)
{
    static TempDir dir;
    const std::string path = dir.Path + "/sparse.plx";
    const auto units = static_cast<std::uint64_t>(state.range(0));
    const auto append = [units](std::vector<unsigned char> &bytes, std::uint64_t first, std::uint64_t last) {
        std::mt19937 rng(3);
        for (std::uint64_t i = first; i < last; ++i) {
            const std::uint64_t k = rng() % units;
            plxwriter::AppendBlock(bytes,
                plxwriter::Spike(
                    40 * i + 1, static_cast<std::int16_t>(256 + k % 30000), static_cast<std::int16_t>(k / 30000)));
        }
    };
    TPlxData store;
    WriteAndRead(store, path, 4 * units, append);
    std::size_t rows = 0;
    for (auto _ : state) {
        TUnitOverview overview(store);
        overview.Update();
        rows = overview.Rows().size();
    }
    state.counters["units"] = static_cast<double>(rows);
}
BENCHMARK(BM_UnitTableUnitsOutsideTheIndex)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond);

// The onset search of one condition: a response span of `range(0)` ms pooled over 2000 trials at
// 10 imp/s, with a burst of three times that rate 40 ms long 60 ms in. A window asks it again
// whenever the condition has a new trial.
void BM_OnsetSearch(benchmark::State &state)
{
    const auto span = static_cast<std::size_t>(state.range(0));
    constexpr double trials = 2000, perMs = 0.01;
    std::mt19937 random(3);
    std::poisson_distribution<std::uint64_t> quiet(trials * perMs), burst(3 * trials * perMs);
    std::vector<std::uint64_t> pooled(span);
    for (std::size_t k = 0; k < span; ++k)
        pooled[k] = k >= 60 && k < 100 ? burst(random) : quiet(random);
    const auto baseMs = static_cast<std::uint64_t>(500 * trials);
    const auto baseSpikes = static_cast<std::uint64_t>(500 * trials * perMs);
    for (auto _ : state)
        benchmark::DoNotOptimize(MostLikelyBurst(pooled, baseSpikes, baseMs));
}
BENCHMARK(BM_OnsetSearch)->Arg(300)->Arg(1500)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
