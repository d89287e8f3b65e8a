"""The module against the real plxpeth: records, the analysis, the unit table and the viewer's
numbers equal plxpeth's output for the same settings; refusals carry plxpeth's message."""

import json
import math
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import time

import io

import numpy as np
import pandas as pd
import pytest

from conftest import (NOT_BUILT, PLXSIM, as_tuples, assert_same, plxpeth, plxpeth_json, plxpeth_refusal, records_of,
                      with_damaged_block)

rasterscope = pytest.importorskip("rasterscope", reason=NOT_BUILT)

# (recording, conditions, keywords, plxpeth's options for the same)
ANALYSIS_CASES = [
    ("planted", [(101, 0), (102, 0, "b")], {}, ["--cond", "101/0", "--cond", "102/0:b"]),
    (
        "planted",
        [(101, 0), (102, 0), (100, 0)],
        {"channel": 2, "unit": 2, "bin_ms": 20, "pre_ms": 200, "post_ms": 600, "smooth_ms": 30},
        ["--cond", "101/0", "--cond", "102/0", "--cond", "100/0", "--channel", "2", "--unit", "2",
         "--bin-ms", "20", "--pre-ms", "200", "--post-ms", "600", "--smooth-ms", "30"],
    ),
    (
        "planted",
        [(100, 3, "any")],
        {"baseline_ms": (-300, -100), "z_threshold": 2.5, "z_bins": 3, "unit": 0},
        ["--cond", "100/3:any", "--baseline-ms", "-300:-100", "--z-threshold", "2.5", "--z-bins", "3",
         "--unit", "0"],
    ),
    ("planted", [(101, 0), (102, 0)], {"last_n": 5}, ["--cond", "101/0", "--cond", "102/0", "--last-n", "5"]),
    (
        "planted",
        [(101, 0), (100, 0)],
        {"require": (0, 0, -10, 0), "exclude": (102, 0, -5000, -1)},
        ["--cond", "101/0", "--cond", "100/0", "--require", "0/0@-10:0", "--exclude", "102/0@-5000:-1"],
    ),
    (
        "planted",
        [(101, 0), (102, 0)],
        {"until_record": 1500, "response_ms": (50, 300), "alpha": 0.01},
        ["--cond", "101/0", "--cond", "102/0", "--until-record", "1500", "--response-ms", "50:300",
         "--alpha", "0.01"],
    ),
    ("planted", [(101, 0)], {"from_record": 2000}, ["--cond", "101/0", "--from-record", "2000"]),
    (
        "plain",
        [(0, 0xFFFF, "every trial start")],
        {"channel": 3, "unit": 0, "pre_ms": 0},
        ["--cond", "0/0xFFFF:every trial start", "--channel", "3", "--unit", "0", "--pre-ms", "0"],
    ),
    # 0x8000 arrives sign-extended
    ("wide", [(0xFFFF8000, 0), (0x7FFF, 0)], {}, ["--cond", "0xFFFF8000/0", "--cond", "32767/0"]),
]


@pytest.mark.parametrize("name,conditions,keywords,options", ANALYSIS_CASES)
def test_analysis_equals_plxpeth(recordings, name, conditions, keywords, options):
    path = recordings[name]
    rec = rasterscope.Recording(path)
    theirs = plxpeth(path, *options)
    assert_same(rec.analysis(conditions, **keywords), json.loads(theirs))
    # the options the keywords become are plxpeth's, and so is the text
    assert rec._native.analysis_json(options) == theirs


def test_analysis_has_trials_and_responses(recordings):
    # Guards the table above against comparing empty results.
    res = rasterscope.Recording(recordings["planted"]).analysis([(101, 0), (102, 0), (100, 0)], unit=1)
    assert all(c["trials"] > 3 for c in res["conditions"])
    assert any(c["significant"] for c in res["conditions"])
    assert res["conditions"][0]["mean"].dtype == np.float64
    assert res["bin_starts_ms"].dtype == np.int64


