// The scope panel: oscilloscope and spectrum analyser in one rail, shown one at a time, with the
// time base and vertical scale selects, and the two drawing loops that repaint only when a new
// analysis frame has arrived (or a control asked for a repaint).

import { postToEngine } from "../bridge/transport.js";
import { keepWithConsole } from "../page/console-state.js";
import { $, el } from "../page/dom.js";
import { provideHooks } from "../page/hooks.js";
import { readStored, writeStored } from "../page/storage.js";
import { SCOPE_SOURCES, analysis, scopeFeed, spectrumFeed } from "./analysis-state.js";
import { context2d, cssVar, fitCanvas, onDisplayFrame, onThemeChange, requestDisplayFrame, watchCanvas } from "./canvas.js";
import { fxMetersWanted, noteFxMetersTold } from "./fx-wanted.js";
import { forceMeterRedraw } from "./output-meter.js";
import {
  SCOPE_SCALES, SCOPE_SCALE_DEFAULT, SCOPE_VIEWS, SCOPE_WINDOWS_MS, SCOPE_WINDOW_DEFAULT_MS,
  makeScopeGain, scopeFramePeak, scopeScaleOf, scopeSpan, scopeTracePoints, scopeTrigger, scopeWindowOf, scopeX, scopeY,
} from "./scope-model.js";
import { applyBallistics, harmonicMarkers, smoothColumns, spectrumColumns, spectrumY } from "./spectrum-model.js";

const VIEW_KEY = "velorin-scope-view";
const WINDOW_KEY = "velorin-scope-ms";
const SCALE_KEY = "velorin-scope-scale";

function storedView() {
  const v = readStored(VIEW_KEY);
  return SCOPE_VIEWS.includes(v) ? v : "scope";
}

export const scopeState = {
  view: storedView(),
  windowMs: scopeWindowOf(readStored(WINDOW_KEY)) ?? SCOPE_WINDOW_DEFAULT_MS,
  scale: scopeScaleOf(readStored(SCALE_KEY)) ?? SCOPE_SCALE_DEFAULT,
  scopeDrawnSeq: -1,
  spectrumDrawnSeq: -1,
  spectrumBallisticsSeq: -1,
  specSmoothVals: new Float32Array(0),
  paints: { scope: 0, spectrum: 0 },
};

const gain = makeScopeGain();
let tracePoints = null;
let panelButtons = null;
let jackEl = null;
keepWithConsole(() => {
  const kept = [panelButtons, jackEl];
  panelButtons = jackEl = null;
  return () => {
    [panelButtons, jackEl] = kept;
  };
});

export function forceAnalysisRedraw() {
  scopeState.scopeDrawnSeq = -1;
  scopeState.spectrumDrawnSeq = -1;
  forceMeterRedraw();
  requestDisplayFrame();
}

function tap() {
  return SCOPE_SOURCES.find((s) => s.key === analysis.scopeSource) || SCOPE_SOURCES[0];
}

export function scopeViewState() {
  return scopeState.view;
}

export function scopeScaleState() {
  return scopeState.scale;
}

export function scopeSourceModel() {
  return { selected: analysis.scopeSource, sources: SCOPE_SOURCES.map((s) => ({ ...s })) };
}

// Also says whether a display of the effect meters is on show, so that the host sends their
// stream only then.
export function pushAnalysisView() {
  const fxMeters = fxMetersWanted();
  noteFxMetersTold(fxMeters);
  postToEngine({ type: "analysisView", view: scopeState.view, windowMs: scopeState.windowMs, fxMeters });
}

export function setScopeView(view) {
  if (!SCOPE_VIEWS.includes(view)) return false;
  scopeState.view = view;
  writeStored(VIEW_KEY, view);
  applyScopeView();
  pushAnalysisView();
  return true;
}

export function setScopeSource(key) {
  if (!SCOPE_SOURCES.some((s) => s.key === key)) return false;
  analysis.scopeSource = key;
  applyScopeView();
  forceAnalysisRedraw();
  return true;
}

export function cycleScopeSource() {
  const i = SCOPE_SOURCES.findIndex((s) => s.key === analysis.scopeSource);
  return setScopeSource(SCOPE_SOURCES[(i + 1) % SCOPE_SOURCES.length].key);
}

export function setScopeScale(value) {
  const scale = scopeScaleOf(value);
  if (scale === null) return false;
  scopeState.scale = scale;
  writeStored(SCALE_KEY, String(scale));
  const select = $("scope-scale");
  if (select && select.value !== String(scale)) select.value = String(scale);
  forceAnalysisRedraw();
  return true;
}

