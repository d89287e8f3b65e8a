#!/usr/bin/python3
"""The Python module and plxbatch against plxpeth and cat, measured in the same run (page cache
warm; medians of five interleaved runs), printed as ratios with their goals:

  Recording(path) + .records() on a 1 GiB recording   vs plxpeth's JSON of one unit  (goal <= 1.5)
  Recording(path) + .unit_table(8 conditions)         vs plxpeth --units --cond x8   (goal <= 1.1)
  plxbatch on 16 recordings of 64 MiB                 vs plxpeth on each in turn     (goal <= 1.1)
  plxbatch on 16 recordings of BIG MiB, 2 workers     vs 1 worker, throughput        (goal >= 1.8)

Usage: bench/python/bench.py BUILD_DIR [FILE] [--big MIB]   (BUILD_DIR: a release build, with the
module; BIG 1024 by default: 16 GiB of recordings, which must fit in the page cache)
The recordings are written just before they are measured (plxsim, eight conditions strobed as
100 to 107), FILE as bench/tools/plxpeth.sh writes it unless given.
"""

import os
import subprocess
import sys
import tempfile
import time


def median(run, times=5):
    return medians([run], times)[0]


def medians(runs, times=5):
    """The median seconds of each of `runs`, run `times` times in turn."""
    got = [[] for _ in runs]
    for _ in range(times):
        for i, run in enumerate(runs):
            start = time.perf_counter()
            run()
            got[i].append(time.perf_counter() - start)
    return [sorted(t)[len(t) // 2] for t in got]


def quiet(*cmd, **kw):
    subprocess.run(list(map(str, cmd)), check=True, stdout=subprocess.DEVNULL, **kw)


def verdict(x, goal, at_most=True):
    met = x <= goal if at_most else x >= goal
    return f"(goal {'<=' if at_most else '>='} {goal}: {'met' if met else 'MISSED'})"


def archive(d, plxsim, each, count=16):
    files = []
    for seed in range(1, count + 1):
        f = os.path.join(d, f"r{seed}.plx")
        quiet(plxsim, "--out", f, "--now", "--size", f"{each}M", "--channels", 16, "--conditions", 8, "--seed", seed)
        files.append(f)
    for f in files:
        quiet("cat", f)
    return files


def main():
    args = [a for a in sys.argv[1:]]
    big = 1024
    if "--big" in args:
        i = args.index("--big")
        big = int(args[i + 1])
        del args[i:i + 2]
    if not args:
        sys.exit(__doc__)
    build = os.path.abspath(args[0])
    sys.path.insert(0, os.path.join(build, "python"))
    import rasterscope

    plxsim = os.path.join(build, "tools/plxsim/plxsim")
    plxpeth = os.path.join(build, "tools/plxpeth/plxpeth")
    plxbatch = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python", "bin", "plxbatch")
    print(f"module: {rasterscope._rasterscope.__file__}")
    conds = [(v, 0) for v in range(100, 108)]
    cond_args = [x for v in range(100, 108) for x in ("--cond", f"{v}/0")]
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    with tempfile.TemporaryDirectory(prefix="rasterscope-bench-") as d:
        path = args[1] if len(args) > 1 else os.path.join(d, "1g.plx")
        if len(args) == 1:
            quiet(plxsim, "--out", path, "--now", "--size", "1G", "--channels", 32, "--units", 3, "--conditions", 8,
                  "--seed", 1)
        size = os.path.getsize(path)
        print(f"recording: {path}, {size / 2**30:.2f} GiB, written {time.time() - os.path.getmtime(path):.0f} s ago")
        quiet("cat", path)
        records_n = len(rasterscope.Recording(path).records())
        cat, peth, units, py_records, py_units = medians([
            lambda: quiet("cat", path),
            lambda: quiet(plxpeth, path, "--channel", 1, "--unit", 1, "--format", "json"),
            lambda: quiet(plxpeth, path, "--units", *cond_args),
            lambda: rasterscope.Recording(path).records(),
            lambda: rasterscope.Recording(path).unit_table(conds),
        ])
        print(f"{records_n} records; medians of five interleaved runs")
        print(f"cat                                   {cat:7.3f} s")
        print(f"plxpeth json, one unit                {peth:7.3f} s  {peth / cat:5.2f} x cat")
        print(f"Recording() + .records()              {py_records:7.3f} s  {py_records / cat:5.2f} x cat"
              f"  {py_records / peth:5.2f} x plxpeth json {verdict(py_records / peth, 1.5)}")
        print(f"plxpeth --units --cond x8             {units:7.3f} s  {units / cat:5.2f} x cat")
        print(f"Recording() + .unit_table(8 conds)    {py_units:7.3f} s  {py_units / cat:5.2f} x cat"
              f"  {py_units / units:5.2f} x plxpeth --units {verdict(py_units / units, 1.1)}")
        if len(args) == 1:
            os.remove(path)

        # The archive: 16 recordings of 64 MiB, the unit table of 8 conditions each.
        each = 64
        files = archive(d, plxsim, each)
        out = os.path.join(d, "out")
        serial, whole = medians([
            lambda: [quiet(plxpeth, f, "--units", *cond_args) for f in files],
            lambda: quiet(sys.executable, plxbatch, *files, *cond_args, "--out", out, "--quiet", env=env),
        ])
        mb = 16 * each
        print(f"16 recordings x {each} MiB, unit table of 8 conditions each (load: {os.getloadavg()[0]:.1f}):")
        print(f"plxpeth --units, one after another    {serial:7.3f} s  {mb / serial:7.1f} MiB/s")
        print(f"plxbatch, a thread per core           {whole:7.3f} s  {mb / whole:7.1f} MiB/s"
              f"  {whole / serial:5.2f} x the loop {verdict(whole / serial, 1.1)}")
        for f in files:
            os.remove(f)

        files = archive(d, plxsim, big)
        mb = 16 * big
        one, two = medians([
            lambda: quiet(sys.executable, plxbatch, *files, *cond_args, "--out", out, "--quiet", "--workers", 1,
                          env=env),
            lambda: quiet(sys.executable, plxbatch, *files, *cond_args, "--out", out, "--quiet", "--workers", 2,
                          env=env),
        ], times=3)
        print(f"16 recordings x {big} MiB (load: {os.getloadavg()[0]:.1f}), medians of three interleaved runs:")
        print(f"plxbatch --workers 1                  {one:7.3f} s  {mb / one:7.1f} MiB/s")
        print(f"plxbatch --workers 2                  {two:7.3f} s  {mb / two:7.1f} MiB/s"
              f"  throughput {one / two:4.2f} x one worker's {verdict(one / two, 1.8, at_most=False)}")


if __name__ == "__main__":
    main()
