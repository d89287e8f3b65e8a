// The served session's numbers, live: the unit overview, one analysis window's picture and table,
// the recording's time and state. Read-only: the page sends nothing over its WebSocket.
"use strict";

const WORDS = {
  en: {
    title: "Rasterscope", recordingTime: "Recording time", records: "Records read", state: "State",
    growing: "growing", stopped: "not growing", units: "Units", significantOnly: "Significant only",
    analysis: "Analysis", decisions: "Decisions", noAnalysis: "No analysis window is served for this unit.",
    connecting: "connecting…", connected: "live", closed: "disconnected, reconnecting…",
    channel: "Channel", unit: "Unit", spikes: "Spikes", rate: "Mean rate (Hz)", condition: "Condition",
    trials: "Trials", baseline: "Baseline (Hz)", peak: "Peak (Hz)", latency: "Threshold latency (ms)",
    onset: "Onset (ms)", maxZ: "Max z", responsive: "Response", p: "p", q: "q", qLive: "q (live)",
    aCondition: "Condition", aTrials: "Trials", aBaseline: "Baseline (imp/s)", aPeak: "Peak (imp/s @ ms)",
    aLatency: "Latency (ms)", aResponsive: "Response", aP: "p (live)", aOnsetOffset: "Onset–offset", aNeeded: "Trials needed",
    neededMore: "about %1 more", noEffect: "no effect seen", noTrials: "No complete trial yet", unitName: "channel %1 unit %2",
    shown: "%1 of %2 units", rateAxis: "imp/s", timeAxis: "ms from the trigger", noRaster: "",
  },
  ja: {
    title: "Rasterscope", recordingTime: "記録時間", records: "読んだレコード", state: "状態",
    growing: "記録中", stopped: "停止中", units: "ユニット一覧", significantOnly: "有意のみ",
    analysis: "解析", decisions: "判定", noAnalysis: "このユニットの解析ウィンドウは配信されていません。",
    connecting: "接続中…", connected: "ライブ", closed: "切断、再接続中…",
    channel: "チャンネル", unit: "ユニット", spikes: "スパイク数", rate: "平均発火率 (Hz)", condition: "条件",
    trials: "試行数", baseline: "ベースライン (Hz)", peak: "ピーク (Hz)", latency: "閾値潜時 (ms)",
    onset: "応答開始 (ms)", maxZ: "最大 z", responsive: "応答", p: "p", q: "q", qLive: "q（随時）",
    aCondition: "条件", aTrials: "試行", aBaseline: "ベースライン (imp/s)", aPeak: "ピーク (imp/s @ ms)",
    aLatency: "潜時 (ms)", aResponsive: "応答", aP: "p（随時）", aOnsetOffset: "開始–終了", aNeeded: "必要試行",
    neededMore: "あと約 %1 試行", noEffect: "効果なし", noTrials: "完了した試行はまだありません", unitName: "チャンネル %1 ユニット %2",
    shown: "%2 ユニット中 %1", rateAxis: "imp/s", timeAxis: "トリガーからの時間 (ms)", noRaster: "",
  },
};
const LANG = (() => {
  const asked = new URLSearchParams(location.search).get("lang");
  if (asked in WORDS) return asked;
  return (navigator.languages || [navigator.language]).some((l) => /^ja\b/i.test(l || "")) ? "ja" : "en";
})();
const W = WORDS[LANG];
const say = (key, ...args) => args.reduce((s, a, i) => s.replace("%" + (i + 1), a), W[key]);