UNIT_TABLE_CASES = [
    ("plain", [], {}, []),
    ("planted", [(101, 0), (102, 0), (100, 0, "c")], {}, ["--cond", "101/0", "--cond", "102/0", "--cond", "100/0:c"]),
    (
        "planted",
        [(100 + k % 3, 0, f"c{k}") for k in range(8)],
        {"bin_ms": 20, "response_ms": (20, 200), "alpha": 0.1},
        [x for k in range(8) for x in ("--cond", f"{100 + k % 3}/0:c{k}")]
        + ["--bin-ms", "20", "--response-ms", "20:200", "--alpha", "0.1"],
    ),
    ("planted", [], {"until_record": 2000}, ["--until-record", "2000"]),
    # without conditions plxpeth takes analysis settings and leaves them unused
    ("plain", [], {"bin_ms": 5}, ["--bin-ms", "5"]),
    ("wide", [(0xFFFF8000, 1), (0x7FFF, 0)], {"last_n": 3}, ["--cond", "0xFFFF8000/1", "--cond", "32767/0", "--last-n", "3"]),
]


@pytest.mark.parametrize("name,conditions,keywords,options", UNIT_TABLE_CASES)
def test_unit_table_equals_plxpeth(recordings, name, conditions, keywords, options):
    path = recordings[name]
    rec = rasterscope.Recording(path)
    table = rec.unit_table(conditions, **keywords)
    assert_same(list(table), plxpeth_json(path, "--units", *options))
    assert table == plxpeth_json(path, "--units", *options)
    # the frame holds plxpeth's CSV, row for row
    frame = table.to_frame()
    import io

    import pandas as pd

    csv = pd.read_csv(io.StringIO(plxpeth(path, "--units", "--format", "csv", *options)), float_precision="round_trip")
    assert len(frame) == len(csv) > 0
    for col in csv.columns:
        a, b = frame[col].to_numpy(), csv[col].to_numpy()
        if a.dtype.kind == "f" or b.dtype.kind == "f":
            assert np.array_equal(a.astype(float), b.astype(float), equal_nan=True), col
        else:
            assert [_text(x) for x in a] == [_text(x) for x in b], col
    if conditions:
        assert list(frame["name"][: len(conditions)]) == [c[2] if len(c) > 2 else "" for c in conditions]
    assert rec.unit_table(conditions, as_frame=True, **keywords).equals(frame)


def _text(x):
    # pandas reads CSV's empty field as NaN; the frame keeps JSON's null as None
    return "" if pd.isna(x) else str(x).lower()


PETH_CASES = [
    ({}, []),
    (
        {"channel": 2, "unit": 1, "bin": 5, "hbin": 23, "center": 50, "width": 300, "rows": 20, "event": 101},
        ["--channel", "2", "--unit", "1", "--bin", "5", "--hbin", "23", "--center", "50", "--width", "300",
         "--rows", "20", "--event", "101"],
    ),
    ({"event": 100, "mask": 3, "scale": 200, "until_record": 3000},
     ["--event", "100", "--mask", "3", "--scale", "200", "--until-record", "3000"]),
]


@pytest.mark.parametrize("keywords,options", PETH_CASES)
def test_peth_equals_plxpeth(recordings, keywords, options):
    path = recordings["planted"]
    ours = rasterscope.peth(path, **keywords)
    assert_same(ours, plxpeth_json(path, *options))
    assert ours["trials_drawn"] > 0


