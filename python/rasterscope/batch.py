"""An archive of recordings analysed on threads of this process or on a Dask cluster: the
command plxbatch.

Each recording is one task: plxpeth's unit table (--units) of it, or with --channel/--unit its
analysis of that unit, written as the JSON plxpeth writes. table.csv then holds every recording,
unit and condition, with q-values over the whole archive; failures.csv the recordings that
could not be analysed, with the reason.
"""

import argparse
import collections
import concurrent.futures
import csv
import json
import logging
import math
import os
import signal
import stat
import sys
import tempfile
import threading
import time

from . import MOST_SECONDS
from . import SUMMARY_FIELDS as CONDITION_FIELDS
from . import _rasterscope, conditions_of

DESCRIPTION = """The unit table of each recording (or with --channel/--unit the analysis of one
unit), as plxpeth gives it, each recording one task: on --workers threads of this process (the
module reads and counts without holding Python's lock), or as Dask tasks on a running scheduler
(--scheduler tcp://HOST:8786, as `dask scheduler` and `dask worker` start one; the workers must
be able to import rasterscope and read the files).
Writes into --out one JSON per recording as it is analysed, named from its file name (with --nwb
also NAME.nwb, the recording and its unit table's analysis as plxnwb writes them), and at
the end (also when interrupted) table.csv (every recording analysed, unit and condition; q_value
and significant by Benjamini-Hochberg over every p-value of the archive) and failures.csv
(recording, error: unreadable, not a regular file, no result within --task-timeout, not
analysed when interrupted)."""

EPILOG = """Exit status: 0 every recording analysed; N (1 to 100) that many recordings failed, the
others written; 101 bad arguments or no cluster."""

# plxpeth's analysis options, passed on to plxpeth's own parser as they are given: the settings
# as the C++ settings' table names them (--cond first), and which records count.
_PASSED_HELP = {
    "--cond": "a condition, as plxpeth's --cond; repeat for more",
    "--alpha": "false-positive rate of the response test and of the archive's q-values",
}
PASSED_OPTIONS = (
    *((option, metavar, _PASSED_HELP.get(option)) for option, metavar in _rasterscope.setting_options),
    ("--until-record", "N", None),
)
USAGE_ERROR = 101
MOST_FAILURES = 100
# A recording's task that has not finished this long after a worker took it has failed (the
# worker is lost or hung); a 1 GiB recording takes one or two seconds.
TASK_TIMEOUT_S = 3600
# Threads of a local run: one machine's, many more than it has cores.
MOST_WORKERS = 1024

# table.csv's columns; those of a condition are plxpeth --units' own.
TABLE_COLUMNS = (
    "recording",
    "output",
    "channel",
    "unit",
    "spikes",
    "rate_hz",
    "condition",
    "name",
    "value",
    "mask",
    *CONDITION_FIELDS,
    "q_value",
    "significant",
)


_KINDS = ((stat.S_ISFIFO, "a FIFO"), (stat.S_ISDIR, "a folder"), (stat.S_ISCHR, "a character device"),
          (stat.S_ISBLK, "a block device"), (stat.S_ISSOCK, "a socket"))


def not_regular(path):
    """The refusal of a path that is there but is no regular file (a FIFO would block its
    reader in open() for good), else None. stat() does not open it."""
    try:
        mode = os.stat(path).st_mode
    except (OSError, ValueError):
        return None  # missing or unreachable: the reader says why
    if stat.S_ISREG(mode):
        return None
    kind = next((name for test, name in _KINDS if test(mode)), "of another kind")
    return f"{path}: not a regular file ({kind}), not read"


def out_refusal(out):
    """Makes the folder --out names if it is missing; why its outputs cannot go there, else
    None. Looked at before any cluster starts: a probe file is made there and removed."""
    if os.path.exists(out) and not os.path.isdir(out):
        return f"--out {out}: not a folder"
    try:
        os.makedirs(out, exist_ok=True)
    except OSError as e:
        return f"--out {out}: the folder cannot be made: {e.strerror or e}"
    try:
        fd, probe = tempfile.mkstemp(prefix=".plxbatch-", dir=out)
        os.close(fd)
        os.unlink(probe)
    except OSError as e:
        return f"--out {out}: nothing can be written into the folder: {e.strerror or e}"
    return None


def analyse(path, args, unit_table, to_end=False, nwb=None, nwb_args=()):
    """One recording's task, run on a worker: {"json": text} as plxpeth writes it, or
    {"error": message}. Errors are returned, not raised, so that the others go on. With `nwb`,
    the worker also writes there the NWB file plxnwb writes with `nwb_args`."""
    try:
        refusal = not_regular(path)
        if refusal:
            return {"error": refusal}
        rec = _rasterscope.Recording(os.fsencode(path), to_end)
        text = rec.unit_table_json(args) if unit_table else rec.analysis_json(args)
        if nwb is not None:
            rec.to_nwb(os.fsencode(nwb), nwb_args, {})
        return {"json": text}
    except Exception as e:  # every failure of one recording is that recording's report
        return {"error": str(e) or type(e).__name__}


