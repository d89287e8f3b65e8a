"""An archive of recordings analysed on a Dask cluster: the command plxbatch.

Each recording is one task: plxpeth's unit table (--units) of it, or with --channel/--unit its
analysis of that unit, written as the JSON plxpeth writes. table.csv then holds every recording,
unit and condition, with q-values over the whole archive; failures.csv the recordings that
could not be analysed, with the reason.
"""

import argparse
import csv
import json
import logging
import math
import os
import sys
import time

from . import SUMMARY_FIELDS as CONDITION_FIELDS
from . import _rasterscope, conditions_of

DESCRIPTION = """The unit table of each recording (or with --channel/--unit the analysis of one
unit), as plxpeth gives it, each recording one Dask task: on a local cluster of --workers
processes, or on a running scheduler (--scheduler tcp://HOST:8786, as `dask scheduler` and
`dask worker` start one; the workers must be able to import rasterscope and read the files).
Writes into --out one JSON per recording, named from its file name, table.csv (every
recording, unit and condition; q_value and significant by Benjamini-Hochberg over every
p-value of the archive) and failures.csv (recording, error)."""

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


def analyse(path, args, unit_table, to_end=False):
    """One recording's task, run on a worker: {"json": text} as plxpeth writes it, or
    {"error": message}. Errors are returned, not raised, so that the others go on."""
    try:
        rec = _rasterscope.Recording(path, to_end)
        text = rec.unit_table_json(args) if unit_table else rec.analysis_json(args)
        return {"json": text}
    except Exception as e:  # every failure of one recording is that recording's report
        return {"error": str(e) or type(e).__name__}


def output_names(paths):
    """One safe, unique JSON file name per recording, from its file name."""
    stems = [os.path.splitext(os.path.basename(p))[0] for p in paths]
    return _rasterscope.safe_file_names(stems, "json")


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
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(TABLE_COLUMNS)
        for row, q in zip(rows, qs):
            row["q_value"] = q
            row["significant"] = q is not None and q <= alpha if "condition" in row else None
            w.writerow([_cell(row.get(c)) for c in TABLE_COLUMNS])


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
    p.add_argument("--workers", type=int, metavar="N", help="processes of the local cluster (default: one per core)")
    p.add_argument("--channel", metavar="N", help="the analysis of this channel instead of the unit table")
    p.add_argument("--unit", metavar="N", help="the analysis of this unit instead of the unit table")
    p.add_argument("--to-end", action="store_true", help="also read blocks within the last 200 bytes")
    p.add_argument("--quiet", action="store_true", help="no progress on standard error")
    p.add_argument("--version", action="version", version=f"plxbatch {_rasterscope.__version__}")
    group = p.add_argument_group("analysis (plxpeth's options, checked as plxpeth checks them)")
    for option, metavar, help_text in PASSED_OPTIONS:
        group.add_argument(
            option, metavar=metavar, action="append", dest="passed", type=lambda v, o=option: (o, v), help=help_text
        )
    return p


def _client(options, n_files):
    from dask.distributed import Client, LocalCluster

    if options.scheduler:
        return Client(options.scheduler, timeout=30), None
    workers = options.workers or min(n_files, os.cpu_count() or 1)
    cluster = LocalCluster(
        n_workers=max(1, workers),
        threads_per_worker=1,
        processes=True,
        dashboard_address="127.0.0.1:0",  # its own port, never a fixed one another cluster holds
        silence_logs=logging.ERROR,
    )
    return Client(cluster), cluster


def analyse_archive(client, files, args, unit_table, to_end=False, progress=False):
    """Each recording's task on the cluster of `client`, in the order given: {"json": text} or
    {"error": message} each. With progress, a line on standard error about once a second."""
    from dask.distributed import as_completed

    results = [None] * len(files)
    started = shown = time.monotonic()
    futures = {
        client.submit(analyse, os.path.abspath(f), args, unit_table, to_end, pure=False): i
        for i, f in enumerate(files)
    }
    done = failed = 0
    for future in as_completed(futures):
        i = futures[future]
        try:
            results[i] = future.result()
        except Exception as e:  # the worker died, or the task could not run
            results[i] = {"error": f"{type(e).__name__}: {e}"}
        done += 1
        failed += "error" in results[i]
        now = time.monotonic()
        if progress and (now - shown >= 1.0 or done == len(files)):
            shown = now
            print(f"plxbatch: {done}/{len(files)} recordings, {failed} failed, {now - started:.1f} s", file=sys.stderr)
    return results


def run(options):
    args = [x for pair in (options.passed or ()) for x in pair]
    unit_table = options.channel is None and options.unit is None
    if not unit_table:
        args += ["--channel", options.channel or "1", "--unit", options.unit or "1"]
    try:
        alpha = _rasterscope.check_settings(args, unit_table)
    except ValueError as e:
        print(f"plxbatch: {e}", file=sys.stderr)
        return USAGE_ERROR
    if options.workers is not None and options.workers < 1:
        print("plxbatch: --workers: at least 1", file=sys.stderr)
        return USAGE_ERROR
    os.makedirs(options.out, exist_ok=True)
    files = options.files
    names = output_names(files)
    conditions = conditions_of(args)

    try:
        client, cluster = _client(options, len(files))
    except Exception as e:
        print(f"plxbatch: no cluster: {e}", file=sys.stderr)
        return USAGE_ERROR
    try:
        results = analyse_archive(client, files, args, unit_table, options.to_end, not options.quiet)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    rows, failures = [], []
    for f, name, r in zip(files, names, results):
        if "error" in r:
            failures.append((f, r["error"]))
            continue
        with open(os.path.join(options.out, name), "w") as out:
            out.write(r["json"])
        rows += table_rows(f, name, json.loads(r["json"]), conditions)
    write_table(os.path.join(options.out, "table.csv"), rows, alpha)
    with open(os.path.join(options.out, "failures.csv"), "w", newline="") as out:
        w = csv.writer(out, lineterminator="\n")
        w.writerow(("recording", "error"))
        w.writerows(failures)
    for f, message in failures:
        print(f"plxbatch: {message}", file=sys.stderr)
    return min(len(failures), MOST_FAILURES)


def main(argv=None):
    return run(_parser().parse_intermixed_args(argv))