@pytest.mark.parametrize("name", ["planted", "plain", "wide"])
def test_arrays_equal_plxpeth_records(recordings, name):
    path = recordings[name]
    rec = rasterscope.Recording(path)
    recs = rec.records()
    theirs = records_of(path)
    assert as_tuples(recs) == theirs
    assert rec.total_read == len(theirs)
    assert (rec.oldest_ms, rec.newest_ms) == (theirs[0][2], theirs[-1][2])
    assert rec.ad_frequency == plxpeth_json(path)["ad_frequency"]
    assert as_tuples(rec.records(10, 20)) == theirs[10:20]
    units = rec.units()
    table = plxpeth_json(path, "--units")
    assert [(u["channel"], u["unit"], u["spikes"]) for u in table] == list(
        zip(*(units[f].tolist() for f in ("channel", "unit", "spikes")))
    )
    for u in table:
        times = rec.spike_times(u["channel"], u["unit"], time="ms")
        assert times.dtype == np.int64
        assert times.tolist() == [r[2] for r in theirs if r[0] == 1 and r[3] == u["channel"] and r[4] == u["unit"]]
    strobes = rec.strobes(time="ms")
    want = [(r[2], r[4] & 0xFFFFFFFF) for r in theirs if r[0] == 4 and r[3] == 257]
    assert list(zip(strobes["time_ms"].tolist(), strobes["value"].tolist())) == want


@pytest.mark.parametrize("name", ["planted", "wide"])
def test_times_in_seconds_ticks_and_ms(recordings, name):
    # Seconds are each tick over the A/D rate, not the whole ms: a 40 kHz clock keeps its 25 us.
    rec = rasterscope.Recording(recordings[name])
    theirs = records_of(recordings[name])
    freq = rec.ad_frequency
    channel, unit = next((r[3], r[4]) for r in theirs if r[0] == 1)
    spikes = [r for r in theirs if r[0] == 1 and r[3] == channel and r[4] == unit]
    strobes = [r for r in theirs if r[0] == 4 and r[3] == 257]
    ticks = rec.spike_times(channel, unit, time="tick")
    assert ticks.dtype == np.int64 and ticks.tolist() == [r[1] for r in spikes]
    seconds = rec.spike_times(channel, unit)
    assert seconds.dtype == np.float64
    assert seconds.tolist() == [r[1] / freq for r in spikes]
    assert np.array_equal(rec.spike_times(channel, unit, time="s"), seconds)
    assert any(s * 1000 != r[2] for s, r in zip(seconds.tolist(), spikes)), "ms would have done as well"
    by_unit = {"s": ("time_s", np.float64, [r[1] / freq for r in strobes]),
               "tick": ("tick", np.int64, [r[1] for r in strobes]),
               "ms": ("time_ms", np.int64, [r[2] for r in strobes])}
    for time, (field, dtype, want) in by_unit.items():
        got = rec.strobes(time=time)
        assert got.dtype.names == (field, "value")
        assert got[field].dtype == dtype and got[field].tolist() == want
        assert got["value"].tolist() == [r[4] & 0xFFFFFFFF for r in strobes]
    assert rec.strobes().dtype.names == ("time_s", "value")
    for bad in ("sec", "S", "", None, 1):
        with pytest.raises(ValueError, match=r"^time: .* is not 's', 'ms' or 'tick'$"):
            rec.spike_times(channel, unit, time=bad)
        with pytest.raises(ValueError, match=r"^time: "):
            rec.strobes(time=bad)


def test_arrays_are_copies(recordings):
    rec = rasterscope.Recording(recordings["plain"])
    a = rec.records()
    kept = a.copy()
    a["time_ms"][:] = 0
    assert as_tuples(rec.records()) == as_tuples(kept)
    del rec
    assert a.flags.owndata


def test_to_end_reads_the_last_block(recordings, tmp_path):
    # A block within the last 200 bytes waits unless to_end, as in plxpeth. The cut leaves the
    # last block whole in none of its words: with to_end, plxpeth reads every block before it
    # and says the rest was not read.
    path = tmp_path / "short.plx"
    data = open(recordings["plain"], "rb").read()
    path.write_bytes(data[: len(data) - 150])
    assert as_tuples(rasterscope.Recording(path).records()) == records_of(path)
    status, out, err = plxpeth(path, "--records", "--to-end", check=False)
    assert status == 1 and "bytes not read" in err, err
    lines = out.splitlines()
    assert lines[0] == "type,tick,time_ms,channel,unit"
    to_end = [tuple(int(x) for x in line.split(",")) for line in lines[1:]]
    assert as_tuples(rasterscope.Recording(path, to_end=True).records()) == to_end
    assert len(to_end) > len(records_of(path))


