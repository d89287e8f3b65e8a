#!/usr/bin/env bash
# The page under load: one rig's messages (plxpeth's units and analysis numbers of a plxsim
# recording of CHANNELS channels, a units and an analysis message every PERIOD ms, each with a
# total_read of its own) replayed through the page's server (webhost) for MINUTES, to CLIENTS
# browser tabs in headless Chromiums (ten tabs to a browser) and, in one more, a tab that times
# each message from its sending (sent_ms) to the frame that draws it. Prints the latency
# p50/p95/max, the server thread's CPU (share of one core) and the host's memory at the start, every
# 30 s and at the end, the tabs' JS heap and the browsers' memory, and whether every tab saw every
# units message.
# Usage: bench/serve/page.sh [BUILD] [MINUTES] [CLIENTS] [CHANNELS] [PERIOD]
#   BUILD defaults to build/dev (webhost, plxsim, plxpeth built); MINUTES 3; CLIENTS 50;
#   CHANNELS 128; PERIOD 100 (ms).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/dev}" && pwd)
minutes=${2:-3} clients=${3:-50} channels=${4:-128} period=${5:-100}
for t in tests/serve/webhost tools/plxsim/plxsim tools/plxpeth/plxpeth; do
  [ -x "$build/$t" ] || { echo "page.sh: $build/$t is not built" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
exec python3 - "$root" "$build" "$work" "$minutes" "$clients" "$channels" "$period" <<'EOF'
import json, os, statistics, subprocess, sys, time
root, build, work = sys.argv[1:4]
minutes, clients, channels, period = float(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7])
sys.path.insert(0, os.path.join(root, "tests", "serve"))
from webclients import Chromium, Host, write_message

plxpeth = os.path.join(build, "tools/plxpeth/plxpeth")
rec = os.path.join(work, "rec.plx")
subprocess.run([os.path.join(build, "tools/plxsim/plxsim"), "--out", rec, "--now", "--duration", "600",
                "--channels", str(channels), "--seed", "9", "--latency-ms", "40:90"], check=True, stdout=subprocess.DEVNULL)
conds = ["--cond", "100/0", "--cond", "101/0", "--cond", "102/0", "--cond", "103/0", "--smooth-ms", "20"]
moments = []
for k in range(8):
    n = 200000 + 50000 * k
    units = json.loads(subprocess.run([plxpeth, rec, "--units", *conds, "--until-record", str(n)], check=True, capture_output=True).stdout)
    analysis = json.loads(subprocess.run([plxpeth, rec, "--channel", "1", "--unit", "1", *conds, "--until-record", str(n)], check=True, capture_output=True).stdout)
    moments.append((units, analysis, analysis["newest_ms"]))
sizes = []

def message(i):
    """The i-th pair of messages: a moment's numbers under a total_read of their own."""
    units, analysis, newest = moments[i % len(moments)]
    pu, pa = os.path.join(work, "u.json"), os.path.join(work, "a.json")
    write_message(pu, "units", units, i + 1, newest)
    write_message(pa, "analysis", analysis, i + 1, newest)
    if not sizes:
        sizes.extend([os.path.getsize(pu), os.path.getsize(pa)])
    return pu, pa

def web_thread(pid):
    """The server's own thread (named "web"): its CPU, not the replaying host's."""
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/comm") as f:
            if f.read().strip() == "web":
                return f"{pid}/task/{tid}"
    raise RuntimeError("no web thread")

