"""Shared fixtures: the module (or a clean skip), the real plxpeth and plxsim, and small
recordings made by plxsim."""

import json
import math
import os
import struct
import subprocess
import sys

import numpy as np
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", "..", "build", "dev")


def _binary(variable, default):
    path = os.environ.get(variable) or os.path.join(BUILD, default)
    return path if os.path.exists(path) else None


PLXPETH = _binary("RASTERSCOPE_PLXPETH", "tools/plxpeth/plxpeth")
PLXSIM = _binary("RASTERSCOPE_PLXSIM", "tools/plxsim/plxsim")
NOT_BUILT = (
    "the rasterscope module was not built or is not on PYTHONPATH "
    "(it needs pybind11-dev and python3-dev, then the _rasterscope target)"
)
PLXBATCH = os.environ.get("RASTERSCOPE_PLXBATCH") or os.path.join(HERE, "..", "bin", "plxbatch")


def pytest_collection_modifyitems(config, items):
    problem = None
    try:
        import rasterscope  # noqa: F401
    except ImportError as e:
        problem = f"{NOT_BUILT}: {e}"
    if problem is None and (PLXPETH is None or PLXSIM is None):
        problem = "plxpeth or plxsim was not built (set RASTERSCOPE_PLXPETH and RASTERSCOPE_PLXSIM)"
    if problem:
        print(f"\nSKIPPED: {problem}", file=sys.stderr)
        for item in items:
            item.add_marker(pytest.mark.skip(reason=problem))


def plxpeth(*args, check=True):
    """plxpeth's standard output, or with check=False (status, stdout, stderr)."""
    r = subprocess.run([PLXPETH, *map(str, args)], capture_output=True, text=True, env=_offscreen())
    if not check:
        return r.returncode, r.stdout, r.stderr
    assert r.returncode == 0, r.stderr
    return r.stdout


def plxpeth_json(*args):
    return json.loads(plxpeth(*args))


def plxpeth_refusal(*args):
    """The message plxpeth refuses these arguments with (its status must be 2)."""
    status, _, err = plxpeth(*args, check=False)
    assert status == 2, err
    text = err.strip().removeprefix("plxpeth: ")
    return text.removesuffix(" (see --help)")


def _offscreen():
    env = dict(os.environ)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    return env


def plxsim(path, *args):
    subprocess.run([PLXSIM, "--out", str(path), *map(str, args)], check=True, capture_output=True)
    return str(path)


def records_of(path, *extra):
    """plxpeth --records as a list of (type, tick, time_ms, channel, unit)."""
    lines = plxpeth(path, "--records", *extra).splitlines()
    assert lines[0] == "type,tick,time_ms,channel,unit"
    return [tuple(int(x) for x in line.split(",")) for line in lines[1:]]


def with_damaged_block(src, dst, before=100):
    """A copy of the recording src with a block claiming 32767 waveforms of 32767 words put
    before its block number `before`: (dst, the damaged block's byte offset)."""
    data = bytearray(open(src, "rb").read())
    dsp, events, slow = struct.unpack_from("<3i", data, 140)
    at = 7504 + dsp * 1020 + events * 296 + slow * 296
    for _ in range(before):
        waveforms, words = struct.unpack_from("<2h", data, at + 12)
        at += 16 + 2 * waveforms * words
    damaged = bytearray(data[at : at + 16])
    struct.pack_into("<2h", damaged, 12, 32767, 32767)
    data[at:at] = damaged
    open(dst, "wb").write(data)
    return str(dst), at


def as_tuples(recs):
    return list(zip(*(recs[f].tolist() for f in ("type", "tick", "time_ms", "channel", "unit"))))


def assert_same(ours, theirs, where="$"):
    """ours (the module's value) equals theirs (json.loads of plxpeth's text) key for key, in
    the same order, value for value; a numpy array stands for a JSON list, NaN for null."""
    if isinstance(ours, np.ndarray):
        assert isinstance(theirs, list), where
        if ours.dtype.kind == "f":
            want = np.array([math.nan if x is None else x for x in theirs], dtype=float)
            assert ours.shape == want.shape, where
            assert np.array_equal(ours, want, equal_nan=True), where
        else:
            assert ours.dtype.kind == "i", where
            assert ours.tolist() == theirs, where
        return
    if isinstance(theirs, dict):
        assert isinstance(ours, dict), where
        assert list(ours) == list(theirs), where
        for k in theirs:
            assert_same(ours[k], theirs[k], f"{where}.{k}")
        return
    if isinstance(theirs, list):
        assert isinstance(ours, list), where
        assert len(ours) == len(theirs), where
        for i, (a, b) in enumerate(zip(ours, theirs)):
            assert_same(a, b, f"{where}[{i}]")
        return
    # JSON writes a whole double without ".0": 2.0 reads back as 2.
    assert isinstance(ours, bool) == isinstance(theirs, bool), where
    assert (ours is None) == (theirs is None), where
    assert ours == theirs, f"{where}: {ours!r} != {theirs!r}"


@pytest.fixture(scope="session")
def recordings(tmp_path_factory):
    """Small recordings, each a few hundred kilobytes."""
    d = tmp_path_factory.mktemp("recordings")
    return {
        # planted responses: significant p-values, onsets and offsets
        "planted": plxsim(
            d / "planted.plx", "--now", "--duration", 60, "--seed", 5, "--channels", 2, "--conditions", 3,
            "--latency-ms", "40:120", "--response-gain", 4,
        ),
        # no waveforms, more channels, unsorted spikes
        "plain": plxsim(d / "plain.plx", "--now", "--duration", 30, "--seed", 2, "--channels", 3,
                        "--waveform-words", 0),
        # condition words from 0x7FFF on: 0x8000 and above are negative 16-bit words
        "wide": plxsim(d / "wide.plx", "--now", "--duration", 60, "--seed", 4, "--condition-base", 32766,
                       "--conditions", 4),
    }
