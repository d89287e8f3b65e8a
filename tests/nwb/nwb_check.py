#!/usr/bin/python3
"""plxnwb's files against plxpeth on plxsim's recordings: each file validated by the schema's
validator, its content read with h5py and compared with plxpeth --records, --units and --cond of
the same settings; the refusals, the recordings that cannot be read, and a write that fails.

Usage: nwb_check.py PLXSIM PLXPETH PLXNWB NWB_VALIDATE WORKDIR
"""
import json
import math
import os
import resource
import shutil
import signal
import subprocess
import sys
import unittest

import h5py
import numpy as np

PLXSIM, PLXPETH, PLXNWB, VALIDATE, WORK = sys.argv[1:6]
AD = 40000
STROBED = 257
CONDS = ["100/0", "101/0:left", "0x66/0x1"]  # 0x66/0x1: words 102 and 103


def run(*args, **kw):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, **kw)


def peth(*args):
    r = run(PLXPETH, *args)
    assert r.returncode == 0, r.stderr
    return r.stdout


def records(rec, until=None):
    rows = [line.split(",") for line in peth(rec, "--records", "--to-end").splitlines()[1:]]
    rows = [tuple(int(x) for x in row) for row in rows]
    return rows[:until] if until else rows


def cond_args(conds):
    return [a for c in conds for a in ("--cond", c)]


def as_text(v):
    return v.decode() if isinstance(v, bytes) else v


