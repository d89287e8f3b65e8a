#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Whether a unit responds to a condition, when, and how many more trials would tell: a
// Wilcoxon signed-rank test on each trial's response-minus-baseline rate, the most likely burst
// of the pooled spikes over the baseline rate, and Benjamini-Hochberg across a table. No state.

enum class ResponseDirection { None, Up, Down };

// The non-zero differences of equal size: how many are positive and how many negative.
struct SignedRankGroup {
    std::uint64_t Abs = 0;
    std::uint64_t Positive = 0;
    std::uint64_t Negative = 0;

    bool operator==(const SignedRankGroup &) const = default;
};

struct SignedRankResult {
    std::optional<double> PValue; // two-sided
    ResponseDirection Direction = ResponseDirection::None;
    bool Significant = false; // PValue <= alpha
    // Further trials that would bring the test to alpha at the present effect; 0 once there.
    std::optional<std::uint64_t> TrialsNeeded;
};

// The test of `trials` trials whose non-zero differences are `groups`, in ascending Abs with
// no empty group (the zero differences are the trials missing from them).
SignedRankResult SignedRankTest(std::span<const SignedRankGroup> groups, std::uint64_t trials, double alpha);

// Adds one difference to, or takes one from, groups kept in ascending Abs; zero is no difference.
void AddDifference(std::vector<SignedRankGroup> &groups, std::int64_t e);
void RemoveDifference(std::vector<SignedRankGroup> &groups, std::int64_t e);

struct Burst {
    std::uint32_t From = 0; // [From, To) in positions of the pooled counts
    std::uint32_t To = 0;

    bool operator==(const Burst &) const = default;
};

// The segment of `pooled` (spikes per millisecond over every trial) with the largest Poisson
// likelihood-ratio score against `baseSpikes` spikes in `baseMs` pooled milliseconds, among
// those whose rate exceeds it; ties go to the earliest start, then the earliest end.
std::optional<Burst> MostLikelyBurst(
    std::span<const std::uint64_t> pooled, std::uint64_t baseSpikes, std::uint64_t baseMs);

// A test valid at every look: wealth bet on the signs of the trial differences, each bet sized
// from the past trials only, so that by Ville's inequality the chance its p ever falls to alpha
// under the null (each sign a fair coin given its size) is at most alpha. O(1) per trial.
struct LiveTestState {
    double S = 0.0; // Σ x_i, x_i = e_i / max(|e_1|, …, |e_i|)
    double Q = 0.25; // 0.25 + Σ x_i²
    std::uint64_t MaxAbs = 0; // max |e_i|
    double LogUp = 0.0, LogDown = 0.0; // log wealth betting on a rise, on a fall
    double MaxLogE = 0.0; // max(0, ln E_1, …, ln E_i)

    bool operator==(const LiveTestState &) const = default;
};

// Trial `i` (from 1) with difference `e`; a zero moves nothing but the count, which the caller keeps.
void AddLiveDifference(LiveTestState &s, std::int64_t e, std::uint64_t i);

struct LiveTestResult {
    double LogEValue = 0.0; // ln E_n, E_n the mean of the two wealths
    std::optional<double> EValue; // E_n; none when it overflows a double
    double PLive = 1.0; // min(1, 1 / max E_i): never rises
    bool SignificantLive = false; // PLive <= alpha
    ResponseDirection DirectionLive = ResponseDirection::None;
    // Further trials to alpha at the present effect; 0 once there; none when the effect is
    // within its noise or would need more than 10 000 trials.
    std::optional<std::uint64_t> TrialsNeededLive;

    bool operator==(const LiveTestResult &) const = default;
};

// ln E of the two log wealths.
double LiveLogE(double logUp, double logDown);
// The test after `n` trials whose differences built `s`.
LiveTestResult LiveTest(const LiveTestState &s, std::uint64_t n, double alpha);

// q-values in place of the p-values they are given, over all of them at once.
void BenjaminiHochberg(std::span<double> p);

// The standard normal's quantile function.
double NormalQuantile(double p);
