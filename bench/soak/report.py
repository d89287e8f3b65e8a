#!/usr/bin/python3
"""The soak's figures, from rasterscope's trace (RASTERSCOPE_TRACE), plxsim's --flush-log and the
windows' snapshots, each compared trial by trial with plxpeth on the finished file.
Its last line: soak: p95 latency N ms, max stall N ms, memory growth N MB, mismatched trials N of M"""
import argparse
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def read_trace(path):
    refreshes, stalls = [], []
    with open(path) as f:
        for line in f:
            w = line.split()
            if w and w[0] == "refresh":
                end = None if w[5] == "-" else int(w[5])
                refreshes.append((w[1], int(w[2]), int(w[3]), int(w[4]), end))
            elif w and w[0] == "stall":
                stalls.append((int(w[1]), int(w[2]), w[3] == "1"))
    refreshes.sort(key=lambda r: r[1])  # a line waits for its repaint to end
    return refreshes, stalls


def latencies(refreshes, flushes):
    """For each append that completed a newer record: the wall time from the append to the end of
    the first repaint after the refresh that read that record."""
    out, i, shown = [], 0, -1
    for wall, newest in flushes:
        if newest <= shown:
            continue
        shown = newest
        while i < len(refreshes) and refreshes[i][3] < newest:
            i += 1
        j = i
        while j < len(refreshes) and refreshes[j][4] is None:
            j += 1
        if j == len(refreshes):
            break  # not shown before the end
        out.append(refreshes[j][4] - wall)
    return out


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100.0 * (len(s) - 1))))] if s else 0