class Nwb(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        cls.rec = os.path.join(WORK, "rec.plx")
        # Four conditions at 100..103; a long ITI leaves some units silent in the first records.
        r = run(PLXSIM, "--out", cls.rec, "--now", "--duration", "90", "--channels", "3", "--units", "2",
                "--seed", "7", "--latency-ms", "40")
        assert r.returncode == 0, r.stderr
        # Units that fire rarely: the last to fire first does so some trials in.
        cls.quiet = os.path.join(WORK, "quiet.plx")
        r = run(PLXSIM, "--out", cls.quiet, "--now", "--duration", "90", "--channels", "3", "--units", "2",
                "--seed", "7", "--latency-ms", "40", "--rate", "0.3")
        assert r.returncode == 0, r.stderr

    def nwb(self, name, *args, status=0, rec=None):
        out = os.path.join(WORK, name)
        r = run(PLXNWB, rec or self.rec, "--out", out, "--to-end", *args)
        self.assertEqual(r.returncode, status, r.stderr)
        return out, r

    def validate(self, path):
        r = run(VALIDATE, path)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("0 error(s)", r.stdout)

    # The units, spike times and strobed events against plxpeth --records, up to `until`.
    def check_records(self, f, until=None, extra=(), rec=None):
        rec = rec or self.rec
        recs = records(rec, until)
        spikes = {}
        for t, tick, _, ch, u in recs:
            if t == 1:
                spikes.setdefault((ch, u), []).append(tick / AD)
        keys = sorted(spikes)
        u = f["units"]
        self.assertEqual(list(zip(u["channel"][:], u["unit"][:])), keys)
        ends = u["spike_times_index"][:]
        self.assertEqual(f[u["spike_times_index"].attrs["target"]].name, "/units/spike_times")
        self.assertEqual(u["spike_times"].dtype, np.float64)
        self.assertEqual(u["spike_times"].attrs["resolution"], 1 / AD)
        start = 0
        for key, end in zip(keys, ends):
            self.assertEqual(list(u["spike_times"][start:end]), spikes[key], key)
            start = end
        span = [recs[0][1] / AD, recs[-1][1] / AD]
        self.assertEqual(u["obs_intervals"][:].tolist(), [span] * len(keys))
        self.assertEqual(list(u["obs_intervals_index"][:]), list(range(1, len(keys) + 1)))
        strobes = [(tick, unit) for t, tick, _, ch, unit in recs if t == 4 and ch == STROBED]
        s = f["acquisition/strobed_events"]
        self.assertEqual(s["data"].dtype, np.int32)
        self.assertEqual(list(s["data"][:]), [v for _, v in strobes])
        self.assertEqual(list(s["timestamps"][:]), [t / AD for t, _ in strobes])
        self.assertEqual(as_text(s["data"].attrs["unit"]), "n/a")
        # plxpeth --units lists the same rows.
        table = json.loads(peth(rec, "--units", "--to-end", *extra))
        self.assertEqual([(r["channel"], r["unit"]) for r in table], keys)
        return table

    # The trials, responses and PETHs against plxpeth --units and --cond of the same settings.
    def check_analysis(self, f, conds, settings, until=None, rec=None):
        rec = rec or self.rec
        extra = cond_args(conds) + list(settings) + (["--until-record", str(until)] if until else [])
        table = self.check_records(f, until, extra, rec)
        names = [c.split(":")[1] if ":" in c else None for c in conds]
        cond = json.loads(peth(rec, "--channel", "1", "--unit", "1", "--to-end", *extra))
        bins, pre = cond["settings"]["bin"], cond["settings"]["pre"]
        post = cond["settings"]["post"]
        labels = [n or "%d/%d" % (c["value"], c["mask"]) for n, c in zip(names, cond["conditions"])]
        self.assertEqual(labels[2], "102/1")
        # Trials: each condition's counted triggers, by start time.
        t = f["intervals/trials"]
        trig = t["trigger_time"][:]
        self.assertTrue(np.all(np.diff(t["start_time"][:]) >= 0))
        np.testing.assert_allclose(t["start_time"][:], trig - pre / 1000, rtol=0, atol=1e-12)
        np.testing.assert_allclose(t["stop_time"][:], trig + post / 1000, rtol=0, atol=1e-12)
        got = [as_text(x) for x in t["condition"][:]]
        for k, c in enumerate(cond["conditions"]):
            mine = [round(x * AD) for x, n in zip(trig, got) if n == labels[k]]
            self.assertEqual([tick * 1000 // AD for tick in mine], c["trigger_ms"], labels[k])
            self.assertEqual(len(mine), c["trials"])
        self.assertEqual(list(t["condition_value"][:]), [cond["conditions"][labels.index(n)]["value"] for n in got])
        self.assertEqual(list(t["condition_mask"][:]), [cond["conditions"][labels.index(n)]["mask"] for n in got])
        # Responses: every field of plxpeth --units, per unit and condition.
        r = f["processing/rasterscope/responses"]
        cols = [as_text(c) for c in r.attrs["colnames"]]
        self.assertEqual(cols[:4], ["units", "channel", "unit", "condition"])
        fields = [k for k in table[0] if k != "conditions"] + list(table[0]["conditions"][0])
        self.assertEqual(sorted(cols[1:]), sorted(set(fields) | {"condition"}))
        self.assertEqual(f[r["units"].attrs["table"]].name, "/units")
        row = 0
        for i, unit in enumerate(table):
            for k, c in enumerate(unit["conditions"]):
                self.assertEqual(r["units"][row], i)
                self.assertEqual(as_text(r["condition"][row]), labels[k])
                want = dict((key, v) for key, v in unit.items() if key != "conditions")
                want.update(c)
                for key, v in want.items():
                    got_v = r[key][row]
                    what = "%s of unit %d condition %d" % (key, i, k)
                    if v is None and r[key].dtype.kind == "f":
                        self.assertTrue(math.isnan(got_v), what)
                    elif v is None:
                        self.assertEqual(as_text(got_v), "", what)
                    elif isinstance(v, str):
                        self.assertEqual(as_text(got_v), v, what)
                    else:
                        self.assertEqual(got_v, v, what)
                row += 1
        self.assertEqual(row, r["id"].shape[0])
        # PETHs: plxpeth --cond's mean and sem of each unit.
        p = f["processing/rasterscope/peths"]
        row = 0
        for i, unit in enumerate(table):
            one = json.loads(peth(rec, "--channel", str(unit["channel"]), "--unit", str(unit["unit"]),
                                  "--to-end", *extra))
            for k, c in enumerate(one["conditions"]):
                self.assertEqual(p["units"][row], i)
                self.assertEqual(p["bin_ms"][row], bins)
                self.assertEqual(p["first_bin_start_ms"][row], one["bin_starts_ms"][0])
                for col, key in (("rate_hz", "mean"), ("sem_hz", "sem")):
                    want = [math.nan if v is None else v for v in c[key]]
                    np.testing.assert_array_equal(p[col][row], want, "%s unit %d cond %d" % (col, i, k))
                row += 1

    def test_conditions_and_metadata(self):
        settings = ["--bin-ms", "20", "--pre-ms", "300", "--post-ms", "600"]
        out, r = self.nwb("full.nwb", *cond_args(CONDS), *settings, "--subject-id", "M7", "--species",
                          "Macaca mulatta", "--sex", "F", "--age", "P4Y2M", "--session-id", "day 3",
                          "--session-description", "V1, gratings", "--experimenter", "Ito",
                          "--experimenter", "Sato", "--institution", "Uni", "--lab", "Vision",
                          "--timezone", "+09:00")
        self.assertNotIn("DANDI", r.stderr)
        self.validate(out)
        with h5py.File(out, "r") as f:
            self.assertEqual(as_text(f.attrs["nwb_version"]), "2.6.0")
            self.assertEqual(as_text(f["session_start_time"][()]), "2026-01-01T00:00:00+09:00")
            self.assertEqual(as_text(f["timestamps_reference_time"][()]), "2026-01-01T00:00:00+09:00")
            self.assertEqual(as_text(f["session_description"][()]), "V1, gratings")
            g = f["general"]
            self.assertEqual([as_text(x) for x in g["experimenter"][:]], ["Ito", "Sato"])
            for key, want in (("session_id", "day 3"), ("institution", "Uni"), ("lab", "Vision"),
                              ("subject/subject_id", "M7"), ("subject/species", "Macaca mulatta"),
                              ("subject/sex", "F"), ("subject/age", "P4Y2M")):
                self.assertEqual(as_text(g[key][()]), want, key)
            ids = set()
            f.visititems(lambda n, o: ids.add(o.attrs["object_id"]) if "neurodata_type" in o.attrs else None)
            self.assertGreater(len(ids), 20)  # every typed object its own
            self.check_analysis(f, CONDS, settings)

    def test_a_moment_with_silent_units(self):
        # The first records only: units that have not fired yet have no row; those with no spike
        # in any counted trial have rates of zero and no response.
        first = {}
        for i, (t, _, _, ch, u) in enumerate(records(self.quiet)):
            if t == 1:
                first.setdefault((ch, u), i)
        until = max(first.values())  # the last unit to fire has not yet
        out, _ = self.nwb("early.nwb", *cond_args(CONDS), "--until-record", str(until), rec=self.quiet)
        self.validate(out)
        with h5py.File(out, "r") as f:
            self.assertEqual(f["units/id"].shape[0], len(first) - 1)
            self.assertGreater(f["intervals/trials/id"].shape[0], 2)
            self.check_analysis(f, CONDS, [], until, self.quiet)

    def test_no_metadata_no_conditions(self):
        out, r = self.nwb("bare.nwb")
        self.assertEqual(r.stderr.count("DANDI needs the subject's id, species, sex and age"), 1, r.stderr)
        self.validate(out)
        with h5py.File(out, "r") as f:
            self.assertNotIn("intervals", f)
            self.assertEqual(list(f["processing"]), [])
            self.assertNotIn("subject", f["general"])
            self.check_records(f)
        # A subject with some of the four still gets the note.
        _, r = self.nwb("partial.nwb", "--subject-id", "M7", "--species", "Mus musculus")
        self.assertEqual(r.stderr.count("DANDI"), 1)

    def test_refusals(self):
        cases = [
            (["--age", "90 days"], "--age"),
            (["--age", "P"], "--age"),
            (["--age", "PT"], "--age"),
            (["--sex", "X"], "--sex"),
            (["--session-id", "a/b"], "--session-id"),
            (["--timezone", "9"], "--timezone"),
            (["--timezone", "+25:00"], "--timezone"),
            (["--bin-ms", "0", "--cond", "1/0"], "--bin-ms"),
            (["--from-record", "5", "--cond", "1/0"], "--from-record"),
        ]
        for args, option in cases:
            with self.subTest(args=args):
                out = os.path.join(WORK, "refused.nwb")
                r = run(PLXNWB, self.rec, "--out", out, *args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertTrue(r.stderr.startswith("plxnwb: " + option), r.stderr)
                self.assertFalse(os.path.exists(out))
        r = run(PLXNWB, self.rec)
        self.assertEqual(r.returncode, 2)
        self.assertIn("--out", r.stderr)
        for ok in ("P90D", "P1Y2M3DT4H5M6.5S", "PT12H", "P2W"):
            with self.subTest(age=ok):
                self.nwb("age.nwb", "--age", ok)

    def unreadable(self, name, data):
        folder = os.path.join(WORK, name)
        os.makedirs(folder)
        rec = os.path.join(folder, "bad.plx")
        with open(rec, "wb") as fh:
            fh.write(data)
        before = sorted(os.listdir(folder))
        r = run(PLXNWB, rec, "--out", os.path.join(folder, "out.nwb"), "--to-end")
        p = run(PLXPETH, rec, "--units", "--to-end")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stderr.replace("plxnwb: ", "", 1), p.stderr.replace("plxpeth: ", "", 1))
        self.assertEqual(sorted(os.listdir(folder)), before)

    def test_unreadable_recordings_write_nothing(self):
        with open(self.rec, "rb") as fh:
            good = fh.read()
        self.unreadable("garbage", b"not a recording")
        # The first data block's type made unknown (the blocks follow the headers plxsim wrote).
        data = bytearray(good)
        ndsp, nev, nslow = (int.from_bytes(data[o:o + 4], "little") for o in (140, 144, 148))
        start = 7504 + 1020 * ndsp + 296 * (nev + nslow)
        data[start:start + 2] = (9).to_bytes(2, "little")
        self.unreadable("unknown", bytes(data))

    def test_failed_writes_leave_nothing(self):
        folder = os.path.join(WORK, "fails")
        os.makedirs(folder)
        out = os.path.join(folder, "out.nwb")

        def small_files():  # a write past 64 KiB fails with EFBIG, as on a full disk
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))

        r = run(PLXNWB, self.rec, "--out", out, "--to-end", *cond_args(CONDS), preexec_fn=small_files)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("cannot write " + out, r.stderr)
        self.assertEqual(os.listdir(folder), [])
        # A name that cannot be replaced by the whole file: the file written is removed.
        os.makedirs(out)
        r = run(PLXNWB, self.rec, "--out", out, "--to-end")
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertEqual(os.listdir(folder), ["out.nwb"])
        self.assertEqual(os.listdir(out), [])
        r = run(PLXNWB, self.rec, "--out", self.rec)
        self.assertEqual(r.returncode, 2)
        self.assertIn("is the file read", r.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
