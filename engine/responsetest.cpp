#include "responsetest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace {

// Up to this many non-zero differences without ties, the p-value is counted exactly.
constexpr std::uint64_t kExactUpTo = 25;
constexpr std::uint64_t kMaxRankSum = kExactUpTo * (kExactUpTo + 1) / 2;
// The burst search bounds the segments from a start a run of this many ends at a time.
constexpr std::size_t kBurstRun = 16;
constexpr std::uint64_t kKeptLogs = std::uint64_t {1} << 19;

// Ways[n][s]: the sign assignments of ranks 1 … n whose positive ranks sum to s, cumulated over s.
using WaysTable = std::array<std::array<std::uint64_t, kMaxRankSum + 1>, kExactUpTo + 1>;

const WaysTable &CumulativeWays()
{
    static const WaysTable table = [] {
        WaysTable t {};
        std::array<std::uint64_t, kMaxRankSum + 1> ways {};
        ways[0] = 1;
        for (std::uint64_t n = 0; n <= kExactUpTo; ++n) {
            if (n > 0)
                for (std::uint64_t s = kMaxRankSum; s >= n; --s)
                    ways[s] += ways[s - n];
            std::partial_sum(ways.begin(), ways.end(), t[n].begin());
        }
        return t;
    }();
    return table;
}

auto GroupOf(std::vector<SignedRankGroup> &groups, std::uint64_t abs)
{
    return std::lower_bound(
        groups.begin(), groups.end(), abs, [](const SignedRankGroup &g, std::uint64_t a) { return g.Abs < a; });
}

std::uint64_t Magnitude(std::int64_t e)
{
    return e < 0 ? ~static_cast<std::uint64_t>(e) + 1 : static_cast<std::uint64_t>(e);
}

} // namespace

void AddDifference(std::vector<SignedRankGroup> &groups, std::int64_t e)
{
    if (e == 0)
        return;
    const std::uint64_t abs = Magnitude(e);
    auto at = GroupOf(groups, abs);
    if (at == groups.end() || at->Abs != abs)
        at = groups.insert(at, SignedRankGroup {abs, 0, 0});
    ++(e > 0 ? at->Positive : at->Negative);
}

void RemoveDifference(std::vector<SignedRankGroup> &groups, std::int64_t e)
{
    if (e == 0)
        return;
    const std::uint64_t abs = Magnitude(e);
    const auto at = GroupOf(groups, abs);
    if (at == groups.end() || at->Abs != abs)
        return;
    std::uint64_t &count = e > 0 ? at->Positive : at->Negative;
    if (count > 0)
        --count;
    if (at->Positive == 0 && at->Negative == 0)
        groups.erase(at);
}