def peth(plxpeth, args):
    r = subprocess.run([plxpeth] + args, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError("plxpeth %s: %s" % (" ".join(args), r.stderr.strip()))
    return json.loads(r.stdout)


def compare(name, snap, plxpeth, rec):
    """Trials compared and mismatched in one window, with the reasons."""
    until = str(snap["total_read"])
    why = []
    if "conditions" in snap:
        s = snap["settings"]
        args = [rec, "--channel", str(snap["channel"]), "--unit", str(snap["unit"]), "--bin-ms", str(s["bin"]),
                "--pre-ms", str(s["pre"]), "--post-ms", str(s["post"]), "--smooth-ms", str(s["smooth"]),
                "--baseline-ms", "%s:%s" % tuple(s["baseline"]), "--z-threshold", str(s["z_threshold"]),
                "--z-bins", str(s["z_bins"]), "--last-n", str(s["last_n"]),
                "--until-record", until, "--from-record", str(snap["count_from"])]
        for c in snap["conditions"]:
            args += ["--cond", "%d/%d" % (c["value"], c["mask"]) + (":" + c["name"] if c["name"] else "")]
        p = peth(plxpeth, args)
        compared = mismatched = 0
        for k, c in enumerate(snap["conditions"]):
            mine = c["trigger_ms"]
            theirs = p["conditions"][k]["trigger_ms"] if k < len(p["conditions"]) else []
            compared += max(len(mine), len(theirs))
            bad = sum(1 for a, b in zip(mine, theirs) if a != b) + abs(len(mine) - len(theirs))
            mismatched += bad
            if bad:
                why.append("condition %d: %d trials differ" % (k, bad))
        keys = ["total_read", "newest_ms", "settings", "bin_starts_ms"]
        rest = [k for k in keys if p.get(k) != snap.get(k)]
        for k, c in enumerate(snap["conditions"]):
            other = {x: v for x, v in c.items() if x != "trigger_ms"}
            theirs = {x: v for x, v in (p["conditions"][k] if k < len(p["conditions"]) else {}).items() if x != "trigger_ms"}
            if other != theirs:
                rest.append("condition %d figures" % k)
    else:
        param = snap["param"]
        p = peth(plxpeth, [rec, "--channel", str(snap["channel"]), "--unit", str(snap["unit"]), "--until-record", until])
        mine, theirs = snap["trials"], p["trials"]
        compared = max(len(mine), len(theirs))
        mismatched = sum(1 for a, b in zip(mine, theirs) if a != b) + abs(len(mine) - len(theirs))
        if mismatched:
            # A window whose buffer rolled over says so ("dropped"): it hides trials reaching back
            # to the items it let go, which plxpeth would show.
            why.append("%d trials differ%s" % (mismatched, " (the window had dropped items)" if snap.get("dropped") else ""))
        rest = [k for k in ["total_read", "trials_drawn", "columns", "bars", "bar_rates"] if p.get(k) != snap.get(k)]
        if p.get("param") != param:
            rest.append("param (plxpeth ran with the defaults of a new window)")
    if rest:
        why.append("also differ: " + ", ".join(rest))
        mismatched = max(mismatched, 1)
    return compared, mismatched, why


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--trace", required=True)
    a.add_argument("--flushes", required=True)
    a.add_argument("--rss", nargs=2, type=int, required=True, metavar=("KB_FIRST_MINUTE", "KB_END"))
    a.add_argument("--snapshots", required=True)
    a.add_argument("--plxpeth", required=True)
    a.add_argument("--file", required=True)
    a.add_argument("--snapshot-at", type=int, default=None, help="wall ms when the snapshot was asked for")
    o = a.parse_args()

    refreshes, stalls = read_trace(o.trace)
    with open(o.flushes) as f:
        flushes = [tuple(int(x) for x in line.split()) for line in f if line.strip()]
    # The run is what lies between the end of opening and the snapshot. Opening is the workspace,
    # the file, and the catch-up on what the file held then with its repaint (the refreshes
    # before the first tick): the windows get their first records and the X server shows them
    # for the first time. Saving forty windows' numbers is a command of its own.
    first_tick = next((r[1] for r in refreshes if r[0] == "tick"), None)
    opening = [r for r in refreshes if first_tick is not None and r[1] < first_tick]
    begin = max((r[4] if r[4] is not None else r[1] for r in opening), default=refreshes[0][1] if refreshes else 0)
    end = o.snapshot_at if o.snapshot_at else float("inf")
    startup = max((s[0] for s in stalls if s[1] - s[0] <= begin), default=0)
    saving = max((s[0] for s in stalls if s[1] > end), default=0)
    stalls = [s for s in stalls if s[1] - s[0] > begin and s[1] <= end]
    flushes = [f for f in flushes if f[0] <= end]
    ticks = sum(1 for r in refreshes if r[0] == "tick")
    steps = len(refreshes) - ticks
    print("refreshes: %d ticks, %d catch-up steps, %d records read" % (ticks, steps, sum(r[2] for r in refreshes)))
    lat = latencies(refreshes, flushes)
    p50, p95, worst = percentile(lat, 50), percentile(lat, 95), max(lat, default=0)
    print("latency from an append to the repaint that shows it: p50 %d ms, p95 %d ms, max %d ms (%d appends)"
          % (p50, p95, worst, len(lat)))
    outside = max((s[0] for s in stalls if not s[2]), default=0)
    during = max((s[0] for s in stalls if s[2]), default=0)
    print("longest event-loop stall: %d ms outside catch-up, %d ms during catch-up (%d stalls over 20 ms)"
          % (outside, during, len(stalls)))
    print("  not counted: %d ms while opening the workspace and file (up to the first tick), %d ms while saving the snapshots"
          % (startup, saving))
    growth = (o.rss[1] - o.rss[0]) / 1024.0
    print("resident memory: %.1f MB after the first minute, %.1f MB at the end" % (o.rss[0] / 1024.0, o.rss[1] / 1024.0))

    names = sorted(n for n in os.listdir(o.snapshots) if n.endswith(".json"))
    snaps = {n: json.load(open(os.path.join(o.snapshots, n))) for n in names}
    with ThreadPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(lambda n: compare(n, snaps[n], o.plxpeth, o.file), names))
    compared = sum(r[0] for r in results)
    mismatched = sum(r[1] for r in results)
    for n, r in zip(names, results):
        for why in r[2]:
            print("  %s: %s" % (n, why))
    print("snapshots: %d windows, %d trials compared, %d mismatched" % (len(names), compared, mismatched))
    if not names or compared == 0:
        print("soak: no trial was compared", file=sys.stderr)
    print("soak: p95 latency %d ms, max stall %d ms, memory growth %d MB, mismatched trials %d of %d"
          % (p95, max(outside, during), round(growth), mismatched, compared))
    return 0 if names and compared and not mismatched else 1


if __name__ == "__main__":
    sys.exit(main())