// The conditions' colours, as the desktop program gives them in turn.
const COLORS = ["#1f48b0", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#17becf"];

// Numbers as the desktop shows them, "-" for none: the overview as Qt writes them (an exact
// half away from zero, as toFixed), p and q with three significant digits, the smallest as a bound.
function fixed(v, decimals) {
  return v === null || v === undefined ? "-" : v.toFixed(decimals);
}
function probability(v) {
  if (v === null || v === undefined) return "-";
  return v < 0.001 ? "< 0.001" : v.toPrecision(3);
}
// The analysis window's table as the engine writes it (printf: an exact half to the even
// neighbour), and never "-0".
function decimal(v, decimals) {
  let s = v.toFixed(decimals);
  const exact = Math.abs(v).toFixed(Math.min(100, decimals + 30));
  const point = exact.indexOf(".");
  if (/^50*$/.test(exact.slice(point + 1 + decimals))) {
    const down = exact.slice(0, decimals ? point + 1 + decimals : point);
    if (Number(down.slice(-1)) % 2 === 0) s = (v < 0 ? "-" : "") + down;
  }
  return /^-0(\.0*)?$/.test(s) ? s.slice(1) : s;
}
function rate(v) {
  return decimal(v, Math.abs(v) < 100 ? 1 : 0);
}

const state = {
  units: null, // the last units message
  analyses: new Map(), // id -> the last analysis message
  chosen: null, // {channel, unit}
  chosenId: null, // the analysis item shown
  sort: { key: null, descending: false },
  significantOnly: false,
  lastGrowth: 0, // wall clock of the last message whose total_read grew
  totalRead: null,
  newestMs: null,
  stopped: null, // true or false once a decision said so
  decisions: [],
  painted: 0, // messages shown so far
};

// The overview's columns, the dock's: key, heading, how to read and show a row's value.
const UNIT_COLUMNS = [
  { key: "channel", value: (r) => r.channel, show: (v) => String(v) },
  { key: "unit", value: (r) => r.unit, show: (v) => String(v) },
  { key: "spikes", value: (r) => r.spikes, show: (v) => String(v) },
  { key: "rate", value: (r) => r.rate_hz, show: (v) => fixed(v, 2) },
  { key: "condition", value: (r, s) => (s ? s.index : null), show: (v) => (v === null ? "-" : conditionName(v)), text: true },
  { key: "trials", value: (r, s) => (s ? s.c.trials : null), show: (v) => (v === null ? "-" : String(v)) },
  { key: "baseline", value: (r, s) => (s ? s.c.baseline_rate : null), show: (v) => fixed(v, 1) },
  { key: "peak", value: (r, s) => (s ? s.c.peak_rate : null), show: (v) => fixed(v, 1) },
  { key: "latency", value: (r, s) => (s ? s.c.latency_ms : null), show: (v) => fixed(v, 0) },
  { key: "onset", value: (r, s) => (s ? s.c.onset_ms : null), show: (v) => fixed(v, 0) },
  { key: "maxZ", value: (r, s) => (s ? s.c.max_z : null), show: (v) => fixed(v, 2) },
  {
    key: "responsive",
    value: (r) => (r.conditions && r.conditions.length ? (r.conditions.some((c) => c.responsive) ? 1 : 0) : null),
    show: (v) => (v === null ? "-" : v ? "✓" : ""),
  },
  { key: "p", value: (r, s) => (s ? s.c.p_value : null), show: probability },
  { key: "q", value: (r, s) => (s ? s.c.q_value : null), show: probability },
  { key: "qLive", value: (r, s) => (s ? s.c.q_live : null), show: probability },
];

// The condition a row shows: the one with the largest max z, else the first.
function shownCondition(row) {
  const cs = row.conditions || [];
  let best = -1;
  cs.forEach((c, k) => {
    if (c.max_z !== null && c.max_z !== undefined && (best < 0 || c.max_z > cs[best].max_z)) best = k;
  });
  if (best < 0 && cs.length) best = 0;
  return best < 0 ? null : { index: best, c: cs[best] };
}

// A condition's name: from the units message's conditions when it has them, else from the
// first analysis window on as many conditions (the desktop's overview takes the first analysis
// window's), else its number.
function conditionName(k) {
  const named = state.units && state.units.conditions;
  if (named && named[k]) return named[k].name || String(named[k].value);
  const count = state.units && state.units.units && state.units.units.length ? (state.units.units[0].conditions || []).length : 0;
  const first = [...state.analyses.keys()].sort().map((id) => state.analyses.get(id).analysis).find((a) => a.conditions.length === count);
  if (first && first.conditions[k]) return first.conditions[k].name || String(first.conditions[k].value);
  return String(k + 1);
}

function element(tag, attrs, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

function setUpUnitsHead() {
  const tr = document.querySelector("#units thead tr");
  for (const col of UNIT_COLUMNS) {
    const th = element("th", { "data-key": col.key, class: col.text ? "text" : "" }, W[col.key]);
    th.addEventListener("click", () => {
      state.sort = { key: col.key, descending: state.sort.key === col.key ? !state.sort.descending : false };
      renderUnits();
    });
    tr.appendChild(th);
  }
  document.getElementById("significant-only").addEventListener("change", (e) => {
    state.significantOnly = e.target.checked;
    renderUnits();
  });
}

const unitRows = new Map(); // "channel/unit" -> its row

function setData(e, key, value) {
  if (e.dataset[key] !== value) e.dataset[key] = value;
}

function renderUnits() {
  const rows = (state.units && state.units.units) || [];
  let shown = rows.map((r, order) => ({ r, order, s: shownCondition(r) }));
  if (state.significantOnly) shown = shown.filter((x) => (x.r.conditions || []).some((c) => c.significant_live));
  const col = UNIT_COLUMNS.find((c) => c.key === state.sort.key);
  if (col) {
    // Missing values last in either order; ties keep the overview's order.
    const sign = state.sort.descending ? -1 : 1;
    shown.sort((a, b) => {
      const va = col.value(a.r, a.s), vb = col.value(b.r, b.s);
      const na = va === null || va === undefined, nb = vb === null || vb === undefined;
      if (na || nb) return na === nb ? a.order - b.order : na ? 1 : -1;
      return va === vb ? a.order - b.order : (va < vb ? -1 : 1) * sign;
    });
  }
  for (const th of document.querySelectorAll("#units th"))
    th.setAttribute("data-order", th.dataset.key === state.sort.key ? (state.sort.descending ? "descending" : "ascending") : "");
  // Rows are kept by unit and only their changed cells written: a rig's hundreds of units
  // arrive many times a second, and a table built anew each time would not keep up.
  const body = document.querySelector("#units tbody");
  const wanted = new Set();
  let at = body.firstChild;
  for (const { r, s } of shown) {
    const key = r.channel + "/" + r.unit;
    wanted.add(key);
    let tr = unitRows.get(key);
    if (!tr) {
      tr = element("tr", { "data-channel": r.channel, "data-unit": r.unit });
      for (const c of UNIT_COLUMNS) tr.appendChild(element("td", { "data-key": c.key, class: c.text ? "text" : "" }));
      tr.addEventListener("click", () => choose(r.channel, r.unit));
      unitRows.set(key, tr);
    }
    setData(tr, "significant", String((r.conditions || []).some((c) => c.significant_live)));
    setData(tr, "chosen", String(!!(state.chosen && state.chosen.channel === r.channel && state.chosen.unit === r.unit)));
    // What each cell holds is kept beside it: reading the DOM back costs more than the numbers.
    const held = tr.held || (tr.held = []);
    UNIT_COLUMNS.forEach((c, i) => {
      const v = c.value(r, s);
      const value = v === null || v === undefined ? "" : String(v);
      if (held[i] === value) return;
      held[i] = value;
      const td = tr.children[i];
      td.dataset.value = value;
      td.textContent = c.show(v);
    });
    if (tr !== at) body.insertBefore(tr, at);
    else at = at.nextSibling;
  }
  const known = new Set(rows.map((r) => r.channel + "/" + r.unit));
  for (const [key, tr] of unitRows)
    if (!wanted.has(key)) {
      tr.remove();
      if (!known.has(key)) unitRows.delete(key);
    }
  document.getElementById("units-count").textContent = say("shown", shown.length, rows.length);
}

function choose(channel, unit) {
  state.chosen = { channel, unit };
  const match = [...state.analyses.entries()].find(([, m]) => m.analysis.channel === channel && m.analysis.unit === unit);
  state.chosenId = match ? match[0] : null;
  renderUnits();
  renderAnalysis();
}

function renderChoice() {
  const select = document.getElementById("analysis-choice");
  const ids = [...state.analyses.keys()].sort();
  if (select.options.length !== ids.length || ids.some((id, i) => select.options[i].value !== id)) {
    select.replaceChildren(...ids.map((id) => element("option", { value: id }, id)));
  }
  for (const o of select.options) {
    const a = state.analyses.get(o.value).analysis;
    o.textContent = o.value + ": " + say("unitName", a.channel, a.unit);
  }
  select.value = state.chosenId || "";
  select.style.display = ids.length ? "" : "none";
}

const ANALYSIS_COLUMNS = ["aCondition", "aTrials", "aBaseline", "aPeak", "aLatency", "aResponsive", "aP", "aOnsetOffset", "aNeeded"];

// As the window says it: from the test valid at every look.
function neededText(c) {
  if (c.significant_live) return "";
  if (c.trials_needed_live === null || c.trials_needed_live === undefined) return W.noEffect;
  return say("neededMore", c.trials_needed_live);
}

function renderAnalysis() {
  renderChoice();
  const message = state.chosenId ? state.analyses.get(state.chosenId) : null;
  const canvas = document.getElementById("plot");
  const table = document.getElementById("analysis-table");
  document.getElementById("analysis-empty").textContent = message ? "" : state.chosen ? W.noAnalysis : "";
  canvas.style.display = message ? "" : "none";
  table.style.display = message ? "" : "none";
  const unit = message ? message.analysis : state.chosen;
  document.getElementById("analysis-unit").textContent = unit ? say("unitName", unit.channel, unit.unit) : "";
  if (!message) return;
  const a = message.analysis;
  table.dataset.id = state.chosenId;
  table.dataset.totalRead = message.total_read;
  const body = document.createElement("tbody");
  a.conditions.forEach((c, k) => {
    const tr = element("tr", { "data-condition": k });
    const cells = [
      [c.name || String(c.value), c.name || String(c.value)],
      [String(c.trials), c.trials],
      [c.baseline_rate === null ? "–" : rate(c.baseline_rate), c.baseline_rate],
      [c.peak_rate !== null && c.peak_ms !== null ? rate(c.peak_rate) + " @ " + decimal(c.peak_ms, 0) : "–", c.peak_rate],
      [c.latency_ms === null ? "–" : decimal(c.latency_ms, 0), c.latency_ms],
      [c.responsive ? "●" : "", c.responsive],
      [c.p_live === null ? "–" : probability(c.p_live), c.p_live],
      [c.onset_ms !== null && c.offset_ms !== null ? c.onset_ms + "–" + c.offset_ms + " ms" : "–", c.onset_ms],
      [neededText(c), c.trials_needed_live],
    ];
    cells.forEach(([text, value], i) => {
      const td = element("td", { "data-key": ANALYSIS_COLUMNS[i], "data-value": value === null || value === undefined ? "" : String(value) });
      if (i === 0) {
        td.className = "text";
        const sw = element("span", { class: "swatch" });
        sw.style.background = COLORS[k % COLORS.length];
        td.append(sw, document.createTextNode(text));
      } else td.textContent = text;
      tr.appendChild(td);
    });
    body.appendChild(tr);
  });
  table.querySelector("tbody").replaceWith(body);
  draw(canvas, message);
}

// The picture: the newest trials' raster above, each condition's smoothed rate with its SEM band
// below, the baseline span shaded and each onset marked. Beside plxpeth's object a message may
// carry `raster` (per condition, the newest trials: {trigger_ms, spikes_ms}) and `smoothed_sem`
// (per condition, the band as the desktop draws it); without them no raster, and the band is
// the unsmoothed SEM.
function draw(canvas, message) {
  const a = message.analysis;
  const dpr = window.devicePixelRatio || 1;
  const cssWidth = canvas.clientWidth || 900;
  const raster = Array.isArray(message.raster) ? message.raster : null;
  const bands = a.conditions.map((c, k) => (message.smoothed_sem && message.smoothed_sem[k]) || c.sem || []);
  const rows = raster ? raster.reduce((n, trials) => n + trials.length, 0) : 0;
  const rasterHeight = raster ? Math.min(220, Math.max(40, rows * 4)) : 0;
  const cssHeight = 300 + rasterHeight;
  canvas.width = Math.round(cssWidth * dpr);
  canvas.height = Math.round(cssHeight * dpr);
  canvas.style.height = cssHeight + "px";
  const g = canvas.getContext("2d");
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  g.clearRect(0, 0, cssWidth, cssHeight);
  g.font = "12px sans-serif";
  const s = a.settings || {};
  const from = -(s.pre || 0), to = s.post || 0, bin = s.bin || 1;
  const left = 54, right = cssWidth - 22;
  const X = (ms) => left + ((ms - from) / (to - from || 1)) * (right - left);
  const plotTop = 10 + rasterHeight + (raster ? 10 : 0), plotBottom = cssHeight - 34;

  if (raster) {
    let y = 10;
    const rowHeight = rasterHeight / Math.max(rows, 1);
    raster.forEach((trials, k) => {
      g.fillStyle = COLORS[k % COLORS.length];
      for (const t of trials) {
        for (const ms of t.spikes_ms || []) g.fillRect(X(ms), y, 1.2, Math.max(rowHeight - 1, 1));
        y += rowHeight;
      }
    });
    g.strokeStyle = "#999";
    g.beginPath();
    g.moveTo(X(0), 10);
    g.lineTo(X(0), 10 + rasterHeight);
    g.stroke();
  }

  let top = 1;
  for (const [k, c] of a.conditions.entries()) {
    const band = bands[k];
    (c.smoothed || []).forEach((v, i) => {
      if (v !== null) top = Math.max(top, v + (band[i] || 0));
    });
  }
  top = niceCeiling(top);
  const Y = (v) => plotBottom - (v / top) * (plotBottom - plotTop);
  if (s.baseline) {
    g.fillStyle = "#efe9e4";
    g.fillRect(X(s.baseline[0]), plotTop, X(s.baseline[1]) - X(s.baseline[0]), plotBottom - plotTop);
  }
  g.strokeStyle = "#bbb";
  g.fillStyle = "#444";
  g.lineWidth = 1;
  g.beginPath();
  g.moveTo(left, plotTop);
  g.lineTo(left, plotBottom);
  g.lineTo(right, plotBottom);
  g.moveTo(X(0), plotTop);
  g.lineTo(X(0), plotBottom);
  g.stroke();
  g.textAlign = "right";
  for (let i = 0; i <= 4; ++i) {
    const v = (top * i) / 4;
    g.fillText(String(+v.toFixed(1)), left - 4, Y(v) + 4);
  }
  g.textAlign = "center";
  const step = niceStep((to - from) / 6);
  for (let ms = Math.ceil(from / step) * step; ms <= to; ms += step) g.fillText(String(ms), X(ms), plotBottom + 14);
  g.fillText(W.timeAxis, (left + right) / 2, plotBottom + 28);
  g.save();
  g.translate(12, (plotTop + plotBottom) / 2);
  g.rotate(-Math.PI / 2);
  g.fillText(W.rateAxis, 0, 0);
  g.restore();

  const starts = a.bin_starts_ms || [];
  a.conditions.forEach((c, k) => {
    const color = COLORS[k % COLORS.length];
    const mid = (i) => X(starts[i] + bin / 2);
    const values = c.smoothed || [];
    const band = bands[k];
    g.fillStyle = color + "38";
    for (let i = 0; i < values.length; ++i) {
      // The band in runs of bins that have a value.
      if (values[i] === null || (i > 0 && values[i - 1] !== null)) continue;
      let j = i;
      while (j < values.length && values[j] !== null) ++j;
      g.beginPath();
      for (let m = i; m < j; ++m) g.lineTo(mid(m), Y(values[m] + (band[m] || 0)));
      for (let m = j - 1; m >= i; --m) g.lineTo(mid(m), Y(Math.max(0, values[m] - (band[m] || 0))));
      g.closePath();
      g.fill();
    }
    g.strokeStyle = color;
    g.lineWidth = 1.8;
    g.beginPath();
    let pen = false;
    values.forEach((v, i) => {
      if (v === null) {
        pen = false;
        return;
      }
      if (pen) g.lineTo(mid(i), Y(v));
      else g.moveTo(mid(i), Y(v));
      pen = true;
    });
    g.stroke();
    if (c.onset_ms !== null && c.onset_ms !== undefined) {
      g.setLineDash([4, 3]);
      g.lineWidth = 1.2;
      g.beginPath();
      g.moveTo(X(c.onset_ms), plotTop);
      g.lineTo(X(c.onset_ms), plotBottom);
      if (c.offset_ms !== null && c.offset_ms !== undefined) {
        g.moveTo(X(c.offset_ms), plotTop);
        g.lineTo(X(c.offset_ms), plotBottom);
      }
      g.stroke();
      g.setLineDash([]);
      g.beginPath();
      g.moveTo(X(c.onset_ms) - 5, plotTop);
      g.lineTo(X(c.onset_ms) + 5, plotTop);
      g.lineTo(X(c.onset_ms), plotTop + 8);
      g.closePath();
      g.fillStyle = color;
      g.fill();
    }
  });
}

function niceStep(raw) {
  const p = Math.pow(10, Math.floor(Math.log10(raw || 1)));
  const f = raw / p;
  return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * p;
}
function niceCeiling(v) {
  const s = niceStep(v / 4);
  return Math.ceil(v / s) * s;
}

function clock(ms) {
  if (ms === null || ms === undefined) return "–";
  const total = Math.floor(ms / 1000);
  const h = Math.floor(total / 3600), m = Math.floor((total % 3600) / 60), sec = total % 60;
  const two = (n) => String(n).padStart(2, "0");
  return h + ":" + two(m) + ":" + two(sec) + "." + String(Math.floor(ms % 1000)).padStart(3, "0");
}

// Growing while the records read went up within the last 10 s, or as the last decision said.
function renderRecording() {
  const t = document.getElementById("total-read");
  t.textContent = state.totalRead === null ? "–" : String(state.totalRead);
  t.dataset.value = state.totalRead === null ? "" : String(state.totalRead);
  const n = document.getElementById("newest-ms");
  n.textContent = clock(state.newestMs);
  n.dataset.value = state.newestMs === null ? "" : String(state.newestMs);
  const growing = state.stopped === true ? false : Date.now() - state.lastGrowth < 10000;
  const g = document.getElementById("growing");
  g.dataset.growing = String(growing);
  g.textContent = growing ? W.growing : W.stopped;
}

function decisionText(m) {
  const d = m.decision !== undefined ? m.decision : m;
  if (typeof d !== "object" || d === null) return String(d);
  return Object.entries(d)
    .filter(([k]) => !["schema", "sent_ms", "total_read", "newest_ms"].includes(k))
    .map(([k, v]) => k + ": " + (typeof v === "object" ? JSON.stringify(v) : v))
    .join(", ");
}

function renderDecisions() {
  const list = document.getElementById("decision-list");
  list.replaceChildren(
    ...state.decisions.slice(-50).reverse().map((m) => {
      const li = element("li");
      li.append(element("span", { class: "when" }, clock(m.newest_ms)), document.createTextNode(decisionText(m)));
      return li;
    })
  );
}

// What a decision says of the recording's growth, in the words of its kind.
function growthOf(m) {
  const d = m.decision;
  const kind = String((d && (d.kind || d.event || d.type)) || "");
  if (/stop/i.test(kind)) return true;
  if (/start|grow|resum|new/i.test(kind)) return false;
  return null;
}

// Messages are taken as they come and drawn once a frame: a burst costs one repaint.
const dirty = new Set();
let frame = 0;
// The overview of more than 100 units is laid out at most every 200 ms: faster it cannot be
// read, and laying out hundreds of rows each frame would not keep up. The rest every frame.
const OVERVIEW_MS = 200;
let overviewAt = -Infinity;
let overviewTimer = 0;
function redraw(now) {
  frame = 0;
  if (dirty.has("units")) {
    const many = state.units && state.units.units && state.units.units.length > 100;
    if (!many || now - overviewAt >= OVERVIEW_MS) {
      overviewAt = now;
      renderUnits();
      drawn("units");
      dirty.delete("units");
    } else if (!overviewTimer)
      overviewTimer = setTimeout(() => {
        overviewTimer = 0;
        later("units");
      }, OVERVIEW_MS - (now - overviewAt));
  }
  if (dirty.has("analysis")) {
    renderAnalysis();
    drawn("analysis");
  } else if (dirty.has("choice")) renderChoice();
  if (dirty.has("decisions")) renderDecisions();
  const waiting = dirty.has("units");
  dirty.clear();
  if (waiting) dirty.add("units");
  renderRecording();
  document.body.dataset.painted = String(state.painted);
}
// The sent_ms of the messages taken and not yet drawn, by what draws them; a "drawn" event tells
// them when their frame is drawn (the benchmark times the page by it).
const undrawn = { units: [], analysis: [] };
function drawn(what) {
  const sent = undrawn[what];
  undrawn[what] = [];
  window.dispatchEvent(new CustomEvent("drawn", { detail: { what, sent } }));
}
function later(what) {
  dirty.add(what);
  if (!frame) frame = requestAnimationFrame(redraw);
}

function take(topic, m) {
  if (typeof m.total_read === "number") {
    if (state.totalRead === null || m.total_read > state.totalRead) state.lastGrowth = Date.now();
    state.totalRead = m.total_read;
  }
  if (m.newest_ms !== undefined) state.newestMs = m.newest_ms;
  if (topic === "units") {
    state.units = m;
    undrawn.units.push(m.sent_ms);
    later("units");
  } else if (topic.startsWith("analysis.")) {
    const id = topic.slice("analysis.".length);
    state.analyses.set(id, m);
    if (!state.chosen) {
      state.chosen = { channel: m.analysis.channel, unit: m.analysis.unit };
      state.chosenId = id;
      later("units");
    } else if (state.chosen.channel === m.analysis.channel && state.chosen.unit === m.analysis.unit && !state.chosenId)
      state.chosenId = id;
    if (id === state.chosenId) undrawn.analysis.push(m.sent_ms);
    later(id === state.chosenId ? "analysis" : "choice");
  } else if (topic === "decision") {
    state.decisions.push(m);
    const stopped = growthOf(m);
    if (stopped !== null) state.stopped = stopped;
    later("decisions");
  }
  state.painted += 1;
  later("recording");
}

const decoder = new TextDecoder();
let retry = 500;
function connect() {
  const status = document.getElementById("connection");
  const socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/socket" + location.search);
  status.dataset.state = "connecting";
  status.textContent = W.connecting;
  socket.binaryType = "arraybuffer";
  socket.onopen = () => {
    retry = 500;
    status.dataset.state = "open";
    status.textContent = W.connected;
  };
  socket.onmessage = (e) => {
    let framed;
    try {
      framed = JSON.parse(typeof e.data === "string" ? e.data : decoder.decode(e.data));
    } catch (err) {
      return;
    }
    take(framed.topic, framed.message);
    const m = framed.message;
    window.dispatchEvent(new CustomEvent("served", { detail: { topic: framed.topic, sentMs: m.sent_ms, totalRead: m.total_read } }));
  };
  socket.onclose = () => {
    status.dataset.state = "closed";
    status.textContent = W.closed;
    setTimeout(connect, retry);
    retry = Math.min(retry * 2, 10000);
  };
}

document.documentElement.lang = LANG;
for (const e of document.querySelectorAll("[data-word]")) e.textContent = W[e.dataset.word];
document.title = W.title;
setUpUnitsHead();
document.getElementById("analysis-choice").addEventListener("change", (e) => {
  const m = state.analyses.get(e.target.value);
  if (m) {
    state.chosen = { channel: m.analysis.channel, unit: m.analysis.unit };
    state.chosenId = e.target.value;
    renderUnits();
    renderAnalysis();
  }
});
document.querySelector("#analysis-table thead tr").replaceChildren(
  ...ANALYSIS_COLUMNS.map((k, i) => element("th", { class: i === 0 ? "text" : "" }, W[k]))
);
setInterval(renderRecording, 1000);
renderUnits();
renderAnalysis();
connect();
