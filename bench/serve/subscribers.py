#!/usr/bin/env python3
"""N ZeroMQ subscribers of a served session in one process, each keeping every message's
arrival (wall ms), topic, seq, total_read and newest_ms (read from the envelope only); at SIGTERM or after SECONDS they write
them as JSON lines to OUT (one object per subscriber).
Usage: subscribers.py ENDPOINT N SECONDS OUT"""

import json
import re
import signal
import sys
import time

import zmq


ENVELOPE = re.compile(rb'\{"schema":\d+,"seq":(\d+),"total_read":(\d+),"newest_ms":(\d+|null),')


def main():
    endpoint, n, seconds, out = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    context = zmq.Context()
    poller = zmq.Poller()
    sockets = []
    for _ in range(n):
        s = context.socket(zmq.SUB)
        s.setsockopt(zmq.SUBSCRIBE, b"")
        s.connect(endpoint)
        poller.register(s, zmq.POLLIN)
        sockets.append(s)
    kept = {id(s): [] for s in sockets}
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(True))
    end = time.time() + seconds
    while not stop and time.time() < end:
        for s, _ in poller.poll(100):
            while True:
                try:
                    topic, text = s.recv_multipart(zmq.NOBLOCK)
                except zmq.Again:
                    break
                now = time.time() * 1000.0
                # The envelope leads the message: read it alone, as a program that wants only
                # the news would, so that ten readers in one process keep up with 1 MB tables.
                m = ENVELOPE.match(text)
                newest = None if m.group(3) == b"null" else int(m.group(3))
                kept[id(s)].append([now, topic.decode(), int(m.group(1)), int(m.group(2)), newest])
    with open(out, "w") as f:
        for s in sockets:
            f.write(json.dumps(kept[id(s)]) + "\n")


if __name__ == "__main__":
    main()
