// How well the analysis finds the responses plxsim planted: reads a recording and the truth
// plxsim wrote for it, analyses every channel and unit over all conditions, and prints the
// share of planted responses found, of the others flagged, and the latency error in bins.
// With --overview the marks are the unit overview's, from its one engine for every unit.
// Usage: analysis_truth FILE.plx TRUTH.json [BIN_MS [SMOOTH_MS]] [--overview]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include <string_view>
#include <vector>

#include "analysis.h"
#include "dataproc.h"
#include "unitoverview.h"

int main(int argc, char **argv)
{
    const bool overviewMode = argc > 3 && std::string_view(argv[argc - 1]) == "--overview";
    if (overviewMode)
        --argc;
    if (argc < 3) {
        std::fprintf(stderr, "usage: analysis_truth FILE.plx TRUTH.json [BIN_MS [SMOOTH_MS]] [--overview]\n");
        return 2;
    }
    std::ifstream in(argv[2]);
    const nlohmann::json truth = nlohmann::json::parse(in, nullptr, false);
    if (truth.is_discarded()) {
        std::fprintf(stderr, "%s: not JSON\n", argv[2]);
        return 2;
    }
    TPlxData store;
    store.SetCacheInMemory(true);
    store.SetEndMargin(0);
    store.ReadDataFile(argv[1]);
    while (store.Update() != 0) { }

    AnalysisSettings s;
    s.Bin = argc > 3 ? static_cast<std::uint32_t>(std::atoi(argv[3])) : 10;
    s.Smooth = argc > 4 ? static_cast<std::uint32_t>(std::atoi(argv[4])) : 0;
    s.Pre = 500 / s.Bin * s.Bin;
    s.Post = 1000 / s.Bin * s.Bin;
    for (const auto &c : truth["conditions"])
        s.Conditions.push_back({c["value"].get<std::uint32_t>(), c["mask"].get<std::uint32_t>(), {}, 0});

    std::map<std::pair<int, int>, std::vector<AnalysisSummary>> results;
    TUnitOverview overview(store);
    if (overviewMode) {
        overview.SetAnalysis(s);
        overview.Update();
        for (const UnitRow &row : overview.Rows())
            results[{row.Unit.Channel, row.Unit.Unit}] = row.Conditions;
    }
    int planted = 0, found = 0, quiet = 0, flagged = 0, timed = 0, onTime = 0;
    double worstBins = 0;
    for (const auto &r : truth["responses"]) {
        const int channel = r["channel"].get<int>(), unit = r["unit"].get<int>();
        auto it = results.find({channel, unit});
        if (it == results.end()) {
            if (overviewMode)
                continue; // a unit without spikes is not in the table
            s.Channel = channel;
            s.Unit = unit;
            TAnalysisEngine engine(store, s);
            engine.Rebuild();
            std::vector<AnalysisSummary> summary;
            engine.Summarize(0, summary);
            it = results.emplace(std::make_pair(channel, unit), std::move(summary)).first;
        }
        const AnalysisSummary &got = it->second.at(r["condition"].get<std::size_t>());
        const bool strong = r["response_rate"].get<double>() >= 2 * r["baseline_rate"].get<double>();
        if (r["responsive"].get<bool>()) {
            if (!strong || got.Trials < 50)
                continue; // the goals are for strong responses over enough trials
            ++planted;
            found += got.Responsive;
            if (got.LatencyMs) {
                const double bins = std::abs(*got.LatencyMs - r["latency_ms"].get<double>()) / s.Bin;
                ++timed;
                onTime += bins <= 1.0;
                if (bins > 1.0 && std::getenv("ANALYSIS_TRUTH_VERBOSE"))
                    std::printf("ch %d unit %d condition %zu: planted %g ms, found %g ms, baseline %g, response %g, "
                                "%llu trials\n",
                        channel, unit, r["condition"].get<std::size_t>(), r["latency_ms"].get<double>(), *got.LatencyMs,
                        r["baseline_rate"].get<double>(), r["response_rate"].get<double>(),
                        static_cast<unsigned long long>(got.Trials));
                worstBins = std::max(worstBins, bins);
            }
        } else if (got.Trials >= 50) {
            ++quiet;
            flagged += got.Responsive;
        }
    }
    std::printf("%s", overviewMode ? "unit overview: " : "");
    std::printf("bin %u ms, smooth %u ms: planted responses %d, found %.1f %% (goal >= 95)\n", s.Bin, s.Smooth, planted,
        planted ? 100.0 * found / planted : 0.0);
    std::printf(
        "pairs without a response %d, flagged %.1f %% (goal <= 5)\n", quiet, quiet ? 100.0 * flagged / quiet : 0.0);
    std::printf("latency within 1 bin: %d of %d found (worst %.1f bins)\n", onTime, timed, worstBins);
    return 0;
}