# (keywords, plxpeth's options for the same); the module refuses with plxpeth's message, naming
# the keyword where plxpeth names the option
ANALYSIS_REFUSALS = [
    ({"bin_ms": 0}, ["--bin-ms", "0"]),
    ({"bin_ms": 10.5}, ["--bin-ms", "10.5"]),
    ({"bin_ms": "ten"}, ["--bin-ms", "ten"]),
    ({"pre_ms": 15}, ["--pre-ms", "15"]),
    ({"baseline_ms": (100, 50)}, ["--baseline-ms", "100:50"]),
    ({"z_threshold": 0.0}, ["--z-threshold", "0.0"]),
    ({"z_bins": 21}, ["--z-bins", "21"]),
    ({"alpha": 0.9}, ["--alpha", "0.9"]),
    ({"response_ms": (0, 3000), "post_ms": 5000}, ["--response-ms", "0:3000", "--post-ms", "5000"]),
    ({"response_ms": (300, 100)}, ["--response-ms", "300:100"]),
    ({"require": (1, 0, -20000, 0)}, ["--require", "1/0@-20000:0"]),
    ({"exclude": "1/0@5"}, ["--exclude", "1/0@5"]),
    ({"channel": 0}, ["--channel", "0"]),
    ({"unit": 9}, ["--unit", "9"]),
]


@pytest.mark.parametrize("keywords,options", ANALYSIS_REFUSALS)
def test_analysis_refusals_carry_plxpeths_message(recordings, keywords, options):
    path = recordings["plain"]
    rec = rasterscope.Recording(path)
    theirs = plxpeth_refusal(path, "--cond", "101/0", *options)
    assert theirs.startswith(options[0] + ":")
    keyword = next(iter(keywords))
    with pytest.raises(ValueError) as e:
        rec.analysis([(101, 0)], **keywords)
    assert str(e.value) == keyword + theirs.removeprefix(options[0])
    # the options themselves are refused as plxpeth refuses them
    with pytest.raises(ValueError) as e:
        rec._native.analysis_json(["--cond", "101/0", *options])
    assert str(e.value) == theirs


def test_a_refusal_names_the_keyword(recordings):
    rec = rasterscope.Recording(recordings["plain"])
    with pytest.raises(ValueError) as e:
        rec.analysis([(101, 0)], bin_ms=0)
    assert str(e.value) == "bin_ms: 0 is outside 1 to 1000"
    with pytest.raises(ValueError) as e:  # found once every setting is read: the bin given is at fault
        rec.unit_table([(101, 0)], bin_ms=7)
    assert str(e.value) == "bin_ms: 7 does not divide the default pre_ms 500; give pre_ms as a multiple of 7"
    with pytest.raises(ValueError) as e:  # the keyword given is blamed, the other's default named
        rec.analysis([(101, 0)], bin_ms=30, pre_ms=600)
    assert str(e.value) == "bin_ms: 30 does not divide the default post_ms 1000; give post_ms as a multiple of 30"
    with pytest.raises(ValueError) as e:
        rec.analysis([(101, 0)], bin_ms=20, pre_ms=500, post_ms=990)
    assert str(e.value).startswith("post_ms: ")
    with pytest.raises(ValueError) as e:
        rec.analysis([(101, 0)], baseline_ms=(1, 2, 3))
    assert str(e.value).startswith("baseline_ms: ")


