// The envelope, LFO and arpeggiator canvases of the voice and performance rails: each draws a
// shape from the parameters and a live position from the engine's frames, from the display pass
// or on its own parameters' writes.

import { registerAfterWrite } from "../bridge/params.js";
import { MOD_SOURCES, defsById, state } from "../bridge/registry.js";
import { keepCollectionsWithConsole, keepWithConsole } from "../page/console-state.js";
import { el, setAttrIfChanged } from "../page/dom.js";
import { done, onceAfterWrites } from "../page/after-writes.js";
import { provideHooks } from "../page/hooks.js";
import { arpDisplayLabel, arpDisplayModel, arpDisplayStateName } from "./arp-model.js";
import { context2d, cssVar, fitCanvas, onThemeChange, watchCanvas } from "./canvas.js";
import { ENVELOPE_PARAM_IDS, envelopeCurveModel } from "./envelope-model.js";
import { LFO_PICTURE_IDS, lfoCurveState, lfoShownValue } from "./lfo-model.js";
import { modFrames } from "./mod-frames.js";

const envelopeCurveEls = new Map();
const lfoCurveEls = new Map();
let arpDisplayEl = null;
keepCollectionsWithConsole(envelopeCurveEls, lfoCurveEls);
keepWithConsole(() => {
  const kept = arpDisplayEl;
  arpDisplayEl = null;
  return () => {
    arpDisplayEl = kept;
  };
});

function canvasHost(cls, label, redraw) {
  const canvas = el("canvas", { "aria-label": label });
  watchCanvas(canvas, redraw);
  return { host: el("div", { class: cls }, canvas), canvas, live: null };
}

export function makeEnvelopeCurve(n) {
  const entry = canvasHost("env-curve", `Envelope ${n}`, () => drawEnvelopeCurve(n));
  envelopeCurveEls.set(n, entry);
  drawEnvelopeCurve(n);
  return entry.host;
}

export function makeLfoCurve(n) {
  const entry = canvasHost("lfo-curve", `LFO ${n} waveform`, () => drawLfoCurve(n));
  lfoCurveEls.set(n, entry);
  drawLfoCurve(n);
  return entry.host;
}

export function makeArpDisplay() {
  arpDisplayEl = canvasHost("arp-display", "Arpeggiator idle, 0 notes held", () => drawArpDisplay());
  drawArpDisplay();
  return arpDisplayEl.host;
}

export function envelopeGeometry() {
  return [...envelopeCurveEls.keys()].map((n) => envelopeCurveModel(n, defsById, state.values, modFrames.modSnapshot));
}

export function drawEnvelopeCurve(n) {
  const entry = envelopeCurveEls.get(n);
  const size = entry && fitCanvas(entry.canvas);
  const ctx = size && context2d(entry.canvas);
  if (!ctx) return false;
  const { w, h, dpr } = size;
  const m = envelopeCurveModel(n, defsById, state.values, modFrames.modSnapshot);
  entry.live = envelopeLiveKey(n);
  const ix = 5 * dpr;
  const iy = 4 * dpr;
  const X = (x) => ix + x * (w - 2 * ix);
  const Y = (y) => h - iy - (y / 1.3) * (h - 2 * iy);
  ctx.clearRect(0, 0, w, h);
  ctx.strokeStyle = "rgba(148, 163, 178, 0.20)";
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (const x of [m.starts.decay, m.starts.sustain, m.starts.release]) {
    ctx.moveTo(X(x), iy);
    ctx.lineTo(X(x), h - iy);
  }
  ctx.stroke();
  ctx.strokeStyle = "rgba(235, 190, 74, 0.92)";
  ctx.lineWidth = Math.max(1, 1.5 * dpr);
  ctx.beginPath();
  m.points.forEach(([x, y], i) => (i === 0 ? ctx.moveTo(X(x), Y(y)) : ctx.lineTo(X(x), Y(y))));
  ctx.stroke();
  if (m.dot.visible) {
    ctx.fillStyle = "rgba(255, 244, 174, 1)";
    ctx.beginPath();
    ctx.arc(X(m.dot.x), Y(m.dot.y), 2.7 * dpr, 0, 2 * Math.PI);
    ctx.fill();
  }
  setAttrIfChanged(entry.host, "data-stage", m.dot.visible ? m.dot.stage : "idle");
  setAttrIfChanged(entry.canvas, "aria-label", `Envelope ${n}: ${m.snap ? "Snap" : "Analog"} shape; live stage ${m.dot.visible ? m.dot.stage : "idle"}`);
  return true;
}

