// The knob's geometry and gesture laws, in its 80-by-80 drawing box and in normalised travel.
// DOM-free.

import { DISCRETE } from "../bridge/registry.js";
import { BIPOLAR } from "../vocab/readouts.js";
import { knobNorm, knobValueAt } from "../vocab/taper.js";

export const ARC_START = -135;
export const ARC_END = 135;
export const KNOB_CENTRE = 40;
export const TRACK_R = 30;
export const TRACK_WIDTH = 7;
export const CAP_R = 20;
export const NEEDLE_TIP_Y = 24;
export const MOD_RING_R = 36;
export const MOD_RING_DOT_R = 2.6;
export const SAT_RING_R = 35;
export const SAT_KNOB_MOD_RING_R = 38;
export const PLUG_ANGLES = Object.freeze([0, -40, 40]);
export const PLUG_R = 5;

// Pixels of vertical drag for the whole travel, and while Shift is held.
export const DRAG_SPAN_PX = 150;
export const DRAG_FINE_SPAN_PX = 1500;

export const KNOB_HINT = "Drag ⋅ double-click resets ⋅ shift = fine";

const clamp01 = (t) => Math.min(1, Math.max(0, t));

export function angleOfNorm(t) {
  return ARC_START + (ARC_END - ARC_START) * t;
}

export function normOf(d, v) {
  const t = knobNorm(d, v);
  return Number.isFinite(t) ? clamp01(t) : 0;
}

// The angle the fill starts from: value 0's position on a bipolar knob, else the travel's start.
export function fillStartAngle(d) {
  return BIPOLAR.has(d.id) ? angleOfNorm(normOf(d, 0)) : ARC_START;
}

// Clamps v into the range and rounds a whole-unit parameter.
export function knobWriteValue(d, v) {
  const x = Math.min(d.max, Math.max(d.min, Number(v)));
  return DISCRETE.has(d.id) ? Math.round(x) : x;
}

// The value a drag from norm t0 reaches after moving dy pixels up.
export function dragValue(d, t0, dy, fine) {
  return knobValueAt(d, clamp01(t0 + dy / (fine ? DRAG_FINE_SPAN_PX : DRAG_SPAN_PX)));
}

// The value after one wheel event; up is deltaY < 0.
export function wheelValue(d, v, deltaY, fine) {
  if (DISCRETE.has(d.id)) return v + (deltaY < 0 ? 1 : deltaY > 0 ? -1 : 0);
  const dir = deltaY < 0 ? 1 : deltaY > 0 ? -1 : 0;
  return knobValueAt(d, clamp01(normOf(d, v) + (dir * (fine ? 1 : 5)) / 1000));
}

// The value after a key, or undefined for keys the knob leaves alone.
export function keyValue(d, v, key, fine) {
  if (key === "Home") return d.min;
  if (key === "End") return d.max;
  const dir = key === "ArrowUp" || key === "ArrowRight" ? 1 : key === "ArrowDown" || key === "ArrowLeft" ? -1 : 0;
  if (!dir) return undefined;
  if (DISCRETE.has(d.id)) return v + dir;
  return knobValueAt(d, clamp01(normOf(d, v) + dir / (fine ? 200 : 50)));
}