def test_condition_refusals(recordings):
    path = recordings["plain"]
    rec = rasterscope.Recording(path)
    nine = [(100 + k, 0) for k in range(9)]
    want = plxpeth_refusal(path, *[x for k in range(9) for x in ("--cond", f"{100 + k}/0")])
    with pytest.raises(ValueError, match="^--cond: ") as e:
        rec.analysis(nine)
    assert str(e.value) == want
    with pytest.raises(ValueError, match="^--cond: "):
        rec.analysis([])
    with pytest.raises(ValueError, match="^--cond: "):
        rec.analysis([(101,)])
    want = plxpeth_refusal(path, "--units", "--cond", "101/0", "--from-record", "5")
    with pytest.raises(ValueError) as e:
        rec.unit_table([(101, 0)], from_record=5)
    assert str(e.value) == want
    with pytest.raises(TypeError):
        rec.analysis([(101, 0)], bins=10)
    with pytest.raises(TypeError):
        rec.unit_table(bin=10)
    with pytest.raises(ValueError) as e:
        rec.peth(bin=51)
    assert str(e.value) == "bin" + plxpeth_refusal(path, "--bin", "51").removeprefix("--bin")


def test_unreadable_and_damaged_files(recordings, tmp_path):
    short = tmp_path / "short.plx"
    short.write_bytes(open(recordings["plain"], "rb").read()[:3000])
    damaged = tmp_path / "damaged.plx"
    shutil.copy(recordings["plain"], damaged)
    with open(damaged, "ab") as f:  # a block of a type no PLX file has, then room past the margin
        f.write(struct.pack("<8h", 7, 0, 0, 0, 0, 0, 0, 0) + bytes(400))
    empty = tmp_path / "empty.plx"
    empty.write_bytes(b"")
    text = tmp_path / "readme.plx"  # a text file renamed
    text.write_bytes(b"# Rasterscope\n" * 700)
    no_rate = tmp_path / "norate.plx"
    data = bytearray(open(recordings["plain"], "rb").read())
    data[136:140] = bytes(4)  # the header's A/D frequency
    no_rate.write_bytes(data)
    cases = [(short, rasterscope.RecordingError, 2, "cut header: 3000 of"),
             (damaged, rasterscope.UnknownBlockError, 1, "Unknown data type"),
             (tmp_path / "missing.plx", rasterscope.RecordingError, 2, "no such file"),
             (empty, rasterscope.RecordingError, 2, "empty file"),
             (text, rasterscope.RecordingError, 1, "not a PLX recording"),
             (no_rate, rasterscope.RecordingError, 1, "A/D frequency is 0")]
    for path, error, status, says in cases:
        code, _, err = plxpeth(path, check=False)
        assert code == status
        with pytest.raises(error) as e:
            rasterscope.Recording(path)
        assert isinstance(e.value, OSError)
        assert "plxpeth: " + str(e.value) == err.strip()
        assert str(e.value).startswith(f"{path}: ") and says in str(e.value)


