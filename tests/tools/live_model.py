#!/usr/bin/env python3
"""An independent model of the response test valid at every look: a test martingale betting on
the signs of the trial differences, its p that never rises, the trials it still needs, and
e-BH q-values over a unit table. Standard library only, written from the definitions rather
than from the engine: every quantity after n trials is computed afresh from e_1 ... e_n.

Run alone, it checks itself against small cases worked out by hand."""

import math
import os
import sys

sys.dont_write_bytecode = True  # leave no cache beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import response_model  # noqa: E402

TRIALS_NEEDED_CAP = 10000


def wealth(e):
    """(S, Q, L+, L-, [ln E_1 ... ln E_n]) of the differences e, from the definitions."""
    s, q, lp, lm = 0.0, 0.25, 0.0, 0.0
    logs = []
    for i in range(1, len(e) + 1):
        m = max(abs(v) for v in e[:i])
        x = 0.0 if m == 0 else float(e[i - 1]) / float(m)
        mu, v = s / i, q / i  # the past only: S_{i-1}, Q_{i-1}
        up = min(0.5, max(0.0, mu / v))
        down = min(0.5, max(0.0, -mu / v))
        lp = lp + math.log1p(up * x)
        lm = lm + math.log1p(-down * x)
        s = s + x
        q = q + x * x
        logs.append(log_e(lp, lm))
    return s, q, lp, lm, logs


def log_e(lp, lm):
    return max(lp, lm) + math.log1p(math.exp(-abs(lp - lm))) - math.log(2)


def live_test(e, alpha, baseline=True):
    """The live fields of one condition whose counted trials have the differences e."""
    n = len(e)
    out = dict(log_e_value=0.0, e_value=None, p_live=1.0, significant_live=False, direction_live=None,
               trials_needed_live=None)
    if n == 0 or not baseline:
        return out
    s, q, lp, lm, logs = wealth(e)
    out["log_e_value"] = logs[-1]
    try:
        out["e_value"] = math.exp(logs[-1])
    except OverflowError:
        out["e_value"] = None
    out["p_live"] = min(1.0, math.exp(-max([0.0] + logs)))
    out["significant_live"] = out["p_live"] <= alpha
    out["direction_live"] = "up" if lp > lm else "down" if lp < lm else None
    if out["significant_live"]:
        out["trials_needed_live"] = 0
        return out
    mu, v = s / (n + 1), q / (n + 1)
    se = math.sqrt(max(0.0, v - mu * mu) / (n + 1))
    if abs(mu) < 2 * se:
        return out
    g = mu * mu / (2 * v)
    t = math.ceil((math.log(1 / alpha) - logs[-1]) / g)
    out["trials_needed_live"] = None if t > TRIALS_NEEDED_CAP else max(1, t)
    return out


def differences(spikes_count, triggers, response, baseline):
    """e_i = c_resp,i (b1 - b0) - c_base,i (R1 - R0) for each trigger; spikes_count(lo, hi)."""
    (r0, r1), (b0, b1) = response, baseline
    return [spikes_count(t + r0, t + r1) * (b1 - b0) - spikes_count(t + b0, t + b1) * (r1 - r0) for t in triggers]


def e_bh(tests):
    """q_live of each test given as (n, log_e_value): Benjamini-Hochberg over min(1, 1/E_n) of
    those with n >= 1, exactly as q_value is formed from p_value; None for the rest."""
    return response_model.benjamini_hochberg(
        [None if n < 1 else min(1.0, math.exp(-le)) for n, le in tests])


