// The response test's pieces against values worked out by hand: the signed-rank test in both
// branches, the burst search against every segment, Benjamini-Hochberg with ties.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "responsetest.h"

namespace {

// Groups from signed differences, as the engine keeps them.
std::vector<SignedRankGroup> Groups(std::initializer_list<std::int64_t> diffs)
{
    std::vector<SignedRankGroup> g;
    for (const std::int64_t e : diffs)
        AddDifference(g, e);
    return g;
}

double Erfc2(double z)
{
    return std::erfc(std::fabs(z) / std::sqrt(2.0));
}

} // namespace

TEST(SignedRank, GroupsKeepEachSizeOnceInOrder)
{
    std::vector<SignedRankGroup> g = Groups({5, -3, 3, 0, 5, -1});
    const std::vector<SignedRankGroup> want = {{1, 0, 1}, {3, 1, 1}, {5, 2, 0}};
    EXPECT_EQ(g, want);
    RemoveDifference(g, -1);
    RemoveDifference(g, 3);
    RemoveDifference(g, 0);
    const std::vector<SignedRankGroup> left = {{3, 0, 1}, {5, 2, 0}};
    EXPECT_EQ(g, left);
}

TEST(SignedRank, HandWorkedCases)
{
    const double z1 = 0.5 / 0.5; // one difference: W+ 1, mean 0.5, sd 0.5
    const struct {
        const char *What;
        std::vector<SignedRankGroup> Diffs;
        std::uint64_t Trials;
        std::optional<double> P;
        ResponseDirection Direction;
        std::optional<std::uint64_t> Needed;
    } cases[] = {
        {"no trials", {}, 0, std::nullopt, ResponseDirection::None, std::nullopt},
        // Every difference zero: nothing to rank, no variance.
        {"all zero", {}, 12, 1.0, ResponseDirection::None, std::nullopt},
        // Exact: P<= 1, P>= 1/2.
        {"one trial", Groups({7}), 1, 1.0, ResponseDirection::Up,
            static_cast<std::uint64_t>(std::ceil(1.0 * std::pow(1.959963984540054 / z1, 2)) - 1)},
        // Exact: 5 of 5 positive, P>= = 1/32. Not yet at 0.05: z² = 56.25 / 13.75 and
        // ⌈5 × 1.96² / z²⌉ = 5 is no more than there are, so one more trial.
        {"five up", Groups({1, 2, 3, 4, 5}), 5, 2.0 / 32, ResponseDirection::Up, 1},
        {"five down", Groups({-1, -2, -3, -4, -5}), 5, 2.0 / 32, ResponseDirection::Down, 1},
        // Zeros dropped: W+ = 2+3+4+5+6 = 20 of n' = 6; sums >= 20: {21, 20} → 2/64.
        {"six with one down and zeros", Groups({-1, 2, 3, 0, 4, 5, 6, 0}), 8, 4.0 / 64, ResponseDirection::Up, 1},
        // W+ = 3 = mean: P<= = P>= = 5/8.
        {"balanced", Groups({1, 2, -3}), 3, 1.0, ResponseDirection::None, std::nullopt},
        // Ties: average ranks 1.5, 1.5, 3 → W+ 6, mean 3, variance 3.5 - 6/48; ⌈3 × 1.96² / z²⌉ = 5.
        {"tied", Groups({4, 4, 9}), 3, Erfc2(3.0 / std::sqrt(3.375)), ResponseDirection::Up, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        const SignedRankResult r = SignedRankTest(c.Diffs, c.Trials, 0.05);
        ASSERT_EQ(r.PValue.has_value(), c.P.has_value());
        if (c.P) {
            EXPECT_NEAR(*r.PValue, *c.P, 1e-15 * *c.P);
        }
        EXPECT_EQ(r.Direction, c.Direction);
        EXPECT_EQ(r.Significant, c.P && *c.P <= 0.05);
        if (c.Needed) {
            EXPECT_EQ(r.TrialsNeeded, c.Needed);
        } else if (!r.Significant) {
            EXPECT_FALSE(r.TrialsNeeded.has_value()); // no effect to grow
        } else {
            EXPECT_EQ(r.TrialsNeeded, 0u);
        }
    }
}

// Up to 25 distinct differences the p-value is counted; from 26, or with a tie, it is the normal
// approximation, which the exact count approaches.
TEST(SignedRank, ExactUpTo25DistinctThenNormal)
{
    for (const std::int64_t n : {25, 26}) {
        std::vector<SignedRankGroup> g;
        for (std::int64_t i = 1; i <= n; ++i)
            AddDifference(g, i % 4 == 0 ? -i : i); // W+ well above the mean
        const SignedRankResult r = SignedRankTest(g, static_cast<std::uint64_t>(n), 0.05);
        double w = 0;
        for (std::int64_t i = 1; i <= n; ++i)
            w += i % 4 == 0 ? 0 : static_cast<double>(i);
        const double nd = static_cast<double>(n);
        const double z = (w - nd * (nd + 1) / 4) / std::sqrt(nd * (nd + 1) * (2 * nd + 1) / 24);
        ASSERT_TRUE(r.PValue);
        if (n == 26) {
            EXPECT_DOUBLE_EQ(*r.PValue, Erfc2(z));
        } else {
            EXPECT_NE(*r.PValue, Erfc2(z)) << "25 distinct differences are counted exactly";
            EXPECT_NEAR(*r.PValue, Erfc2(z), 0.2 * Erfc2(z));
            // A multiple of 2^-24: a count of sign assignments.
            const double scaled = *r.PValue * std::ldexp(1.0, 24);
            EXPECT_EQ(scaled, std::round(scaled));
        }
        EXPECT_EQ(r.Direction, ResponseDirection::Up);
        EXPECT_TRUE(r.Significant);
        EXPECT_EQ(r.TrialsNeeded, 0u);
    }
}

// The further trials that bring |z| to the critical value at the same effect, z growing as √n.
TEST(SignedRank, TrialsNeededBringTheTestToAlpha)
{
    std::vector<SignedRankGroup> g;
    double w = 0;
    for (std::int64_t i = 1; i <= 40; ++i) {
        const bool up = i % 5 < 3; // a weak rise
        AddDifference(g, up ? i : -i);
        w += up ? static_cast<double>(i) : 0;
    }
    const double z = (w - 40.0 * 41 / 4) / std::sqrt(40.0 * 41 * 81 / 24);
    for (const double alpha : {0.05, 0.001}) {
        const SignedRankResult r = SignedRankTest(g, 50, alpha);
        ASSERT_TRUE(r.PValue);
        EXPECT_DOUBLE_EQ(*r.PValue, Erfc2(z));
        ASSERT_FALSE(r.Significant);
        const double crit = NormalQuantile(1 - alpha / 2);
        EXPECT_EQ(r.TrialsNeeded, static_cast<std::uint64_t>(std::ceil(50 * (crit / z) * (crit / z)) - 50));
    }
    EXPECT_GT(*SignedRankTest(g, 50, 0.001).TrialsNeeded, *SignedRankTest(g, 50, 0.05).TrialsNeeded);
}

TEST(NormalQuantile, InvertsTheNormalDistribution)
{
    for (const double p : {1e-12, 1e-6, 0.000005, 0.0125, 0.1, 0.3, 0.5, 0.7, 0.975, 0.9999995}) {
        const double x = NormalQuantile(p);
        EXPECT_NEAR(0.5 * std::erfc(-x / std::sqrt(2.0)), p, 1e-14 * std::max(p, 1e-3)) << p;
        if (p > 1e-3 && p < 1 - 1e-3) { // 1 - p keeps too few digits of a smaller p
            EXPECT_NEAR(NormalQuantile(1 - p), -x, 1e-12) << p;
        }
    }
    EXPECT_DOUBLE_EQ(NormalQuantile(0.975), 1.959963984540054);
}

namespace {

// Every segment, as the definition reads.
std::optional<Burst> EverySegment(const std::vector<std::uint64_t> &c, std::uint64_t base, std::uint64_t baseMs)
{
    if (base == 0)
        return std::nullopt;
    const double rho = static_cast<double>(base) / static_cast<double>(baseMs);
    std::optional<Burst> best;
    double bestScore = 0;
    for (std::uint32_t a = 0; a < c.size(); ++a) {
        std::uint64_t n = 0;
        for (std::uint32_t b = a + 1; b <= c.size(); ++b) {
            n += c[b - 1];
            const std::uint64_t d = b - a;
            if (n * baseMs <= base * d)
                continue;
            const auto nn = static_cast<double>(n), dd = static_cast<double>(d);
            const double score = nn * std::log(nn / (rho * dd)) - nn + rho * dd;
            if (!best || score > bestScore) {
                best = Burst {a, b};
                bestScore = score;
            }
        }
    }
    return best;
}

} // namespace

TEST(Burst, TheBestSegmentOfEveryOne)
{
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint64_t> pooled(1 + random() % 60);
        const std::uint32_t from = static_cast<std::uint32_t>(random() % pooled.size());
        for (std::size_t k = 0; k < pooled.size(); ++k)
            pooled[k] = random() % (k >= from && k < from + 10 ? 6 : 2) == 0 ? 0 : random() % 3;
        const std::uint64_t base = random() % 40, baseMs = 1 + random() % 100;
        EXPECT_EQ(MostLikelyBurst(pooled, base, baseMs), EverySegment(pooled, base, baseMs)) << round;
    }
}

