"""The served analysis from Python: the messages plxserve and rasterscope --serve publish over
ZeroMQ, as dicts with numpy arrays (Debian's python3-zmq)."""

import json

import numpy as np

# The analysis' per-bin numbers (null as NaN) and trigger times, as Recording.analysis() gives them.
_CONDITION_ARRAYS = ("mean", "sem", "smoothed", "z")
USER = b"rasterscope"  # the PLAIN user name that goes with a token


def _array(values):
    """Numbers with null as NaN, float64."""
    return np.asarray([np.nan if v is None else v for v in values], dtype=np.float64)


class Message(dict):
    """One message: the JSON object (schema, total_read, newest_ms, sent_ms and its payload),
    with topic beside. An analysis message's bin_starts_ms and each condition's trigger_ms, mean,
    sem, smoothed and z are numpy arrays; a units message also gives .to_frame()."""

    def __init__(self, topic, value):
        super().__init__(value)
        self.topic = topic
        analysis = self.get("analysis")
        if isinstance(analysis, dict):
            analysis["bin_starts_ms"] = np.asarray(analysis.get("bin_starts_ms", []), dtype=np.int64)
            for c in analysis.get("conditions", []):
                c["trigger_ms"] = np.asarray(c.get("trigger_ms", []), dtype=np.int64)
                for key in _CONDITION_ARRAYS:
                    if key in c:
                        c[key] = _array(c[key])

    def to_frame(self):
        """A units message's table as a pandas DataFrame, one row per unit and condition, as
        Recording.unit_table().to_frame() gives it."""
        if "units" not in self:
            raise TypeError(f"a {self.topic} message has no unit table")
        from . import UnitTable  # the module's, with the compiled part

        conditions = [(c["value"], c["mask"], c["name"]) for c in self.get("conditions", [])]
        return UnitTable(self["units"], conditions).to_frame()


def _socket(context, kind, endpoint, token):
    import zmq

    s = context.socket(kind)
    s.setsockopt(zmq.LINGER, 0)
    if token is not None:
        s.plain_username = USER
        s.plain_password = token.encode() if isinstance(token, str) else token
    s.connect(endpoint)
    return s


def state(endpoint, token=None, timeout_s=5.0):
    """The present state from a --zmq-state endpoint: {topic: Message}, the last message of
    every topic. Raises TimeoutError when no answer comes within timeout_s."""
    import zmq

    context = zmq.Context.instance()
    s = _socket(context, zmq.REQ, endpoint, token)
    try:
        s.send(b"state")
        if not s.poll(int(timeout_s * 1000)):
            raise TimeoutError(f"no state from {endpoint} within {timeout_s} s")
        frames = s.recv_multipart()
    finally:
        s.close()
    if not frames or frames[0] != b"state":
        raise ValueError(f"{endpoint}: {b' '.join(frames).decode(errors='replace')}")
    out = {}
    for topic, text in zip(frames[1::2], frames[2::2]):
        name = topic.decode()
        out[name] = Message(name, json.loads(text))
    return out


def subscribe(endpoint, topics=("units", "decision"), timeout_s=None, token=None, state_endpoint=None):
    """The messages published at endpoint (plxserve's --zmq, default tcp://127.0.0.1:5557) on
    these topics, each a Message, from now on: an iterator, subscribed at once. A topic matches
    every topic it begins (ZeroMQ's rule): "analysis" takes every analysis item, "analysis.1"
    the first, "" everything. With state_endpoint (--zmq-state), the present state of these
    topics comes first, asked for once subscribed (a message may then come twice: its seq tells).
    Each message's seq goes up by one: a gap is a message missed. Raises TimeoutError once
    timeout_s seconds pass without a message (never with None). token: the server's, for an
    endpoint off this machine. close() (or the end of a with block) disconnects."""
    return Subscription(endpoint, topics, timeout_s, token, state_endpoint)


class Subscription:
    """An iterator over the messages of a subscribe()."""

    def __init__(self, endpoint, topics, timeout_s, token, state_endpoint):
        import zmq

        if isinstance(topics, str):
            topics = (topics,)
        self.endpoint = endpoint
        self.timeout_s = timeout_s
        self._socket = _socket(zmq.Context.instance(), zmq.SUB, endpoint, token)
        for t in topics:
            self._socket.setsockopt(zmq.SUBSCRIBE, t.encode())
        self._first = []
        if state_endpoint is not None:
            now = state(state_endpoint, token)
            self._first = [now[name] for name in sorted(now) if any(name.startswith(t) for t in topics)]

    def __iter__(self):
        return self

    def __next__(self):
        if self._first:
            return self._first.pop(0)
        if self._socket is None:
            raise StopIteration
        wait = None if self.timeout_s is None else int(self.timeout_s * 1000)
        while True:
            if not self._socket.poll(wait):
                raise TimeoutError(f"no message from {self.endpoint} within {self.timeout_s} s")
            frames = self._socket.recv_multipart()
            if len(frames) == 2:  # else not a message of ours
                topic = frames[0].decode()
                return Message(topic, json.loads(frames[1]))

    def close(self):
        if self._socket is not None:
            self._socket.close()
            self._socket = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()
