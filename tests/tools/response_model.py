#!/usr/bin/env python3
"""An independent model of the response tests: Wilcoxon signed-rank on per-trial spike-count
differences, the onset segment of the pooled response, the trials a test would still need, and
Benjamini-Hochberg q-values over a unit table. Standard library only, written from the
definitions rather than from the engine, so that the two can check each other.

Run alone, it checks itself against small cases worked out by hand."""

import bisect
import csv
import io
import math
from fractions import Fraction
from statistics import NormalDist

DEFAULT_ALPHA = 0.05
EXACT_MAX = 25  # largest n' tested exactly


def read_records(text):
    """plxpeth --records CSV as (type, tick, time_ms, channel, unit) tuples, in stored order."""
    rows = csv.reader(io.StringIO(text))
    header = next(rows)
    if header != ["type", "tick", "time_ms", "channel", "unit"]:
        raise ValueError(f"unexpected records header {header}")
    return [tuple(int(x) for x in r) for r in rows if r]


def spike_times(records, channel, unit):
    return sorted(r[2] for r in records if r[0] == 1 and r[3] == channel and r[4] == unit)


def default_response(post):
    return (0, min(post, 500))


def _count(spikes, lo, hi):
    """Spikes t with lo <= t < hi (whole ms)."""
    return bisect.bisect_left(spikes, hi) - bisect.bisect_left(spikes, lo)


