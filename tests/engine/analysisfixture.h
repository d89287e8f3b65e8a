/*
 * Makes synthetic recordings and works out by brute force the trial statistics that belong to
 * them. HandRecording yields events sorted by time, AppendEvents and AppendSome turn them into
 * blocks of a live file, and Model scans a list of stored records afresh for each condition:
 * triggers and filters first, then binned rates, smoothing, baseline and response. Model keeps
 * nothing between calls, so its result depends on its arguments alone and can be compared with the
 * engine's after any refresh.
 */
#pragma once

// Recordings for the response analysis and a model of its statistics computed straight from
// the complete list of records, independent of how the engine takes them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "analysis.h"
#include "enginefixture.h"

namespace analysistest {

using enginetest::TickAt;

// One block of a hand-made recording.
struct Ev {
    std::uint32_t Ms;
    // Place within the millisecond. HandRecording puts triggers in slot 1 and spikes in 0 to 3, so
    // a spike can come before or after a trigger of the same millisecond.
    int Slot;
    bool Strobe;
    std::int16_t Channel; // of a spike
    std::int16_t Value; // unit of a spike, value of a strobe
};

inline constexpr std::int16_t kFilterWord = 9;

// Trials every 150 to 600 ms from the first milliseconds on, strobed with one of several words
// (one with bit 15 set), now and then two at once, or the same word twice in one millisecond;
// unit 1 of channel 1 answers words 1 and 2; a filter word falls at or just past -20 and 40 ms
// from some triggers.
inline std::vector<Ev> HandRecording(std::uint32_t seed, std::uint32_t ms)
{
    // All draws share this generator: adding or reordering one changes the later events of every
    // seed.
    std::mt19937 rng(seed);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    const auto chance = [&](double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p; };
    const std::int16_t words[] = {1, 2, 3, static_cast<std::int16_t>(0x8001), 100, 101};
    std::vector<Ev> ev;
    std::vector<std::pair<std::uint32_t, std::int16_t>> triggers;
    // Seed 11 starts at 3 + 4 = 7 ms, too early for a window reaching 100 ms back, so the
    // recording also holds a trigger that cannot be a trial.
    for (std::uint32_t t = 3 + seed % 7; t < ms; t += 150 + pick(450)) {
        const std::int16_t w = words[pick(6)];
        ev.push_back({t, 1, true, 0, w});
        triggers.emplace_back(t, w);
        if (chance(0.15))
            ev.push_back({t, 1, true, 0, chance(0.5) ? w : words[pick(6)]});
        if (chance(0.6)) {
            // For a filter from -20 to 40, whose ends both count, -20, 10 and 40 are hits while
            // -21 and 41 just miss. The sum is signed because the first trigger can lie less than
            // 21 ms from zero.
            const std::int32_t at[] = {-21, -20, 10, 40, 41};
            const std::int64_t f = std::int64_t {t} + at[pick(5)];
            if (f >= 0)
                ev.push_back({static_cast<std::uint32_t>(f), 2, true, 0, kFilterWord});
        }
    }
    std::size_t next = 0;
    for (std::uint32_t t = 0; t < ms; ++t) {
        while (next < triggers.size() && triggers[next].first + 300 < t)
            ++next;
        double p = 0.02;
        // Responses of close triggers add up: a word 2 from 190 ms ago and a word 1 from 40 ms ago
        // give 0.02 + 0.08 + 0.15 = 0.25. Triggers skipped above are over 300 ms old, past both
        // responses.
        for (std::size_t k = next; k < triggers.size() && triggers[k].first <= t; ++k) {
            const std::uint32_t d = t - triggers[k].first;
            if (triggers[k].second == 1 && d >= 30 && d < 80)
                p += 0.15;
            if (triggers[k].second == 2 && d >= 100 && d < 200)
                p += 0.08;
        }
        if (chance(p))
            ev.push_back({t, static_cast<int>(pick(4)), false, 1, 1});
        // Unit 2 of this channel and unit 1 of channel 2 ignore the triggers; counting spikes by
        // channel or by unit alone would pick them up.
        if (chance(0.01))
            ev.push_back({t, static_cast<int>(pick(4)), false, 1, 2});
        if (chance(0.01))
            ev.push_back({t, static_cast<int>(pick(4)), false, 2, 1});
    }
    // Spikes were appended after all strobes, so the list must be sorted before it is written.
    // Stability keeps two strobes of one slot in the order they were drawn.
    std::stable_sort(
        ev.begin(), ev.end(), [](const Ev &a, const Ev &b) { return a.Ms != b.Ms ? a.Ms < b.Ms : a.Slot < b.Slot; });
    return ev;
}

inline void AppendEvents(std::vector<unsigned char> &out, const Ev *first, const Ev *last)
{
    for (const Ev *e = first; e != last; ++e) {
        if (e->Strobe)
            plxwriter::AppendBlock(out, plxwriter::Event(TickAt(e->Ms, e->Slot), kStrobedChannel, e->Value));
        else
            plxwriter::AppendBlock(out, plxwriter::Spike(TickAt(e->Ms, e->Slot), e->Channel, e->Value));
        // Depends on the event's time alone, so a recording written in pieces gives the same
        // blocks as one written whole.
        if (e->Ms % 97 == 0)
            plxwriter::AppendBlock(out, plxwriter::Slow(TickAt(e->Ms), 0, 10)); // read, never stored
    }
}

// ---- The model ----

inline bool ModelMatch(const TimeStampStruct &r, std::uint32_t value, std::uint32_t mask)
{
    if (r.Type != 4 || r.Channel != kStrobedChannel)
        return false;
    // Sign extension turns the word 0x8001 into 0xFFFF8001, so an exact condition has to give all
    // 32 bits. Bits set in the mask are ignored: value 2 with mask 1 accepts 2 and 3.
    const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(r.Unit));
    return ((v ^ value) & ~mask) == 0;
}

