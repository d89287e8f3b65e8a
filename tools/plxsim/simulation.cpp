/*
 * Models firing units and a run of trials, and turns them span by span into PLX blocks appended to
 * the caller's buffer. Construction fixes the rates and waveform of each source and, if asked, its
 * planted responses; Generate then needs ticks that do not go back. A call schedules trials first,
 * because the spike draws look up their rates in the trial log, then queues spikes and continuous
 * blocks and writes those that are due in time order. Queue, trial log and random state carry over
 * between calls, so one added or reordered draw changes the recording that follows.
 */
#include "simulation.h"

#include <algorithm>
#include <cmath>

#include "plxwriter.h"

namespace {

// Advances the caller's state by a constant, then scrambles a copy of it, so separate states give
// separate, repeatable streams.
std::uint64_t SplitMix(std::uint64_t &state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Stands in a queue entry where a source index would be, for blocks that are not spikes. At most
// 128 * 5 = 640 sources exist, so no index can equal it.
constexpr std::uint32_t kPrepared = ~std::uint32_t {0};
constexpr double kLatencyMs = 40.0;

} // namespace

Simulation::Simulation(const SimConfig &config) : Config(config), Rng(config.Seed * 0x2545F4914F6CDD1Dull + 7)
{
    Config.Channels = std::clamp(Config.Channels, 1, 128);
    Config.Units = std::clamp(Config.Units, 1, 4);
    Config.Conditions = std::max(Config.Conditions, 1);
    Config.WaveformWords = std::clamp(Config.WaveformWords, 0, 256);
    Config.SlowChannels = std::clamp(Config.SlowChannels, 0, 64);
    Config.EventChannels = std::clamp(Config.EventChannels, 0, 16);
    // The clock is a divisor in RateAt and scales the gaps between spikes, so it must be positive.
    if (Config.ADFrequency <= 0)
        Config.ADFrequency = 40000;

    for (int ch = 1; ch <= Config.Channels; ++ch) {
        for (int u = 0; u <= Config.Units; ++u) {
            Source s;
            s.Channel = static_cast<std::int16_t>(ch);
            s.Unit = static_cast<std::int16_t>(u);
            // Unsorted hash fires slowly and does not respond; sorted units differ in rate.
            s.Base = u == 0 ? Config.BaseRate * 0.5 : Config.BaseRate * (0.6 + 0.8 * Uniform());
            // The factor stays below 1.5, and that of the base rate below 1.4. Generate builds its
            // rate ceiling from these two limits, so change them together.
            s.Peak = u == 0 ? 0.0 : Config.PeakRate * (0.5 + Uniform());
            s.Preferred = static_cast<int>(SplitMix(Rng) % static_cast<std::uint64_t>(Config.Conditions));
            s.NextTick = 0.0;
            // A spike-like waveform: a trough, then a slower peak, scaled per unit.
            const double amp = 800.0 + 400.0 * u;
            for (int i = 0; i < Config.WaveformWords; ++i) {
                // Centres the trough a quarter of the way in and the later peak six words on: with
                // 32 words, at words 8 and 14.
                const double t = i - Config.WaveformWords / 4.0;
                const double v = -amp * std::exp(-t * t / 4.0) + 0.4 * amp * std::exp(-(t - 6) * (t - 6) / 16.0);
                const auto w = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v)));
                // Low byte first, as these bytes go into the file unchanged behind each spike
                // header.
                s.Waveform.push_back(static_cast<unsigned char>(w));
                s.Waveform.push_back(static_cast<unsigned char>(w >> 8));
            }
            Sources.push_back(std::move(s));
        }
    }
    // Must equal the sample count given to plxwriter::Slow in Generate, or header and data would
    // disagree.
    SlowWords.resize(100);
    NextTrialTick = MsToTicks(500.0);
    if (Config.Planted)
        PlantResponses();
}