def _subset_sums(n):
    """ways[s]: how many subsets of {1..n} sum to s."""
    ways = [1] + [0] * (n * (n + 1) // 2)
    for r in range(1, n + 1):
        for s in range(len(ways) - 1, r - 1, -1):
            ways[s] += ways[s - r]
    return ways


class Wilcoxon:
    """Two-sided signed-rank test on the non-zero values of e (integers or Fractions)."""

    def __init__(self, e):
        nz = [x for x in e if x != 0]
        self.n = n = len(nz)
        mags = sorted(abs(x) for x in nz)
        # Twice the average rank of each magnitude keeps ranks integral.
        rank2, ties, i = {}, [], 0
        while i < n:
            j = i
            while j < n and mags[j] == mags[i]:
                j += 1
            rank2[mags[i]] = (i + 1) + j
            ties.append(j - i)
            i = j
        self.has_ties = any(t > 1 for t in ties)
        self.w2 = sum(rank2[abs(x)] for x in nz if x > 0)  # 2 W+
        self.sigma2 = Fraction(n * (n + 1) * (2 * n + 1), 24) - Fraction(sum(t ** 3 - t for t in ties), 48)
        # Sign of W+ - mu, from 4 W+ against n'(n'+1).
        self.side = (2 * self.w2 > n * (n + 1)) - (2 * self.w2 < n * (n + 1))
        self.z = None
        if self.sigma2 > 0:
            self.z = float(Fraction(self.w2, 2) - Fraction(n * (n + 1), 4)) / math.sqrt(self.sigma2)
        self.exact = n <= EXACT_MAX and not self.has_ties
        if self.exact:
            ways = _subset_sums(n)
            w = self.w2 // 2  # whole without ties
            le, ge = sum(ways[: w + 1]), sum(ways[w:])
            self.p = float(min(Fraction(1), Fraction(2 * min(le, ge), 2 ** n)))
        elif self.sigma2 == 0:
            self.p = 1.0
        else:
            self.p = math.erfc(abs(self.z) / math.sqrt(2))


def onset_segment(pooled, base_count, base_len):
    """The best [a, b) of the pooled response counts against the baseline rate, or None."""
    prefix = [0]
    for c in pooled:
        prefix.append(prefix[-1] + c)
    rho0 = base_count / base_len
    best, best_score = None, None
    w = len(pooled)
    for a in range(w):
        for b in range(a + 1, w + 1):
            n, d = prefix[b] - prefix[a], b - a
            if n * base_len <= base_count * d:
                continue
            score = n * math.log(n / (rho0 * d)) - n + rho0 * d
            if best_score is None or score > best_score:  # strict: ties keep the smaller a, then b
                best, best_score = (a, b), score
    return best


def condition_response(spikes, triggers, response, baseline, alpha=DEFAULT_ALPHA):
    """The new fields of one condition; 'branch' (which test, or why none) is for the checker."""
    r0, r1 = response
    b0, b1 = baseline
    out = dict(p_value=None, direction=None, significant=False, onset_ms=None, offset_ms=None,
               trials_needed=None, branch=None)
    n = len(triggers)
    if n == 0 or b1 <= b0:
        out["branch"] = "no trials" if n == 0 else "empty baseline"
        return out
    c_resp = [_count(spikes, t + r0, t + r1) for t in triggers]
    c_base = [_count(spikes, t + b0, t + b1) for t in triggers]
    e = [cr * (b1 - b0) - cb * (r1 - r0) for cr, cb in zip(c_resp, c_base)]
    test = Wilcoxon(e)
    out["p_value"] = test.p
    out.update(branch="exact" if test.exact else "normal", nonzero=test.n, ties=test.has_ties)
    if test.n > 0 and test.side != 0:
        out["direction"] = "up" if test.side > 0 else "down"
    out["significant"] = test.p <= alpha
    if out["significant"]:
        out["trials_needed"] = 0
    elif test.sigma2 > 0 and test.side != 0:
        zc = NormalDist().inv_cdf(1 - alpha / 2)
        out["trials_needed"] = max(1, math.ceil(n * (zc / abs(test.z)) ** 2) - n)
    base_total = sum(c_base)
    if out["significant"] and out["direction"] == "up" and base_total > 0:
        pooled = [0] * (r1 - r0)
        for t in triggers:
            lo = bisect.bisect_left(spikes, t + r0)
            hi = bisect.bisect_left(spikes, t + r1)
            for s in spikes[lo:hi]:
                pooled[s - t - r0] += 1
        seg = onset_segment(pooled, base_total, b1 - b0)
        if seg:
            out["onset_ms"], out["offset_ms"] = r0 + seg[0], r0 + seg[1]
    return out


def benjamini_hochberg(ps):
    """q-values of the non-None p-values among all of ps; None stays None."""
    idx = sorted((i for i, p in enumerate(ps) if p is not None), key=lambda i: ps[i])
    m = len(idx)
    q = [None] * len(ps)
    running = 1.0
    for rank in range(m, 0, -1):
        i = idx[rank - 1]
        running = min(running, min(1.0, ps[i] * m / rank))
        q[i] = running
    return q


def unit_table(records, trials, response, baseline, alpha=DEFAULT_ALPHA):
    """{(channel, unit): [per condition: p_value, direction, q_value, significant]} for every
    channel and unit with a spike in records; trials are the condition's trigger times."""
    keys = sorted({(r[3], r[4]) for r in records if r[0] == 1})
    rows = {}
    for ch, un in keys:
        spikes = spike_times(records, ch, un)
        rows[(ch, un)] = [condition_response(spikes, t, response, baseline, alpha) for t in trials]
    flat = [c for k in keys for c in rows[k]]
    for c, q in zip(flat, benjamini_hochberg([c["p_value"] for c in flat])):
        c["q_value"] = q
        c["significant"] = q is not None and q <= alpha
    return rows


# ---- self-check: cases worked out by hand ----

def self_check():
    """The list of failed hand-worked cases (empty when the model agrees with them)."""
    bad = []

    def expect(what, got, want, tol=1e-12):
        ok = (abs(got - want) <= tol * max(1.0, abs(want))) if isinstance(want, float) and got is not None \
            else got == want
        if not ok:
            bad.append(f"{what}: got {got!r}, want {want!r}")

    # Ranks 4,1,3,2 with + on 4,3,2: W+ = 9 of 10; 2 of the 16 sign sets reach 9 -> p = 2 * 2/16.
    t = Wilcoxon([5, -1, 3, 2])
    expect("exact W+", t.w2, 18)
    expect("exact branch", t.exact, True)
    expect("exact p", t.p, 0.25)
    # All five positive: only one of 32 sign sets has W+ = 15.
    expect("all positive p", Wilcoxon([1, 2, 3, 4, 5]).p, 2 / 32)
    expect("all negative p", Wilcoxon([-7, -2, -9, -4, -5]).p, 2 / 32)
    # A one-sided share above one half is capped: W+ = mu gives P<= = P>= > 1/2.
    expect("centre p", Wilcoxon([1, -2, -3, 4]).p, 1.0)
    # Zeros are dropped: one value left, P>= = 1/2, P<= = 1.
    t = Wilcoxon([0, 0, 4])
    expect("zeros dropped n'", t.n, 1)
    expect("zeros dropped p", t.p, 1.0)
    expect("nothing left p", Wilcoxon([0, 0]).p, 1.0)
    # Ties 1 | 2 2 | 3 3 3: ranks 1, 2.5, 5; W+ = 20, mu = 10.5,
    # sigma^2 = 6*7*13/24 - (6 + 24)/48 = 177/8.
    t = Wilcoxon([2, 2, -1, 3, 3, 3])
    expect("ties W+", t.w2, 40)
    expect("ties sigma2", t.sigma2, Fraction(177, 8))
    expect("ties branch", t.exact, False)
    expect("ties p", t.p, math.erfc(9.5 / math.sqrt(177 / 8) / math.sqrt(2)))
    # More than 25 distinct values take the normal approximation: 26 positive, W+ = 351,
    # mu = 175.5, sigma^2 = 26*27*53/24.
    t = Wilcoxon(list(range(1, 27)))
    expect("large branch", t.exact, False)
    expect("large p", t.p, math.erfc(175.5 / math.sqrt(26 * 27 * 53 / 24) / math.sqrt(2)))
    # The subset-sum counts against brute force over every sign set of 1..7.
    brute = [0] * 29
    for mask in range(1 << 7):
        brute[sum(r + 1 for r in range(7) if mask >> r & 1)] += 1
    expect("subset sums", _subset_sums(7), brute)

    # Onset: pooled counts 0 0 3 4 0 1 at rho0 = 1/3: [2,4) scores 7 ln 10.5 - 7 + 2/3,
    # above [1,4) (7 ln 7 - 6) and [2,6) (8 ln 6 - 8 + 4/3).
    expect("onset peak", onset_segment([0, 0, 3, 4, 0, 1], 2, 6), (2, 4))
    # Two equal peaks at rho0 = 1; joined they are no candidate (6 <= 7): the earlier wins.
    expect("onset tie", onset_segment([3, 0, 0, 0, 0, 0, 3], 5, 5), (0, 1))
    expect("onset none", onset_segment([1, 0, 1, 0], 4, 4), None)  # nowhere above rho0 = 1

    # Benjamini-Hochberg: sorted 0.01 0.03 0.04 0.2, raw 0.04 0.06 0.0533 0.2, then running minima.
    q = benjamini_hochberg([0.01, None, 0.04, 0.03, 0.2])
    expect("bh q1", q[0], 0.04)
    expect("bh none", q[1], None)
    expect("bh q2", q[2], 0.04 * 4 / 3)
    expect("bh q3", q[3], 0.04 * 4 / 3)
    expect("bh q4", q[4], 0.2)
    expect("bh capped", benjamini_hochberg([0.9, 0.8]), [0.9, 0.9])

    # A whole condition: triggers 1000 2000 3000 4000, response [0,10), baseline [-20,0).
    # Response counts 2 1 3 0, baseline counts 1 0 1 1 -> e = 40-10, 20, 60-10, -10 = 30 20 50 -10:
    # ranks 3 2 4 1, W+ = 9 of n' = 4 as in the first case -> p = 0.25.
    spikes = [985, 1001, 1005, 2003, 2990, 3000, 3004, 3009, 3980, 4010]
    triggers = [1000, 2000, 3000, 4000]
    r = condition_response(spikes, triggers, (0, 10), (-20, 0), alpha=0.25)
    expect("cond p", r["p_value"], 0.25)
    expect("cond branch", r["branch"], "exact")
    expect("cond direction", r["direction"], "up")
    expect("cond significant at p = alpha", r["significant"], True)
    expect("cond trials needed", r["trials_needed"], 0)
    # Pooled counts 1 1 0 1 1 1 0 0 0 1, rho0 = 3/20: [0,6) scores 5 ln(5/0.9) - 4.1 = 4.47,
    # above [0,10) (3.82), [0,5) (3.45) and [3,6) (3.14).
    expect("cond onset", (r["onset_ms"], r["offset_ms"]), (0, 6))
    # At alpha 0.05 not significant: z = 4 / sqrt(7.5) = 1.4606, ceil(4 (1.96 / z)^2) = 8 -> 4 more.
    r = condition_response(spikes, triggers, (0, 10), (-20, 0))
    expect("cond not significant", r["significant"], False)
    expect("cond more trials", r["trials_needed"], 4)
    expect("cond no onset", r["onset_ms"], None)
    # e = 20 and -20: W+ = 1.5 = mu, so no direction and no number of trials.
    r = condition_response([1002, 1985, 1990], [1000, 2000], (0, 10), (-20, 0))
    expect("balanced p", r["p_value"], 1.0)
    expect("balanced direction", r["direction"], None)
    expect("balanced trials needed", r["trials_needed"], None)
    # Every trial only a baseline spike: e = -10 five times, all tied -> normal branch,
    # W+ = 0, mu = 7.5, sigma^2 = 5*6*11/24 - (125-5)/48 = 45/4.
    r = condition_response([990, 1990, 2985, 3981, 4999], [1000, 2000, 3000, 4000, 5000], (0, 10), (-20, 0))
    expect("down direction", r["direction"], "down")
    expect("down branch", r["branch"], "normal")
    expect("down p", r["p_value"], math.erfc(7.5 / math.sqrt(45 / 4) / math.sqrt(2)))
    expect("down significant", r["significant"], True)
    expect("down no onset", r["onset_ms"], None)
    # An empty baseline span, or no trials: nothing.
    empty = dict(p_value=None, direction=None, significant=False, onset_ms=None, offset_ms=None,
                 trials_needed=None)
    expect("empty baseline", condition_response(spikes, [1000], (0, 10), (0, 0)),
           dict(empty, branch="empty baseline"))
    expect("no trials", condition_response(spikes, [], (0, 10), (-20, 0)), dict(empty, branch="no trials"))
    return bad


def run_self_check(check, name):
    """Prints each failed case of `check` and exits 1 if there was one."""
    import sys
    failures = check()
    for f in failures:
        print(f"{name} self-check:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    run_self_check(self_check, "model")