def test_follow_a_growing_file(tmp_path):
    # plxsim writes 8 s of recording at 8 times real time: about 10 appends a second.
    path = tmp_path / "live.plx"
    sim = subprocess.Popen([PLXSIM, "--out", str(path), "--speed", "8", "--duration", "8", "--seed", "9"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        rec = None
        deadline = time.monotonic() + 10
        while rec is None:
            try:
                rec = rasterscope.Recording(path)
            except rasterscope.RecordingError:  # no header yet
                assert time.monotonic() < deadline
                time.sleep(0.02)
        batches = [rec.records()]
        for batch in rec.follow(interval_s=0.05, timeout_s=1.5):
            assert batch.dtype == rasterscope.record_dtype
            assert not batch.restarted and batch.generation == 0
            batches.append(batch)
        assert sim.wait(timeout=10) == 0
    finally:
        sim.kill()
        sim.wait()
    assert sum(len(b) > 0 for b in batches) >= 5, "the file was not followed while it grew"
    got = as_tuples(np.concatenate(batches))
    assert got == records_of(path)
    assert got == as_tuples(rec.records())


# Threads that are inside the module when the interpreter exits: each waits for the GIL there.
EXIT_WITH_DAEMON_THREADS = """
import sys, threading, time
import rasterscope
rec = rasterscope.Recording(sys.argv[1])
inside = threading.Barrier(3)
def update():
    inside.wait()
    while True:
        rec.update()
        rec.records()
def follow():
    inside.wait()
    for _ in rec.follow(interval_s=0.0):
        pass
for body in (update, follow):
    threading.Thread(target=body, daemon=True).start()
inside.wait()
time.sleep(0.05)
"""


def test_daemon_threads_inside_the_module_at_exit(recordings):
    for _ in range(5):
        r = subprocess.run([sys.executable, "-c", EXIT_WITH_DAEMON_THREADS, recordings["planted"]],
                           capture_output=True, text=True, timeout=60)
        assert (r.returncode, r.stderr) == (0, "")


def test_follow_starts_over_on_a_replaced_file(recordings, tmp_path):
    path = tmp_path / "replaced.plx"
    shutil.copy(recordings["planted"], path)
    rec = rasterscope.Recording(path)
    assert rec.generation == 0
    steps = rec.follow(interval_s=0.01, timeout_s=5)
    # another, shorter recording under the same name, which then grows to its end
    data = open(recordings["plain"], "rb").read()
    cut = len(data) // 2
    (tmp_path / "new.plx").write_bytes(data[:cut])
    os.replace(tmp_path / "new.plx", path)
    first = next(steps)
    assert first.restarted and first.generation == rec.generation == 1 and len(first) > 0
    assert as_tuples(first) == as_tuples(rec.records())
    with open(path, "ab") as f:
        f.write(data[cut:])
    rest = next(steps)
    assert not rest.restarted and rest.generation == 1 and len(rest) > 0
    assert as_tuples(np.concatenate([first, rest])) == records_of(recordings["plain"]) == as_tuples(rec.records())


def test_paths_are_str_bytes_or_pathlike(recordings, tmp_path):
    source = recordings["plain"]
    want = records_of(source)
    raw = os.fsencode(tmp_path) + b"/\xff\xfe rec.plx"  # not UTF-8
    shutil.copy(source, raw)
    for path in (raw, os.fsdecode(raw), pathlib.Path(os.fsdecode(raw)), source.encode()):
        rec = rasterscope.Recording(path)
        assert as_tuples(rec.records()) == want
        assert rec.path == os.fspath(path)
    missing = raw + b".missing"
    with pytest.raises(rasterscope.RecordingError) as e:
        rasterscope.Recording(missing)
    assert os.fsencode(str(e.value)) == missing + b": no such file"
    with pytest.raises(ValueError, match="^path: .* holds a NUL character$"):
        rasterscope.Recording(source + "\0junk")
    with pytest.raises(ValueError, match="^path: .* holds a NUL character$"):
        rasterscope.Recording(source.encode() + b"\0")
    for bad in (5, None, 1.5, [source]):
        with pytest.raises(TypeError, match=r"^path: .* is not a path \(str, bytes or os.PathLike\)$"):
            rasterscope.Recording(bad)


# (call on a recording, the refusal)
NUMBER_REFUSALS = [
    (lambda r: r.follow(timeout_s=math.nan), "timeout_s: 'nan' is not a number"),
    (lambda r: r.follow(timeout_s=math.inf), "timeout_s: 'inf' is not a number"),
    (lambda r: r.follow(timeout_s=-1), "timeout_s: -1 is outside 0 to 604800"),
    (lambda r: r.follow(timeout_s=1e300), "timeout_s: 1e+300 is outside 0 to 604800"),
    (lambda r: r.follow(interval_s=-1), "interval_s: -1 is outside 0 to 604800"),
    (lambda r: r.follow(interval_s=-math.inf), "interval_s: '-inf' is not a number"),
    (lambda r: r.follow(interval_s=10**40), "interval_s: " + str(10**40) + " is outside 0 to 604800"),
    (lambda r: r.follow(interval_s="0.2"), "interval_s: '0.2' is not a number"),
    (lambda r: r.follow(interval_s=True), "interval_s: 'True' is not a number"),
    (lambda r: r.spike_times(1.5, 1), "channel: '1.5' is not a number"),
    (lambda r: r.spike_times(1, 2**15), "unit: 32768 is outside -32768 to 32767"),
    (lambda r: r.spike_times(10**30, 1), f"channel: {10**30} is outside -32768 to 32767"),
    (lambda r: r.records(math.nan), "start: 'nan' is not a number"),
    (lambda r: r.records(0, 2.0), "stop: '2.0' is not a number"),
]


@pytest.mark.parametrize("call,message", NUMBER_REFUSALS)
def test_numbers_are_finite_and_in_range(recordings, call, message):
    rec = rasterscope.Recording(recordings["plain"])
    with pytest.raises(ValueError) as e:
        call(rec)  # at the call: follow() refuses before its first batch
    assert str(e.value) == message


def test_whole_numbers_as_slices_take_them(recordings):
    rec = rasterscope.Recording(recordings["plain"])
    n = rec.total_read
    assert len(rec.records(-(10**30), 10**30)) == n
    assert len(rec.records(np.int64(5), np.int32(-5))) == n - 10
    assert len(rec.records(10**30)) == 0
    assert len(rec.spike_times(np.int16(1), 0)) == len(rec.spike_times(1, 0)) > 0


# Every entry that gives numbers of the whole recording, as plxpeth does, with plxpeth's options.
DAMAGE_ENTRIES = [
    (lambda r, to_end: r.units(), ["--units"]),
    (lambda r, to_end: r.unit_table([(100, 0), (101, 0)]), ["--units", "--cond", "100/0", "--cond", "101/0"]),
    (lambda r, to_end: r._native.unit_table_json([]), ["--units"]),
    (lambda r, to_end: r.analysis([(100, 0)], channel=1, unit=1), ["--cond", "100/0"]),
    (lambda r, to_end: r._native.analysis_json(["--cond", "100/0"]), ["--cond", "100/0"]),
    (lambda r, to_end: r.peth(channel=1, unit=1), []),
    (lambda r, to_end: rasterscope.peth(r.path, to_end=to_end), []),
]


@pytest.mark.parametrize("to_end", [False, True])
def test_a_damaged_block_is_reported_in_plxpeths_words(recordings, tmp_path, to_end):
    # A block of 32767 waveforms of 32767 words ends the read: the numbers would be of the
    # records before it, given as those of the whole recording.
    path, at = with_damaged_block(recordings["planted"], tmp_path / "damaged.plx")
    extra = ["--to-end"] if to_end else []
    rec = rasterscope.Recording(path, to_end=to_end)
    assert rec.damaged_at == at
    assert rec.unread_bytes == os.path.getsize(path) - at
    assert f"damaged_at={at}" in repr(rec)
    status, out, err = plxpeth(path, "--records", *extra, check=False)
    assert status == 1, err
    before = [tuple(int(x) for x in line.split(",")) for line in out.splitlines()[1:]]
    assert 0 < len(before) <= 100
    assert as_tuples(rec.records()) == before
    for entry, options in DAMAGE_ENTRIES:
        status, _, err = plxpeth(path, *options, *extra, check=False)
        assert status == 1, err
        with pytest.raises(rasterscope.DamagedRecordingError) as raised:
            entry(rec, to_end)
        assert isinstance(raised.value, rasterscope.RecordingError)
        assert str(raised.value) == err.strip().removeprefix("plxpeth: "), options
    # follow() yields what lies before the block, then says why nothing more comes
    with pytest.raises(rasterscope.DamagedRecordingError, match=f"damaged block at byte {at} "):
        for _ in rec.follow(interval_s=0.01, timeout_s=60):
            pass
    assert rec.update() == 0 and rec.damaged_at == at


def test_a_sound_recording_reports_no_damage(recordings):
    rec = rasterscope.Recording(recordings["planted"], to_end=True)
    assert rec.damaged_at is None and rec.unread_bytes == 0
    assert "damaged" not in repr(rec)
    assert list(rec.follow(interval_s=0.0, timeout_s=0.0)) == []
