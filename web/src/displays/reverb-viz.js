// The reverb console's pictures: built by the console, queued by writes of the parameters they
// depend on and by meter frames while the reverb sounds, and drawn in the display pass. A picture
// is drawn only when what it shows changed, and while it is scrolled out of view not at all (it is
// drawn when it comes back). The modulation picture moves only while the reverb runs and is heard.

import { registerAfterWrite } from "../bridge/params.js";
import { state } from "../bridge/registry.js";
import { el, setAttrIfChanged } from "../page/dom.js";
import { provideHooks } from "../page/hooks.js";
import { CHAIN_MASTER_ID, CHAIN_SLOT_BY_RAIL } from "../vocab/chain-slots.js";
import { context2d, cssVar, fitCanvas, onThemeChange, requestDisplayFrame, watchCanvas } from "./canvas.js";
import { fxMeters, slotRecord } from "./fx-meters.js";
import { onFxMeterFrame } from "./fx-viz.js";
import { AUREL_VIZ_KINDS, AUREL_VIZ_KIND_BY_PARAM, aurelVizReads, reverbDecayView, reverbMotionView, reverbToneView } from "./reverb-model.js";
import { drawReverbDecay, drawReverbMotion, drawReverbTone } from "./reverb-pictures.js";

const PLATE = CHAIN_SLOT_BY_RAIL.get("plate");
// The modulation picture's time steps: it moves at most this often.
const MOTION_STEP_S = 1 / 15;

const pictures = new Map(); // kind -> {canvas, caption, host, key}
// The reverb picture's redraw queue.
export const aurelVizPending = new Set();
const view = { row: null, visible: true, observer: null };
export const aurelVizStats = { draws: 0 };

const now = () => (globalThis.performance ? performance.now() : Date.now()) / 1000;

// The reverb runs, is switched in and the chain is awake: its meter moves.
function reverbLive() {
  if (Number(state.values[PLATE.on]) < 0.5 || Number(state.values[CHAIN_MASTER_ID]) < 0.5) return false;
  const f = fxMeters.frame;
  const d = fxMeters.description;
  if (!f || !d || f[6] >= 0.5) return false;
  const s = d.posParams.indexOf(PLATE.pos);
  return s >= 0 && !slotRecord(f, s).bypassed;
}

function liveTailDb() {
  const f = fxMeters.frame;
  const d = fxMeters.description;
  const s = d ? d.posParams.indexOf(PLATE.pos) : -1;
  return f && s >= 0 && reverbLive() ? slotRecord(f, s).aux[0] : -Infinity;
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

// Queues a picture's redraw, unless it already shows what it would draw. True when the
// modulation picture is moving on screen and wants the next frame.
export function noteAurelVizDirty(kind) {
  const p = pictures.get(kind);
  if (!p) return false;
  const live = reverbLive();
  if (p.key && p.key === keyOf(kind, live)) return kind === "motion" && live && view.visible;
  aurelVizPending.add(kind);
  // Out of view it waits: coming back into view draws what is queued.
  if (!view.visible) return false;
  requestDisplayFrame();
  return kind === "motion" && live;
}

function palette() {
  return {
    fx: cssVar("--fam-fx", "#5a80f2"), signal: cssVar("--fx-signal", "#3ddc97"), line: cssVar("--line", "#24303a"),
    muted: cssVar("--muted", "#85939d"), inset: cssVar("--inset", "#091017"),
  };
}

// Draws the queued pictures that are on show and whose content changed; returns how many.
export function drawAurelVizPending() {
  if (!aurelVizPending.size || !view.visible) return 0;
  let drawn = 0;
  let pal = null;
  const live = reverbLive();
  for (const kind of [...aurelVizPending]) {
    aurelVizPending.delete(kind);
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
    if (p.caption.textContent !== texts.caption) p.caption.textContent = texts.caption;
    drawn++;
    aurelVizStats.draws++;
  }
  return drawn;
}

function redrawAll() {
  for (const kind of pictures.keys()) {
    const p = pictures.get(kind);
    p.key = "";
    noteAurelVizDirty(kind);
  }
}

function watchVisibility(row) {
  view.observer?.disconnect();
  view.visible = true;
  if (typeof globalThis.IntersectionObserver !== "function") return;
  view.observer = new IntersectionObserver((entries) => {
    const visible = entries.some((e) => e.isIntersecting);
    if (visible === view.visible) return;
    view.visible = visible;
    if (visible) {
      for (const kind of pictures.keys()) aurelVizPending.add(kind);
      requestDisplayFrame();
    }
  });
  view.observer.observe(row);
}

const TITLES = { decay: "Decay", tone: "Tone", motion: "Motion" };

// The reverb's pictures for the rail that names them (its picture field): one row of three.
export function buildReverbPicture() {
  pictures.clear();
  aurelVizPending.clear();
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
        noteAurelVizDirty(kind);
        drawAurelVizPending();
      }
    });
    aurelVizPending.add(kind);
  }
  view.row = row;
  watchVisibility(row);
  requestDisplayFrame();
  return row;
}

// Each meter frame while the reverb sounds moves its live marks.
onFxMeterFrame(() => {
  if (!pictures.size || !reverbLive()) return;
  noteAurelVizDirty("decay");
  noteAurelVizDirty("motion");
});

onThemeChange(redrawAll);

registerAfterWrite("reverbPicture", (id) => {
  for (const kind of AUREL_VIZ_KIND_BY_PARAM.get(id) || []) noteAurelVizDirty(kind);
  if (id === PLATE.on || id === CHAIN_MASTER_ID) {
    noteAurelVizDirty("decay");
    noteAurelVizDirty("motion");
  }
});

provideHooks({ buildReverbPicture, noteAurelVizDirty, drawAurelVizPending });
export { redrawAll as redrawReverbPictures };