// Response spans as long as a window's, pooled over hundreds of trials, with a burst planted
// at a random place and strength: the segments a search may pass over are many here.
TEST(Burst, TheBestSegmentOfLongPooledSpans)
{
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        const std::uint64_t trials = 50 + random() % 400;
        const auto perTrial = static_cast<double>(trials);
        std::vector<std::uint64_t> pooled(100 + random() % 700);
        const std::uint32_t from = static_cast<std::uint32_t>(random() % pooled.size());
        const std::uint32_t length = 1 + static_cast<std::uint32_t>(random() % 80);
        const double base = 0.005 + 0.03 * static_cast<double>(random() % 100) / 100.0;
        const double rise = 1.0 + static_cast<double>(random() % 40) / 10.0;
        std::poisson_distribution<std::uint64_t> quiet(base * perTrial), burst(base * rise * perTrial);
        for (std::size_t k = 0; k < pooled.size(); ++k)
            pooled[k] = k >= from && k < from + length ? burst(random) : quiet(random);
        const std::uint64_t baseMs = 200 * trials;
        const std::uint64_t baseSpikes = std::poisson_distribution<std::uint64_t>(base * 200.0 * perTrial)(random);
        EXPECT_EQ(MostLikelyBurst(pooled, baseSpikes, baseMs), EverySegment(pooled, baseSpikes, baseMs)) << round;
    }
}

