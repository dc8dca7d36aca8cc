// The numbers behind the patch surface's gestures: when a press on a cable becomes a pull, when a
// press on an input becomes a depth drag, and how far a drag or a key moves the depth. DOM-free.

import { knobNorm, knobValueAt } from "../vocab/taper.js";

export const CABLE_YANK_PX = 8;
export const JACK_ATTEN_CLICK_PX = 3;
export const JACK_ATTEN_TRAVEL = 150;
export const JACK_ATTEN_FINE = 1500;
export const JACK_ATTEN_STEP = 1 / 50;
export const JACK_ATTEN_FINE_STEP = 1 / 200;
export const JACK_ATTEN_R = 15;
export const JACK_ATTEN_DOT_R = 2.4;
export const ATTEN_ARC_START = -135;
export const ATTEN_ARC_END = 135;

const clamp01 = (t) => Math.min(1, Math.max(0, t));

// A pressed cable is pulled off once the pointer has moved this far from the press.
export function isYank(dx, dy) {
  return Math.hypot(dx, dy) >= CABLE_YANK_PX;
}

// A press on an occupied input turns into a depth drag after this much vertical travel.
export function attenDragStarted(dy) {
  return Math.abs(dy) >= JACK_ATTEN_CLICK_PX;
}

// The depth after a vertical drag of dy pixels (positive up) from position t0 of parameter d.
export function attenDragValue(d, t0, dy, fine) {
  return knobValueAt(d, clamp01(t0 + dy / (fine ? JACK_ATTEN_FINE : JACK_ATTEN_TRAVEL)));
}

// The depth after one arrow key (direction +1 or -1) from value v.
export function attenNudgeValue(d, v, direction, fine) {
  const t = clamp01(knobNorm(d, v)) + Math.sign(direction) * (fine ? JACK_ATTEN_FINE_STEP : JACK_ATTEN_STEP);
  return knobValueAt(d, clamp01(t));
}

export function attenAngle(t) {
  return ATTEN_ARC_START + clamp01(t) * (ATTEN_ARC_END - ATTEN_ARC_START);
}
