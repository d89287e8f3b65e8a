"""plxbatch on threads of its own process and on a Dask scheduler with workers in processes of
their own give each recording's plxpeth JSON, a table with q-values over the whole archive, and
the failures beside."""

import csv
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

import pytest

from conftest import NOT_BUILT, PLXBATCH, plxpeth, plxsim, with_damaged_block

rasterscope = pytest.importorskip("rasterscope", reason=NOT_BUILT)
from rasterscope import batch  # noqa: E402

CONDITIONS = ["--cond", "100/0:first", "--cond", "101/0", "--cond", "102/0"]
SETTINGS = ["--bin-ms", "20", "--alpha", "0.2"]
ALPHA = 0.2


def _env():
    env = dict(os.environ)
    # the workers import the module from where this test does
    here = os.path.dirname(os.path.dirname(os.path.abspath(rasterscope.__file__)))
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [here, env.get("PYTHONPATH")]))
    return env


def run_plxbatch(*args):
    r = subprocess.run([sys.executable, PLXBATCH, *map(str, args)], capture_output=True, text=True, env=_env(),
                       timeout=300)
    return r.returncode, r.stderr


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    d = tmp_path_factory.mktemp("archive")
    paths = []
    for seed in range(1, 9):
        # two with the same file name in different folders
        sub = d / ("b" if seed == 8 else "a")
        sub.mkdir(exist_ok=True)
        name = "s1.plx" if seed == 8 else f"s{seed}.plx"
        paths.append(plxsim(sub / name, "--now", "--duration", 40, "--seed", seed, "--channels", 2,
                            "--conditions", 3, "--trial-ms", 1000, "--iti-ms", 500, "--waveform-words", 8,
                            "--latency-ms", "40:120", "--response-gain", 6))
    return paths


def bh(p_values):
    """Benjamini-Hochberg as written out: q_(i) = min over j >= i of min(1, p_(j) m / j)."""
    present = sorted((p, i) for i, p in enumerate(p_values) if p is not None)
    m = len(present)
    q = [None] * len(p_values)
    running = 1.0
    for j in range(m, 0, -1):
        p, i = present[j - 1]
        running = min(running, min(1.0, p * m / j))
        q[i] = running
    return q


def test_archive_q_values_by_hand():
    # m = 3: 0.01 -> 0.03; 0.03 -> 0.045, lowered to 0.04 by the larger p after it; 0.04 -> 0.04
    got = batch.archive_q_values([0.04, 0.01, None, 0.03])
    assert got[2] is None
    assert got[0] == pytest.approx(0.04) and got[1] == pytest.approx(0.03) and got[3] == pytest.approx(0.04)
    ps = [0.5, 0.001, 0.2, 0.2, 0.049, None, 0.9, 0.01]
    assert batch.archive_q_values(ps) == pytest.approx(bh(ps))


def expected(paths, names, options):
    """Each recording's plxpeth JSON, and the table it makes with q-values over all of them."""
    texts = [plxpeth(p, *options) for p in paths]
    rows = []
    for p, name, text in zip(paths, names, texts):
        result = json.loads(text)
        units = result if isinstance(result, list) else [result]
        for u in units:
            for k, c in enumerate(u["conditions"]):
                rows.append({"recording": p, "output": name, "channel": u["channel"], "unit": u["unit"],
                             "condition": k + 1, "p_value": c["p_value"], "trials": c["trials"],
                             "spikes": u.get("spikes")})
    for row, q in zip(rows, bh([r["p_value"] for r in rows])):
        row["q_value"] = q
        row["significant"] = q is not None and q <= ALPHA
    return texts, rows


