#!/usr/bin/python3
"""The Python module and plxbatch against plxpeth and cat, measured in the same run (page cache
warm; best of three each), printed as ratios:

  Recording(path) + .records() on a 1 GiB recording   vs plxpeth's JSON of one unit  (goal <= 1.5)
  Recording(path) + .unit_table(8 conditions)         vs plxpeth --units --cond x8   (goal <= 1.2)
  plxbatch on 16 recordings, 1 worker against 2       (throughput ratio)

Usage: bench/python/bench.py BUILD_DIR [FILE]   (BUILD_DIR: a release build, with the module)
The 1 GiB recording is made as bench/tools/plxpeth.sh makes it, if FILE does not exist.
"""

import os
import subprocess
import sys
import tempfile
import time


def best(run, times=3):
    out = None
    for _ in range(times):
        start = time.perf_counter()
        run()
        t = time.perf_counter() - start
        out = t if out is None else min(out, t)
    return out


def quiet(*cmd, **kw):
    subprocess.run(list(map(str, cmd)), check=True, stdout=subprocess.DEVNULL, **kw)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    path = sys.argv[2] if len(sys.argv) > 2 else "/tmp/rasterscope-bench-1g.plx"
    sys.path.insert(0, os.path.join(build, "python"))
    import rasterscope

    plxsim = os.path.join(build, "tools/plxsim/plxsim")
    plxpeth = os.path.join(build, "tools/plxpeth/plxpeth")
    plxbatch = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python", "bin", "plxbatch")
    print(f"module: {rasterscope._rasterscope.__file__}")
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        quiet(plxsim, "--out", path, "--now", "--size", "1G", "--channels", 32, "--units", 3, "--seed", 1)
    size = os.path.getsize(path)
    conds = [(v, 0) for v in range(8)]
    cond_args = [x for v in range(8) for x in ("--cond", f"{v}/0")]

    quiet("cat", path)
    cat = best(lambda: quiet("cat", path))
    peth = best(lambda: quiet(plxpeth, path, "--channel", 1, "--unit", 1, "--format", "json"))
    units = best(lambda: quiet(plxpeth, path, "--units", *cond_args))

    records_n = 0

    def load():
        nonlocal records_n
        records_n = len(rasterscope.Recording(path).records())

    py_records = best(load)
    py_units = best(lambda: rasterscope.Recording(path).unit_table(conds))
    rec = rasterscope.Recording(path)
    open_only = best(lambda: rasterscope.Recording(path))
    records_only = best(rec.records)
    table_only = best(lambda: rec.unit_table(conds))
    del rec

    print(f"recording: {path}, {size / 2**30:.2f} GiB, {records_n} records")
    print(f"cat                                   {cat:7.3f} s")
    print(f"plxpeth json, one unit                {peth:7.3f} s  {peth / cat:5.2f} x cat")
    print(f"Recording() + .records()              {py_records:7.3f} s  {py_records / cat:5.2f} x cat"
          f"  {py_records / peth:5.2f} x plxpeth json (goal <= 1.5)")
    print(f"  of which Recording()                {open_only:7.3f} s, .records() {records_only:.3f} s")
    print(f"plxpeth --units --cond x8             {units:7.3f} s  {units / cat:5.2f} x cat")
    print(f"Recording() + .unit_table(8 conds)    {py_units:7.3f} s  {py_units / cat:5.2f} x cat"
          f"  {py_units / units:5.2f} x plxpeth --units (goal <= 1.2)")
    print(f"  of which .unit_table()              {table_only:7.3f} s")

    # The archive: 16 recordings of 64 MiB, the unit table of 8 conditions each.
    from dask.distributed import Client, LocalCluster

    from rasterscope import batch

    each = 64
    with tempfile.TemporaryDirectory(prefix="rasterscope-bench-") as d:
        files = []
        for seed in range(1, 17):
            f = os.path.join(d, f"r{seed}.plx")
            quiet(plxsim, "--out", f, "--now", "--size", f"{each}M", "--channels", 16, "--seed", seed)
            files.append(f)
        for f in files:
            quiet("cat", f)
        mb = 16 * each
        serial = best(lambda: [quiet(plxpeth, f, "--units", *cond_args) for f in files], times=2)
        env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
        whole, tasks = {}, {}
        for workers in (1, 2):
            out = os.path.join(d, f"out{workers}")
            whole[workers] = best(
                lambda: quiet(sys.executable, plxbatch, *files, *cond_args, "--out", out, "--workers", workers,
                              "--quiet", env=env),
                times=2,
            )
            # The tasks alone, on a cluster already up.
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              dashboard_address="127.0.0.1:0", silence_logs=40) as cluster, Client(cluster) as client:
                batch.analyse_archive(client, files[:2], cond_args, True)
                tasks[workers] = best(lambda: batch.analyse_archive(client, files, cond_args, True), times=2)
        print(f"16 recordings x {each} MiB, unit table of 8 conditions each (load: {os.getloadavg()[0]:.1f}):")
        print(f"plxpeth --units, one after another    {serial:7.3f} s  {mb / serial:6.1f} MiB/s")
        for workers in (1, 2):
            print(f"plxbatch --workers {workers}, whole run       {whole[workers]:7.3f} s  {mb / whole[workers]:6.1f} MiB/s"
                  f"   tasks on a running cluster {tasks[workers]:6.3f} s  {mb / tasks[workers]:6.1f} MiB/s")
        print(f"throughput 2 workers / 1 worker: whole run {whole[1] / whole[2]:4.2f} x,"
              f" tasks {tasks[1] / tasks[2]:4.2f} x (cores: {os.cpu_count()})")


if __name__ == "__main__":
    main()
