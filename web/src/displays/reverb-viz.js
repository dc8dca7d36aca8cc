// The reverb console's pictures: built by the console, queued by writes of the parameters they
// depend on and by meter frames while the reverb sounds, and drawn in the display pass. A picture
// is drawn only when what it shows changed, and while it is scrolled out of view not at all (it is
// drawn when it comes back). The modulation picture moves only while the reverb runs and is heard:
// the meter frames (15 a second) step it, so it keeps no display frames of its own running.

import { registerAfterWrite } from "../bridge/params.js";
import { state } from "../bridge/registry.js";
import { keepCollectionsWithConsole } from "../page/console-state.js";
import { el, setAttrIfChanged, setTextIfChanged } from "../page/dom.js";
import { provideHooks } from "../page/hooks.js";
import { CHAIN_MASTER_ID, CHAIN_SLOT_BY_RAIL } from "../vocab/chain-slots.js";
import { context2d, cssVar, fitCanvas, isOnScreen, onThemeChange, requestDisplayFrame, watchCanvas } from "./canvas.js";
import { fxMeters, slotIndexOf, slotRecord } from "./fx-meters.js";
import { onFxMeterFrame } from "./fx-viz.js";
import { AUREL_VIZ_KINDS, AUREL_VIZ_KIND_BY_PARAM, aurelVizReads, reverbDecayView, reverbMotionView, reverbToneView } from "./reverb-model.js";
import { drawReverbDecay, drawReverbMotion, drawReverbTone } from "./reverb-pictures.js";

const PLATE = CHAIN_SLOT_BY_RAIL.get("plate");
// The modulation picture's time steps: it moves at most this often.
const MOTION_STEP_S = 1 / 15;

const pictures = new Map(); // kind -> {canvas, caption, host, key}
// The reverb picture's redraw queue.
const pending = new Set();
keepCollectionsWithConsole(pictures, pending);

const now = () => (globalThis.performance ? performance.now() : Date.now()) / 1000;

// The reverb runs, is switched in and the chain is awake: its meter moves.
function reverbLive() {
  if (Number(state.values[PLATE.on]) < 0.5 || Number(state.values[CHAIN_MASTER_ID]) < 0.5) return false;
  const f = fxMeters.frame;
  if (!f || f[6] >= 0.5) return false;
  const s = slotIndexOf("plate");
  return s >= 0 && !slotRecord(f, s).bypassed;
}

function liveTailDb() {
  return reverbLive() ? slotRecord(fxMeters.frame, slotIndexOf("plate")).aux[0] : -Infinity;
}

function keyOf(kind, live) {
  const v = state.values;
  const ids = aurelVizReads(kind).map((id) => v[id]);
  if (kind === "decay") ids.push(live ? Math.round(liveTailDb()) : "");
  if (kind === "motion") ids.push(live ? Math.floor(now() / MOTION_STEP_S) : "still");
  return ids.join();
}

const DRAWERS = {
  decay: (c, pal) => drawReverbDecay(c, pal, reverbDecayView(state.values), { tailDb: liveTailDb() }),
  tone: (c, pal) => drawReverbTone(c, pal, reverbToneView(state.values)),
  motion: (c, pal, live) => drawReverbMotion(c, pal, reverbMotionView(state.values, live ? Math.floor(now() / MOTION_STEP_S) * MOTION_STEP_S : 0)),
};

// Queues a picture's redraw, unless it already shows what it would draw. Out of view it waits:
// coming back on screen draws it afresh.
function noteDirty(kind) {
  const p = pictures.get(kind);
  if (!p || !isOnScreen(p.canvas)) return;
  if (p.key && p.key === keyOf(kind, reverbLive())) return;
  pending.add(kind);
  requestDisplayFrame();
}

function palette() {
  return {
    fx: cssVar("--fam-fx", "#5a80f2"), signal: cssVar("--fx-signal", "#3ddc97"), line: cssVar("--line", "#24303a"),
    muted: cssVar("--muted", "#85939d"), inset: cssVar("--inset", "#091017"),
  };
}

// Draws the queued pictures that are on show and whose content changed; returns how many.
export function drawAurelVizPending() {
  if (!pending.size) return 0;
  let drawn = 0;
  let pal = null;
  const live = reverbLive();
  for (const kind of [...pending]) {
    pending.delete(kind);
    const p = pictures.get(kind);
    if (!p || !p.canvas.isConnected) continue;
    const key = keyOf(kind, live);
    const size = fitCanvas(p.canvas);
    if (!size || (key === p.key && p.size === `${size.w}x${size.h}`)) continue;
    const ctx = context2d(p.canvas);
    if (!ctx) continue;
    pal ??= palette();
    ctx.clearRect(0, 0, size.w, size.h);
    const texts = DRAWERS[kind]({ ctx, w: size.w, h: size.h, dpr: size.dpr }, pal, live);
    p.key = key;
    p.size = `${size.w}x${size.h}`;
    setAttrIfChanged(p.canvas, "aria-label", texts.label);
    setAttrIfChanged(p.host, "title", texts.title);
    setTextIfChanged(p.caption, texts.caption);
    drawn++;
  }
  return drawn;
}

function redrawAll() {
  for (const kind of pictures.keys()) {
    const p = pictures.get(kind);
    p.key = "";
    noteDirty(kind);
  }
}

const TITLES = { decay: "Decay", tone: "Tone", motion: "Motion" };

// The reverb's pictures for the rail that names them (its picture field): one row of three.
export function buildReverbPicture() {
  pictures.clear();
  pending.clear();
  const row = el("div", { class: "reverb-viz" });
  for (const kind of AUREL_VIZ_KINDS) {
    const canvas = el("canvas", { class: "reverb-viz-canvas", role: "img", "aria-label": TITLES[kind] });
    const caption = el("span", { class: "fx-viz-caption" });
    const host = el("div", { class: `fx-viz reverb-viz-picture reverb-viz-picture--${kind}` }, canvas,
      el("span", { class: "reverb-viz-name", text: TITLES[kind] }), caption);
    row.append(host);
    pictures.set(kind, { canvas, caption, host, key: "", size: "" });
    watchCanvas(canvas, () => {
      const p = pictures.get(kind);
      if (p && p.canvas === canvas) {
        p.key = "";
        noteDirty(kind);
        drawAurelVizPending();
      }
    });
    pending.add(kind);
  }
  requestDisplayFrame();
  return row;
}

// Each meter frame while the reverb sounds moves its live marks, and the first one after it fell
// silent puts the pictures at rest.
let wasLive = false;
onFxMeterFrame(() => {
  const live = pictures.size > 0 && reverbLive();
  if (!live && !wasLive) return;
  wasLive = live;
  noteDirty("decay");
  noteDirty("motion");
});

onThemeChange(redrawAll);

registerAfterWrite("reverbPicture", (id) => {
  for (const kind of AUREL_VIZ_KIND_BY_PARAM.get(id) || []) noteDirty(kind);
  if (id === PLATE.on || id === CHAIN_MASTER_ID) {
    noteDirty("decay");
    noteDirty("motion");
  }
});

provideHooks({ buildReverbPicture, drawAurelVizPending });