SignedRankResult SignedRankTest(std::span<const SignedRankGroup> groups, std::uint64_t trials, double alpha)
{
    SignedRankResult r;
    if (trials == 0)
        return r;
    // Ranks in whole halves: a group at ranks s+1 … s+t has the average rank (2s + t + 1) / 2.
    std::uint64_t nz = 0, twiceW = 0;
    long double ties = 0; // Σ (t³ − t)
    for (const SignedRankGroup &g : groups) {
        const std::uint64_t t = g.Positive + g.Negative;
        twiceW += g.Positive * (2 * nz + t + 1);
        if (t > 1)
            ties += static_cast<long double>(t) * static_cast<long double>(t) * static_cast<long double>(t)
                - static_cast<long double>(t);
        nz += t;
    }
    // W+ against its mean n'(n' + 1)/4, in quarters so that the comparison is exact.
    const std::uint64_t fourW = 2 * twiceW, fourMean = nz * (nz + 1);
    r.Direction = fourW > fourMean ? ResponseDirection::Up
        : fourW < fourMean         ? ResponseDirection::Down
                                   : ResponseDirection::None;
    const auto n = static_cast<long double>(nz);
    const long double variance = n * (n + 1) * (2 * n + 1) / 24 - ties / 48;
    if (!(variance > 0)) {
        r.PValue = 1.0;
        r.Significant = 1.0 <= alpha;
        return r;
    }
    const double quarters
        = fourW >= fourMean ? static_cast<double>(fourW - fourMean) : -static_cast<double>(fourMean - fourW);
    const double z = quarters / 4.0 / std::sqrt(static_cast<double>(variance));
    const bool tied = ties > 0;
    if (nz <= kExactUpTo && !tied) {
        const auto &cumulative = CumulativeWays()[nz];
        const std::uint64_t w = twiceW / 2, all = std::uint64_t {1} << nz;
        const std::uint64_t atMost = cumulative[w];
        const std::uint64_t atLeast = all - (w == 0 ? 0 : cumulative[w - 1]);
        const double share = static_cast<double>(std::min(atMost, atLeast)) / static_cast<double>(all);
        r.PValue = std::min(1.0, 2.0 * share);
    } else {
        r.PValue = std::erfc(std::fabs(z) / std::sqrt(2.0));
    }
    r.Significant = *r.PValue <= alpha;
    if (r.Significant) {
        r.TrialsNeeded = 0;
    } else if (r.Direction != ResponseDirection::None) {
        const double ratio = NormalQuantile(1.0 - alpha / 2.0) / std::fabs(z);
        const double now = static_cast<double>(trials);
        const double more = std::ceil(now * (ratio * ratio)) - now;
        r.TrialsNeeded = more <= 1.0 ? 1 : more >= 1.8e19 ? ~std::uint64_t {0} : static_cast<std::uint64_t>(more);
    }
    return r;
}

std::optional<Burst> MostLikelyBurst(
    std::span<const std::uint64_t> pooled, std::uint64_t baseSpikes, std::uint64_t baseMs)
{
    if (baseSpikes == 0 || baseMs == 0)
        return std::nullopt;
    const double rho = static_cast<double>(baseSpikes) / static_cast<double>(baseMs);
    std::vector<std::uint64_t> prefix(pooled.size() + 1, 0);
    std::vector<std::uint32_t> full; // the milliseconds with more spikes than the baseline rate
    for (std::size_t k = 0; k < pooled.size(); ++k) {
        prefix[k + 1] = prefix[k] + pooled[k];
        if (pooled[k] * baseMs > baseSpikes)
            full.push_back(static_cast<std::uint32_t>(k));
    }
    // Every pair of ends is scored: the logarithms of the counts and spans they can have are
    // taken once, not once a pair. n ln(n / (rho d)) is n (ln n - ln d - ln rho).
    const std::uint64_t spikesInAll = prefix.back();
    // Kept from call to call up to a few MiB: a table of many units asks for the same logarithms
    // unit after unit.
    thread_local std::vector<double> kept {0.0};
    std::vector<double> once;
    const std::uint64_t largest = std::max<std::uint64_t>(spikesInAll, pooled.size());
    std::vector<double> &logOf = largest < kKeptLogs ? kept : (once = {0.0});
    for (std::size_t x = logOf.size(); x <= largest; ++x)
        logOf.push_back(std::log(static_cast<double>(x)));
    const double logRho = std::log(rho);
    const auto score = [&](std::uint64_t spikes, std::uint64_t span) {
        const auto nn = static_cast<double>(spikes), d = static_cast<double>(span);
        return nn * (logOf[spikes] - logOf[span] - logRho) - nn + rho * d;
    };
    // A best segment starts and ends on a millisecond above the baseline rate: trimming an end
    // of c <= rho spikes from a segment above the rate raises its score (along (rho, 1) the score
    // falls as rho (ln x + 1 - x) with x its rate over rho, and it grows with the spikes), so
    // long recordings, whose every millisecond has spikes, score far fewer pairs.
    std::optional<Burst> best;
    double bestScore = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        const std::uint32_t a = full[i];
        // Above the baseline rate the score grows with the spikes and falls with the span, so
        // no segment from `a` ending at or after b scores more than every spike from `a` on in
        // b - a: once that is below the best, the longer ones need not be scored. The margin
        // keeps rounding from passing over a segment that ties.
        const std::uint64_t fromA = spikesInAll - prefix[a];
        const auto beaten = [&](std::uint64_t spikes, std::uint64_t span) {
            return best && score(spikes, span) < bestScore - 1e-9 * std::fabs(bestScore);
        };
        bool done = false;
        for (std::size_t j = i; j < full.size() && !done;) {
            // By the same bound over a run of ends, with its spikes up to the run's last end in
            // the span to its first: a run that cannot beat the best is passed over whole.
            const std::size_t runEnd = std::min(full.size(), j + kBurstRun);
            const std::uint64_t most = prefix[full[runEnd - 1] + 1] - prefix[a], least = full[j] + 1 - a;
            if (most * baseMs <= baseSpikes * least || beaten(most, least)) {
                j = runEnd;
                continue;
            }
            for (; j < runEnd; ++j) {
                const std::uint32_t b = full[j] + 1;
                const std::uint64_t spikes = prefix[b] - prefix[a], span = b - a;
                // not even every spike left is above the baseline rate, or could beat the best
                if ((done = fromA * baseMs <= baseSpikes * span || beaten(fromA, span)))
                    break;
                if (spikes * baseMs <= baseSpikes * span)
                    continue;
                const double s = score(spikes, span);
                if (!best || s > bestScore) {
                    best = Burst {a, b};
                    bestScore = s;
                }
            }
        }
    }
    return best;
}

