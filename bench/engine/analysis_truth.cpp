// How well the analysis finds the responses plxsim planted: reads a recording and the truth
// plxsim wrote for it, analyses every channel and unit over all conditions, and prints the
// share of planted responses found, of the others flagged, and the latency error in bins; then
// the response test's figures: onsets against the planted latencies, responses found at
// q <= 0.05 in the unit table and false discoveries among its marks, and the share of p <= 0.05
// among pairs without a response (a calibrated test gives about 5 %).
// With --overview the marks are the unit overview's, from its one engine for every unit.
// Usage: analysis_truth FILE.plx TRUTH.json [BIN_MS [SMOOTH_MS]] [--overview]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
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

    // Every unit's table at once: its marks with --overview, and always its q-values.
    TUnitOverview overview(store);
    overview.SetAnalysis(s);
    overview.Update();
    std::map<std::pair<int, int>, const UnitRow *> rows;
    for (const UnitRow &row : overview.Rows())
        rows[{row.Unit.Channel, row.Unit.Unit}] = &row;
    // One engine per unit: the marks without --overview, and always the onsets.
    std::map<std::pair<int, int>, AnalysisResult> own;

    int planted = 0, found = 0, quiet = 0, flagged = 0, timed = 0, onTime = 0;
    double worstBins = 0;
    int strongPlanted = 0, foundByQ = 0, quietTested = 0, quietP = 0, markedByQ = 0, markedQuiet = 0;
    std::vector<double> onsetErrors;
    for (const auto &r : truth["responses"]) {
        const int channel = r["channel"].get<int>(), unit = r["unit"].get<int>();
        const auto k = r["condition"].get<std::size_t>();
        const auto row = rows.find({channel, unit});
        if (overviewMode && row == rows.end())
            continue; // a unit without spikes is not in the table
        auto it = own.find({channel, unit});
        if (it == own.end()) {
            s.Channel = channel;
            s.Unit = unit;
            TAnalysisEngine engine(store, s);
            engine.Rebuild();
            it = own.emplace(std::make_pair(channel, unit), engine.Compute()).first;
        }
        const AnalysisConditionResult &one = it->second.Conditions.at(k);
        const AnalysisSummary *table = row != rows.end() ? &row->second->Conditions.at(k) : nullptr;
        const bool mark = overviewMode && table ? table->Responsive : one.Responsive;
        const std::optional<double> latency = overviewMode && table ? table->LatencyMs : one.LatencyMs;
        const bool significant = table && table->Significant;
        const bool responsive = r["responsive"].get<bool>();
        markedByQ += significant;
        markedQuiet += significant && !responsive;
        const double gain = r["response_rate"].get<double>() / r["baseline_rate"].get<double>();
        if (responsive) {
            if (gain >= 2 && one.Trials >= 50) { // the latency mark's goals: strong responses, enough trials
                ++planted;
                found += mark;
                if (latency) {
                    const double bins = std::abs(*latency - r["latency_ms"].get<double>()) / s.Bin;
                    ++timed;
                    onTime += bins <= 1.0;
                    worstBins = std::max(worstBins, bins);
                }
            }
            if (gain >= 3 - 1e-9 && one.Trials >= 50) { // the response test's goals
                ++strongPlanted;
                foundByQ += significant;
                if (one.OnsetMs)
                    onsetErrors.push_back(std::abs(*one.OnsetMs - r["latency_ms"].get<double>()));
                else
                    onsetErrors.push_back(HUGE_VAL);
                if (std::getenv("ANALYSIS_TRUTH_VERBOSE") && (!one.OnsetMs || onsetErrors.back() > 10))
                    std::printf("ch %d unit %d condition %zu: planted %g ms, onset %s, p %g, %llu trials\n", channel,
                        unit, k, r["latency_ms"].get<double>(),
                        one.OnsetMs ? std::to_string(*one.OnsetMs).c_str() : "none", one.PValue.value_or(-1),
                        static_cast<unsigned long long>(one.Trials));
            }
        } else if (one.Trials >= 50) {
            ++quiet;
            flagged += mark;
            if (one.PValue) {
                ++quietTested;
                quietP += *one.PValue <= 0.05;
            }
        }
    }
    const auto percent = [](int part, int whole) { return whole ? 100.0 * part / whole : 0.0; };
    std::printf("%s", overviewMode ? "unit overview: " : "");
    std::printf("bin %u ms, smooth %u ms: planted responses %d, found %.1f %% (goal >= 95)\n", s.Bin, s.Smooth, planted,
        percent(found, planted));
    std::printf("pairs without a response %d, flagged %.1f %%\n", quiet, percent(flagged, quiet));
    std::printf("latency within 1 bin: %d of %d found (worst %.1f bins)\n", onTime, timed, worstBins);

    std::sort(onsetErrors.begin(), onsetErrors.end());
    const int within
        = static_cast<int>(std::upper_bound(onsetErrors.begin(), onsetErrors.end(), 10.0) - onsetErrors.begin());
    const double median = onsetErrors.empty() ? 0.0 : onsetErrors[onsetErrors.size() / 2];
    std::printf("response test (gain >= 3, >= 50 trials): planted %d, onset within 10 ms %d = %.1f %% (goal >= 90), "
                "median |error| %.1f ms (goal <= 3)\n",
        strongPlanted, within, percent(within, strongPlanted), median);
    std::printf("  found at q <= 0.05 in the unit table %d = %.1f %% (goal >= 95); of the %d pairs it marks, "
                "planted non-responders %d = %.1f %% (goal <= 5)\n",
        foundByQ, percent(foundByQ, strongPlanted), markedByQ, markedQuiet, percent(markedQuiet, markedByQ));
    std::printf("  pairs without a response with p <= 0.05: %d of %d = %.2f %% (calibrated: 3.5 to 6.5)\n", quietP,
        quietTested, percent(quietP, quietTested));
    return 0;
}
