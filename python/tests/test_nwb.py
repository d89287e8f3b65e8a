"""Recording.to_nwb against plxnwb: the same file for the same settings and metadata, but for the
identifier, the creation date and the object ids, each validated by the schema's validator."""

import os
import subprocess
import sys

import pytest

import rasterscope
from conftest import HERE, PLXSIM

sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "nwb"))
from nwbsame import differences  # noqa: E402

PLXNWB = os.environ.get("RASTERSCOPE_PLXNWB")
VALIDATE = os.environ.get("RASTERSCOPE_NWB_VALIDATE")
h5py = pytest.importorskip("h5py")
pytestmark = pytest.mark.skipif(not PLXNWB or not VALIDATE, reason="RASTERSCOPE_PLXNWB and RASTERSCOPE_NWB_VALIDATE")


def validate(path):
    r = subprocess.run([VALIDATE, path], capture_output=True, text=True)
    assert r.returncode == 0 and "0 error(s)" in r.stdout, r.stdout + r.stderr


@pytest.fixture(scope="module")
def recording(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("nwb") / "rec.plx")
    subprocess.run(
        [PLXSIM, "--out", path, "--now", "--duration", "40", "--channels", "2", "--seed", "5", "--latency-ms", "50"],
        check=True, capture_output=True)
    return path


CASES = [
    # to_nwb's arguments, plxnwb's options
    ({}, []),
    (
        dict(conditions=[(100, 0), (101, 0, "left"), (102, 1)], bin_ms=20, pre_ms=200, post_ms=400, until_record=3000,
             subject=dict(subject_id="M1", species="Mus musculus", sex="M", age="P90D"), session_id="s 1",
             experimenter=["Ito", "Sato"], lab="L", institution="I", timezone="-05:30", session_description="d"),
        ["--cond", "100/0", "--cond", "101/0:left", "--cond", "102/1", "--bin-ms", "20", "--pre-ms", "200",
         "--post-ms", "400", "--until-record", "3000", "--subject-id", "M1", "--species", "Mus musculus", "--sex", "M",
         "--age", "P90D", "--session-id", "s 1", "--experimenter", "Ito", "--experimenter", "Sato", "--lab", "L",
         "--institution", "I", "--timezone", "-05:30", "--session-description", "d"],
    ),
]


@pytest.mark.parametrize("keywords,options", CASES)
def test_to_nwb_equals_plxnwb(recording, tmp_path, keywords, options):
    mine, theirs = str(tmp_path / "module.nwb"), str(tmp_path / "tool.nwb")
    assert rasterscope.Recording(recording).to_nwb(mine, **keywords) == []
    subprocess.run([PLXNWB, recording, "--out", theirs, *options], check=True, capture_output=True)
    validate(mine)
    assert differences(mine, theirs) == []
    with h5py.File(mine, "r") as f:
        assert ("intervals" in f) == ("conditions" in keywords)


def test_to_nwb_refusals(recording, tmp_path):
    out = str(tmp_path / "refused.nwb")
    rec = rasterscope.Recording(recording)
    cases = [
        (dict(subject=dict(age="90 days")), ValueError, "^age: "),
        (dict(subject=dict(sex="male")), ValueError, "^sex: "),
        (dict(session_id="a/b"), ValueError, "^session_id: "),
        (dict(timezone="JST"), ValueError, "^timezone: "),
        (dict(conditions=[(1, 0)], bin_ms=0), ValueError, "^bin_ms: "),
        (dict(subject=dict(name="x")), TypeError, "name"),
        (dict(colour=1), TypeError, "colour"),
    ]
    for keywords, error, match in cases:
        with pytest.raises(error, match=match):
            rec.to_nwb(out, **keywords)
        assert not os.path.exists(out)
    with pytest.raises(OSError):
        rec.to_nwb(str(tmp_path / "no such folder" / "x.nwb"))
    os.mkdir(out)  # the whole file cannot take its name: nothing is left beside it
    with pytest.raises(OSError):
        rec.to_nwb(out)
    assert sorted(os.listdir(tmp_path)) == ["refused.nwb"]
