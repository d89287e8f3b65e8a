"""The page in headless Chromium, served by webhost from plxpeth's numbers of a plxsim recording:
the numbers the page shows (its DOM) are plxpeth's at the page's total_read, a new message is on
the page within 1 s, sorting and "significant only" keep the dock's rules, and with a token a
request without it gets 401 while the page with it loads and goes live. Saves a screenshot.
Usage: page_test.py WEBHOST PLXSIM PLXPETH PAGE_DIR OUT_DIR"""
import json
import os
import subprocess
import sys
import time
from decimal import ROUND_HALF_UP, Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webclients import Chromium, Host, WebSocketClient, get, write_message  # noqa: E402

webhost, plxsim, plxpeth, page_dir, out = sys.argv[1:6]
os.makedirs(out, exist_ok=True)
CONDS = ["--cond", "100/0:left", "--cond", "101/0:right", "--cond", "102/0", "--cond", "103/0:up"]
ANALYSIS = ["--smooth-ms", "20"]
CHANNEL, UNIT = 2, 1
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def peth(*args):
    return json.loads(subprocess.run([plxpeth, recording, *args], check=True, capture_output=True).stdout)


def moment(n):
    """Messages of the recording's first n records, as a served session would send them."""
    units = peth("--units", *CONDS, *ANALYSIS, "--until-record", str(n))
    analysis = peth("--channel", str(CHANNEL), "--unit", str(UNIT), *CONDS, *ANALYSIS, "--until-record", str(n))
    paths = (os.path.join(out, f"units-{n}.json"), os.path.join(out, f"analysis-{n}.json"))
    write_message(paths[0], "units", units, n, analysis["newest_ms"])
    write_message(paths[1], "analysis", analysis, n, analysis["newest_ms"])
    return paths


# The dock's formats (Qt: an exact half away from zero) and the analysis table's (printf).
def qt_fixed(v, d):
    return "-" if v is None else str(Decimal(v).quantize(Decimal(1).scaleb(-d), rounding=ROUND_HALF_UP))


def probability(v):
    return "-" if v is None else "< 0.001" if v < 0.001 else f"{v:#.3g}"


def printf_fixed(v, d):
    s = f"{v:.{d}f}"
    return s[1:] if s.startswith("-") and set(s[1:]) <= set("0.") else s


def rate(v):
    return printf_fixed(v, 1 if abs(v) < 100 else 0)


def expected_unit_cells(u, names):
    cs = u.get("conditions", [])
    best = -1
    for k, c in enumerate(cs):
        if c["max_z"] is not None and (best < 0 or c["max_z"] > cs[best]["max_z"]):
            best = k
    if best < 0 and cs:
        best = 0
    s = cs[best] if best >= 0 else None
    opt = lambda key: None if s is None else s[key]  # noqa: E731
    return {
        "channel": (str(u["channel"]), u["channel"]), "unit": (str(u["unit"]), u["unit"]),
        "spikes": (str(u["spikes"]), u["spikes"]), "rate": (qt_fixed(u["rate_hz"], 2), u["rate_hz"]),
        "condition": ("-" if s is None else names[best], None if s is None else best),
        "trials": ("-" if s is None else str(s["trials"]), opt("trials")),
        "baseline": (qt_fixed(opt("baseline_rate"), 1), opt("baseline_rate")),
        "peak": (qt_fixed(opt("peak_rate"), 1), opt("peak_rate")),
        "latency": (qt_fixed(opt("latency_ms"), 0), opt("latency_ms")),
        "onset": (qt_fixed(opt("onset_ms"), 0), opt("onset_ms")),
        "maxZ": (qt_fixed(opt("max_z"), 2), opt("max_z")),
        "responsive": ("-" if not cs else "✓" if any(c["responsive"] for c in cs) else "", None if not cs else
                       int(any(c["responsive"] for c in cs))),
        "p": (probability(opt("p_value")), opt("p_value")), "q": (probability(opt("q_value")), opt("q_value")),
        "qLive": (probability(opt("q_live")), opt("q_live")),
    }


