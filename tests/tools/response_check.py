#!/usr/bin/env python3
"""plxpeth's response tests against the Python model, on small plxsim recordings.

Usage: response_check.py PLXSIM PLXPETH WORKDIR

Every case runs plxpeth once and compares each condition's p_value, direction, significant,
onset_ms, offset_ms and trials_needed (analysis) or p_value, direction, q_value and significant
(--units) with the model fed the same records and the counted trials plxpeth reports; and the
test valid at every look (log_e_value, e_value, p_live, significant_live, direction_live,
trials_needed_live; in the table log_e_value, p_live, q_live, significant_live, onset_ms) with
the live model over every trial since the count began, which plxpeth reports without --last-n."""

import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # leave no cache beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import live_model  # noqa: E402
import response_model as model  # noqa: E402

REL = 1e-9

# Fixed seeds; trials every ~0.9 s so that a minute gives ~20 trials per condition.
SHORT_TRIALS = ["--trial-ms", "600", "--iti-ms", "300", "--waveform-words", "0",
                "--slow-channels", "0", "--event-channels", "0"]
RECORDINGS = {
    # Units 1.1 (101, 102, 103), 1.2 (100, 102, 103) and 2.1 (102, 103) respond from 40-80 ms.
    "planted": ["--duration", "60", "--seed", "7", "--channels", "2", "--units", "2",
                "--latency-ms", "40:80", "--response-ms", "200"],
    # One busy unit and few trials: distinct differences, so the exact test.
    "busy": ["--duration", "20", "--seed", "3", "--channels", "1", "--units", "1", "--conditions", "2",
             "--rate", "30", "--latency-ms", "30", "--response-ms", "150", "--response-gain", "4"],
    # One condition, ~33 trials, busy units: with unequal spans 25 and 26 differences stay untied.
    "boundary": ["--duration", "30", "--seed", "4", "--channels", "1", "--units", "2", "--conditions", "1",
                 "--rate", "100", "--latency-ms", "30", "--response-ms", "150", "--response-gain", "1.5"],
    # Strong responses over two minutes: the table's live test gets there.
    "strong": ["--duration", "120", "--seed", "5", "--channels", "2", "--units", "1", "--rate", "20",
               "--latency-ms", "30", "--response-ms", "200", "--response-gain", "5"],
    "silent": ["--duration", "40", "--seed", "11", "--channels", "2", "--units", "1",
               "--latency-ms", "50", "--responsive-share", "0"],
}

CONDS = ["--cond", "100/0", "--cond", "101/0:b", "--cond", "102/0", "--cond", "103/0"]
NONE_COND = ["--cond", "999/0:never"]  # no such strobe: no trials

# name, recording, (channel, unit) or "units", options
CASES = [
    ("defaults", "planted", (1, 1), CONDS + NONE_COND),
    ("empty baseline", "planted", (1, 2), CONDS + ["--pre-ms", "0"]),
    ("custom spans", "planted", (1, 2), CONDS + ["--response-ms", "20:320", "--baseline-ms", "-300:-20"]),
    # The baseline over the planted response makes the later window look lower.
    ("baseline over response", "planted", (1, 1),
     CONDS + ["--baseline-ms", "40:240", "--response-ms", "500:1000"]),
    ("alpha smallest", "planted", (1, 2), CONDS + ["--alpha", "0.000001"]),
    ("alpha largest", "planted", (2, 1), CONDS + ["--alpha", "0.5"]),
    ("last 5 trials", "busy", (1, 1), ["--cond", "100/0", "--cond", "101/0", "--last-n", "5",
                                       "--response-ms", "0:150", "--baseline-ms", "-500:0"]),
    ("25 trials exact", "boundary", (1, 2), ["--cond", "100/0", "--last-n", "25", "--response-ms", "0:499",
                                              "--baseline-ms", "-500:0"]),
    ("26 trials normal", "boundary", (1, 2), ["--cond", "100/0", "--last-n", "26", "--response-ms", "0:499",
                                               "--baseline-ms", "-500:0"]),
    ("last 8 trials", "planted", (1, 1), CONDS + ["--last-n", "8", "--response-ms", "30:230"]),
    ("coarse bins", "planted", (1, 1), CONDS + ["--bin-ms", "100", "--pre-ms", "300", "--post-ms", "300"]),
    ("widest window", "planted", (1, 2), ["--cond", "100/0", "--post-ms", "2000", "--response-ms", "0:2000"]),
    ("until record", "planted", (1, 1), CONDS + ["--until-record", "1500"]),
    ("silent unit", "silent", (2, 1), ["--cond", "100/0", "--cond", "101/0", "--cond", "102/0"]),
    ("units", "planted", "units", CONDS + NONE_COND),
    ("units until record", "planted", "units", CONDS + ["--until-record", "1200", "--alpha", "0.1"]),
    ("units silent", "silent", "units", ["--cond", "100/0", "--cond", "101/0", "--cond", "102/0"]),
    # Counted again from a later trigger, and moments with a first trial or two.
    ("count again", "planted", (1, 1), CONDS + ["--from-record", "1500"]),
    ("count again, last 4", "planted", (1, 2), CONDS + ["--from-record", "1200", "--last-n", "4"]),
    ("first trials", "planted", (1, 1), CONDS + ["--until-record", "250"]),
    ("units first trials", "planted", "units", CONDS + ["--until-record", "250"]),
    ("units alpha largest", "planted", "units", CONDS + ["--alpha", "0.5"]),
    ("units strong", "strong", "units", CONDS),
    ("strong", "strong", (1, 1), CONDS + ["--last-n", "10"]),
    # Spans of 5 ms: most differences 0 or of one size.
    ("narrow spans", "planted", (1, 1), CONDS + ["--response-ms", "60:65", "--baseline-ms", "-5:0"]),
    ("units narrow spans", "planted", "units", CONDS + ["--response-ms", "60:65", "--baseline-ms", "-5:0"]),
    ("units empty baseline", "planted", "units", CONDS + ["--pre-ms", "0"]),
    ("units alpha smallest", "planted", "units", CONDS + ["--alpha", "0.000001"]),
]