TEST(Burst, TiesGoToTheEarliestAndNoneWithoutARise)
{
    // Two equal bursts too far apart to join at twice the baseline rate of 0.5 a ms.
    std::vector<std::uint64_t> twin(22, 0);
    twin[3] = 3;
    twin[19] = 3;
    EXPECT_EQ(MostLikelyBurst(twin, 50, 100), (Burst {3, 4}));
    // Even: nothing above the baseline rate of 1 a ms.
    EXPECT_EQ(MostLikelyBurst(std::vector<std::uint64_t>(30, 1), 100, 100), std::nullopt);
    // No baseline spikes: no rate to rise above.
    EXPECT_EQ(MostLikelyBurst(twin, 0, 100), std::nullopt);
}

TEST(BenjaminiHochberg, TiedAndUnsortedPValues)
{
    std::vector<double> p = {0.04, 0.01, 0.5, 0.04, 0.03};
    BenjaminiHochberg(p);
    // Sorted 0.01, 0.03, 0.04, 0.04, 0.5: p·5/i = 0.05, 0.075, 0.0667, 0.05, 0.5, then the
    // running minimum from the largest.
    const std::vector<double> want = {0.05, 0.05, 0.5, 0.05, 0.05};
    ASSERT_EQ(p.size(), want.size());
    for (std::size_t i = 0; i < p.size(); ++i)
        EXPECT_NEAR(p[i], want[i], 1e-15) << i;
    std::vector<double> big = {0.9, 0.8};
    BenjaminiHochberg(big);
    EXPECT_EQ(big, (std::vector<double> {0.9, 0.9}));
    std::vector<double> none;
    BenjaminiHochberg(none);
    EXPECT_TRUE(none.empty());
}

