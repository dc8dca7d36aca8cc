// The master output meter beside the master volume: one row per channel with its bar, hold marker
// and knee or over colouring, and the clip button that latches until clicked. It paints once per
// new analysis frame, never while the document is hidden.

import { el, setAttrIfChanged, setTextIfChanged } from "../page/dom.js";
import { provideHooks } from "../page/hooks.js";
import { analysis, meterFeed, takePendingPrePeaks } from "./analysis-state.js";
import { onDisplayFrame, requestDisplayFrame } from "./canvas.js";
import {
  meterClipTitle, meterIngest, meterModel, meterPercent, meterRowTitle, meterSoftClipState, meterState,
  resetMeterClip as clearClip, setMeterSoftClipState,
} from "./meter-model.js";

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

function meterRow() {
  const fill = el("div", { class: "meter-fill" });
  const hold = el("div", { class: "meter-hold" });
  const name = el("span", { class: "meter-name" });
  const row = el("div", { class: "meter-row" }, name, el("div", { class: "meter-bar" }, fill, hold));
  row.parts = { fill, hold, name };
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
    const { fill, hold, name } = row.parts;
    setTextIfChanged(name, m.name);
    fill.style.width = meterPercent(m.peakDb);
    hold.style.left = meterPercent(m.holdDb);
    row.classList.toggle("meter-row--over", m.over);
    row.classList.toggle("meter-row--knee", m.knee && !m.over);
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

function meterStep() {
  if (meterDrawnSeq === analysis.seq) return;
  meterDrawnSeq = analysis.seq;
  driveMeterOnce(performance.now());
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
