// The rig slots' pictures in their effect rails: built by the rail builder, queued for a redraw by
// each effect-meter frame and by writes of their parameters, and drawn in the display pass, with
// the effect rails' meters.

import { registerAfterWrite } from "../bridge/params.js";
import { defsById, state } from "../bridge/registry.js";
import { keepCollectionsWithConsole } from "../page/console-state.js";
import { el, setAttrIfChanged } from "../page/dom.js";
import { hooks, provideHooks } from "../page/hooks.js";
import { afterNextFrame, context2d, cssVar, fitCanvas, onThemeChange, requestDisplayFrame, watchCanvas } from "./canvas.js";
import { adoptFxMeterPayload, ampView, cabRoomView, cabView, fxHeadKey, fxHeadLevels, fxMeters, fxSlotKey, stompView } from "./fx-meters.js";
import { buildFxMeter, drawFxMetersPending, noteFxMeterFrame } from "./fx-slot-meters.js";
import { drawFxAmp, drawFxCab, drawFxCabRoom, drawFxStomp } from "./rig-pictures.js";

const RIG_PICTURES = new Map([
  ["amp", { draw: drawFxAmp, view: () => ampView(defsById, state.values), meters: true }],
  ["stomp", { draw: drawFxStomp, view: () => stompView(defsById, state.values), meters: true }],
  ["cab", { draw: drawFxCab, view: () => cabView(defsById, state.values), meters: true }],
  ["cabroom", { draw: drawFxCabRoom, view: () => cabRoomView(state.values), meters: false }],
]);

// The parameters each picture reads besides the meter frame: id -> the kinds of the pictures.
const PICTURE_READS = new Map([
  ["amp", ["amp_on", "amp_model", "amp_drive"]],
  ["stomp", ["stomp_on", "stomp_circuit", "stomp_drive", "stomp_cleanup", "stomp_tone"]],
  ["cab", ["cab_on", "cab_ir", "cab_size", "cab_mic", "cab_mic_pos", "cab_mic_dist", "cab_air", "cab_room_size", "cab_room_width"]],
  ["cabroom", ["cab_room_shape", "cab_room_size", "cab_on"]],
]);
export const FX_VIZ_KIND_BY_PARAM = new Map();
for (const [kind, ids] of PICTURE_READS) {
  for (const id of ids) FX_VIZ_KIND_BY_PARAM.set(id, [...(FX_VIZ_KIND_BY_PARAM.get(id) || []), kind]);
}

// Others that follow each adopted frame (the reverb's pictures).
const frameListeners = [];
export function onFxMeterFrame(fn) {
  frameListeners.push(fn);
}

const vizEls = new Map();
const pending = new Set();
const drawnKeys = new Map(); // kind -> the frame key its picture shows
let headKey = "";
keepCollectionsWithConsole(vizEls, pending);
const drawWarmthArc = () => hooks.drawWarmthArc();
export const fxVizStats = { draws: 0 };

export function makeFxViz(kind) {
  if (!RIG_PICTURES.has(kind)) return null;
  const canvas = el("canvas", { class: "fx-viz-canvas", role: "img" });
  const caption = el("span", { class: "fx-viz-caption" });
  const host = el("div", { class: `fx-viz fx-viz--${kind}` }, canvas, caption);
  vizEls.set(kind, { host, canvas, caption });
  watchCanvas(canvas, () => {
    noteFxVizDirty(kind);
    drawFxVizPending();
  });
  pending.add(kind);
  return host;
}

export function noteFxVizDirty(kind) {
  if (!vizEls.has(kind)) return;
  pending.add(kind);
  requestDisplayFrame();
}

function palette() {
  return {
    hot: cssVar("--danger", "#ff5d5d"), heat: cssVar("--fx-heat", "#ffb347"), fx: cssVar("--fam-fx", "#5a80f2"),
    line: cssVar("--line", "#24303a"), muted: cssVar("--muted", "#7b8a96"), signal: cssVar("--fx-signal", "#66f2dd"),
    inset: cssVar("--inset", "#0c1116"),
  };
}

// Draws the queued pictures that are laid out; one that is not is drawn when its box appears.
export function drawFxVizPending() {
  drawFxMetersPending();
  if (!pending.size) return 0;
  let drawn = 0;
  let pal = null;
  for (const kind of [...pending]) {
    const v = vizEls.get(kind);
    if (!v || !v.canvas.isConnected) {
      pending.delete(kind);
      continue;
    }
    pending.delete(kind);
    const size = fitCanvas(v.canvas);
    const ctx = size && context2d(v.canvas);
    if (!ctx) continue;
    pal ??= palette();
    const pic = RIG_PICTURES.get(kind);
    ctx.clearRect(0, 0, size.w, size.h);
    const texts = pic.draw({ ctx, w: size.w, h: size.h, dpr: size.dpr }, pal, pic.view());
    setAttrIfChanged(v.canvas, "aria-label", texts.label);
    setAttrIfChanged(v.host, "title", texts.title);
    if (v.caption.textContent !== (texts.caption || "")) v.caption.textContent = texts.caption || "";
    drawn++;
    fxVizStats.draws++;
  }
  return drawn;
}

// A frame redraws only the pictures whose part of it changed: the meters run on while the chain
// sleeps, and their frame counter alone must not repaint anything.
export function adoptFxMeters(payload) {
  if (!adoptFxMeterPayload(payload)) return false;
  const frame = fxMeters.frame;
  for (const [kind, pic] of RIG_PICTURES) {
    if (!pic.meters || !vizEls.has(kind)) continue;
    const key = fxSlotKey(frame, kind);
    if (drawnKeys.get(kind) === key) continue;
    drawnKeys.set(kind, key);
    noteFxVizDirty(kind);
  }
  noteFxMeterFrame(frame);
  for (const fn of frameListeners) fn(frame);
  const head = fxHeadKey(frame);
  if (head !== headKey) {
    headKey = head;
    afterNextFrame(drawWarmthArc);
  }
  return true;
}

export function notePicturesResized() {
  for (const kind of vizEls.keys()) noteFxVizDirty(kind);
}

onThemeChange(notePicturesResized);

registerAfterWrite("fxPictures", (id) => {
  for (const kind of FX_VIZ_KIND_BY_PARAM.get(id) || []) noteFxVizDirty(kind);
});

provideHooks({ makeFxViz, adoptFxMeters, fxHeadLevels, buildFxMeter });