LIVE_FIELDS = ["log_e_value", "e_value", "p_live", "significant_live", "direction_live", "trials_needed_live"]
LIVE_TABLE_FIELDS = ["log_e_value", "p_live", "q_live", "significant_live", "onset_ms"]
LIVE_REAL = ("log_e_value", "e_value", "p_live", "q_live")

# Out-of-range settings plxpeth refuses with status 2, naming the option.
REFUSALS = [
    (["--response-ms", "0:1001"], "--response-ms"),  # R1 beyond the default post of 1000
    (["--post-ms", "500", "--response-ms", "100:600"], "--response-ms"),
    (["--response-ms", "300:300"], "--response-ms"),
    (["--response-ms", "400:200"], "--response-ms"),
    (["--post-ms", "3000", "--response-ms", "0:2001"], "--response-ms"),
    (["--response-ms", "-10:100"], "--response-ms"),
    (["--alpha", "0.0000009"], "--alpha"),
    (["--alpha", "0.51"], "--alpha"),
    (["--alpha", "0"], "--alpha"),
]


def run(argv):
    p = subprocess.run(argv, capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def option(opts, name, default=None):
    return opts[opts.index(name) + 1] if name in opts else default


def expected_settings(opts):
    """response, baseline and alpha as the options give them, with the documented defaults."""
    pre, post = int(option(opts, "--pre-ms", 500)), int(option(opts, "--post-ms", 1000))
    resp = option(opts, "--response-ms")
    response = tuple(int(x) for x in resp.split(":")) if resp else model.default_response(post)
    base = option(opts, "--baseline-ms")
    baseline = tuple(int(x) for x in base.split(":")) if base else (-pre, 0)
    return response, baseline, float(option(opts, "--alpha", model.DEFAULT_ALPHA))


def same_number(a, b):
    if a is None or b is None or isinstance(a, bool) or isinstance(b, bool):
        return a is b
    return abs(a - b) <= REL * max(abs(a), abs(b))


class Checker:
    def __init__(self, plxsim, plxpeth, workdir):
        self.plxpeth = plxpeth
        self.workdir = workdir
        self.mismatches = []
        self.hits = {}
        self.records = {}
        os.makedirs(workdir, exist_ok=True)
        for name, args in RECORDINGS.items():
            path = self.path(name)
            rc, _, err = run([plxsim, "--now", "--out", path] + SHORT_TRIALS + args)
            if rc != 0:
                sys.exit(f"plxsim {name}: status {rc}: {err}")
            rc, out, err = run([plxpeth, path, "--records"])
            if rc != 0:
                sys.exit(f"plxpeth --records {name}: status {rc}: {err}")
            self.records[name] = model.read_records(out)

    def path(self, rec):
        return os.path.join(self.workdir, rec + ".plx")

    def peth(self, case, argv):
        rc, out, err = run([self.plxpeth] + argv)
        if rc != 0:
            self.mismatches.append(f"{case}: plxpeth {' '.join(argv)} exited {rc}: {err.strip()}")
            return None
        return json.loads(out)

    def compare(self, where, got, want, fields):
        for f in fields:
            if f not in got:
                self.mismatches.append(f"{where}: {f} missing (model {want[f]!r})")
            elif not (same_number(got[f], want[f]) if f in ("p_value", "q_value") + LIVE_REAL else
                      type(got[f]) is type(want[f]) and got[f] == want[f]):
                self.mismatches.append(f"{where}: {f} plxpeth {got[f]!r} model {want[f]!r}")

    def hit(self, what):
        self.hits[what] = self.hits.get(what, 0) + 1

    def note(self, c):
        self.hit(c["branch"])
        if c["branch"] == "exact" and c["nonzero"] == model.EXACT_MAX:
            self.hit("exact at the largest n'")
        if c["branch"] == "normal" and not c["ties"]:
            self.hit("normal without ties")
        if c["direction"]:
            self.hit(c["direction"])
        if c.get("onset_ms") is not None:
            self.hit("onset")
        if c.get("trials_needed"):
            self.hit("more trials needed")

    def every_trial(self, case, argv, opts):
        """Each condition's trigger times since the count began, as plxpeth counts them without --last-n."""
        if "--last-n" in opts:
            at = opts.index("--last-n")
            opts = opts[:at] + opts[at + 2:]
        out = self.peth(case, argv + opts)
        return None if out is None else [c["trigger_ms"] for c in out["conditions"]]

    def note_live(self, e, want):
        if not e:
            self.hit("live no trials")
            return
        if len(e) == 1:
            self.hit("live n = 1")
        if all(x == 0 for x in e):
            self.hit("live all zero")
        if e[0] == 0 and any(e):
            self.hit("live first trial 0")
        mags = {abs(x) for x in e if x != 0}
        if len(mags) == 1 and len(e) >= 3:
            self.hit("live equal magnitudes")
        if any(e[i] > 0 and e[i + 1] > 0 and e[i + 2] > 0 for i in range(len(e) - 2)):
            self.hit("live run of one sign")
        self.hit("live significant" if want["significant_live"] else "live not significant")
        if want["trials_needed_live"]:
            self.hit("live more trials needed")
        if not want["significant_live"] and want["trials_needed_live"] is None:
            self.hit("live no effect seen")

    def live_want(self, spikes, triggers, response, baseline, alpha):
        e = live_model.differences(lambda lo, hi: model._count(spikes, lo, hi), triggers, response, baseline)
        return e, live_model.live_test(e, alpha, baseline[1] > baseline[0])

    def spikes_read(self, rec, opts):
        until = option(opts, "--until-record")
        return self.records[rec][: int(until)] if until else self.records[rec]

    def settings_match(self, case, settings, opts):
        response, baseline, alpha = expected_settings(opts)
        got = (settings.get("response"), settings.get("baseline"), settings.get("alpha"))
        if got != (list(response), list(baseline), alpha):
            self.mismatches.append(f"{case}: settings response/baseline/alpha plxpeth {got} "
                                   f"model {(list(response), list(baseline), alpha)}")
        return response, baseline, alpha

    def analysis_case(self, case, rec, channel, unit, opts):
        out = self.peth(case, [self.path(rec), "--channel", str(channel), "--unit", str(unit)] + opts)
        if out is None:
            return
        response, baseline, alpha = self.settings_match(case, out["settings"], opts)
        records = self.spikes_read(rec, opts)
        if out["total_read"] != len(records):  # the model reads what plxpeth read
            self.mismatches.append(f"{case}: total_read plxpeth {out['total_read']} model {len(records)}")
        spikes = model.spike_times(records, channel, unit)
        every = self.every_trial(case, [self.path(rec), "--channel", str(channel), "--unit", str(unit)], opts)
        for k, c in enumerate(out["conditions"]):
            if every is not None:
                e, live = self.live_want(spikes, every[k], response, baseline, alpha)
                self.note_live(e, live)
                self.compare(f"{case} / condition {k + 1} ({c['value']}) live", c, live, LIVE_FIELDS)
            want = model.condition_response(spikes, c["trigger_ms"], response, baseline, alpha)
            self.note(want)
            self.compare(f"{case} / condition {k + 1} ({c['value']})", c, want,
                         ["p_value", "direction", "significant", "onset_ms", "offset_ms", "trials_needed"])
            print(f"  {case} cond {c['value']}: n={len(c['trigger_ms'])} p={want['p_value']} "
                  f"{want['branch']} {want['direction']} onset={want['onset_ms']}:{want['offset_ms']} "
                  f"needed={want['trials_needed']}")

    def units_case(self, case, rec, opts):
        out = self.peth(case, [self.path(rec), "--units"] + opts)
        # The counted trials do not depend on the unit: any one analysis run gives them.
        one = self.peth(case, [self.path(rec), "--channel", "1", "--unit", "1"] + opts)
        if out is None or one is None:
            return
        response, baseline, alpha = self.settings_match(case, one["settings"], opts)
        records = self.spikes_read(rec, opts)
        table = model.unit_table(records, [c["trigger_ms"] for c in one["conditions"]], response, baseline, alpha)
        every = self.every_trial(case, [self.path(rec), "--channel", "1", "--unit", "1"], opts)
        if every is None:
            return
        live = {}
        for key in table:
            spikes = model.spike_times(records, *key)
            live[key] = []
            for k, want in enumerate(table[key]):
                e, w = self.live_want(spikes, every[k], response, baseline, alpha)
                self.note_live(e, w)
                w["n"] = len(e)
                w["onset_ms"] = want["onset_ms"]  # the response test's onset, of the unit alone
                live[key].append(w)
        flat = [w for key in sorted(live) for w in live[key]]
        for w, q in zip(flat, live_model.e_bh([(w["n"], w["log_e_value"]) for w in flat])):
            w["q_live"] = q
            w["significant_live"] = q is not None and q <= alpha
            self.hit("q_live significant" if w["significant_live"] else "q_live not significant")
        got_keys = [(r["channel"], r["unit"]) for r in out]
        if got_keys != sorted(table):
            self.mismatches.append(f"{case}: rows plxpeth {got_keys} model {sorted(table)}")
            return
        for row in out:
            key = (row["channel"], row["unit"])
            if row["spikes"] != len(model.spike_times(records, *key)):
                self.mismatches.append(f"{case} / unit {key}: spikes plxpeth {row['spikes']} "
                                       f"model {len(model.spike_times(records, *key))}")
            for k, (c, want) in enumerate(zip(row["conditions"], table[key])):
                self.note(want)
                self.hit("q significant" if want["significant"] else "q not significant")
                self.compare(f"{case} / unit {key} condition {k + 1}", c, want,
                             ["p_value", "direction", "q_value", "significant"])
                self.compare(f"{case} / unit {key} condition {k + 1} live", c, live[key][k], LIVE_TABLE_FIELDS)
        print(f"  {case}: {len(out)} units, q <= alpha in "
              f"{sum(w['significant'] for r in table.values() for w in r)} of "
              f"{sum(w['p_value'] is not None for r in table.values() for w in r)} tests")

    def refusal(self, opts, name):
        for mode in (["--channel", "1", "--unit", "1"], ["--units"]):
            argv = [self.path("planted")] + mode + ["--cond", "100/0"] + opts
            rc, _, err = run([self.plxpeth] + argv)
            if rc != 2 or name not in err:
                self.mismatches.append(f"refusal {' '.join(mode + opts)}: status {rc}, stderr {err.strip()!r}; "
                                       f"want status 2 naming {name}")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    failures = model.self_check()
    if failures:
        sys.exit("model self-check failed:\n" + "\n".join(failures))
    check = Checker(*sys.argv[1:])
    for case, rec, who, opts in CASES:
        print(f"case {case} ({rec})")
        if who == "units":
            check.units_case(case, rec, opts)
        else:
            check.analysis_case(case, rec, who[0], who[1], opts)
    for opts, name in REFUSALS:
        check.refusal(opts, name)

    print("hit: " + ", ".join(f"{k} {v}" for k, v in sorted(check.hits.items())))
    needed = ["exact", "exact at the largest n'", "normal", "normal without ties", "no trials", "empty baseline",
              "up", "down", "onset", "more trials needed", "q significant", "q not significant",
              "live no trials", "live n = 1", "live all zero", "live first trial 0", "live equal magnitudes",
              "live run of one sign", "live significant", "live not significant", "live more trials needed",
              "live no effect seen", "q_live significant", "q_live not significant"]
    missing = [h for h in needed if h not in check.hits]
    if missing:
        check.mismatches.append("cases no longer reach: " + ", ".join(missing))
    if check.mismatches:
        print(f"{len(check.mismatches)} mismatches:")
        for m in check.mismatches:
            print("  " + m)
        return 1
    print("plxpeth agrees with the model")
    return 0


if __name__ == "__main__":
    sys.exit(main())
