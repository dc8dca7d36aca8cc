// The master output meter beside the master volume: one row per channel with its bar, hold marker
// and knee or over colouring (drawn on a canvas), and the clip button that latches until clicked.
// It paints once per new analysis frame, never while the document is hidden.

import { el, setAttrIfChanged, setTextIfChanged } from "../page/dom.js";
import { provideHooks } from "../page/hooks.js";
import { analysis, meterFeed, takePendingPrePeaks } from "./analysis-state.js";
import { cssVar, onDisplayFrame, requestDisplayFrame } from "./canvas.js";
import {
  meterClipTitle, meterFalling, meterFraction, meterIngest, meterModel, meterRelease, meterRowTitle, meterSoftClipState,
  meterState, resetMeterClip as clearClip, setMeterSoftClipState,
} from "./meter-model.js";
import { drawBar, readingCanvas, readingFrame } from "./reading-bars.js";

let meterDrawnSeq = -1;
let meterEl = null;
let rowsEl = null;
let clipEl = null;

export function forceMeterRedraw() {
  meterDrawnSeq = -1;
  requestDisplayFrame();
}

// Built once; a rebuild of the master strip moves the same element.
export function buildOutputMeter() {
  if (meterEl) return meterEl;
  rowsEl = el("div", { class: "meter-rows" });
  clipEl = el("button", { type: "button", class: "meter-clip", "aria-pressed": "false", text: "CLIP" });
  clipEl.addEventListener("click", () => resetMeterClip());
  meterEl = el("div", { class: "output-meter", role: "group", "aria-label": "Output level" }, rowsEl, clipEl);
  applyMeter();
  return meterEl;
}

const HOLD_PX = 2; // the hold marker's width

function drawMeterBar(canvas) {
  const { peak, hold, colour } = canvas.reading;
  const f = readingFrame(canvas, ({ w }) => `${Math.round(peak * w)}:${Math.round(hold * w)}:${colour}`);
  if (!f) return;
  const x = Math.round(hold * f.w);
  drawBar(f.ctx, 0, 0, f.w, f.h, [
    { x0: 0, x1: Math.round(peak * f.w), colour: cssVar(colour, "#66f2dd") },
    { x0: x, x1: x + Math.round(HOLD_PX * f.dpr), colour: cssVar("--text", "#edf5f7") },
  ]);
}

function meterRow() {
  const bar = readingCanvas({ class: "meter-bar", role: "meter", "aria-valuemin": 0, "aria-valuemax": 100, "aria-valuenow": 0 },
    { peak: 0, hold: 0, colour: "--accent" }, drawMeterBar);
  const name = el("span", { class: "meter-name" });
  const row = el("div", { class: "meter-row" }, name, bar);
  row.parts = { bar, name };
  return row;
}

export function applyMeter() {
  if (!rowsEl) return;
  const rows = meterModel();
  while (rowsEl.children.length > rows.length) rowsEl.lastElementChild.remove();
  while (rowsEl.children.length < rows.length) rowsEl.append(meterRow());
  const soft = meterSoftClipState();
  rows.forEach((m, i) => {
    const row = rowsEl.children[i];
    const { bar, name } = row.parts;
    setTextIfChanged(name, m.name);
    const peak = meterFraction(m.peakDb);
    Object.assign(bar.reading, { peak, hold: meterFraction(m.holdDb), colour: m.over ? "--danger" : m.knee ? "--warning" : "--accent" });
    setAttrIfChanged(bar, "aria-label", `${m.name} level`);
    setAttrIfChanged(bar, "aria-valuenow", (peak * 100).toFixed(2));
    drawMeterBar(bar);
    setAttrIfChanged(row, "title", meterRowTitle(m, soft));
  });
  const lit = meterState.channels.some((c) => c.clipped);
  clipEl.classList.toggle("active", lit);
  setAttrIfChanged(clipEl, "aria-pressed", String(lit));
  setAttrIfChanged(clipEl, "title", meterClipTitle(soft));
}

export function driveMeterOnce(now) {
  const channels = meterFeed();
  if (!channels) return false;
  meterIngest(channels, now, takePendingPrePeaks());
  applyMeter();
  return true;
}

// The host's frames come about ten a second while the output changes. Once they have stopped for
// longer than that, a falling hold marker is brought down in the display frames until it rests.
const FRAMES_STOPPED_MS = 250;
let lastFrameAt = -Infinity;
let stoppedTimer = null;

function meterStep() {
  const now = performance.now();
  if (meterDrawnSeq !== analysis.seq) {
    meterDrawnSeq = analysis.seq;
    lastFrameAt = now;
    driveMeterOnce(now);
    if (meterFalling()) {
      clearTimeout(stoppedTimer);
      stoppedTimer = setTimeout(requestDisplayFrame, FRAMES_STOPPED_MS);
    }
    return false;
  }
  if (now - lastFrameAt < FRAMES_STOPPED_MS || !meterFalling()) return false;
  meterRelease(now);
  applyMeter();
  return meterFalling();
}

export function startMeterLoop() {
  onDisplayFrame(meterStep);
}

export function resetMeterClip() {
  clearClip();
  applyMeter();
}

export function setMeterSoftClip(on) {
  setMeterSoftClipState(on);
  applyMeter();
}

provideHooks({ buildOutputMeter, setMeterSoftClip });
