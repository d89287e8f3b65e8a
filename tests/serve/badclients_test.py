"""Clients that misbehave, beside good ones, against webhost: 1000 connect/disconnect cycles, a
client that never reads, 100 page loads at once, malformed requests, over-long headers, paths
with "..", another site's Host or Origin, a WebSocket frame of 16 MiB, a request that never
ends. The server answers or drops each, with a log line, and the good clients see every message.
Usage: badclients_test.py WEBHOST PLXSIM PLXPETH PAGE_DIR OUT_DIR"""
import concurrent.futures
import json
import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webclients import Host, WebSocketClient, get, http_get, write_message  # noqa: E402

webhost, plxsim, plxpeth, page_dir, out = sys.argv[1:6]
os.makedirs(out, exist_ok=True)
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


recording = os.path.join(out, "rec.plx")
subprocess.run([plxsim, "--out", recording, "--now", "--duration", "60", "--channels", "8", "--seed", "2"],
               check=True, stdout=subprocess.DEVNULL)
conds = ["--cond", "100/0", "--cond", "101/0", "--cond", "102/0", "--cond", "103/0"]
analysis = json.loads(subprocess.run([plxpeth, recording, "--channel", "1", "--unit", "1", *conds],
                                     check=True, capture_output=True).stdout)
units = json.loads(subprocess.run([plxpeth, recording, "--units", *conds], check=True, capture_output=True).stdout)
# Messages told apart by their total_read, as a growing recording's are.
COUNT = 150
paths = []
for i in range(COUNT):
    topic = "units" if i % 2 == 0 else "analysis.1"
    path = os.path.join(out, f"m{i}.json")
    write_message(path, "units" if topic == "units" else "analysis", units if topic == "units" else analysis,
                  i + 1, analysis["newest_ms"])
    paths.append((topic, path))

index = open(os.path.join(page_dir, "index.html"), "rb").read()
host = Host(webhost, page_dir, "--max-queue", str(256 * 1024), "--request-timeout-ms", "1500")
port = host.port
good = [WebSocketClient(port) for _ in range(3)]
check(all(c.status == 101 for c in good), "the good clients connected")
silent = WebSocketClient(port, read=False)  # never reads a byte
check(silent.status == 101, "the silent client connected")
silent.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)

stop = threading.Event()


def publish():
    for topic, path in paths:
        host.send(topic, path)
        time.sleep(0.01)
    stop.set()


def cycles():
    for i in range(1000):
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            if i % 3 == 1:
                s.sendall(b"GET / HT")  # half a request, then gone
            elif i % 3 == 2:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")  # reset on close


def page_load(_):
    codes = [get(port, p)[0] for p in ("/", "/page.js", "/page.css")]
    ws = WebSocketClient(port, read=True, timeout=30)
    got = ws.wait_for(1, timeout=30)
    ws.close()
    return codes, ws.status, got


publisher = threading.Thread(target=publish)
publisher.start()
cycler = threading.Thread(target=cycles)
cycler.start()
with concurrent.futures.ThreadPoolExecutor(max_workers=100) as pool:
    loads = list(pool.map(page_load, range(100)))
check(all(codes == [200, 200, 200] for codes, _, _ in loads), "100 page loads at once: every file")
check(all(status == 101 and got for _, status, got in loads), "100 page loads at once: every WebSocket had a message")

REFUSED = [
    (b"GARBAGE\r\n\r\n", 400, "not METHOD TARGET VERSION"),
    (b"GET / HTTP/1.1\nHost: x\n\n", 400, "without CR"),
    (b"GET / HTTP/3.0\r\nHost: 127.0.0.1\r\n\r\n", 505, "not HTTP/1.0"),
    (b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc", 413, "a request body"),
    (b"DELETE / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405, "method DELETE"),
    (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + b"v" * 20000 + b"\r\n\r\n", 431, "exceed"),
    (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + b"".join(b"X-%d: v\r\n" % i for i in range(100)) + b"\r\n", 431,
     "more than 64 headers"),
    (b"GET /" + b"a" * 5000 + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414, "too long"),
    (b"GET /../CMakeLists.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, "refused"),
    (b"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, "refused"),
    (b"GET /./page.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, "refused"),
    (b"GET /.. HTTP/1.0\r\n\r\n", 404, "refused"),
    (b"GET / HTTP/1.1\r\nHost: rebound.example:8080\r\n\r\n", 421, "not a local name"),
    (b"GET /socket HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, "without a WebSocket upgrade"),
]
for request, code, logged in REFUSED:
    status, _, body = http_get(port, request)
    check(status == code, f"{request[:40]!r}: {status}, not {code}")
    check(index not in body and b"#include" not in body and b"root:" not in body, f"{request[:40]!r} served a file")
    check(host.logged(logged), f"{request[:40]!r}: no log line with {logged!r}")
status, _, body = get(port, "/")
check(status == 200 and body == index, "a good request still gets the page")

# Another site's page may not open the WebSocket.
check(WebSocketClient(port, headers="Origin: http://elsewhere.example\r\n").status == 403, "a foreign Origin")

# A request that never ends is closed at its deadline.
with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
    s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    started = time.monotonic()
    check(s.recv(100) == b"" and time.monotonic() - started < 8, "a request that never ends was not closed")

# A WebSocket frame of 16 MiB: dropped, without the server taking it in.
big = WebSocketClient(port, read=False)
big.send_frame_header(1, 16 * 1024 * 1024)
sent = 0
try:
    chunk = b"x" * 65536
    while sent < 16 * 1024 * 1024:
        big.sock.sendall(chunk)
        sent += len(chunk)
except OSError:
    pass
big.sock.settimeout(10)
try:
    rest = b""
    while True:
        data = big.sock.recv(65536)
        if not data:
            break
        rest += data
except OSError:
    pass
big.close()
check(host.logged("WebSocket closed (code 1009"), "the 16 MiB frame closed its socket with 1009")

publisher.join()
cycler.join()
for c in good:
    check(c.wait_for(COUNT, timeout=30), f"a good client got {len(c.messages)} of {COUNT} messages")
    seen = [m["message"]["total_read"] for m in c.messages]
    check(seen == list(range(1, COUNT + 1)), f"a good client's messages out of order or missing: {seen[:10]}...")
    c.close()
check(host.logged("stopped reading"), "the silent client was not dropped")
silent.close()

# A late joiner gets the last message of every topic at once.
late = WebSocketClient(port)
check(late.wait_for(2, timeout=10), "the late joiner got the last messages")
last = {m["topic"]: m["message"]["total_read"] for m in late.messages}
check(last == {"units": COUNT - 1, "analysis.1": COUNT}, f"the late joiner got {last}")
late.close()

code = host.close()
check(code == 0, f"webhost exited with {code}")
print("\n".join(line for line in host.log if "1009" in line or "dropped" in line))
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