def expected_analysis_cells(c):
    def dash(v, f):
        return "–" if v is None else f(v)
    return {
        "aCondition": c["name"] or str(c["value"]), "aTrials": str(c["trials"]),
        "aBaseline": dash(c["baseline_rate"], rate),
        "aPeak": "–" if c["peak_rate"] is None or c["peak_ms"] is None else
        rate(c["peak_rate"]) + " @ " + printf_fixed(c["peak_ms"], 0),
        "aLatency": dash(c["latency_ms"], lambda v: printf_fixed(v, 0)),
        "aResponsive": "●" if c["responsive"] else "", "aP": dash(c["p_live"], probability),
        "aOnsetOffset": "–" if c["onset_ms"] is None or c["offset_ms"] is None else
        f"{c['onset_ms']}–{c['offset_ms']} ms",
        "aNeeded": "" if c["significant_live"] else "no effect seen" if c["trials_needed_live"] is None else
        f"about {c['trials_needed_live']} more",
    }


def same_value(shown, expected):
    if expected is None:
        return shown == ""
    if isinstance(expected, bool):
        return shown == ("true" if expected else "false")
    return float(shown) == float(expected)


READ_DOM = """(() => {
  const cells = (tr) => Object.fromEntries([...tr.querySelectorAll('td')].map(td => [td.dataset.key, [td.textContent, td.dataset.value]]));
  return {
    totalRead: Number(document.getElementById('total-read').dataset.value),
    newestMs: document.getElementById('newest-ms').dataset.value,
    units: [...document.querySelectorAll('#units tbody tr')].map(cells),
    analysis: [...document.querySelectorAll('#analysis-table tbody tr')].map(cells),
    analysisTotalRead: Number(document.getElementById('analysis-table').dataset.totalRead),
  };
})()"""


def check_page_against_plxpeth(browser, label):
    dom = browser.evaluate(READ_DOM)
    n = dom["totalRead"]
    units = peth("--units", *CONDS, *ANALYSIS, "--until-record", str(n))
    analysis = peth("--channel", str(CHANNEL), "--unit", str(UNIT), *CONDS, *ANALYSIS, "--until-record", str(n))
    check(dom["analysisTotalRead"] == n, f"{label}: the analysis table is of total_read {dom['analysisTotalRead']}, not {n}")
    check(dom["newestMs"] == str(analysis["newest_ms"]), f"{label}: newest_ms {dom['newestMs']}")
    check(len(dom["units"]) == len(units) and len(units) > 0, f"{label}: {len(dom['units'])} rows for {len(units)} units")
    # The overview names the conditions as the first analysis window does (the same --cond here).
    names = [c["name"] or str(c["value"]) for c in analysis["conditions"]]
    for row, u in zip(dom["units"], units):
        for key, (text, value) in expected_unit_cells(u, names).items():
            check(row[key][0] == text, f"{label}: unit {u['channel']}/{u['unit']} {key} shows {row[key][0]!r}, not {text!r}")
            check(same_value(row[key][1], value), f"{label}: unit {u['channel']}/{u['unit']} {key} is {row[key][1]!r}, not {value!r}")
    check(len(dom["analysis"]) == len(analysis["conditions"]), f"{label}: analysis rows")
    for row, c in zip(dom["analysis"], analysis["conditions"]):
        for key, text in expected_analysis_cells(c).items():
            check(row[key][0] == text, f"{label}: condition {c['value']} {key} shows {row[key][0]!r}, not {text!r}")
    return n, units


recording = os.path.join(out, "rec.plx")
subprocess.run([plxsim, "--out", recording, "--now", "--duration", "600", "--channels", "4", "--seed", "5",
                "--latency-ms", "40:90", "--responsive-share", "0.4"], check=True, stdout=subprocess.DEVNULL)
first, second = moment(15000), moment(30000)