void AddLiveDifference(LiveTestState &s, std::int64_t e, std::uint64_t i)
{
    // x_i = 0 adds nothing to S and Q and bets nothing: only the count moves, which i carries.
    if (e == 0)
        return;
    s.MaxAbs = std::max(s.MaxAbs, Magnitude(e));
    const double x = static_cast<double>(e) / static_cast<double>(s.MaxAbs);
    const auto id = static_cast<double>(i);
    const double mu = s.S / id, v = s.Q / id;
    const double up = std::min(0.5, std::max(0.0, mu / v)), down = std::min(0.5, std::max(0.0, -mu / v));
    // A bet of 0 adds log1p(0) = 0: at most one side bets, the other is left as it is.
    if (up > 0.0)
        s.LogUp += std::log1p(up * x);
    if (down > 0.0)
        s.LogDown += std::log1p(-down * x);
    s.S += x;
    s.Q += x * x;
    // ln E is at most the larger log wealth (give or take a rounding): well below the running
    // maximum it cannot raise it.
    if (std::max(s.LogUp, s.LogDown) > s.MaxLogE - 1e-6)
        s.MaxLogE = std::max(s.MaxLogE, LiveLogE(s.LogUp, s.LogDown));
}

double LiveLogE(double logUp, double logDown)
{
    return std::max(logUp, logDown) + std::log1p(std::exp(-std::fabs(logUp - logDown))) - std::log(2.0);
}

LiveTestResult LiveTest(const LiveTestState &s, std::uint64_t n, double alpha)
{
    LiveTestResult r;
    if (n == 0)
        return r;
    r.LogEValue = LiveLogE(s.LogUp, s.LogDown);
    if (const double e = std::exp(r.LogEValue); std::isfinite(e))
        r.EValue = e;
    r.PLive = std::min(1.0, std::exp(-s.MaxLogE));
    r.SignificantLive = r.PLive <= alpha;
    r.DirectionLive = s.LogUp > s.LogDown ? ResponseDirection::Up
        : s.LogUp < s.LogDown             ? ResponseDirection::Down
                                          : ResponseDirection::None;
    if (r.SignificantLive) {
        r.TrialsNeededLive = 0;
        return r;
    }
    const double next = static_cast<double>(n + 1);
    const double mu = s.S / next, v = s.Q / next;
    const double se = std::sqrt(std::max(0.0, v - mu * mu) / next);
    if (std::fabs(mu) < 2.0 * se)
        return r; // the effect is within its noise
    const double g = mu * mu / (2.0 * v);
    const double t = std::ceil((std::log(1.0 / alpha) - r.LogEValue) / g);
    if (!(t <= 10000.0))
        return r;
    r.TrialsNeededLive = t < 1.0 ? 1 : static_cast<std::uint64_t>(t);
    return r;
}