// The live test's state after hand-worked differences, and its ends: no trial, an overflowing
// e-value, trials still needed at alpha's two ends.
TEST(LiveTest, HandWorkedStatesAndEnds)
{
    LiveTestState s;
    for (std::uint64_t i = 1; const std::int64_t e : {0, 2, 8, 4, -4}) {
        AddLiveDifference(s, e, i);
        ++i;
    }
    // x: 0, 1, 1, 0.5, -0.5 (the first 0 moves nothing; the running maximum rescales the rest);
    // the bet on a rise is 0 while S is 0, then capped at 0.5; no bet on a fall while S > 0.
    EXPECT_EQ(s.MaxAbs, 8u);
    EXPECT_DOUBLE_EQ(s.S, 2.0);
    EXPECT_DOUBLE_EQ(s.Q, 0.25 + 1 + 1 + 0.25 + 0.25);
    const double up3 = 0.5; // mu = 1/3, v = 1.25/3: 0.8, capped
    const double up4 = std::min(0.5, (2.0 / 4) / (2.25 / 4)); // 0.889, capped
    const double up5 = std::min(0.5, (2.5 / 5) / (2.5 / 5)); // 1, capped
    EXPECT_DOUBLE_EQ(s.LogUp, std::log1p(up3) + std::log1p(up4 * 0.5) + std::log1p(-up5 * 0.5));
    EXPECT_EQ(s.LogDown, 0.0);

    EXPECT_EQ(LiveTest(LiveTestState {}, 0, 0.05).PLive, 1.0);
    EXPECT_FALSE(LiveTest(LiveTestState {}, 0, 0.05).EValue);
    LiveTestState rich;
    rich.LogUp = 800; // e^800 overflows; its logarithm does not
    rich.MaxLogE = 800 - std::log(2.0);
    const LiveTestResult r = LiveTest(rich, 2000, 0.05);
    EXPECT_FALSE(r.EValue);
    EXPECT_DOUBLE_EQ(r.LogEValue, 800 - std::log(2.0));
    EXPECT_TRUE(r.SignificantLive);
    EXPECT_EQ(r.TrialsNeededLive, 0u);
    EXPECT_EQ(r.DirectionLive, ResponseDirection::Up);

    // Twelve equal rises: E = (1.5^11 + 1) / 2 = 43.7, p 0.023.
    LiveTestState rise;
    for (std::uint64_t i = 1; i <= 12; ++i)
        AddLiveDifference(rise, 3, i);
    const double logE = std::log((std::pow(1.5, 11) + 1) / 2);
    EXPECT_NEAR(LiveTest(rise, 12, 0.05).LogEValue, logE, 1e-12);
    EXPECT_TRUE(LiveTest(rise, 12, 0.05).SignificantLive);
    EXPECT_FALSE(LiveTest(rise, 12, 0.02).SignificantLive);
    // At the smallest alpha: g = mu^2 / 2v with mu = 12/13, v = 12.25/13.
    const double mu = 12.0 / 13, v = 12.25 / 13;
    EXPECT_EQ(LiveTest(rise, 12, 0.000001).TrialsNeededLive,
        static_cast<std::uint64_t>(std::ceil((std::log(1e6) - logE) / (mu * mu / (2 * v)))));
    // At the largest: already there.
    EXPECT_EQ(LiveTest(rise, 12, 0.5).TrialsNeededLive, 0u);
    // A sign that changes at every trial: no effect seen.
    LiveTestState flip;
    for (std::uint64_t i = 1; i <= 40; ++i)
        AddLiveDifference(flip, i % 2 ? 5 : -5, i);
    EXPECT_FALSE(LiveTest(flip, 40, 0.05).TrialsNeededLive);
    EXPECT_FALSE(LiveTest(flip, 40, 0.05).SignificantLive);
}