export function drawEnvelopeCurves() {
  done(drawEnvelopeCurves);
  for (const n of envelopeCurveEls.keys()) drawEnvelopeCurve(n);
}

// What of the modulation frame an envelope picture shows: its dot.
function envelopeLiveKey(n) {
  const f = modFrames.modSnapshot;
  const e = f && f.envelopes[n - 1];
  return e && f.sounding && e.stage !== 0 ? `${e.stage}:${e.progress}` : "none";
}

// The LFO source's live value, from the modulation frame while a voice sounds.
function lfoLive(n) {
  const frame = modFrames.modSnapshot;
  if (!frame || !frame.sounding) return null;
  const i = MOD_SOURCES.indexOf(`LFO ${n}`);
  if (i < 0) return null;
  return { phase: frame.lfos[n - 1].phase, value: Math.max(-1, Math.min(1, Number(frame.sources[i]) || 0)) };
}

export function drawLfoCurve(n) {
  const entry = lfoCurveEls.get(n);
  const size = entry && fitCanvas(entry.canvas);
  const ctx = size && context2d(entry.canvas);
  if (!ctx) return false;
  const { w, h, dpr } = size;
  const s = lfoCurveState(n, state.values);
  entry.live = lfoLiveKey(n);
  const colour = cssVar("--fam-lfo", "#5aa9f2");
  ctx.clearRect(0, 0, w, h);
  ctx.strokeStyle = "rgba(148, 163, 178, 0.25)";
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(0, h / 2);
  ctx.lineTo(w, h / 2);
  ctx.stroke();
  ctx.strokeStyle = colour;
  ctx.lineWidth = Math.max(1, 1.4 * dpr);
  ctx.beginPath();
  for (let i = 0; i <= 96; i++) {
    const t = i / 96;
    const y = h / 2 - lfoShownValue(t, s.shape, s.smooth, s.analog) * 0.38 * h;
    if (i === 0) ctx.moveTo(0, y);
    else ctx.lineTo(t * w, y);
  }
  ctx.stroke();
  const live = lfoLive(n);
  if (live) {
    ctx.fillStyle = colour;
    ctx.beginPath();
    ctx.arc(live.phase * w, h / 2 - live.value * 0.38 * h, Math.max(2.2, 2.2 * dpr), 0, 2 * Math.PI);
    ctx.fill();
  }
  return true;
}

export function drawLfoCurves() {
  done(drawLfoCurves);
  for (const n of lfoCurveEls.keys()) drawLfoCurve(n);
}

function lfoLiveKey(n) {
  const live = lfoLive(n);
  return live ? `${live.phase}:${live.value}` : "none";
}

// On a new frame: only the pictures whose live dot moved are drawn again.
export function refreshVoiceCanvasesLive(arpChanged) {
  for (const [n, entry] of envelopeCurveEls) if (entry.live !== envelopeLiveKey(n)) drawEnvelopeCurve(n);
  for (const [n, entry] of lfoCurveEls) if (entry.live !== lfoLiveKey(n)) drawLfoCurve(n);
  if (arpChanged) drawArpDisplay();
}

onThemeChange(() => {
  drawEnvelopeCurves();
  drawLfoCurves();
  drawArpDisplay();
});

