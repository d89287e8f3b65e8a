// How well the analysis finds the responses plxsim planted: reads a recording and the truth
// plxsim wrote for it, analyses every channel and unit over all conditions, and prints the
// share of planted responses found, of the others flagged, and the latency error in bins; then
// the response test's figures: onsets against the planted latencies, responses found at
// q <= 0.05 in the unit table and false discoveries among its marks, and the share of p <= 0.05
// among pairs without a response (a calibrated test gives about 5 %).
// With --overview the marks are the unit overview's, from its one engine for every unit.
// With --watched the recording is taken as it grew, the unit table's record limit stepped, and
// every pair is looked at after each of its counted trials: how often the test valid at every
// look and the Wilcoxon are ever significant, trials to the first significance, the trials
// still needed against those that followed, and the table's marks at each refresh (a second of
// recording) and at ten stopping moments.
// Usage: analysis_truth FILE.plx TRUTH.json [BIN_MS [SMOOTH_MS]] [--overview | --watched]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <string_view>
#include <vector>

#include "analysis.h"
#include "dataproc.h"
#include "unitoverview.h"

namespace {

constexpr double kAlpha = 0.05;

double Percent(std::size_t part, std::size_t whole)
{
    return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One unit and condition followed trial by trial.
struct Watch {
    bool Planted = false;
    std::uint64_t Seen = 0; // trials looked at
    bool EverLive = false, EverWilcoxon = false;
    std::optional<std::uint64_t> FirstLive; // trials at the first p_live <= alpha
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> Needed; // (trials, trials still needed)
    std::uint64_t NullLooks = 0, NoEffect = 0; // every 10th trial of a pair without a response
};

int Watched(const TPlxData &store, const AnalysisSettings &s, const nlohmann::json &truth)
{
    std::map<std::pair<int, int>, std::vector<bool>> planted; // by unit, per condition
    for (const auto &r : truth["responses"]) {
        if (r["unit"].get<int>() == 0)
            continue; // the sorted units' pairs: unit 0 holds what the sorter left
        std::vector<bool> &p = planted[{r["channel"].get<int>(), r["unit"].get<int>()}];
        p.resize(s.Conditions.size(), false);
        p[r["condition"].get<std::size_t>()] = r["responsive"].get<bool>();
    }
    TUnitOverview table(store);
    table.SetAnalysis(s);
    std::map<std::tuple<int, int, std::size_t>, Watch> pairs;
    const std::uint32_t total = store.GetTotalRead();
    constexpr std::uint32_t kStep = 100; // records: fewer than a trial of any condition brings
    std::uint32_t nextSecond = 1000;
    std::size_t refreshes = 0, refreshesMarkingNull = 0;
    std::vector<double> falseShareAtStops;
    std::uint32_t nextStop = total / 10;
    for (std::uint32_t limit = kStep;; limit = std::min(total, limit + kStep)) {
        table.SetRecordLimit(limit);
        table.Update();
        const bool refresh = table.NewestMs() && *table.NewestMs() >= nextSecond;
        bool nullMarked = false;
        std::size_t marks = 0, falseMarks = 0;
        for (const UnitRow &row : table.Rows()) {
            const auto truthOf = planted.find({row.Unit.Channel, row.Unit.Unit});
            if (truthOf == planted.end())
                continue;
            for (std::size_t k = 0; k < row.Conditions.size(); ++k) {
                const AnalysisSummary &c = row.Conditions[k];
                Watch &w = pairs[{row.Unit.Channel, row.Unit.Unit, k}];
                w.Planted = truthOf->second[k];
                marks += c.Live.SignificantLive;
                falseMarks += c.Live.SignificantLive && !w.Planted;
                nullMarked = nullMarked || (c.Live.SignificantLive && !w.Planted);
                if (c.LiveTrials == w.Seen)
                    continue;
                w.Seen = c.LiveTrials; // a look after each counted trial
                const bool live = c.Live.PLive <= kAlpha;
                w.EverLive = w.EverLive || live;
                w.EverWilcoxon = w.EverWilcoxon || (c.PValue && *c.PValue <= kAlpha);
                if (live && !w.FirstLive)
                    w.FirstLive = w.Seen;
                if (w.Planted && !live && w.Seen % 5 == 0)
                    w.Needed.emplace_back(w.Seen, c.Live.TrialsNeededLive);
                if (!w.Planted && w.Seen % 10 == 0) {
                    ++w.NullLooks;
                    w.NoEffect += !live && !c.Live.TrialsNeededLive;
                }
            }
        }
        if (refresh) {
            nextSecond = (*table.NewestMs() / 1000 + 1) * 1000;
            ++refreshes;
            refreshesMarkingNull += nullMarked;
        }
        if (limit >= nextStop && nextStop > 0) {
            falseShareAtStops.push_back(Percent(falseMarks, marks));
            nextStop = falseShareAtStops.size() < 10
                ? total / 10 * static_cast<std::uint32_t>(falseShareAtStops.size() + 1)
                : ~std::uint32_t {0};
        }
        if (limit == total)
            break;
    }
    std::size_t nulls = 0, everLive = 0, everWilcoxon = 0, responders = 0, endLive = 0, nullLooks = 0, noEffect = 0;
    std::size_t moments = 0, withinTwice = 0, neverReached = 0, nullNeeded = 0;
    std::vector<double> firstTrials, ratios;
    for (const auto &[key, w] : pairs) {
        if (w.Planted) {
            ++responders;
            endLive += w.EverLive; // p_live never rises: significant at some look is significant at the end
            firstTrials.push_back(w.FirstLive ? static_cast<double>(*w.FirstLive) : HUGE_VAL);
            for (const auto &[n, needed] : w.Needed) {
                ++moments;
                if (!needed) {
                    ++nullNeeded;
                    continue;
                }
                if (!w.FirstLive) {
                    ++neverReached;
                    continue;
                }
                const double ratio = static_cast<double>(*w.FirstLive - n) / static_cast<double>(*needed);
                ratios.push_back(ratio);
                withinTwice += ratio >= 0.5 && ratio <= 2.0;
            }
        } else {
            ++nulls;
            everLive += w.EverLive;
            everWilcoxon += w.EverWilcoxon;
            nullLooks += w.NullLooks;
            noEffect += w.NoEffect;
        }
    }
    std::printf("watched after every counted trial: %zu pairs without a response, ever p_live <= 0.05: %zu = %.2f %% "
                "(goal <= 5); ever Wilcoxon p <= 0.05: %zu = %.1f %%\n",
        nulls, everLive, Percent(everLive, nulls), everWilcoxon, Percent(everWilcoxon, nulls));
    std::printf("  the table at each of %zu refreshes (a second of recording): marks a pair without a response at "
                "%zu = %.2f %%\n",
        refreshes, refreshesMarkingNull, Percent(refreshesMarkingNull, refreshes));
    std::printf("  pairs without a response, every 10th trial: no effect seen at %zu of %zu looks = %.1f %% "
                "(goal >= 85)\n",
        noEffect, nullLooks, Percent(noEffect, nullLooks));
    if (responders == 0)
        return 0;
    std::printf("planted pairs %zu: p_live <= 0.05 by the end %zu = %.1f %% (goal >= 95); median trials to the first "
                "%.0f (goal <= 25)\n",
        responders, endLive, Percent(endLive, responders), Median(firstTrials));
    std::string stops;
    for (const double f : falseShareAtStops) {
        char buf[16];
        std::snprintf(buf, sizeof buf, " %.1f", f);
        stops += buf;
    }
    std::printf("  the table's live marks at 10 stopping moments, planted non-responders among them (%%, goal <= 5 "
                "each):%s\n",
        stops.c_str());
    std::printf(
        "  trials still needed, planted pairs not yet significant, every 5th trial: %zu moments; the trials that "
        "followed within 0.5 to 2 times it %zu = %.1f %% (goal >= 75), median followed / needed %.2f; no effect "
        "seen %zu, "
        "never significant after %zu\n",
        moments, withinTwice, Percent(withinTwice, moments), Median(ratios), nullNeeded, neverReached);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool overviewMode = argc > 3 && std::string_view(argv[argc - 1]) == "--overview";
    const bool watchedMode = argc > 3 && std::string_view(argv[argc - 1]) == "--watched";
    if (overviewMode || watchedMode)
        --argc;
    if (argc < 3) {
        std::fprintf(
            stderr, "usage: analysis_truth FILE.plx TRUTH.json [BIN_MS [SMOOTH_MS]] [--overview | --watched]\n");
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
    if (watchedMode)
        return Watched(store, s, truth);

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