def proc_stat(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks

def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0

def tree_rss_mb(pid):
    total, todo = 0.0, [pid]
    while todo:
        p = todo.pop()
        try:
            total += rss_mb(p)
            with open(f"/proc/{p}/task/{p}/children") as f:
                todo += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return total

flags = ["--disable-background-timer-throttling", "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows"]
host = Host(os.path.join(build, "tests/serve/webhost"), os.path.join(root, "serve/web/page"))
url = f"http://127.0.0.1:{host.port}/?lang=en"
pu, pa = message(0)
host.send("units", pu)
host.send("analysis.1", pa)
# Ten tabs to a browser: 50 people's browsers are not one process whose network service
# carries every tab's socket.
crowds = [Chromium(extra_args=flags) for _ in range((clients + 9) // 10)]
tabs = [(crowds[k // 10], crowds[k // 10].new_tab(url)) for k in range(clients)]
SEEN = ("window.__seen = new Set(); window.addEventListener('served', e => { if (e.detail.topic === 'units') "
        "window.__seen.add(String(e.detail.totalRead)); });")
deadline = time.monotonic() + 120
for crowd, t in tabs:
    while not crowd.evaluate("document.readyState === 'complete' && !!document.body.dataset.painted", session=t):
        if time.monotonic() > deadline:
            sys.exit("page.sh: a tab did not show the page within 120 s")
        time.sleep(0.05)
    crowd.evaluate(SEEN, session=t)
timer = Chromium(extra_args=flags)
timer.navigate(url)
timer.wait_until("document.body && document.body.dataset.painted", timeout=20)
# Each message's time to the frame that draws it, or draws a newer one of its kind.
timer.evaluate("window.__lat = {}; window.addEventListener('drawn', e => { const d = e.detail; "
               "requestAnimationFrame(() => { const now = performance.timeOrigin + performance.now(); "
               "for (const sent of d.sent) (window.__lat[d.what] = window.__lat[d.what] || []).push(now - sent); }); });")

def heap(tab):
    crowd, session = tab
    metrics = crowd.call("Performance.getMetrics", session=session)["metrics"]
    return next(m["value"] for m in metrics if m["name"] == "JSHeapUsedSize") / 1e6
for crowd, t in tabs:
    crowd.call("Performance.enable", session=t)
heap0 = [heap(t) for t in tabs]
crowd_rss = lambda: sum(tree_rss_mb(c.proc.pid) for c in crowds)
crowd_mb0, timer_mb0 = crowd_rss(), tree_rss_mb(timer.proc.pid)
thread = web_thread(host.proc.pid)
server_mb0, cpu0, t0 = rss_mb(host.proc.pid), proc_stat(thread), time.monotonic()
sent_units = []
i, next_at, mark = 1, time.monotonic(), time.monotonic()
samples = []
while time.monotonic() - t0 < minutes * 60:
    pu, pa = message(i)
    host.send("units", pu)
    host.send("analysis.1", pa)
    sent_units.append(str(i + 1))
    i += 1
    if time.monotonic() - mark >= 30:
        mark = time.monotonic()
        samples.append((round(mark - t0), round(rss_mb(host.proc.pid), 1)))
    next_at += period / 1000
    time.sleep(max(0.0, next_at - time.monotonic()))
elapsed = time.monotonic() - t0
cpu = proc_stat(thread) - cpu0
time.sleep(2)
server_mb1 = rss_mb(host.proc.pid)
heap1 = [heap(t) for t in tabs]
crowd_mb1, timer_mb1 = crowd_rss(), tree_rss_mb(timer.proc.pid)
missed = 0
for crowd, t in tabs:
    seen = set(crowd.evaluate("[...window.__seen]", session=t))
    missed += sum(1 for n in sent_units if n not in seen)
latencies = timer.evaluate("window.__lat")
timer.close()
for crowd in crowds:
    crowd.close()
host.close()
def quantiles(lat):
    lat = sorted(lat)
    q = lambda p: lat[min(len(lat) - 1, int(p * len(lat)))]
    return f"{len(lat)} messages: p50 {q(0.5):.0f}, p95 {q(0.95):.0f}, max {lat[-1]:.0f}"
print(f"messages: {2 * len(sent_units)} in {elapsed:.0f} s (a units message of {sizes[0]} bytes and an analysis "
      f"message of {sizes[1]} bytes every {period} ms, {channels} channels)")
for topic in sorted(latencies):
    print(f"{topic} message to the frame that draws it (ms, one tab beside {clients}), {quantiles(latencies[topic])}")
print(f"server: its thread's CPU {100 * cpu / elapsed:.1f} % of one core; the host's memory {server_mb0:.1f} MB at the start, {server_mb1:.1f} MB at the end "
      f"({server_mb1 - server_mb0:+.1f} MB); every 30 s: {samples}")
print(f"{clients} tabs: JS heap {sum(heap0) / len(heap0):.1f} MB each at the start, {sum(heap1) / len(heap1):.1f} MB at the end "
      f"(max {max(heap1):.1f}); their {len(crowds)} browsers {crowd_mb0:.0f} MB -> {crowd_mb1:.0f} MB (resident, all processes); "
      f"the timing browser {timer_mb0:.0f} -> {timer_mb1:.0f} MB")
print(f"units messages missed by a tab: {missed} of {len(sent_units) * clients}")
EOF