def self_check():
    """The list of failed hand-worked cases (empty when the model agrees with them)."""
    bad = []

    def expect(what, got, want, rel=1e-12):
        if isinstance(want, float) and isinstance(got, float):
            ok = abs(got - want) <= rel * max(1.0, abs(want))
        else:
            ok = got == want and type(got) is type(want)
        if not ok:
            bad.append(f"{what}: got {got!r}, want {want!r}")

    # No trials, or no baseline span: nothing known.
    none = dict(log_e_value=0.0, e_value=None, p_live=1.0, significant_live=False, direction_live=None,
                trials_needed_live=None)
    expect("no trials", live_test([], 0.05), none)
    expect("empty baseline", live_test([3, 4], 0.05, baseline=False), none)
    # Zeros only: x = 0, no bet, E = 1; mu = 0 is within its noise.
    r = live_test([0, 0, 0], 0.05)
    expect("zeros ln E", r["log_e_value"], 0.0)
    expect("zeros E", r["e_value"], 1.0)
    expect("zeros p", r["p_live"], 1.0)
    expect("zeros direction", r["direction_live"], None)
    expect("zeros needed", r["trials_needed_live"], None)
    # n = 1: the first bet is 0 (S_0 = 0), so E_1 = 1 whatever e_1; then mu = 1/2, v = 1.25/2,
    # se = sqrt((0.625 - 0.25) / 2) = 0.433 and |mu| < 2 se: no effect seen.
    r = live_test([7], 0.05)
    expect("n=1 ln E", r["log_e_value"], 0.0)
    expect("n=1 needed", r["trials_needed_live"], None)
    # A first trial of 0, then 5: m_1 = 0 gives x_1 = 0; the second bet is again 0.
    s, q, lp, lm, logs = wealth([0, 5])
    expect("first zero S", s, 1.0)
    expect("first zero Q", q, 1.25)
    expect("first zero logs", logs, [0.0, 0.0])
    # Equal magnitudes 4 4 4: x = 1 each. Bets: 0; mu = 1/2, v = 1.25/2 -> min(.5, .8) = .5;
    # mu = 2/3, v = 2.25/3 -> .5 again: L+ = 2 ln 1.5, L- = 0.
    s, q, lp, lm, logs = wealth([4, 4, 4])
    expect("equal L+", lp, 2 * math.log(1.5))
    expect("equal L-", lm, 0.0)
    expect("equal ln E", logs[-1], math.log((2.25 + 1) / 2))
    # A run of one sign, downward: the mirror image.
    s, q, lp, lm, logs = wealth([-4, -4, -4])
    expect("down L-", lm, 2 * math.log(1.5))
    expect("down direction", live_test([-4, -4, -4], 0.05)["direction_live"], "down")
    # A larger difference rescales the running maximum: x = 1, then 1 (m = 8), then 0.5.
    s, q, lp, lm, logs = wealth([2, 8, 4])
    expect("rescaled S", s, 2.5)
    expect("rescaled L+", lp, math.log1p(0.5) + math.log1p(0.5 * 0.5))
    # The running maximum keeps p from rising: six trials up, then six down, leave it where six left it.
    expect("p never rises", live_test([4] * 6 + [-4] * 6, 0.5)["p_live"], live_test([4] * 6, 0.5)["p_live"])
    expect("p fell", live_test([4] * 6, 0.5)["p_live"] < 1.0, True)
    # Twelve positive trials of equal size: L+ = ln 1.5 * 11 = 4.46, ln E = L+ - ln 2 (+ tiny).
    r = live_test([3] * 12, 0.05)
    expect("significant at 0.05", r["significant_live"], True)
    expect("needed 0 once significant", r["trials_needed_live"], 0)
    r = live_test([3] * 12, 0.000001)
    expect("not at 1e-6", r["significant_live"], False)
    # mu = 12/13, v = 12.25/13: g = mu^2 / 2v; t = ceil((ln 1e6 - ln E) / g).
    mu, v = 12 / 13, 12.25 / 13
    want = math.ceil((math.log(1e6) - (11 * math.log(1.5) + math.log1p(math.exp(-11 * math.log(1.5))) - math.log(2)))
                     / (mu * mu / (2 * v)))
    expect("needed at 1e-6", r["trials_needed_live"], want)
    # e-BH: E = 100, 1, 40 over three tests and one with no trial; p = .01, 1, .025 -> q = .03, 1, .0375.
    q = e_bh([(5, math.log(100)), (5, 0.0), (0, 0.0), (5, math.log(40))])
    expect("e-BH q1", q[0], 0.03)
    expect("e-BH q2", q[1], 1.0)
    expect("e-BH none", q[2], None)
    expect("e-BH q3", q[3], 0.0375)
    return bad


if __name__ == "__main__":
    response_model.run_self_check(self_check, "live model")