void Simulation::PlantResponses()
{
    Config.LatencyMinMs = std::max(Config.LatencyMinMs, 0);
    Config.LatencyMaxMs = std::max(Config.LatencyMaxMs, Config.LatencyMinMs);
    Config.ResponsiveShare = std::clamp(Config.ResponsiveShare, 0.0, 1.0);
    // A stream of its own: the plan depends on the seed and the plan's settings only.
    std::uint64_t rng = Config.Seed * 0x9e3779b97f4a7c15ull + 0x706c616e74ull;
    const auto conditions = static_cast<std::size_t>(Config.Conditions);
    std::vector<std::pair<std::size_t, std::size_t>> pairs; // sorted units' (source, condition)
    for (std::size_t i = 0; i < Sources.size(); ++i) {
        // Unsorted sources get entries too, since Planted indexes this list for every source; only
        // sorted ones enter the draw below.
        Sources[i].Responses.assign(conditions, {});
        for (std::size_t c = 0; Sources[i].Unit != 0 && c < conditions; ++c)
            pairs.emplace_back(i, c);
    }
    // The first `chosen` pairs of a shuffle respond, each with a latency of its own.
    const auto chosen
        = static_cast<std::size_t>(std::llround(Config.ResponsiveShare * static_cast<double>(pairs.size())));
    // Both ends count: 50 to 80 ms gives 31 possible latencies.
    const auto latencies = static_cast<std::uint64_t>(Config.LatencyMaxMs - Config.LatencyMinMs) + 1;
    for (std::size_t j = 0; j < chosen; ++j) {
        // Swaps in a pair from those not yet chosen, so none is picked twice. The share is at most
        // 1, which keeps j below the pair count and the divisor above zero.
        std::swap(pairs[j], pairs[j + SplitMix(rng) % (pairs.size() - j)]);
        Source &s = Sources[pairs[j].first];
        auto &r = s.Responses[pairs[j].second];
        r.LatencyMs = Config.LatencyMinMs + static_cast<int>(SplitMix(rng) % latencies);
        // The window is kept in ticks counted from the condition strobe, not from the trial start.
        r.From = static_cast<double>(MsToTicks(r.LatencyMs));
        r.To = static_cast<double>(MsToTicks(r.LatencyMs + Config.ResponseMs));
        s.Responds = true;
    }
}

// The cast wraps to 16 bits, so base 32767 with condition 1 gives -32768. Problem applies the same
// cast when it looks for clashing words.
std::int16_t Simulation::ConditionWord(int condition) const
{
    return static_cast<std::int16_t>(Config.ConditionBase + condition);
}

std::vector<PlantedResponse> Simulation::Planted() const
{
    std::vector<PlantedResponse> out;
    if (!Config.Planted)
        return out;
    for (const Source &s : Sources) {
        for (int c = 0; c < Config.Conditions; ++c) {
            const int latency = s.Responses[static_cast<std::size_t>(c)].LatencyMs;
            out.push_back(PlantedResponse {s.Channel, s.Unit, c, ConditionWord(c), latency >= 0, std::max(latency, 0),
                s.Base, latency >= 0 ? s.Base * Config.ResponseGain : s.Base});
        }
    }
    return out;
}

// Rounds to the nearest tick: 100 ms is 4000 ticks at 40000 Hz but 0 at 4 Hz, so callers that step
// by the result need a minimum of 1.
std::uint64_t Simulation::MsToTicks(double ms) const
{
    return static_cast<std::uint64_t>(std::llround(ms * Config.ADFrequency / 1000.0));
}

// Uses the top 53 bits, as many as a double holds exactly. The result can be 0 but never 1, which
// keeps the logarithm in Generate finite.
double Simulation::Uniform()
{
    return static_cast<double>(SplitMix(Rng) >> 11) * 0x1.0p-53;
}

PL_FileHeader Simulation::Header() const
{
    PL_FileHeader h
        = plxwriter::MakeHeader(Config.ADFrequency, Config.Channels, Config.EventChannels + 1, Config.SlowChannels);
    h.NumPointsWave = Config.WaveformWords;
    const char comment[] = "simulated recording (plxsim)";
    std::copy(std::begin(comment), std::end(comment), h.Comment.begin());
    // A fixed date, not the current one, keeps the header the same from run to run.
    h.Year = 2026;
    h.Month = 1;
    h.Day = 1;
    return h;
}