def output_names(paths):
    """One safe, unique JSON file name per recording, from its file name (any bytes)."""
    stems = [os.fsencode(os.path.splitext(os.path.basename(p))[0]) for p in paths]
    return [os.fsdecode(name) for name in _rasterscope.safe_file_names(stems, "json")]


def archive_q_values(p_values):
    """Benjamini-Hochberg q-values over every p-value given (None stays None), with the
    unit table's own adjustment."""
    present = [p for p in p_values if p is not None]
    q = iter(_rasterscope.benjamini_hochberg(present).tolist())
    return [None if p is None else next(q) for p in p_values]


def table_rows(recording, output, result, conditions):
    """table.csv's rows of one recording's JSON (a unit table, or one unit's analysis)."""
    rows = []

    def add(unit, k, c):
        row = {"recording": recording, "output": output}
        row.update(unit)
        if c is not None:
            row["condition"] = k + 1
            if k < len(conditions):
                value, mask, name = conditions[k]
                row.update(name=name, value=value, mask=mask)
            for f in CONDITION_FIELDS:
                row[f] = c.get(f)
        rows.append(row)

    if isinstance(result, list):  # --units
        for u in result:
            unit = {f: u[f] for f in ("channel", "unit", "spikes", "rate_hz")}
            if "conditions" not in u:
                add(unit, 0, None)
            for k, c in enumerate(u.get("conditions", ())):
                add(unit, k, c)
    else:  # one unit's analysis
        unit = {"channel": result["channel"], "unit": result["unit"]}
        for k, c in enumerate(result["conditions"]):
            add(unit, k, c)
    return rows


def _cell(v):
    """As plxpeth's CSV writes a value: null empty, booleans as true/false, numbers exactly."""
    if v is None:
        return ""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        if math.isfinite(v) and v == int(v) and abs(v) < 2**53:
            return str(int(v))
        return repr(v)
    return str(v)


def write_table(path, rows, alpha):
    qs = archive_q_values([r.get("p_value") for r in rows])
    with _text_file(path) as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(TABLE_COLUMNS)
        for row, q in zip(rows, qs):
            row["q_value"] = q
            row["significant"] = q is not None and q <= alpha if "condition" in row else None
            w.writerow([_cell(row.get(c)) for c in TABLE_COLUMNS])


def _text_file(path):
    """A text output in UTF-8, a file name that is not written as its bytes."""
    return open(path, "w", newline="", encoding="utf-8", errors="surrogateescape")


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        print(f"plxbatch: {message}", file=sys.stderr)
        sys.exit(USAGE_ERROR)


def _parser():
    p = _Parser(
        prog="plxbatch",
        description=DESCRIPTION,
        epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    p.add_argument("files", nargs="+", metavar="FILE", help="the recordings, FILE.plx")
    p.add_argument("--out", required=True, metavar="DIR", help="the folder of the outputs (made if missing)")
    p.add_argument("--scheduler", metavar="ADDRESS", help="a running Dask scheduler, e.g. tcp://HOST:8786")
    p.add_argument("--workers", type=int, metavar="N", help=f"threads of a run without --scheduler, 1 to {MOST_WORKERS} (default: one per core)")
    p.add_argument("--channel", metavar="N", help="the analysis of this channel instead of the unit table")
    p.add_argument("--unit", metavar="N", help="the analysis of this unit instead of the unit table")
    p.add_argument("--to-end", action="store_true", help="also read blocks within the last 200 bytes")
    p.add_argument("--nwb", action="store_true",
                   help="also one NWB file per recording beside its JSON (NAME.nwb), as plxnwb writes it, "
                   "with the conditions and settings given, written by the worker")
    p.add_argument("--task-timeout", metavar="S", default=str(TASK_TIMEOUT_S),
                   help=f"a recording not analysed S seconds after a worker took it has failed, and a run "
                   f"without any worker for S seconds fails what is left (1 to {MOST_SECONDS}, default {TASK_TIMEOUT_S})")
    p.add_argument("--quiet", action="store_true", help="no progress on standard error")
    p.add_argument("--version", action="version", version=f"plxbatch {_rasterscope.__version__}")
    group = p.add_argument_group("analysis (plxpeth's options, checked as plxpeth checks them)")
    for option, metavar, help_text in PASSED_OPTIONS:
        group.add_argument(
            option, metavar=metavar, action="append", dest="passed", type=lambda v, o=option: (o, v), help=help_text
        )
    return p


class _LocalPool:
    """Threads of this process, as a Dask client is asked for tasks: no cluster to start (a
    second or more), and each recording's reading and counting runs without the GIL."""

    def __init__(self, workers):
        self.workers = workers
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=workers, thread_name_prefix="plxbatch")

    def nthreads(self):
        return {"local": self.workers}

    def submit(self, fn, *args, pure=False):
        return self.pool.submit(fn, *args)

    @staticmethod
    def wait(futures, timeout, return_when):
        return concurrent.futures.wait(futures, timeout=timeout, return_when=return_when)

    def close(self):
        self.pool.shutdown(wait=True, cancel_futures=True)


