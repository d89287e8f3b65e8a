"""Clients of the page's server for its tests and benchmark, on Python's standard library only:
the host that replays messages, a WebSocket reader, raw HTTP, and Chromium driven over its
DevTools protocol on a pipe."""
import base64
import fcntl
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time


class Host:
    """webhost: the page's server replaying messages from files; `send` waits for its answer."""

    def __init__(self, binary, assets, *args):
        self.proc = subprocess.Popen([binary, "--assets", assets, *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        m = re.match(r"page: http://([^/]+)/(\S*)", line)
        if not m:
            raise RuntimeError("webhost said: " + line + self.proc.stderr.read())
        self.authority, self.suffix = m.group(1), m.group(2)
        self.port = int(self.authority.rsplit(":", 1)[1])
        self.log = []
        self._reader = threading.Thread(target=self._read_log, daemon=True)
        self._reader.start()

    def _read_log(self):
        for line in self.proc.stderr:
            self.log.append(line.rstrip("\n"))

    def logged(self, text, timeout=5):
        """Whether a log line holds text, waiting for it a while: the log comes on its own pipe."""
        deadline = time.monotonic() + timeout
        while True:
            if any(text in line for line in list(self.log)):
                return True
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)

    def send(self, topic, path):
        self.proc.stdin.write(f"send {topic} {path}\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        if answer.strip() != "sent " + topic:
            raise RuntimeError("webhost answered " + repr(answer))

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            self.proc.wait(timeout=20)
        self._reader.join(timeout=5)
        return self.proc.returncode


def write_message(path, payload_key, payload, total_read, newest_ms):
    with open(path, "w") as f:
        json.dump({"schema": 1, "total_read": total_read, "newest_ms": newest_ms, "sent_ms": 0,
                   payload_key: payload}, f)


def http_get(port, request, timeout=10):
    """Sends raw request bytes; returns (status or None, head, body) of what came back."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request)
        data = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        except (ConnectionResetError, socket.timeout):
            pass
    head, _, body = data.partition(b"\r\n\r\n")
    m = re.match(rb"HTTP/1\.1 (\d{3}) ", head)
    return (int(m.group(1)) if m else None), head, body


def get(port, path, host=None, headers=""):
    return http_get(port, f"GET {path} HTTP/1.1\r\nHost: {host or '127.0.0.1:%d' % port}\r\n{headers}\r\n".encode())


class WebSocketClient:
    """A client of the page's WebSocket that reads every message, or with read=False none."""

    def __init__(self, port, path="/socket", headers="", read=True, timeout=30):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                           f"{headers}\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                break
            head += chunk
        m = re.match(rb"HTTP/1\.1 (\d{3})", head)
        self.status = int(m.group(1)) if m else None
        self.messages = []
        self.closed = False
        self.arrived = threading.Condition()
        self.thread = None
        if self.status == 101 and read:
            self.thread = threading.Thread(target=self._read, daemon=True)
            self.thread.start()

    def _exactly(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def _read(self):
        parts = b""
        try:
            while True:
                b0, b1 = self._exactly(2)
                n = b1 & 0x7F
                if n == 126:
                    n = struct.unpack(">H", self._exactly(2))[0]
                elif n == 127:
                    n = struct.unpack(">Q", self._exactly(8))[0]
                payload = self._exactly(n)
                opcode = b0 & 0x0F
                if opcode == 8:
                    break
                if opcode in (0, 1, 2):
                    parts += payload
                    if b0 & 0x80:
                        with self.arrived:
                            self.messages.append(json.loads(parts.decode()))
                            self.arrived.notify_all()
                        parts = b""
        except (EOFError, OSError):
            pass
        with self.arrived:
            self.closed = True
            self.arrived.notify_all()

    def wait_for(self, count, timeout=20):
        with self.arrived:
            self.arrived.wait_for(lambda: len(self.messages) >= count or self.closed, timeout)
            return len(self.messages) >= count

    def send_frame_header(self, opcode, length):
        """A masked frame's header announcing `length` bytes, as a client sends."""
        if length < 126:
            head = struct.pack(">BB", 0x80 | opcode, 0x80 | length)
        elif length < 65536:
            head = struct.pack(">BBH", 0x80 | opcode, 0x80 | 126, length)
        else:
            head = struct.pack(">BBQ", 0x80 | opcode, 0x80 | 127, length)
        self.sock.sendall(head + b"\0\0\0\0")

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
        if self.thread:
            self.thread.join(timeout=5)


class Chromium:
    """Headless Chromium, driven over the DevTools protocol on a pipe (no port opened)."""

    def __init__(self, width=1400, height=1000, extra_args=()):
        binary = shutil.which("chromium") or shutil.which("chromium-browser")
        if not binary:
            raise FileNotFoundError("chromium")
        self.profile = tempfile.mkdtemp(prefix="page-test-chromium-")
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()

        def pipes():
            # Above the low numbers first: a pipe's own number may be 3 or 4.
            r = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)
            w = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)
            os.dup2(r, 3)
            os.dup2(w, 4)

        args = [binary, "--headless=new", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
                "--no-first-run", "--no-default-browser-check", "--disable-extensions", "--mute-audio",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-dev-shm-usage", f"--window-size={width},{height}", f"--user-data-dir={self.profile}",
                *extra_args, "about:blank"]
        self.proc = subprocess.Popen(args, preexec_fn=pipes, pass_fds=(3, 4),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._buffer = b""
        self._next = 0
        self._events = []
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]
        self.call("Page.enable", session=True)
        self.call("Runtime.enable", session=True)

    def _receive(self):
        while b"\0" not in self._buffer:
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise EOFError("chromium closed its pipe")
            self._buffer += chunk
        message, _, self._buffer = self._buffer.partition(b"\0")
        return json.loads(message)

    def call(self, method, session=False, **params):
        """A command to the browser, or with session to the page (True: the first tab)."""
        self._next += 1
        ident = self._next
        message = {"id": ident, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session if session is True else session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._receive()
            if answer.get("id") == ident:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self._events.append(answer)

    def new_tab(self, url):
        """Another tab on url; its session for call and evaluate."""
        # A window of its own, shown as a user's would be: a background tab draws no frames.
        target = self.call("Target.createTarget", url=url, newWindow=True, background=False)["targetId"]
        return self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]

    def evaluate(self, expression, await_promise=False, session=True):
        r = self.call("Runtime.evaluate", session=session, expression=expression, returnByValue=True,
                      awaitPromise=await_promise)
        if "exceptionDetails" in r:
            raise RuntimeError(f"{expression[:80]}: {r['exceptionDetails']}")
        return r["result"].get("value")

    def navigate(self, url):
        self.call("Page.navigate", session=True, url=url)

    def wait_until(self, expression, timeout=10, interval=0.02):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                value = self.evaluate(expression)
            except RuntimeError:
                value = None
            if value:
                return value
            time.sleep(interval)
        return None

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", session=True, format="png", captureBeyondViewport=True)["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.call("Browser.close")
        except (EOFError, OSError, RuntimeError):
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)
