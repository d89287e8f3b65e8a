"""plxserve's messages from Python while plxsim grows a recording: every units and analysis
message equals plxpeth --until-record of its total_read, decisions come once each in order, a
late joiner's state is the last message of each topic, a new recording is announced and its
numbers start over, and bad clients cost the good ones no message."""

import os
import signal
import subprocess
import threading
import time

import numpy as np
import pytest

from conftest import BUILD, PLXSIM, assert_same, plxpeth_json

import rasterscope

PLXSERVE = os.environ.get("RASTERSCOPE_PLXSERVE") or os.path.join(BUILD, "tools/plxserve/plxserve")
RASTERSCOPE = os.environ.get("RASTERSCOPE_APP") or os.path.join(BUILD, "app/rasterscope")
PLXWS = os.environ.get("RASTERSCOPE_PLXWS") or os.path.join(BUILD, "tools/plxws/plxws")
LOCAL = "tcp://127.0.0.1:*"  # a free port of the loopback, as the system chooses it
CONDITIONS = ("100/0", "101/0:right")
COND_ARGS = [a for c in CONDITIONS for a in ("--cond", c)]
# Short trials and strong planted responses: some units become significant within seconds.
SIM_ARGS = ["--channels", "4", "--units", "2", "--conditions", "2", "--trial-ms", "600", "--iti-ms", "200",
            "--latency-ms", "30:120", "--speed", "10"]