function setScopeWindow(value) {
  const ms = scopeWindowOf(value);
  if (ms === null) return false;
  scopeState.windowMs = ms;
  writeStored(WINDOW_KEY, String(ms));
  pushAnalysisView();
  forceAnalysisRedraw();
  return true;
}

function toggleHidden(node, hidden) {
  if (node) node.classList.toggle("hidden", hidden);
}

export function applyScopeView() {
  forceAnalysisRedraw();
  const showsSpectrum = scopeState.view === "spectrum";
  toggleHidden($("scope"), showsSpectrum);
  toggleHidden($("spectrum"), !showsSpectrum);
  for (const id of ["scope-zoom", "scope-scale"]) toggleHidden($(id)?.closest(".scope-zoom") || $(id), showsSpectrum);
  const caption = $("scope-caption");
  if (caption) caption.textContent = `${tap().name} · ${showsSpectrum ? "20 Hz – 20 kHz" : "scope"}`;
  if (panelButtons) {
    for (const [view, b] of panelButtons) {
      const on = view === scopeState.view;
      b.classList.toggle("active", on);
      b.setAttribute("aria-pressed", String(on));
    }
  }
  if (jackEl) jackEl.setAttribute("aria-label", `Scope input — ${tap().name}`);
}

function fillSelect(select, rows, value) {
  select.replaceChildren(...rows.map(([v, text]) => el("option", { value: String(v), text })));
  select.value = String(value);
}

export function initScopeZoom() {
  const select = $("scope-zoom");
  if (!select || select.dataset.filled) return;
  select.dataset.filled = "1";
  fillSelect(select, SCOPE_WINDOWS_MS.map((ms) => [ms, `${ms} ms`]), scopeState.windowMs);
  select.addEventListener("change", () => setScopeWindow(select.value));
}

export function initScopeScale() {
  const select = $("scope-scale");
  if (!select || select.dataset.filled) return;
  select.dataset.filled = "1";
  fillSelect(select, SCOPE_SCALES.map((s) => [s, s === "auto" ? "AUTO" : `${s}x`]), scopeState.scale);
  select.addEventListener("change", () => setScopeScale(select.value));
}

function scopeJack() {
  const one = SCOPE_SOURCES.length === 1;
  const title = one
    ? "Scope input — Master bus. Patching an arbitrary module's output needs an " +
      "audio-rate tap in the engine, which does not exist yet; this jack is the seam for it."
    : "Scope input — click to choose which signal the scope draws";
  const jack = el("button", {
    type: "button", class: "jack jack--signal jack--bare fam-util", "data-jack": "sig:scope",
    "aria-label": `Scope input — ${tap().name}`, title,
  }, el("span", { class: "jack-ring jack-ring--square" }));
  jack.addEventListener("click", () => cycleScopeSource());
  return jack;
}

// The panel of the page's "scope" rail. The canvases are moved in from their park, never rebuilt.
export function buildScopePanel(group = {}) {
  const section = el("section", { class: "control-module control-module--scope panel", "data-family": group.family || "util" });
  const seg = el("div", { class: "seg", role: "group", "aria-label": "Scope view" });
  panelButtons = new Map();
  for (const [view, text, label] of [["scope", "SCOPE", "Show oscilloscope"], ["spectrum", "SPEC", "Show spectrum"]]) {
    const b = el("button", { type: "button", class: "seg-btn", "aria-label": label, text });
    b.addEventListener("click", () => setScopeView(view));
    panelButtons.set(view, b);
    seg.append(b);
  }
  jackEl = scopeJack();
  section.append(el("div", { class: "module-head" }, el("h3", { class: "module-title", text: group.title || "Scope" }), seg, jackEl));
  const host = $("scope-host");
  if (host) section.append(host);
  initScopeZoom();
  initScopeScale();
  applyScopeView();
  return section;
}

function drawCentreLine(ctx, w, h) {
  ctx.save();
  ctx.globalAlpha = 0.6;
  ctx.strokeStyle = cssVar("--line", "#24303a");
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(0, h / 2);
  ctx.lineTo(w, h / 2);
  ctx.stroke();
  ctx.restore();
}