def _client(options, n_files):
    """The client that takes the tasks, and what it is, for the report of its start and close."""
    if options.scheduler:
        from dask.distributed import Client

        return Client(options.scheduler, timeout=30), f"the client of {options.scheduler}"
    workers = max(1, options.workers or min(n_files, os.cpu_count() or 1))
    return _LocalPool(workers), f"{workers} thread{'s' if workers > 1 else ''} of this process"


class _Progress:
    """Lines on standard error: about once a second while recordings finish, and every ten
    seconds while none does, naming those the run waits for."""

    def __init__(self, files, shown):
        self.files, self.shown = files, shown
        self.started = self.last = time.monotonic()
        self.done = self.failed = 0
        self.noted = -1  # recordings done at the last line

    def note(self, result):
        self.done += 1
        self.failed += "error" in result

    def show(self, waiting, force=False):
        now = time.monotonic()
        if not self.shown or not (force or now - self.last >= (1.0 if self.done != self.noted else 10.0)):
            return
        if force and self.done == self.noted:
            return  # the last line said as much
        self.last, self.noted = now, self.done
        line = f"plxbatch: {self.done}/{len(self.files)} recordings, {self.failed} failed, {now - self.started:.1f} s"
        if waiting:
            names = [self.files[i] for i in waiting[:3]]
            more = f" and {len(waiting) - 3} more" if len(waiting) > 3 else ""
            line += f"; waiting for {', '.join(names)}{more}"
        print(line, file=sys.stderr)


def analyse_archive(client, files, args, unit_table, to_end=False, progress=False, task_timeout=TASK_TIMEOUT_S,
                    on_result=None, nwb=None):
    """Each recording's task on the cluster of `client`: {"json": text} or {"error": message}
    each, in the order given, each also handed to on_result(i, result) as it comes; with `nwb`
    a (paths, unit table options) pair, each recording's NWB file is written to its path. As many
    tasks are handed out as the cluster has threads, so that a task starts when handed out: one
    not done within task_timeout seconds fails, and so does every one left once the cluster has
    had no worker for as long. Files that are not regular files fail without a task. Interrupted
    (KeyboardInterrupt), the recordings not done fail as not analysed, and it returns."""
    if isinstance(client, _LocalPool):
        wait = client.wait
    else:
        from dask.distributed import wait

    results = [None] * len(files)
    shown = _Progress(files, progress)

    def finish(i, result):
        results[i] = result
        shown.note(result)
        if on_result is not None:
            on_result(i, result)

    pending = collections.deque()
    for i, f in enumerate(files):
        refusal = not_regular(f)
        if refusal:
            finish(i, {"error": refusal})
        else:
            pending.append(i)
    running = {}  # future -> (index, deadline)
    no_worker_since = None
    threads, counted = 0, -math.inf
    try:
        while pending or running:
            now = time.monotonic()
            if now - counted >= 1.0:  # asking the scheduler costs a round trip
                threads, counted = sum(client.nthreads().values()), now
            no_worker_since = None if threads else (no_worker_since or now)
            while pending and len(running) < threads:
                i = pending.popleft()
                extra = (os.path.abspath(nwb[0][i]), nwb[1]) if nwb else ()
                future = client.submit(analyse, os.path.abspath(files[i]), args, unit_table, to_end, *extra,
                                       pure=False)
                running[future] = (i, now + task_timeout)
            if no_worker_since is not None and now - no_worker_since >= task_timeout:
                while pending:
                    i = pending.popleft()
                    finish(i, {"error": f"{os.path.abspath(files[i])}: not analysed: no worker on the cluster "
                                        f"for {task_timeout:g} s"})
            if running:
                try:
                    done, _ = wait(list(running), timeout=0.5, return_when="FIRST_COMPLETED")
                except TimeoutError:  # none done within the half second
                    done = ()
            else:
                done = ()
                time.sleep(0.5 if pending else 0)
            for future in done:
                i, _ = running.pop(future)
                try:
                    finish(i, future.result())
                except Exception as e:  # the worker died, or the task could not run
                    finish(i, {"error": f"{type(e).__name__}: {e}"})
            now = time.monotonic()
            for future, (i, deadline) in list(running.items()):
                if now >= deadline:
                    del running[future]
                    future.cancel()
                    finish(i, {"error": f"{os.path.abspath(files[i])}: no result within {task_timeout:g} s of its "
                                        "start (its worker lost or hung; --task-timeout)"})
            shown.show(sorted([i for i, _ in running.values()]) + list(pending))
    except KeyboardInterrupt:
        for future, (i, _) in running.items():
            future.cancel()
        for i in sorted([i for i, _ in running.values()] + list(pending)):
            finish(i, {"error": f"{os.path.abspath(files[i])}: not analysed: the run was interrupted"})
    shown.show([], force=True)
    return results