std::vector<unsigned char> Simulation::HeaderBytes() const
{
    std::vector<unsigned char> out;
    plxwriter::AppendFileHeader(out, Header());
    return out;
}

double Simulation::RateAt(const Source &s, double tick) const
{
    if (Config.Planted)
        return PlantedRateAt(s, tick);
    double rate = s.Base;
    if (s.Peak <= 0.0 || TrialLog.empty())
        return rate;
    const double msPerTick = 1000.0 / Config.ADFrequency;
    // Trials are logged ahead of time, so the newest may start after this tick. Those are skipped,
    // and the first one old enough decides.
    for (auto it = TrialLog.rbegin(); it != TrialLog.rend(); ++it) {
        const double since = (tick - static_cast<double>(it->Start)) * msPerTick - kLatencyMs;
        if (since < 0.0)
            continue;
        if (since > Config.TrialMs)
            break;
        const int d = std::abs(it->Condition - s.Preferred);
        // Falls off with distance from the preferred condition: 1 at distance 0, about 0.61 at 1
        // and 0.14 at 2.
        const double tuning = std::exp(-0.5 * d * d);
        // A phasic burst that settles into a sustained response for the rest of the trial.
        const double shape = since < 150.0 ? 1.0 : 0.35 + 0.65 * std::exp(-(since - 150.0) / 300.0);
        return rate + s.Peak * tuning * shape;
    }
    return rate;
}

// The newest trial whose condition has been strobed decides: the baseline, or the step of a
// planted response.
double Simulation::PlantedRateAt(const Source &s, double tick) const
{
    if (!s.Responds)
        return s.Base;
    const auto delay = static_cast<double>(MsToTicks(kConditionDelayMs));
    for (auto it = TrialLog.rbegin(); it != TrialLog.rend(); ++it) {
        const double since = tick - static_cast<double>(it->Start) - delay;
        if (since < 0.0)
            continue;
        const auto &r = s.Responses[static_cast<std::size_t>(it->Condition)];
        return r.LatencyMs >= 0 && since >= r.From && since < r.To ? s.Base * Config.ResponseGain : s.Base;
    }
    return s.Base;
}

// Queues every block of a trial as soon as its start falls before the limit, even those due later.
void Simulation::ScheduleTrials(std::uint64_t untilTick)
{
    const auto push = [this](std::uint64_t tick, const PL_DataBlockHeader &h) {
        // The counter records queueing order, which settles ties between blocks of the same tick.
        Queue.push_back(Pending {tick, OrderCounter++, kPrepared, h});
    };
    while (NextTrialTick < untilTick) {
        const std::uint64_t start = NextTrialTick;
        const int condition = static_cast<int>(SplitMix(Rng) % static_cast<std::uint64_t>(Config.Conditions));
        TrialLog.push_back(Trial {start, condition});
        if (TrialLog.size() > 8)
            TrialLog.erase(TrialLog.begin());
        ++TrialCount;
        push(start, plxwriter::Event(start, kStrobedChannel, Config.StartWord));
        for (int ch = 1; ch <= Config.EventChannels; ++ch)
            push(start, plxwriter::Event(start, static_cast<std::int16_t>(ch), 0));
        const std::uint64_t condTick = start + MsToTicks(kConditionDelayMs);
        push(condTick, plxwriter::Event(condTick, kStrobedChannel, ConditionWord(condition)));
        const std::uint64_t endTick = start + MsToTicks(Config.TrialMs);
        push(endTick, plxwriter::Event(endTick, kStrobedChannel, Config.EndWord));
        const double iti = Config.ItiMs * (0.8 + 0.4 * Uniform());
        // At least one tick of gap makes the start advance even if all the lengths round to zero;
        // otherwise the loop would not end.
        NextTrialTick = endTick + std::max<std::uint64_t>(MsToTicks(iti), 1);
    }
}

