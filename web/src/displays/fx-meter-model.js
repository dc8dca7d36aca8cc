// What an effect rail's title-row meter shows for its slot, read from the newest meter frame: the
// input and output levels with their held peaks and overs, the gain change of a slot that has one,
// the slot's three characteristic values in the units of their kinds, and whether the slot runs,
// sleeps or is switched off. DOM-free.

import { FLOOR_DB, slotRecord } from "./fx-meters.js";

// The bars read from -60 dB to 0 dB.
export const METER_LOW_DB = -60;
// The gain-change bar's full travel, either way.
export const GAIN_CHANGE_RANGE_DB = 24;

// Slots whose first characteristic value is a gain change (dB), drawn as a bar of its own.
const GAIN_CHANGE_SLOTS = new Set(["comp", "fat"]);

const AUX_NONE = 0;
const AUX_LEVEL = 1;
const AUX_NORMALISED = 2;
const AUX_FREQUENCY = 3;
const AUX_TIME = 4;
const AUX_DB = 5;

const clamp01 = (v) => Math.min(1, Math.max(0, v));

function signedFixed(v, digits) {
  const text = Math.abs(v).toFixed(digits);
  return Number(text) === 0 ? text : `${v < 0 ? "−" : ""}${text}`;
}

export function dbText(db) {
  return Number.isFinite(db) && db > FLOOR_DB ? `${signedFixed(db, 1)} dB` : "silent";
}

// One characteristic value as text, by its kind.
export function auxText(kind, value) {
  const v = Number(value);
  if (!Number.isFinite(v)) return "—";
  switch (kind) {
    case AUX_LEVEL:
      return dbText(v);
    case AUX_FREQUENCY:
      return v >= 1000 ? `${(v / 1000).toFixed(2)} kHz` : `${Math.round(v)} Hz`;
    case AUX_TIME:
      return `${v >= 100 ? Math.round(v) : v.toFixed(1)} ms`;
    case AUX_DB:
      return `${signedFixed(v, 1)} dB`;
    case AUX_NORMALISED:
      return v.toFixed(2);
    default:
      return "";
  }
}

// A level's place on the bars, 0..1.
export function meterNorm(db) {
  return Number.isFinite(db) ? clamp01((db - METER_LOW_DB) / -METER_LOW_DB) : 0;
}

const loudest = (side) => Math.max(side.peakL, side.peakR);
const held = (side) => Math.max(side.heldL, side.heldR);

// {frame, description, posParam, on, masterOn}: the newest frame and its description, the slot's
// position parameter, and the page's own values of the slot's switch and the master switch.
// state: "off" (a switch is off), "wait" (no frame names the slot yet), "asleep" (the chain sleeps),
// "idle" (running, nothing reaches it) or "live".
export function slotMeterModel({ frame, description, posParam, on, masterOn }) {
  const s = description && frame ? description.posParams.indexOf(posParam) : -1;
  const model = {
    state: "wait", name: "", inDb: FLOOR_DB, outDb: FLOOR_DB, inHeldDb: FLOOR_DB, outHeldDb: FLOOR_DB, inOver: false,
    outOver: false, gainChange: null, aux: [],
  };
  if (s >= 0 && s < frame[2]) {
    const rec = slotRecord(frame, s);
    const id = description.ids[s] || "";
    model.name = description.names[s] || id;
    const labels = description.auxLabels[s] || [];
    const kinds = description.auxKinds[s] || [];
    rec.aux.forEach((value, j) => {
      const kind = kinds[j] || AUX_NONE;
      if (kind !== AUX_NONE && labels[j]) model.aux.push({ label: labels[j], kind, value, text: auxText(kind, value) });
    });
    if (GAIN_CHANGE_SLOTS.has(id) && kinds[0] === AUX_DB) model.gainChange = Number.isFinite(rec.aux[0]) ? rec.aux[0] : 0;
    Object.assign(model, {
      inDb: loudest(rec.input), outDb: loudest(rec.output), inHeldDb: held(rec.input), outHeldDb: held(rec.output),
      inOver: rec.inOver, outOver: rec.outOver,
    });
    if (frame[6] >= 0.5) model.state = "asleep";
    else model.state = !rec.bypassed && model.inDb > FLOOR_DB ? "live" : "idle";
  }
  if (!on || !masterOn) model.state = "off";
  return model;
}

// The meter's text: its state or its readings, and the characteristic values.
export function slotMeterText(model, slotName, { masterOn = true } = {}) {
  const name = slotName || model.name;
  if (model.state === "off") {
    return masterOn
      ? `${name} is switched off: its controls do nothing until it is on`
      : "The effects chain is switched off (FX Out): every effect is at rest";
  }
  if (model.state === "wait") return `${name}: no meter reading yet`;
  if (model.state === "asleep") return `${name}: asleep, the effects chain is silent and resting`;
  const lines = [`${name}: in ${dbText(model.inDb)}, out ${dbText(model.outDb)}`];
  if (model.gainChange !== null) lines.push(`gain change ${auxText(AUX_DB, model.gainChange)}`);
  for (const a of model.aux) lines.push(`${a.label} ${a.text}`);
  return lines.join("\n");
}

// What the meter draws, rounded to what can be seen: equal keys draw equal meters.
export function slotMeterKey(model) {
  const q = (db) => Math.round(meterNorm(db) * 200);
  const gc = model.gainChange === null ? "" : Math.round(model.gainChange * 4);
  return [model.state, q(model.inDb), q(model.outDb), q(model.inHeldDb), q(model.outHeldDb), model.inOver, model.outOver, gc]
    .join();
}

export function gainChangeNorm(db) {
  return clamp01(Math.abs(Number(db) || 0) / GAIN_CHANGE_RANGE_DB);
}