def _seconds(option, text, lo, hi):
    """A finite number of seconds within [lo, hi], in plxpeth's words when it is not."""
    try:
        x = float(text)
    except ValueError:
        x = math.nan
    if not math.isfinite(x):
        raise ValueError(f"{option}: '{text}' is not a number")
    if not lo <= x <= hi:
        raise ValueError(f"{option}: {text} is outside {lo} to {hi}")
    return x


def _interrupt(signum, frame):
    raise KeyboardInterrupt


def run(options):
    args = [x for pair in (options.passed or ()) for x in pair]
    unit_table = options.channel is None and options.unit is None
    if not unit_table:
        args += ["--channel", options.channel or "1", "--unit", options.unit or "1"]
    nwb_args = [x for pair in (options.passed or ()) for x in pair]
    try:
        alpha = _rasterscope.check_settings(args, unit_table)
        if options.nwb:
            _rasterscope.check_settings(nwb_args, True)
        task_timeout = _seconds("--task-timeout", options.task_timeout, 1, MOST_SECONDS)
    except ValueError as e:
        print(f"plxbatch: {e}", file=sys.stderr)
        return USAGE_ERROR
    if options.workers is not None and options.workers < 1:
        print("plxbatch: --workers: at least 1", file=sys.stderr)
        return USAGE_ERROR
    if options.workers is not None and options.workers > MOST_WORKERS:
        print(f"plxbatch: --workers: at most {MOST_WORKERS}", file=sys.stderr)
        return USAGE_ERROR
    refusal = out_refusal(options.out)
    if refusal:
        print(f"plxbatch: {refusal}", file=sys.stderr)
        return USAGE_ERROR
    files = options.files
    names = output_names(files)
    conditions = conditions_of(args)

    def write_json(i, result):
        if "json" in result:  # whole or not at all: an interrupted run leaves no half file
            part = os.path.join(options.out, names[i] + ".part")
            with open(part, "w", encoding="utf-8") as out:
                out.write(result["json"])
            os.replace(part, os.path.join(options.out, names[i]))

    started = time.monotonic()
    try:
        client, what = _client(options, len(files))
    except Exception as e:
        print(f"plxbatch: no cluster: {e}", file=sys.stderr)
        return USAGE_ERROR
    # the start and the close apart from the work, which the progress lines time
    if not options.quiet:
        print(f"plxbatch: {what} ready in {time.monotonic() - started:.2f} s", file=sys.stderr)
    # a terminated run keeps what it had, as an interrupted one
    in_main = threading.current_thread() is threading.main_thread()
    before = signal.signal(signal.SIGTERM, _interrupt) if in_main else None
    try:
        nwb = ([os.path.join(options.out, os.path.splitext(n)[0] + ".nwb") for n in names], nwb_args)
        results = analyse_archive(client, files, args, unit_table, options.to_end, not options.quiet, task_timeout,
                                  write_json, nwb if options.nwb else None)
    finally:
        if in_main:
            signal.signal(signal.SIGTERM, before)
        closing = time.monotonic()
        client.close()
        if not options.quiet:
            print(f"plxbatch: {what} closed in {time.monotonic() - closing:.2f} s", file=sys.stderr)

    rows, failures = [], []
    for f, name, r in zip(files, names, results):
        if "error" in r:
            failures.append((f, r["error"]))
            continue
        rows += table_rows(f, name, json.loads(r["json"]), conditions)
    write_table(os.path.join(options.out, "table.csv"), rows, alpha)
    with _text_file(os.path.join(options.out, "failures.csv")) as out:
        w = csv.writer(out, lineterminator="\n")
        w.writerow(("recording", "error"))
        w.writerows(failures)
    for f, message in failures:
        print(f"plxbatch: {message}", file=sys.stderr)
    return min(len(failures), MOST_FAILURES)


def main(argv=None):
    return run(_parser().parse_intermixed_args(argv))
