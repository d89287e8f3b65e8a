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

// q-values in place of the p-values they are given, over all of them at once.
void BenjaminiHochberg(std::span<double> p);

// The standard normal's quantile function.
double NormalQuantile(double p);
