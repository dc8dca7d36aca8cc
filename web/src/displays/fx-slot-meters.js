// The meter on each effect rail's title row: the slot's input and output bars with their held
// peaks and over lamps and the gain change of a slot that has one (drawn on a canvas), and a word
// while it is off or asleep. Queued by each meter frame and by the switches, drawn in the display
// pass, and a meter whose reading did not visibly change is not touched.

import { state } from "../bridge/registry.js";
import { keepWithConsole } from "../page/console-state.js";
import { el, setAttrIfChanged } from "../page/dom.js";
import { CHAIN_MASTER_ID, CHAIN_SLOT_BY_RAIL } from "../vocab/chain-slots.js";
import { cssVar, requestDisplayFrame } from "./canvas.js";
import { gainChangeNorm, meterNorm, slotMeterKey, slotMeterModel, slotMeterText } from "./fx-meter-model.js";
import { fxMeters } from "./fx-meters.js";
import { drawBar, readingCanvas, readingFrame } from "./reading-bars.js";

const STATE_WORDS = { off: "OFF", asleep: "SLEEP", wait: "", idle: "", live: "" };

const meters = new Map(); // rail key -> the meter's elements and what it shows
let pending = false;

// In CSS pixels: the bars stack centred in the meter's height.
const BAR_PX = 4;
const GAP_PX = 2;
const RADIUS_PX = 1;
const OVER_PX = 3; // the over lamp at a bar's right end
const HOLD_PX = 1; // the held level's marker, ending at its level

// Edges fall between device pixels as the levels do, smoothed as a scaled or moved box would be.
function levelSpans(w, dpr, fill, hold, over, colour) {
  const hx = hold * w;
  const spans = [
    { x0: 0, x1: fill * w, colour: cssVar(colour, "#3ddc97") },
    { x0: hx - Math.max(1, Math.floor(HOLD_PX * dpr)), x1: hx, colour: cssVar("--text", "#edf5f7") },
  ];
  if (over) spans.push({ x0: w - Math.round(OVER_PX * dpr), x1: w, colour: cssVar("--danger", "#ff7f87") });
  return spans;
}

// A boost fills from the left, a cut from the right.
function gainSpans(w, gain) {
  if (gain > 0) return [{ x0: 0, x1: gain * w, colour: cssVar("--fx-signal", "#3ddc97") }];
  return [{ x0: w + gain * w, x1: w, colour: cssVar("--fx-heat", "#ff9436") }];
}

function drawMeter(canvas) {
  const r = canvas.reading;
  const f = readingFrame(canvas, () => [r.inFill, r.inHold, r.inOver, r.outFill, r.outHold, r.outOver, r.gain].join());
  if (!f) return;
  const { ctx, w, h, dpr } = f;
  const rows = r.gain === null ? 2 : 3;
  const top = (h / dpr - rows * BAR_PX - (rows - 1) * GAP_PX) / 2;
  const y = (i) => Math.round((top + i * (BAR_PX + GAP_PX)) * dpr);
  const bh = Math.round(BAR_PX * dpr);
  const radius = RADIUS_PX * dpr;
  drawBar(ctx, 0, y(0), w, bh, levelSpans(w, dpr, r.inFill, r.inHold, r.inOver, "--fx-signal"), radius);
  drawBar(ctx, 0, y(1), w, bh, levelSpans(w, dpr, r.outFill, r.outHold, r.outOver, "--fam-fx"), radius);
  if (r.gain !== null) drawBar(ctx, 0, y(2), w, bh, gainSpans(w, r.gain), radius);
}

// The slot's meter for an effect rail's title row; nothing for any other rail.
export function buildFxMeter(railKey) {
  const slot = CHAIN_SLOT_BY_RAIL.get(railKey);
  if (!slot) return null;
  const bars = readingCanvas({ class: "fx-meter-bars" },
    { inFill: 0, inHold: 0, inOver: false, outFill: 0, outHold: 0, outOver: false, gain: null }, drawMeter);
  const word = el("span", { class: "fx-meter-word" });
  const root = el("div", { class: "fx-meter", role: "img", "aria-label": `${slot.name} meter`, "data-state": "wait" }, bars, word);
  const m = { slot, root, bars, word, key: "", model: null, hovered: false, stateShown: "wait" };
  root.addEventListener("pointerenter", () => {
    m.hovered = true;
    writeTitle(m);
  });
  root.addEventListener("pointerleave", () => {
    m.hovered = false;
  });
  meters.set(railKey, m);
  noteFxMetersDirty();
  return root;
}

export function noteFxMetersDirty() {
  pending = true;
  requestDisplayFrame();
}

// The part of the last frame the meters read: the sleeping flag and the slot records.
let lastRecords = null;
// Put back after another page: what the frames said meanwhile is drawn at once.
keepWithConsole(() => {
  const kept = [...meters];
  meters.clear();
  return () => {
    meters.clear();
    for (const [rail, m] of kept) meters.set(rail, m);
    lastRecords = null;
    pending = true;
  };
});

// A new frame queues the meters only when what they read changed: while the chain sleeps the
// frames keep coming with nothing but their counter moving.
export function noteFxMeterFrame(frame) {
  if (!meters.size || !Array.isArray(frame)) return;
  const end = frame[0] + frame[1] * frame[2];
  let same = lastRecords !== null && lastRecords.length === end + 1 && lastRecords[end] === frame[6];
  for (let i = frame[0]; same && i < end; i++) same = lastRecords[i] === frame[i];
  if (same) return;
  lastRecords = frame.slice(0, end);
  lastRecords.push(frame[6]);
  noteFxMetersDirty();
}

const masterOn = () => !(Number(state.values[CHAIN_MASTER_ID]) < 0.5);

function writeTitle(m) {
  if (m.model) setAttrIfChanged(m.root, "title", slotMeterText(m.model, m.slot.name, { masterOn: masterOn() }));
}

// Shares of the bars, rounded as finely as they can be seen.
const share = (v) => Math.round(v * 1000) / 1000;

function paint(m, model) {
  if (model.state !== m.stateShown) {
    m.stateShown = model.state;
    m.root.dataset.state = model.state;
    m.word.textContent = STATE_WORDS[model.state] || "";
  }
  const running = model.state === "live" || model.state === "idle";
  const level = (db) => share(running ? meterNorm(db) : 0);
  const gc = running && model.gainChange !== null ? model.gainChange : 0;
  Object.assign(m.bars.reading, {
    inFill: level(model.inDb), inHold: level(model.inHeldDb), inOver: running && model.inOver,
    outFill: level(model.outDb), outHold: level(model.outHeldDb), outOver: running && model.outOver,
    gain: model.gainChange === null ? null : (gc > 0 ? 1 : -1) * share(gainChangeNorm(gc)),
  });
  drawMeter(m.bars);
}

// Draws the queued meters; returns how many changed.
export function drawFxMetersPending() {
  if (!pending) return 0;
  pending = false;
  const on = masterOn();
  let n = 0;
  for (const [rail, m] of meters) {
    if (!m.root.isConnected) {
      meters.delete(rail);
      continue;
    }
    const model = slotMeterModel({
      frame: fxMeters.frame, description: fxMeters.description, posParam: m.slot.pos,
      on: !(Number(state.values[m.slot.on]) < 0.5), masterOn: on,
    });
    m.model = model;
    if (m.hovered) writeTitle(m);
    const key = slotMeterKey(model);
    if (key === m.key) continue;
    m.key = key;
    paint(m, model);
    n++;
  }
  return n;
}