export function drawScopeOnce() {
  const canvas = $("scope");
  if (scopeState.view !== "scope" || !canvas || canvas.classList.contains("hidden")) return false;
  if (scopeState.scopeDrawnSeq === analysis.seq) return false;
  const size = fitCanvas(canvas);
  const ctx = size && context2d(canvas);
  if (!ctx) return false;
  scopeState.scopeDrawnSeq = analysis.seq;
  scopeState.paints.scope++;
  const { w, h, dpr } = size;
  ctx.clearRect(0, 0, w, h);
  drawCentreLine(ctx, w, h);
  const channels = scopeFeed();
  if (!channels) return true;
  const start = scopeTrigger(channels[0]);
  const span = scopeSpan(channels[0].length, start, scopeState.windowMs, analysis.hostSampleRate);
  const g = gain.gainFor(scopeFramePeak(channels, start, span), scopeState.scale);
  ctx.save();
  ctx.strokeStyle = cssVar("--accent", "#66f2dd");
  ctx.shadowColor = ctx.strokeStyle;
  ctx.lineWidth = 1.3 * dpr;
  ctx.shadowBlur = 4 * dpr;
  channels.forEach((ch, c) => {
    ctx.globalAlpha = c === 0 ? 1 : 0.55;
    ctx.beginPath();
    const [points, count] = scopeTracePoints(ch, start, span, w, tracePoints);
    tracePoints = points;
    for (let k = 0; k < count; k++) {
      const i = points[k];
      const x = scopeX(i, span, w);
      const y = scopeY(ch[start + i], g, h);
      if (k === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    }
    ctx.stroke();
  });
  ctx.restore();
  return true;
}

function drawSpectrumGrid(ctx, w, h) {
  ctx.save();
  ctx.globalAlpha = 0.5;
  ctx.strokeStyle = cssVar("--line", "#24303a");
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (const f of [0.25, 0.5, 0.75]) {
    ctx.moveTo(0, h * f);
    ctx.lineTo(w, h * f);
  }
  ctx.stroke();
  ctx.restore();
}

export function drawSpectrumOnce() {
  const canvas = $("spectrum");
  if (scopeState.view !== "spectrum" || !canvas || canvas.classList.contains("hidden")) return false;
  if (scopeState.spectrumDrawnSeq === analysis.seq) return false;
  const size = fitCanvas(canvas);
  const ctx = size && context2d(canvas);
  if (!ctx) return false;
  scopeState.spectrumDrawnSeq = analysis.seq;
  scopeState.paints.spectrum++;
  const { w, h, dpr } = size;
  ctx.clearRect(0, 0, w, h);
  drawSpectrumGrid(ctx, w, h);
  const bands = spectrumFeed();
  if (!bands) return true;
  const rate = analysis.hostSampleRate;
  const levels = smoothColumns(spectrumColumns(bands, w, rate));
  const px = levels.length;
  if (scopeState.specSmoothVals.length !== px) {
    scopeState.specSmoothVals = new Float32Array(px).fill(-120);
    scopeState.spectrumBallisticsSeq = -1;
  }
  const smooth = scopeState.specSmoothVals;
  if (scopeState.spectrumBallisticsSeq !== analysis.seq) {
    applyBallistics(smooth, levels);
    scopeState.spectrumBallisticsSeq = analysis.seq;
  }
  ctx.save();
  ctx.strokeStyle = cssVar("--accent", "#66f2dd");
  ctx.shadowColor = ctx.strokeStyle;
  ctx.lineWidth = 1.3 * dpr;
  ctx.shadowBlur = 5 * dpr;
  ctx.beginPath();
  const xAt = (p) => (p / px) * w;
  ctx.moveTo(xAt(0), spectrumY(smooth[0], h));
  for (let p = 1; p < px - 1; p++) {
    const mx = (xAt(p) + xAt(p + 1)) / 2;
    const my = (spectrumY(smooth[p], h) + spectrumY(smooth[p + 1], h)) / 2;
    ctx.quadraticCurveTo(xAt(p), spectrumY(smooth[p], h), mx, my);
  }
  if (px > 1) ctx.lineTo(xAt(px - 1), spectrumY(smooth[px - 1], h));
  ctx.stroke();
  ctx.restore();
  const markers = harmonicMarkers(analysis.lastF0, w, rate, dpr);
  if (markers.length) {
    ctx.save();
    ctx.globalAlpha = 0.55;
    ctx.strokeStyle = cssVar("--line-strong", "#34434f");
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (const x of markers) {
      ctx.moveTo(x, 0);
      ctx.lineTo(x, h);
    }
    ctx.stroke();
    ctx.restore();
  }
  return true;
}

export function startScopeLoops() {
  initScopeZoom();
  initScopeScale();
  applyScopeView();
  for (const id of ["scope", "spectrum"]) if ($(id)) watchCanvas($(id), forceAnalysisRedraw);
  onThemeChange(forceAnalysisRedraw);
  onDisplayFrame(drawScopeOnce);
  onDisplayFrame(drawSpectrumOnce);
}

provideHooks({ buildScopePanel, pushAnalysisView });