host = Host(webhost, page_dir)
browser = Chromium(width=1800, height=1000)
try:
    host.send("units", first[0])
    host.send("analysis.1", first[1])
    browser.navigate(f"http://127.0.0.1:{host.port}/?lang=en")
    check(browser.wait_until("document.body && Number(document.body.dataset.painted) >= 2") is not None,
          "the page showed the late joiner's messages")
    n, units = check_page_against_plxpeth(browser, "first")
    check(n == 15000, f"the page's total_read is {n}")
    check(browser.evaluate("document.getElementById('growing').dataset.growing") == "true", "growing")

    # A new message is on the page within 1 s of its sending.
    sent = time.monotonic()
    host.send("units", second[0])
    host.send("analysis.1", second[1])
    shown = browser.wait_until("Number(document.getElementById('total-read').dataset.value) === 30000 && "
                               "Number(document.getElementById('analysis-table').dataset.totalRead) === 30000",
                               timeout=1.0, interval=0.01)
    took = time.monotonic() - sent
    check(shown is not None, f"the update was not on the page within 1 s ({took:.3f} s)")
    print(f"update on the page after {took * 1000:.0f} ms")
    n, units = check_page_against_plxpeth(browser, "second")

    # Sorting by a column: descending by max z, missing values last, ties in the overview's order.
    browser.evaluate("document.querySelector('#units th[data-key=maxZ]').click()")
    browser.evaluate("document.querySelector('#units th[data-key=maxZ]').click()")
    order = browser.evaluate("[...document.querySelectorAll('#units tbody tr')].map(tr => "
                             "[Number(tr.dataset.channel), Number(tr.dataset.unit)])")
    z = {(u["channel"], u["unit"]): expected_unit_cells(u, ["?"] * 4)["maxZ"][1] for u in units}
    keyed = sorted(units, key=lambda u: (z[(u["channel"], u["unit"])] is None, -(z[(u["channel"], u["unit"])] or 0)))
    check(order == [[u["channel"], u["unit"]] for u in keyed], f"sorted by max z descending: {order}")

    # Significant only: the units with a significant condition, no other.
    browser.evaluate("document.getElementById('significant-only').click()")
    significant = browser.evaluate("[...document.querySelectorAll('#units tbody tr')].map(tr => "
                                   "[Number(tr.dataset.channel), Number(tr.dataset.unit)])")
    wanted = sorted([u["channel"], u["unit"]] for u in units if any(c["significant_live"] for c in u["conditions"]))
    check(sorted(significant) == wanted and 0 < len(wanted) < len(units),
          f"significant only shows {significant}, not {wanted}")
    browser.evaluate("document.getElementById('significant-only').click()")

    # A unit without an analysis window: the page says so.
    other = next(u for u in units if (u["channel"], u["unit"]) != (CHANNEL, UNIT))
    browser.evaluate(f"document.querySelector('#units tr[data-channel=\"{other['channel']}\"][data-unit=\"{other['unit']}\"]').click()")
    check(browser.evaluate("document.getElementById('analysis-empty').textContent") != "", "no analysis: said so")
    browser.evaluate(f"document.querySelector('#units tr[data-channel=\"{CHANNEL}\"][data-unit=\"{UNIT}\"]').click()")
    browser.screenshot(os.path.join(out, "page.png"))
finally:
    browser.close()
    host.close()

# With a token: 401 without it, on the page and on the WebSocket; with it the page, live.
token = "t0k3n-of-this-test"
host = Host(webhost, page_dir, "--token", token)
browser = Chromium()
try:
    host.send("units", second[0])
    status, _, _ = get(host.port, "/")
    check(status == 401, f"without the token the page got {status}")
    status, _, _ = get(host.port, "/page.js?token=wrong")
    check(status == 401, f"with a wrong token the script got {status}")
    check(WebSocketClient(host.port).status == 401, "without the token the WebSocket got no 401")
    status, head, body = get(host.port, f"/?token={token}")
    check(status == 200 and b"page.js" in body and b"Set-Cookie: rasterscope_token=" in head, f"with the token: {status}")
    browser.navigate(f"http://127.0.0.1:{host.port}/?token={token}")
    check(browser.wait_until("document.body && Number(document.body.dataset.painted) >= 1") is not None,
          "with the token the page went live")
    check(browser.evaluate("document.getElementById('total-read').dataset.value") == "30000", "token page numbers")
finally:
    browser.close()
    host.close()

print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