class Served:
    """plxsim growing `path` and plxserve following it, both stopped at the end."""

    def __init__(self, path, seed, duration_s, *serve_args, command=None, env=None):
        self.path = str(path)
        self.flush_log = self.path + ".flush"
        self.sim = self.grow(seed, duration_s)
        command = command or [PLXSERVE, self.path, *COND_ARGS, "--analysis", "1:1", "--idle-s", "2", "--stats"]
        self.serve = subprocess.Popen(
            [*command, "--refresh-ms", "200", "--zmq", LOCAL, "--zmq-state", LOCAL, *serve_args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        self.listening = {}
        while len(self.listening) < 2:
            line = self.serve.stdout.readline()
            assert line, f"plxserve ended: {self.serve.stderr.read()}"
            kind, _, where = line.strip().partition(" ")
            self.listening[kind] = where
        self.endpoint, self.state_endpoint = self.listening["zmq"], self.listening["zmq-state"]

    def grow(self, seed, duration_s):
        """plxsim writing a new recording into the file; returns once its header is there."""
        if os.path.exists(self.flush_log):
            os.remove(self.flush_log)
        sim = subprocess.Popen([PLXSIM, "--out", self.path, *SIM_ARGS, "--duration", str(duration_s), "--seed",
                                str(seed), "--flush-log", self.flush_log],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not (os.path.exists(self.flush_log) and os.path.getsize(self.flush_log) > 0):
            assert time.monotonic() < deadline, "plxsim wrote nothing"
            time.sleep(0.01)
        return sim

    def stop(self):
        """Stops plxserve: its --stats line."""
        for p in (self.sim, self.serve):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        self.sim.wait(timeout=10)
        _, err = self.serve.communicate(timeout=10)
        return err


@pytest.fixture
def served(tmp_path):
    made = []

    def start(seed=3, duration_s=40, *serve_args, **how):
        s = Served(tmp_path / "live.plx", seed, duration_s, *serve_args, **how)
        made.append(s)
        return s

    yield start
    for s in made:
        s.stop()


def until_stopped(messages, sim):
    """The messages up to the first stopped_growing decision after plxsim ended, by seq, each once."""
    got = {}
    for m in messages:
        got.setdefault(m["seq"], m)
        d = m.get("decision")
        if d and d["event"] == "stopped_growing" and sim.poll() is not None:
            break
    return [got[k] for k in sorted(got)]


def check_numbers(path, messages):
    """Every units and analysis message equals plxpeth --until-record of its total_read."""
    checked = 0
    for m in messages:
        n = str(m["total_read"])
        if n == "0":  # the header alone: nothing yet, which --until-record cannot ask for
            assert m.get("units", []) == [] and all(c["trials"] == 0 for c in m.get("analysis", {}).get("conditions", []))
            continue
        if m.topic == "units":
            assert m["conditions"] == [{"name": "", "value": 100, "mask": 0}, {"name": "right", "value": 101, "mask": 0}]
            assert_same(m["units"], plxpeth_json(path, "--units", *COND_ARGS, "--until-record", n), f"units@{n}")
        elif m.topic == "analysis.1":
            assert m["id"] == 1 and m["count_from"] == 0
            want = plxpeth_json(path, "--channel", "1", "--unit", "1", *COND_ARGS, "--until-record", n)
            assert_same(m["analysis"], want, f"analysis@{n}")
        else:
            continue
        checked += 1
    return checked


def expected_decisions(messages):
    """The decisions the units and analysis messages call for, in order: a unit and condition
    the first time it is significant, an item's condition the first time it needs no more trials."""
    want, seen = [], set()
    for m in messages:
        if m.topic == "units":
            for u in m["units"]:
                for k, c in enumerate(u.get("conditions", [])):
                    key = ("significant", "units", u["channel"], u["unit"], k + 1)
                    if c["significant"] and key not in seen:
                        seen.add(key)
                        want.append((key, m["seq"]))
        elif m.topic.startswith("analysis."):
            for k, c in enumerate(m["analysis"]["conditions"]):
                key = ("trials_needed_reached_zero", m.topic, m["analysis"]["channel"], m["analysis"]["unit"], k + 1)
                if c["trials_needed"] == 0 and key not in seen:
                    seen.add(key)
                    want.append((key, m["seq"]))
    return want


def decision_key(d):
    return (d["event"], d["source"], d["channel"], d["unit"], d["condition"])


def test_messages_equal_plxpeth_decisions_come_once_in_order_and_a_late_joiner_gets_the_last(served):
    s = served()
    messages = until_stopped(rasterscope.subscribe(s.endpoint, topics=("",), timeout_s=30), s.sim)
    assert s.sim.wait(timeout=30) == 0
    seqs = [m["seq"] for m in messages]
    assert seqs == list(range(seqs[0], seqs[-1] + 1)), "a message was missed"
    # Joined before anything was significant: no decision of that kind can have gone before.
    first_units = next(m for m in messages if m.topic == "units")
    assert not any(c["significant"] for u in first_units["units"] for c in u.get("conditions", []))

    assert check_numbers(s.path, messages) >= 10

    want = expected_decisions(messages)
    assert len(want) >= 3, "the planted responses made too few units significant to test"
    got = [(decision_key(m["decision"]), m) for m in messages
           if m.topic == "decision" and m["decision"]["event"] in ("significant", "trials_needed_reached_zero")]
    assert [k for k, _ in got] == [k for k, _ in want]
    for (_, m), (_, seq) in zip(got, want):
        # Told after the message of the numbers that call for it, before its source's next, with
        # its total_read.
        source = next(x for x in messages if x["seq"] == seq)
        assert seq < m["seq"] and m["total_read"] == source["total_read"]
        assert not any(x.topic == source.topic for x in messages if seq < x["seq"] < m["seq"])
    d = messages[-1]["decision"]
    assert d["event"] == "stopped_growing" and d["idle_ms"] == 2000
    assert sum(m.topic == "decision" and m["decision"]["event"] == "stopped_growing" for m in messages) == 1
    assert not any(m.topic == "decision" and m["decision"]["event"] in ("growing_again", "new_recording")
                   for m in messages)

    # A late joiner's state is the last message of every topic.
    state = rasterscope.state(s.state_endpoint)
    assert sorted(state) == ["analysis.1", "decision", "units"]
    for topic, m in state.items():
        last = [x for x in messages if x.topic == topic][-1]
        assert m["seq"] == last["seq"]
        np.testing.assert_equal(dict(m), dict(last), err_msg=topic)
    # And subscribing with the state gives it first.
    late = rasterscope.subscribe(s.endpoint, topics=("units", "decision"), timeout_s=5,
                                 state_endpoint=s.state_endpoint)
    assert [next(late)["seq"], next(late)["seq"]] == [state["decision"]["seq"], state["units"]["seq"]]
    late.close()

    # The units message as a table.
    frame = state["units"].to_frame()
    assert len(frame) == 2 * len(state["units"]["units"])
    assert list(frame["name"].unique()) == ["", "right"]

    stats = s.stop()
    assert f"{seqs[-1]} messages" in stats, stats


def test_a_new_recording_is_announced_and_its_numbers_start_over(served):
    s = served(3, 20)
    first = until_stopped(rasterscope.subscribe(s.endpoint, topics=("",), timeout_s=30), s.sim)
    last_units = [m for m in first if m.topic == "units"][-1]
    assert check_numbers(s.path, [m for m in first if m.topic != "decision"][-4:]) == 4

    sub = rasterscope.subscribe(s.endpoint, topics=("",), timeout_s=30)
    s.sim = s.grow(5, 20)  # another recording in the file's place
    second = until_stopped(sub, s.sim)
    assert s.sim.wait(timeout=30) == 0
    decisions = [m["decision"]["event"] for m in second if m.topic == "decision"]
    assert decisions[0] == "new_recording" and decisions[-1] == "stopped_growing"
    assert decisions.count("new_recording") == 1 and "growing_again" not in decisions
    announced = next(m["seq"] for m in second if m.topic == "decision")
    after = [m for m in second if m["seq"] > announced and m.topic == "units"]
    assert after and after[0]["total_read"] < last_units["total_read"]
    assert [m["total_read"] for m in after] == sorted(m["total_read"] for m in after)
    assert check_numbers(s.path, [m for m in second if m["seq"] > announced]) > 0
    # The state is of the new recording only.
    state = rasterscope.state(s.state_endpoint)
    assert all(m["seq"] > announced or topic == "decision" for topic, m in state.items())


def test_bad_clients_cost_the_good_ones_no_message(served):
    import zmq

    s = served(7, 40)
    good = rasterscope.subscribe(s.endpoint, topics=("",), timeout_s=30)
    first = next(good)  # joined: from here on every message must come
    context = zmq.Context()
    # Subscribed to everything and never reading, with room for one message.
    stuck = context.socket(zmq.SUB)
    stuck.setsockopt(zmq.RCVHWM, 1)
    stuck.setsockopt(zmq.RCVBUF, 4096)
    stuck.setsockopt(zmq.SUBSCRIBE, b"")
    stuck.connect(s.endpoint)
    errors = []

    def churn():
        try:
            for i in range(1000):
                c = context.socket(zmq.SUB)
                c.setsockopt(zmq.LINGER, 0)
                c.setsockopt(zmq.SUBSCRIBE, b"")
                c.connect(s.endpoint if i % 2 else s.state_endpoint)
                c.close()
            # Requests that are not "state", and one far too long: answered or dropped.
            for frames in ([b"hello"], [b"state", b"more"], [b"x" * 100000]):
                r = context.socket(zmq.REQ)
                r.setsockopt(zmq.LINGER, 0)
                r.connect(s.state_endpoint)
                r.send_multipart(frames)
                if r.poll(2000) and frames[0] != b"x" * 100000:
                    assert r.recv_multipart()[0] == b"error"
                r.close()
        except Exception as e:  # reported by the test's thread
            errors.append(e)

    t = threading.Thread(target=churn)
    t.start()
    messages = until_stopped(_chain(first, good), s.sim)
    t.join(timeout=60)
    assert not errors, errors
    seqs = [m["seq"] for m in messages]
    assert seqs == list(range(seqs[0], seqs[-1] + 1)), "the good subscriber missed a message"
    assert len(seqs) >= 20
    # The server still answers, and sent no more than the good subscriber saw.
    state = rasterscope.state(s.state_endpoint)
    assert max(m["seq"] for m in state.values()) == seqs[-1]
    stuck.close()
    context.term()


def _chain(first, rest):
    yield first
    yield from rest


def test_a_token_keeps_out_the_clients_without_it(served):
    s = served(3, 300, "--token", "secret-token-1")
    with pytest.raises(TimeoutError):
        next(rasterscope.subscribe(s.endpoint, topics=("",), timeout_s=2))
    with pytest.raises(TimeoutError):
        rasterscope.state(s.state_endpoint, timeout_s=1)
    with pytest.raises(TimeoutError):
        next(rasterscope.subscribe(s.endpoint, topics=("",), timeout_s=2, token="secret-token-2"))
    m = next(rasterscope.subscribe(s.endpoint, topics=("",), timeout_s=10, token="secret-token-1"))
    assert m["schema"] == 1
    assert "units" in rasterscope.state(s.state_endpoint, token="secret-token-1")
    err = s.stop()
    assert "refused a client" in err and "wrong token" in err


@pytest.mark.parametrize("program", ["plxserve", "rasterscope"])
def test_a_workspace_is_served_as_rasterscope_shows_it(served, tmp_path, program):
    # A workspace with an analysis window on the conditions and the unit overview shown on them.
    workspace = tmp_path / "served.plxws"
    subprocess.run([PLXWS, "--out", str(workspace), "--analysis", "1:1:100/0,101/0:right", "--overview-source",
                    "right"], check=True, capture_output=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=str(tmp_path), HOME=str(tmp_path))
    path = tmp_path / "live.plx"
    command = [PLXSERVE, str(path), str(workspace)] if program == "plxserve" else \
        [RASTERSCOPE, "--serve", str(path), str(workspace)]
    s = served(3, 30, command=command, env=env)
    messages = []
    with rasterscope.subscribe(s.endpoint, topics=("units", "analysis"), timeout_s=2) as sub:
        while True:  # until plxsim has ended and nothing more comes
            try:
                messages.append(next(sub))
            except TimeoutError:
                if s.sim.poll() is not None:
                    break
    assert s.sim.wait(timeout=30) == 0
    checked = 0
    for m in messages:
        n = str(m["total_read"])
        if n == "0":
            continue
        conds = ["--cond", "100/0", "--cond", "101/0"]
        if m.topic == "units":
            assert_same(m["units"], plxpeth_json(path, "--units", *conds, "--until-record", n), f"units@{n}")
        else:
            assert m.topic == "analysis.1"
            want = plxpeth_json(path, "--channel", "1", "--unit", "1", *conds, "--until-record", n)
            assert_same(m["analysis"], want, f"analysis@{n}")
        checked += 1
    assert checked >= 10
    assert {m.topic for m in messages} == {"units", "analysis.1"}
    # Beside the numbers, the raster of the newest trials the window shows: a list per condition,
    # each trial's trigger at or before the message's newest time.
    trials = 0
    for m in messages:
        if m.topic != "analysis.1":
            continue
        assert len(m["raster"]) == 2
        for rows in m["raster"]:
            for t in rows:
                assert 0 <= int(t["trigger_ms"]) <= int(m["newest_ms"])
                trials += 1
    assert trials > 0


def _page_address(s):
    """The page's address from plxserve's next line ("page: http://HOST:PORT/ ...")."""
    line = s.serve.stdout.readline()
    assert line.startswith("page: http://"), line
    return line.split()[1].replace("0.0.0.0", "127.0.0.1")


def _status(url):
    import urllib.error
    import urllib.request

    try:
        with urllib.request.urlopen(url, timeout=10) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, b""


@pytest.mark.parametrize("program", ["plxserve", "rasterscope"])
def test_the_page_is_served_beside_the_sockets_and_shares_their_token(served, tmp_path, program):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=str(tmp_path), HOME=str(tmp_path))
    path = tmp_path / "live.plx"
    command = [PLXSERVE, str(path), *COND_ARGS] if program == "plxserve" else [RASTERSCOPE, "--serve", str(path)]
    s = served(3, 300, "--http", "127.0.0.1:0", command=command, env=env)
    page = _page_address(s)
    status, body = _status(page)
    assert status == 200 and b"<html" in body.lower()
    assert _status(page + "..%2f..%2fetc%2fpasswd")[0] == 404
    s.stop()

    # Off the loopback address the page asks for the sockets' token.
    s = served(3, 300, "--token", "secret-token-1", "--http", "0.0.0.0:0", command=command, env=env)
    page = _page_address(s)
    assert _status(page)[0] == 401
    assert _status(page + "?token=secret-token-2")[0] == 401
    status, body = _status(page + "?token=secret-token-1")
    assert status == 200 and b"<html" in body.lower()
