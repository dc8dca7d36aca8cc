// The meter on each effect rail's title row: the slot's input and output bars with their held
// peaks and over lamps, the gain change of a slot that has one, and a word while it is off or
// asleep. Queued by each meter frame and by the switches, drawn in the display pass, and a meter
// whose reading did not visibly change is not touched.

import { state } from "../bridge/registry.js";
import { el, setAttrIfChanged } from "../page/dom.js";
import { CHAIN_MASTER_ID, CHAIN_SLOT_BY_RAIL } from "../vocab/chain-slots.js";
import { requestDisplayFrame } from "./canvas.js";
import { gainChangeNorm, meterNorm, slotMeterKey, slotMeterModel, slotMeterText } from "./fx-meter-model.js";
import { fxMeters } from "./fx-meters.js";

const STATE_WORDS = { off: "OFF", asleep: "SLEEP", wait: "", idle: "", live: "" };

const meters = new Map(); // rail key -> the meter's elements and what it shows
let pending = false;

function bar(kind) {
  const fill = el("span", { class: "fx-meter-fill" });
  const hold = el("span", { class: "fx-meter-hold" });
  const over = el("span", { class: "fx-meter-over" });
  return { node: el("span", { class: `fx-meter-bar fx-meter-bar--${kind}` }, fill, hold, over), fill, hold, over };
}

// The slot's meter for an effect rail's title row; nothing for any other rail.
export function buildFxMeter(railKey) {
  const slot = CHAIN_SLOT_BY_RAIL.get(railKey);
  if (!slot) return null;
  const input = bar("in");
  const output = bar("out");
  const gain = el("span", { class: "fx-meter-gain" });
  const word = el("span", { class: "fx-meter-word" });
  const root = el("div", { class: "fx-meter", role: "img", "aria-label": `${slot.name} meter`, "data-state": "wait" },
    el("span", { class: "fx-meter-bars" }, input.node, output.node, el("span", { class: "fx-meter-gain-track" }, gain)), word);
  const m = { slot, root, input, output, gain, word, key: "", model: null, hovered: false, stateShown: "wait" };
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

function paintBar(b, db, heldDb, over) {
  b.fill.style.transform = `scaleX(${meterNorm(db).toFixed(3)})`;
  b.hold.style.transform = `translateX(${((meterNorm(heldDb) - 1) * 100).toFixed(1)}%)`;
  b.over.classList.toggle("lit", over);
}

function paint(m, model) {
  if (model.state !== m.stateShown) {
    m.stateShown = model.state;
    m.root.dataset.state = model.state;
    m.word.textContent = STATE_WORDS[model.state] || "";
  }
  const running = model.state === "live" || model.state === "idle";
  paintBar(m.input, running ? model.inDb : -Infinity, running ? model.inHeldDb : -Infinity, running && model.inOver);
  paintBar(m.output, running ? model.outDb : -Infinity, running ? model.outHeldDb : -Infinity, running && model.outOver);
  const gc = running && model.gainChange !== null ? model.gainChange : 0;
  m.root.classList.toggle("fx-meter--gain", model.gainChange !== null);
  m.gain.style.transform = `scaleX(${gainChangeNorm(gc).toFixed(3)})`;
  m.gain.classList.toggle("boost", gc > 0);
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