inline bool ModelFilterHit(const std::vector<TimeStampStruct> &all, std::size_t i, const AnalysisFilter &f)
{
    const std::int64_t t = all[i].Time;
    for (std::size_t j = 0; j < all.size(); ++j)
        if (j != i && ModelMatch(all[j], f.Value, f.Mask) && all[j].Time >= t + f.From && all[j].Time <= t + f.To)
            return true;
    return false;
}

// Appends the next 1 to `most` events from `at` and refreshes; false when the store took nothing.
inline bool AppendSome(
    enginetest::LiveFile &f, const std::vector<Ev> &ev, std::size_t &at, std::mt19937 &rng, std::uint32_t most)
{
    // `most` must be at least 1. The position moves on even when the result is false, so the same
    // events are not sent twice.
    const std::size_t n = std::min<std::size_t>(ev.size() - at, 1 + rng() % most);
    std::vector<unsigned char> bytes;
    AppendEvents(bytes, ev.data() + at, ev.data() + at + n);
    f.Blocks(bytes);
    at += n;
    return f.Refresh() != 0;
}

// Triggers before record `first` are not trials.
inline AnalysisResult Model(const std::vector<TimeStampStruct> &all, const AnalysisSettings &s, std::size_t first = 0)
{
    AnalysisResult out;
    // The bin width must divide the window, or a late spike would index past the last bin. With
    // 100 ms before, 300 after and bins of 10 there are 40, starting at -100 to 290.
    const std::uint32_t nb = (s.Pre + s.Post) / s.Bin;
    const std::int64_t pre = s.Pre, post = s.Post, bin = s.Bin;
    out.TotalRead = static_cast<std::uint32_t>(all.size());
    for (std::uint32_t j = 0; j < nb; ++j)
        out.BinStartsMs.push_back(static_cast<std::int32_t>(-pre + std::int64_t {j} * bin));
    const std::int64_t b0 = s.BaselineFrom ? *s.BaselineFrom : -pre;
    const std::int64_t b1 = s.BaselineTo ? *s.BaselineTo : 0;
    if (!all.empty())
        out.NewestMs = all.back().Time;
    for (const AnalysisCondition &cond : s.Conditions) {
        AnalysisConditionResult c;
        c.Mean.assign(nb, std::nullopt);
        c.Sem = c.Smoothed = c.Z = c.Mean;
        std::vector<std::size_t> trials;
        for (std::size_t i = first; i < all.size(); ++i) {
            const std::int64_t t = all[i].Time, newest = all.back().Time;
            // The window must start no earlier than time 0 and be complete: with 300 ms after it,
            // a trigger at 1000 counts once the newest record is at 1300, since the window ends
            // before that millisecond.
            if (!ModelMatch(all[i], cond.Value, cond.Mask) || t < pre || t + post > newest)
                continue;
            // A filter's last millisecond belongs to it, so the newest record must lie beyond it:
            // up to 40 ms, a trigger at 1000 waits for 1041. Until then another record at 1040
            // could still change the verdict.
            if (s.Require && (t + s.Require->To >= newest || !ModelFilterHit(all, i, *s.Require)))
                continue;
            if (s.Exclude && (t + s.Exclude->To >= newest || ModelFilterHit(all, i, *s.Exclude)))
                continue;
            trials.push_back(i);
        }
        // The newest by time, ties broken by store order.
        std::stable_sort(
            trials.begin(), trials.end(), [&](std::size_t a, std::size_t b) { return all[a].Time < all[b].Time; });
        if (s.LastN > 0 && trials.size() > s.LastN)
            trials.erase(trials.begin(), trials.end() - s.LastN);
        const std::size_t n = trials.size();
        c.Trials = n;
        std::vector<std::vector<double>> r(n, std::vector<double>(nb, 0.0));
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t t = all[trials[i]].Time;
            c.TriggerMs.push_back(static_cast<std::uint32_t>(t));
            // A spike adds 1000 / bin, so rates are in spikes per second. For a trigger at 1000
            // and 100 ms before it, a spike at 1005 falls in (1005 - 900) / 10 = bin 10, which
            // starts at the trigger.
            for (const TimeStampStruct &x : all)
                if (x.Type == 1 && x.Channel == s.Channel && x.Unit == s.Unit && x.Time >= t - pre && x.Time < t + post)
                    r[i][static_cast<std::size_t>((x.Time - (t - pre)) / bin)] += 1000.0 / static_cast<double>(bin);
        }
        if (n == 0) {
            out.Conditions.push_back(c);
            continue;
        }
        std::vector<double> mean(nb, 0.0), sm(nb, 0.0);
        for (std::uint32_t j = 0; j < nb; ++j) {
            for (std::size_t i = 0; i < n; ++i)
                mean[j] += r[i][j];
            mean[j] /= static_cast<double>(n);
            c.Mean[j] = mean[j];
            if (n >= 2) {
                double sq = 0.0;
                for (std::size_t i = 0; i < n; ++i)
                    sq += (r[i][j] - mean[j]) * (r[i][j] - mean[j]);
                c.Sem[j] = std::sqrt(sq / static_cast<double>(n - 1)) / std::sqrt(static_cast<double>(n));
            }
        }
        const double sigma = s.Smooth;
        for (std::size_t j = 0; j < nb; ++j) {
            if (s.Smooth == 0) {
                sm[j] = mean[j];
            } else {
                // A Gaussian cut off at three sigma: 20 ms with bins of 10 reaches 6 bins each
                // way. Dividing by the weights actually used keeps a flat rate flat at the
                // window's ends.
                double num = 0.0, den = 0.0;
                for (std::int64_t d = -static_cast<std::int64_t>(nb); d <= nb; ++d) {
                    const std::int64_t at = static_cast<std::int64_t>(j) + d;
                    if (std::abs(d) * bin > 3 * static_cast<std::int64_t>(s.Smooth) || at < 0 || at >= nb)
                        continue;
                    const double x = static_cast<double>(d * bin);
                    const double g = std::exp(-x * x / (2.0 * sigma * sigma));
                    num += g * mean[static_cast<std::size_t>(at)];
                    den += g;
                }
                sm[j] = num / den;
            }
            c.Smoothed[j] = sm[j];
        }
        std::vector<double> base;
        for (std::uint32_t j = 0; j < nb; ++j) {
            const std::int64_t start = -pre + std::int64_t {j} * bin;
            // Only bins wholly inside the baseline count, and their smoothed rates are used.
            if (start >= b0 && start + bin <= b1)
                base.push_back(sm[j]);
        }
        if (!base.empty()) {
            double m = 0.0;
            for (double v : base)
                m += v;
            m /= static_cast<double>(base.size());
            double sq = 0.0;
            for (double v : base)
                sq += (v - m) * (v - m);
            c.BaselineRate = m;
            c.BaselineSd = std::sqrt(sq / static_cast<double>(base.size()));
            // A flat baseline leaves Z empty, and with it the largest z.
            if (*c.BaselineSd > 0.0)
                for (std::uint32_t j = 0; j < nb; ++j)
                    c.Z[j] = (sm[j] - m) / *c.BaselineSd;
        }
        for (std::uint32_t j = 0; j < nb; ++j) {
            if (out.BinStartsMs[j] < 0)
                continue;
            if (!c.PeakRate || sm[j] > *c.PeakRate) {
                c.PeakRate = sm[j];
                c.PeakMs = out.BinStartsMs[j];
            }
            if (c.Z[j] && (!c.MaxZ || *c.Z[j] > *c.MaxZ))
                c.MaxZ = c.Z[j];
            // The whole run must fit in the window: 3 bins out of 40 can start at bin 37 at the
            // latest. The first such run sets the latency.
            bool run = j + s.ZBins <= nb;
            for (std::uint32_t d = 0; run && d < s.ZBins; ++d)
                run = c.Z[j + d] && *c.Z[j + d] >= s.ZThreshold;
            if (run && !c.LatencyMs)
                c.LatencyMs = out.BinStartsMs[j];
        }
        c.Responsive = c.LatencyMs.has_value();
        out.Conditions.push_back(c);
    }
    return out;
}

} // namespace analysistest