def check_outputs(out, paths, options, failed=()):
    names = batch.output_names(paths)
    assert names[0] == "s1.json" and names[-1] == "s1-2.json"
    good = [(p, n) for p, n in zip(paths, names) if p not in failed]
    texts, rows = expected([p for p, _ in good], [n for _, n in good], options)
    for (p, name), text in zip(good, texts):
        assert (out / name).read_text() == text, name
    with open(out / "table.csv") as f:
        table = list(csv.DictReader(f))
    assert len(table) == len(rows) > 0
    for got, want in zip(table, rows):
        for key in ("recording", "output", "channel", "unit", "condition", "trials", "spikes"):
            assert got[key] == ("" if want[key] is None else str(want[key])), key
        for key in ("p_value", "q_value"):
            assert (got[key] == "") == (want[key] is None)
            if want[key] is not None:
                assert float(got[key]) == pytest.approx(want[key], rel=1e-12), key
        assert got["significant"] == ("true" if want["significant"] else "false")
    assert any(r["significant"] for r in rows), "nothing significant: the table checks little"
    assert any(r["q_value"] is not None and r["q_value"] > r["p_value"] for r in rows)
    with open(out / "failures.csv") as f:
        failures = list(csv.DictReader(f))
    return failures


def test_local_cluster_equals_single_plxpeth_runs(archive, tmp_path):
    out = tmp_path / "out"
    status, err = run_plxbatch(*archive, *CONDITIONS, *SETTINGS, "--out", out, "--workers", 2)
    assert status == 0, err
    assert "8/8 recordings" in err
    assert check_outputs(out, archive, ["--units", *CONDITIONS, *SETTINGS]) == []


def test_a_local_run_starts_no_cluster(archive, tmp_path):
    # a dask that cannot be imported: a run without --scheduler needs none
    fake = tmp_path / "fake"
    (fake / "dask").mkdir(parents=True)
    (fake / "dask" / "__init__.py").write_text("raise ImportError('no dask for a local run')\n")
    out = tmp_path / "out"
    env = _env()
    env["PYTHONPATH"] = os.pathsep.join([str(fake), env["PYTHONPATH"]])
    r = subprocess.run([sys.executable, PLXBATCH, *map(str, archive[:3]), *CONDITIONS, "--out", str(out), "--workers", "3"],
                       capture_output=True, text=True, env=env, timeout=300)
    assert r.returncode == 0, r.stderr
    assert re.search(r"^plxbatch: 3 threads of this process ready in \d+\.\d\d s$", r.stderr, re.M), r.stderr
    assert re.search(r"^plxbatch: 3 threads of this process closed in \d+\.\d\d s$", r.stderr, re.M), r.stderr
    for p, name in zip(archive[:3], batch.output_names(archive[:3])):
        assert (out / name).read_text() == plxpeth(p, "--units", *CONDITIONS), name


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="module")
def scheduler():
    """A scheduler and two workers, each a process of its own, on 127.0.0.1."""
    port = _free_port()
    address = f"tcp://127.0.0.1:{port}"
    procs = [_start("distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", str(port), "--no-dashboard",
                    "--dashboard-address", "127.0.0.1:0")]
    try:
        for _ in range(2):
            procs.append(_start("distributed.cli.dask_worker", address, "--nthreads", "1", "--no-dashboard",
                                "--host", "127.0.0.1"))
        from dask.distributed import Client

        with Client(address, timeout=30) as client:
            client.wait_for_workers(2, timeout=60)
        yield address
    finally:
        _stop(procs)


def test_scheduler_equals_single_runs_and_reports_failures(archive, scheduler, tmp_path):
    damaged = tmp_path / "damaged.plx"
    shutil.copy(archive[2], damaged)
    with open(damaged, "r+b") as f:  # the header cut off
        f.truncate(2000)
    paths = archive[:4] + [str(damaged)] + archive[4:]
    out = tmp_path / "out"
    status, err = run_plxbatch(*paths, *CONDITIONS, *SETTINGS, "--out", out, "--scheduler", scheduler)
    assert status == 1, err
    failures = check_outputs(out, paths, ["--units", *CONDITIONS, *SETTINGS], failed=[str(damaged)])
    code, _, message = plxpeth(damaged, "--units", check=False)
    assert code == 2
    assert failures == [{"recording": str(damaged), "error": message.strip().removeprefix("plxpeth: ")}]