void BenjaminiHochberg(std::span<double> p)
{
    const std::size_t m = p.size();
    std::vector<std::size_t> order(m);
    std::iota(order.begin(), order.end(), std::size_t {0});
    std::stable_sort(order.begin(), order.end(), [&p](std::size_t x, std::size_t y) { return p[x] < p[y]; });
    double running = 1.0;
    const auto md = static_cast<double>(m);
    for (std::size_t i = m; i-- > 0;) {
        const double q = std::min(1.0, p[order[i]] * md / static_cast<double>(i + 1));
        running = std::min(running, q);
        p[order[i]] = running;
    }
}

// Wichura's algorithm AS 241 (PPND16), good to about 1e-16.
double NormalQuantile(double p)
{
    const double q = p - 0.5;
    if (std::fabs(q) <= 0.425) {
        const double r = 0.180625 - q * q;
        const double num = (((((((2509.0809287301226727 * r + 33430.575583588128105) * r + 67265.770927008700853) * r
                                   + 45921.953931549871457)
                                      * r
                                  + 13731.693765509461125)
                                     * r
                                 + 1971.5909503065514427)
                                    * r
                                + 133.14166789178437745)
                * r
            + 3.387132872796366608);
        const double den = (((((((5226.495278852545925 * r + 28729.085735721942674) * r + 39307.89580009271061) * r
                                   + 21213.794301586595867)
                                      * r
                                  + 5394.1960214247511077)
                                     * r
                                 + 687.1870074920579083)
                                    * r
                                + 42.313330701600911252)
                * r
            + 1.0);
        return q * num / den;
    }
    double r = q < 0 ? p : 1.0 - p;
    r = std::sqrt(-std::log(r));
    double x = 0;
    if (r <= 5.0) {
        r -= 1.6;
        const double num
            = (((((((7.7454501427834140764e-4 * r + 0.0227238449892691845833) * r + 0.24178072517745061177) * r
                      + 1.27045825245236838258)
                         * r
                     + 3.64784832476320460504)
                        * r
                    + 5.7694972214606914055)
                       * r
                   + 4.6303378461565452959)
                    * r
                + 1.42343711074968357734);
        const double den
            = (((((((1.05075007164441684324e-9 * r + 5.475938084995344946e-4) * r + 0.0151986665636164571966) * r
                      + 0.14810397642748007459)
                         * r
                     + 0.68976733498510000455)
                        * r
                    + 1.6763848301838038494)
                       * r
                   + 2.05319162663775882187)
                    * r
                + 1.0);
        x = num / den;
    } else {
        r -= 5.0;
        const double num
            = (((((((2.01033439929228813265e-7 * r + 2.71155556874348757815e-5) * r + 0.0012426609473880784386) * r
                      + 0.026532189526576123093)
                         * r
                     + 0.29656057182850489123)
                        * r
                    + 1.7848265399172913358)
                       * r
                   + 5.4637849111641143699)
                    * r
                + 6.6579046435011037772);
        const double den
            = (((((((2.04426310338993978564e-15 * r + 1.4215117583164458887e-7) * r + 1.8463183175100546818e-5) * r
                      + 7.868691311456132591e-4)
                         * r
                     + 0.0148753612908506148525)
                        * r
                    + 0.13692988092273580531)
                       * r
                   + 0.59983220655588793769)
                    * r
                + 1.0);
        x = num / den;
    }
    return q < 0 ? -x : x;
}
