// The filter rails' response curves: the engine measures each slot on request (paced by the write
// rule), and each frame only slides the stored curve by the cutoff's live modulation and reprints
// the readout.

import { registerAfterWrite } from "../bridge/params.js";
import { defsById, state } from "../bridge/registry.js";
import { requestFilterResponse } from "../bridge/transport.js";
import { keepCollectionsWithConsole } from "../page/console-state.js";
import { el, setAttrIfChanged } from "../page/dom.js";
import { provideHooks } from "../page/hooks.js";
import { MOD_DESTINATIONS } from "../patch/mod-tables.js";
import { context2d, cssVar, fitCanvas, onThemeChange, watchCanvas } from "./canvas.js";
import {
  FILTER_CURVE_GLOBAL_IDS, FILTER_CURVE_RAILS, FILTER_CURVE_SLOT_BY_ID, FILTER_CUTOFF_DEST_NAMES, filterCurveReadout,
  filterCurveShiftOctaves as shiftFor, filterCurveValueAt, filterCurveY, makeFilterResponses,
} from "./filter-curve-model.js";
import { modFrames } from "./mod-frames.js";

const clock = () => (globalThis.performance ? performance.now() : Date.now());
const timer = typeof globalThis.setTimeout === "function" ? (fn, ms) => setTimeout(fn, ms) : null;

export const filterResponses = makeFilterResponses({ now: clock, setTimer: timer, request: requestFilterResponse });
filterResponses.st.onChange = (slot) => drawFilterCurve(slot);

const filterCurveEls = new Map();
keepCollectionsWithConsole(filterCurveEls);

export function makeFilterCurve(slot) {
  const canvas = el("canvas", { "aria-label": `Filter ${slot} response curve` });
  const host = el("div", { class: "filter-curve" }, canvas);
  filterCurveEls.set(slot, { host, canvas, shift: null });
  watchCanvas(canvas, () => drawFilterCurve(slot));
  filterResponses.noteDirty(slot);
  drawFilterCurve(slot);
  return host;
}

function liveCutoffAmount(slot) {
  const frame = modFrames.modSnapshot;
  if (!frame) return 0;
  const i = MOD_DESTINATIONS.indexOf(FILTER_CUTOFF_DEST_NAMES.get(slot));
  return i >= 0 ? Number(frame.amount[i]) || 0 : 0;
}

export function filterCurveShiftOctaves(slot) {
  return shiftFor(slot, defsById, state.values, liveCutoffAmount(slot));
}

export function filterCurveReadoutNow(slot) {
  return filterCurveReadout(slot, filterResponses.st.records.get(slot), filterCurveShiftOctaves(slot));
}

export function drawFilterCurve(slot) {
  const entry = filterCurveEls.get(slot);
  if (!entry) return false;
  const size = fitCanvas(entry.canvas);
  const ctx = size && context2d(entry.canvas);
  if (!ctx) return false;
  const { w, h, dpr } = size;
  ctx.clearRect(0, 0, w, h);
  ctx.strokeStyle = "rgba(148, 163, 178, 0.25)";
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(0, filterCurveY(0, h));
  ctx.lineTo(w, filterCurveY(0, h));
  ctx.stroke();
  const record = filterResponses.st.records.get(slot);
  const shift = filterCurveShiftOctaves(slot);
  entry.shift = shift;
  const readout = filterCurveReadout(slot, record, shift);
  setAttrIfChanged(entry.host, "title", readout.title);
  setAttrIfChanged(entry.canvas, "aria-label", `Filter ${slot} response curve. ${readout.title}`);
  if (record && record.db) {
    const last = record.db.length - 1;
    const steps = Math.min(256, Math.max(64, last));
    ctx.strokeStyle = cssVar("--fam-vcf", "#b98cff");
    ctx.lineWidth = Math.max(1, 1.4 * dpr);
    ctx.beginPath();
    for (let i = 0; i <= steps; i++) {
      const t = i / steps;
      const y = filterCurveY(filterCurveValueAt(record, t, shift), h);
      if (i === 0) ctx.moveTo(0, y);
      else ctx.lineTo(t * w, y);
    }
    ctx.stroke();
  }
  const inset = Math.round(3 * dpr);
  ctx.font = `${Math.max(8, Math.round(9 * dpr))}px monospace`;
  ctx.fillStyle = "rgba(148, 163, 178, 0.75)";
  ctx.textBaseline = "top";
  ctx.textAlign = "left";
  if (readout.badge) ctx.fillText(readout.badge, inset, inset);
  ctx.textAlign = "right";
  if (readout.value) ctx.fillText(readout.value, w - inset, inset);
  return true;
}

export function drawFilterCurves() {
  for (const slot of filterCurveEls.keys()) drawFilterCurve(slot);
}

// On a new frame: only a curve whose live slide moved is drawn again.
export function refreshFilterCurvesLive() {
  for (const [slot, entry] of filterCurveEls) if (entry.shift !== filterCurveShiftOctaves(slot)) drawFilterCurve(slot);
}

onThemeChange(drawFilterCurves);

export function adoptFilterResponse(reply) {
  return filterResponses.adopt(reply);
}

export function filterResponseState() {
  return filterResponses.state();
}

registerAfterWrite("filterCurveSlot", (id) => {
  const slot = FILTER_CURVE_SLOT_BY_ID.get(id);
  if (slot !== undefined) filterResponses.noteDirty(slot);
});
registerAfterWrite("filterCurveGlobal", (id) => {
  if (!FILTER_CURVE_SLOT_BY_ID.has(id) && FILTER_CURVE_GLOBAL_IDS.has(id)) for (const r of FILTER_CURVE_RAILS) filterResponses.noteDirty(r.slot);
});

provideHooks({ adoptFilterResponse, buildFilterCurve: (slot) => makeFilterCurve(Number(slot)) });