// Draws spikes by thinning: candidates come at a constant ceiling rate, and each is kept with
// probability RateAt / ceiling, which follows a changing rate without small time steps.
void Simulation::Generate(std::uint64_t untilTick, std::vector<unsigned char> &out)
{
    // Trials are scheduled up to their end, so rates inside this span already know them.
    ScheduleTrials(untilTick);
    // Must not lie below any rate RateAt returns, or peaks would be cut off. Base 8 and peak 60
    // give 11.2 + 90 + 1 = 102.2 Hz.
    const double maxRate = Config.BaseRate * 1.4 + Config.PeakRate * 1.5 + 1.0;
    for (std::uint32_t i = 0; i < Sources.size(); ++i) {
        Source &s = Sources[i];
        // The extra 1 Hz keeps the ceiling above zero for a silent unit, so the mean gap stays
        // finite.
        const double top = Config.Planted ? (s.Responds ? s.Base * Config.ResponseGain : s.Base) + 1.0
            : s.Peak > 0.0                ? maxRate
                                          : s.Base + 1.0;
        const double meanGap = Config.ADFrequency / top;
        for (;;) {
            // The candidate beyond the span is kept for the next call, not drawn again.
            if (s.NextTick >= static_cast<double>(untilTick))
                break;
            const double t = s.NextTick;
            // An exponential gap in fractional ticks, so rounding does not build up from spike to
            // spike.
            s.NextTick += -std::log(1.0 - Uniform()) * meanGap;
            if (t < static_cast<double>(NowTick))
                continue;
            if (Uniform() * top < RateAt(s, t)) {
                const auto tick = static_cast<std::uint64_t>(t);
                Queue.push_back(Pending {tick, OrderCounter++, i,
                    plxwriter::Spike(tick, s.Channel, s.Unit, static_cast<std::int16_t>(Config.WaveformWords))});
            }
        }
    }
    // At least a tick: a clock under 5 Hz rounds 100 ms to none.
    const std::uint64_t slowStep = std::max<std::uint64_t>(MsToTicks(100.0), 1);
    // A continuous block is queued only once its whole step lies within the generated time.
    while (Config.SlowChannels > 0 && NextSlowTick + slowStep <= untilTick) {
        for (int ch = 0; ch < Config.SlowChannels; ++ch)
            Queue.push_back(Pending {NextSlowTick, OrderCounter++, kPrepared,
                plxwriter::Slow(NextSlowTick, static_cast<std::int16_t>(ch), 100)});
        NextSlowTick += slowStep;
    }

    // Blocks scheduled beyond this span (trial ends, later strobes) wait in the queue.
    auto due = std::partition(Queue.begin(), Queue.end(), [&](const Pending &p) { return p.Tick < untilTick; });
    // Sources were queued one after another and partition does not keep order, so the due part
    // needs sorting. On a tie the start strobe stays ahead of the TTL events queued after it.
    std::sort(Queue.begin(), due,
        [](const Pending &a, const Pending &b) { return a.Tick != b.Tick ? a.Tick < b.Tick : a.Order < b.Order; });
    for (auto it = Queue.begin(); it != due; ++it) {
        if (it->Source != kPrepared) {
            plxwriter::AppendBlockHeader(out, it->Header);
            const auto &w = Sources[it->Source].Waveform;
            out.insert(out.end(), w.begin(), w.end());
            ++StoredCount;
        } else if (it->Header.Type == PL_ADDataType) {
            // Samples lie 40 ticks apart, so 100 of them fill 100 ms at 40000 Hz. The noise adds
            // up to 25 either way.
            for (std::size_t k = 0; k < SlowWords.size(); ++k)
                SlowWords[k] = static_cast<std::int16_t>(std::lround(
                    300.0 * std::sin(static_cast<double>(it->Tick + k * 40) * 1e-4) + 50.0 * (Uniform() - 0.5)));
            plxwriter::AppendBlock(out, it->Header, SlowWords);
        } else {
            plxwriter::AppendBlock(out, it->Header);
            // Spikes and strobed words count as stored, TTL events and continuous blocks do not;
            // Recorder::Done compares this count with the record limit.
            if (it->Header.Channel == kStrobedChannel)
                ++StoredCount;
        }
        ++BlockCount;
    }
    Queue.erase(Queue.begin(), due);
    NowTick = untilTick;
}