def test_threads_and_the_scheduler_write_the_same_bytes(archive, scheduler, tmp_path):
    outs = []
    for how in (["--workers", 4], ["--scheduler", scheduler], ["--workers", 1]):
        out = tmp_path / f"out{len(outs)}"
        status, err = run_plxbatch(*archive, *CONDITIONS, *SETTINGS, "--out", out, *how)
        assert status == 0, err
        # the client's start and close apart from the work
        assert re.search(r"^plxbatch: .* ready in \d+\.\d\d s$", err, re.M), err
        assert re.search(r"^plxbatch: .* closed in \d+\.\d\d s$", err, re.M), err
        outs.append(out)
    names = sorted(os.listdir(outs[0]))
    assert "table.csv" in names and len(names) == len(archive) + 2
    for out in outs[1:]:
        assert sorted(os.listdir(out)) == names
        for name in names:
            assert (out / name).read_bytes() == (outs[0] / name).read_bytes(), (out, name)


def test_one_unit_on_the_scheduler(archive, scheduler, tmp_path):
    out = tmp_path / "out"
    unit = ["--channel", "2", "--unit", "1"]
    status, err = run_plxbatch(*archive, *CONDITIONS, *SETTINGS, *unit, "--out", out, "--scheduler", scheduler)
    assert status == 0, err
    assert check_outputs(out, archive, [*CONDITIONS, *SETTINGS, *unit]) == []


def test_nwb_beside_each_json_on_the_scheduler(archive, scheduler, tmp_path):
    import test_nwb

    if not test_nwb.PLXNWB or not test_nwb.VALIDATE:
        pytest.skip("RASTERSCOPE_PLXNWB and RASTERSCOPE_NWB_VALIDATE")
    out = tmp_path / "out"
    unit = ["--channel", "2", "--unit", "1"]  # the JSON of one unit; the NWB file has every unit
    status, err = run_plxbatch(*archive, *CONDITIONS, *SETTINGS, *unit, "--nwb", "--out", out, "--scheduler", scheduler)
    assert status == 0, err
    assert check_outputs(out, archive, [*CONDITIONS, *SETTINGS, *unit]) == []
    names = batch.output_names(archive)
    assert sorted(os.listdir(out)) == sorted(names + [n[:-5] + ".nwb" for n in names] + ["table.csv", "failures.csv"])
    for path, name in zip(archive, names):
        mine, theirs = out / (name[:-5] + ".nwb"), tmp_path / "plxnwb.nwb"
        subprocess.run([test_nwb.PLXNWB, path, "--out", theirs, *CONDITIONS, *SETTINGS], check=True,
                       capture_output=True)
        test_nwb.validate(str(mine))
        assert test_nwb.differences(str(mine), str(theirs)) == [], name


@pytest.mark.parametrize(
    "args,message",
    [
        (["--bin-ms", "0"], "--bin-ms: 0 is outside 1 to 1000"),
        (["--cond", "101/0", "--pre-ms", "15"], None),
        (["--cond", "x"], "--cond: 'x' is not V/M[:NAME]"),
    ],
)
def test_refused_settings_run_nothing(archive, tmp_path, args, message):
    out = tmp_path / "out"
    status, err = run_plxbatch(archive[0], *args, "--out", out)
    assert status == batch.USAGE_ERROR
    want = message or plxpeth(archive[0], "--units", *args, check=False)[2].strip().removesuffix(" (see --help)")
    assert err.strip().splitlines()[-1] == "plxbatch: " + want.removeprefix("plxpeth: ")
    assert not out.exists()