export function drawArpDisplay() {
  if (!arpDisplayEl) return false;
  const m = arpDisplayModel(modFrames.arpState);
  setAttrIfChanged(arpDisplayEl.host, "data-state", arpDisplayStateName(m));
  setAttrIfChanged(arpDisplayEl.canvas, "aria-label", arpDisplayLabel(m));
  const size = fitCanvas(arpDisplayEl.canvas);
  const ctx = size && context2d(arpDisplayEl.canvas);
  if (!ctx) return false;
  const { w, h, dpr } = size;
  const inset = 3 * dpr;
  const colour = cssVar("--fam-util", cssVar("--accent", "#66f2dd"));
  const line = cssVar("--line", "#24303a");
  const band = Math.max(4 * dpr, 0.16 * h);
  const top = inset;
  const bottom = h - inset - band;
  const left = inset;
  const width = w - 2 * inset;
  const cells = Math.max(1, m.steps.length);
  const cw = width / cells;
  const pitchY = (note) => bottom - ((note - m.lo) / (m.hi - m.lo)) * (bottom - top - 3 * dpr) - 1.5 * dpr;
  ctx.clearRect(0, 0, w, h);
  ctx.strokeStyle = line;
  ctx.lineWidth = 1;
  for (let i = 0; i <= cells; i++) {
    ctx.globalAlpha = i === 0 || i === cells ? 0.7 : 0.3;
    ctx.beginPath();
    ctx.moveTo(left + i * cw, top);
    ctx.lineTo(left + i * cw, bottom);
    ctx.stroke();
  }
  ctx.globalAlpha = 0.7;
  ctx.strokeRect(left, top, width, bottom - top);
  const sounding = m.running ? m.stepIndex : -1;
  ctx.fillStyle = colour;
  if (sounding >= 0 && sounding < cells) {
    const ratchets = Math.max(1, m.ratchetCount);
    ctx.globalAlpha = m.rest ? 0.12 : 0.22;
    ctx.fillRect(left + sounding * cw, top, (cw / ratchets) * m.gate, bottom - top);
    if (ratchets > 1) {
      ctx.globalAlpha = 0.5;
      ctx.strokeStyle = colour;
      ctx.beginPath();
      for (let r = 1; r < ratchets; r++) {
        ctx.moveTo(left + sounding * cw + (r * cw) / ratchets, top);
        ctx.lineTo(left + sounding * cw + (r * cw) / ratchets, bottom);
      }
      ctx.stroke();
    }
  }
  m.steps.forEach((note, i) => {
    if (note < 0) return;
    ctx.globalAlpha = i === sounding ? 1 : 0.38;
    ctx.fillRect(left + i * cw + dpr, pitchY(note), Math.max(1, cw - 2 * dpr), 3 * dpr);
  });
  if (m.running) {
    const x = left + (m.stepIndex + m.stepPhase) * cw;
    ctx.globalAlpha = m.gateOpen ? 0.95 : 0.35;
    ctx.strokeStyle = colour;
    ctx.beginPath();
    ctx.moveTo(x, top);
    ctx.lineTo(x, bottom);
    ctx.stroke();
  }
  const mid = h - inset - band / 2;
  ctx.globalAlpha = 1;
  ctx.strokeStyle = colour;
  ctx.beginPath();
  for (const note of m.held) {
    const x = left + ((note - m.lo) / (m.hi - m.lo)) * width;
    ctx.moveTo(x, mid - band / 3);
    ctx.lineTo(x, mid + band / 3);
  }
  ctx.stroke();
  ctx.globalAlpha = 1;
  return true;
}

registerAfterWrite("envelopeCurves", (id) => {
  if (ENVELOPE_PARAM_IDS.has(id)) onceAfterWrites(drawEnvelopeCurves);
});
registerAfterWrite("lfoCurves", (id) => {
  if (LFO_PICTURE_IDS.has(id)) onceAfterWrites(drawLfoCurves);
});

provideHooks({
  buildEnvelopeCurve: (n) => makeEnvelopeCurve(Number(n)),
  buildLfoPicture: (n) => makeLfoCurve(Number(n)),
  buildArpStepRow: () => makeArpDisplay(),
});
