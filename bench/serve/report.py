#!/usr/bin/env python3
"""The served session's latency from plxsim's flush log and the subscribers' arrivals: for each
append, the first units message that carries its newest record; p50, p95 and max. Also whether
every subscriber got every message from its first on.
Usage: report.py FLUSH_LOG SUBSCRIBERS_OUT SKIP_S"""

import bisect
import json
import sys


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100.0 * (len(values) - 1))))]


def main():
    flush_log, subscribers_out, skip_s = sys.argv[1], sys.argv[2], float(sys.argv[3])
    appends = [tuple(map(int, line.split())) for line in open(flush_log) if line.strip()]
    subs = [json.loads(line) for line in open(subscribers_out) if line.strip()]
    missed = 0
    for kept in subs:
        seqs = [m[2] for m in kept]
        missed += sum(b - a - 1 for a, b in zip(seqs, seqs[1:]) if b > a + 1)
    units = [m for m in subs[0] if m[1] == "units" and m[4] is not None]
    newest = [m[4] for m in units]  # grows with the recording
    start = appends[0][0] + skip_s * 1000.0
    latencies = []
    for wall, ms in appends:
        if wall < start or ms == 0:
            continue
        i = bisect.bisect_left(newest, ms)
        if i < len(units):
            latencies.append(units[i][0] - wall)
    print(f"subscribers: {len(subs)}, messages each {min(len(s) for s in subs)} to {max(len(s) for s in subs)}, "
          f"missed {missed}")
    if latencies:
        print(f"latency from an append to the units message that carries it: p50 {percentile(latencies, 50):.0f} ms, "
              f"p95 {percentile(latencies, 95):.0f} ms, max {max(latencies):.0f} ms ({len(latencies)} appends)")


if __name__ == "__main__":
    main()