def _start(*args):
    return subprocess.Popen([sys.executable, "-m", *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=_env())


def _stop(procs):
    for p in reversed(procs):
        p.send_signal(signal.SIGCONT)
        p.terminate()
    for p in procs:
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


@pytest.fixture
def hung_worker():
    """A scheduler with two workers, processes of their own without nannies, one of them stopped
    (a hung node): the scheduler still counts it, and what it takes never finishes."""
    port = _free_port()
    address = f"tcp://127.0.0.1:{port}"
    procs = [_start("distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", str(port), "--no-dashboard")]
    try:
        for _ in range(2):
            procs.append(_start("distributed.cli.dask_worker", address, "--nthreads", "1", "--no-nanny",
                                "--no-dashboard", "--host", "127.0.0.1"))
        from dask.distributed import Client

        with Client(address, timeout=30) as client:
            client.wait_for_workers(2, timeout=60)
        procs[1].send_signal(signal.SIGSTOP)
        yield address
    finally:
        _stop(procs)


def _outcome(out, paths, options):
    """The recordings written (each plxpeth's JSON) and the failures, by recording."""
    names = batch.output_names(paths)
    written = [p for p, n in zip(paths, names) if (out / n).exists()]
    for p, n in zip(paths, names):
        if (out / n).exists():
            assert (out / n).read_text() == plxpeth(p, *options), n
    assert not list(out.glob("*.part"))
    with open(out / "failures.csv") as f:
        failures = {row["recording"]: row["error"] for row in csv.DictReader(f)}
    with open(out / "table.csv") as f:
        tabled = {row["recording"] for row in csv.DictReader(f)}
    assert tabled == set(written)
    assert set(written) | set(failures) == set(paths) and not set(written) & set(failures)
    return written, failures


def test_a_hung_worker_times_out_and_the_rest_are_written(archive, hung_worker, tmp_path):
    out = tmp_path / "out"
    status, err = run_plxbatch(*archive, *CONDITIONS, *SETTINGS, "--out", out, "--scheduler", hung_worker,
                               "--task-timeout", 2)
    assert "Traceback" not in err, err
    written, failures = _outcome(out, archive, ["--units", *CONDITIONS, *SETTINGS])
    assert status == len(failures) > 0 and written, err
    for path, error in failures.items():
        assert error == f"{os.path.abspath(path)}: no result within 2 s of its start (its worker lost or hung; " \
                        "--task-timeout)"
    assert "; waiting for " in err  # progress names the recordings it waits for


def test_an_interrupted_run_keeps_what_it_had(archive, hung_worker, tmp_path):
    out = tmp_path / "out"
    names = batch.output_names(archive)
    p = subprocess.Popen([sys.executable, PLXBATCH, *archive, *CONDITIONS, *SETTINGS, "--out", str(out),
                          "--scheduler", hung_worker], stderr=subprocess.PIPE, text=True, env=_env())
    try:
        # all but the one the hung worker took are written as they finish
        deadline = time.monotonic() + 120
        while sum((out / n).exists() for n in names) < len(archive) - 1:
            assert p.poll() is None and time.monotonic() < deadline
            time.sleep(0.1)
        p.send_signal(signal.SIGINT)
        _, err = p.communicate(timeout=60)
    finally:
        p.kill()
        p.wait()
    written, failures = _outcome(out, archive, ["--units", *CONDITIONS, *SETTINGS])
    assert p.returncode == 1, err
    assert list(failures.values()) == [f"{os.path.abspath(f)}: not analysed: the run was interrupted"
                                       for f in failures]
    assert len(written) == len(archive) - 1


@pytest.fixture
def no_worker():
    """A scheduler no worker has joined."""
    port = _free_port()
    procs = [_start("distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", str(port), "--no-dashboard")]
    try:
        from dask.distributed import Client

        with Client(f"tcp://127.0.0.1:{port}", timeout=30):
            pass
        yield f"tcp://127.0.0.1:{port}"
    finally:
        _stop(procs)


def test_no_worker_fails_what_is_left(archive, no_worker, tmp_path):
    out = tmp_path / "out"
    status, err = run_plxbatch(*archive[:3], "--out", out, "--scheduler", no_worker, "--task-timeout", 1)
    assert status == 3, err
    written, failures = _outcome(out, archive[:3], ["--units"])
    assert written == []
    assert list(failures.values()) == [f"{os.path.abspath(f)}: not analysed: no worker on the cluster for 1 s"
                                       for f in archive[:3]]
    assert f"waiting for {archive[0]}, {archive[1]}, {archive[2]}" in err


def test_what_is_no_regular_file_is_refused_by_name_and_names_are_bytes(archive, tmp_path):
    fifo = tmp_path / "fifo.plx"
    os.mkfifo(fifo)
    folder = tmp_path / "folder.plx"
    folder.mkdir()
    odd = os.fsencode(tmp_path) + b"/\xff\xfe odd.plx"  # not UTF-8
    shutil.copy(archive[0], odd)
    paths = [str(fifo), os.fsdecode(odd), str(folder)]
    out = tmp_path / "out"
    status, err = run_plxbatch(*paths, "--out", out, "--workers", 1)
    assert status == 2, err
    assert (out / os.fsdecode(b"\xff\xfe odd.json")).read_bytes() == plxpeth(archive[0], "--units").encode()
    with open(out / "failures.csv") as f:
        assert list(csv.reader(f))[1:] == [
            [str(fifo), f"{fifo}: not a regular file (a FIFO), not read"],
            [str(folder), f"{folder}: not a regular file (a folder), not read"],
        ]
    with open(out / "table.csv", "rb") as f:
        assert all(line.startswith(odd + b",") for line in f.read().splitlines()[1:])


@pytest.mark.parametrize("option,value,message", [
    ("--task-timeout", "0", "--task-timeout: 0 is outside 1 to 604800"),
    ("--task-timeout", "nan", "--task-timeout: 'nan' is not a number"),
    ("--task-timeout", "1e300", "--task-timeout: 1e300 is outside 1 to 604800"),
    ("--task-timeout", "soon", "--task-timeout: 'soon' is not a number"),
    ("--workers", "100000", "--workers: at most 1024"),
])
def test_refused_numbers_run_nothing(archive, tmp_path, option, value, message):
    out = tmp_path / "out"
    status, err = run_plxbatch(archive[0], option, value, "--out", out)
    assert (status, err.strip().splitlines()[-1]) == (batch.USAGE_ERROR, "plxbatch: " + message)
    assert not out.exists()


def test_a_damaged_recording_is_a_failure_with_plxpeths_message(archive, tmp_path):
    damaged, _ = with_damaged_block(archive[3], tmp_path / "damaged.plx")
    paths = [archive[0], damaged, archive[7]]
    out = tmp_path / "out"
    status, err = run_plxbatch(*paths, *CONDITIONS, *SETTINGS, "--out", out, "--workers", 1)
    assert status == 1, err
    failures = check_outputs(out, paths, ["--units", *CONDITIONS, *SETTINGS], failed=[damaged])
    code, _, message = plxpeth(damaged, "--units", *CONDITIONS, *SETTINGS, check=False)
    assert code == 1 and "bytes not read" in message, message
    assert failures == [{"recording": damaged, "error": message.strip().removeprefix("plxpeth: ")}]
    assert not (out / "damaged.json").exists()


def test_files_that_are_no_recording_are_failures_with_plxpeths_message(archive, tmp_path):
    text = tmp_path / "readme.plx"  # a text file renamed
    text.write_bytes(b"# Rasterscope\n" * 700)
    empty = tmp_path / "empty.plx"
    empty.write_bytes(b"")
    paths = [archive[0], str(text), str(empty), archive[7]]
    out = tmp_path / "out"
    status, err = run_plxbatch(*paths, *CONDITIONS, *SETTINGS, "--out", out, "--workers", 1)
    assert status == 2, err
    failures = check_outputs(out, paths, ["--units", *CONDITIONS, *SETTINGS], failed=[str(text), str(empty)])
    for f, says in zip(failures, ("not a PLX recording", "empty file")):
        code, _, message = plxpeth(f["recording"], "--units", check=False)
        assert f["error"] == message.strip().removeprefix("plxpeth: ")
        assert f["error"].startswith(f["recording"] + ": ") and says in f["error"]
    assert [f["recording"] for f in failures] == [str(text), str(empty)]
    assert "Traceback" not in err


@pytest.mark.parametrize("where,message", [
    ("file", "--out {out}: not a folder"),
    ("file/sub", "--out {out}: the folder cannot be made: Not a directory"),
])
def test_an_out_that_cannot_take_the_outputs_is_refused_before_the_cluster(archive, tmp_path, where, message):
    (tmp_path / "file").write_bytes(b"kept")
    out = tmp_path / where
    status, err = run_plxbatch(archive[0], "--out", out, "--workers", 1)
    assert (status, err.strip().splitlines()) == (batch.USAGE_ERROR, ["plxbatch: " + message.format(out=out)])
    assert (tmp_path / "file").read_bytes() == b"kept"
