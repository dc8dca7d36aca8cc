// Whether scrolling over a knob edits it (off by default: scrolling then always moves the console).

import { $ } from "../page/dom.js";
import { readFlag, writeFlag } from "../page/storage.js";

export const KNOB_WHEEL_KEY = "velorin.knobWheelEdits";

const TITLE_ON = "Wheel edits are on. Scrolling over a knob adjusts it; scrolling elsewhere moves the console.";
const TITLE_OFF = "Wheel edits are off. Scrolling anywhere moves the console; click-drag adjusts knobs.";

let wheelEdits = false;

export function knobWheelEditsState() {
  return wheelEdits;
}

export function loadKnobWheelEdits() {
  wheelEdits = readFlag(KNOB_WHEEL_KEY, false);
  paintWheelToggle();
  return wheelEdits;
}

export function setKnobWheelEdits(enabled, persist) {
  wheelEdits = Boolean(enabled);
  if (persist) writeFlag(KNOB_WHEEL_KEY, wheelEdits);
  paintWheelToggle();
  return wheelEdits;
}

export function paintWheelToggle() {
  const button = $("knob-wheel-toggle");
  if (!button) return;
  button.classList.toggle("active", wheelEdits);
  button.setAttribute("aria-pressed", String(wheelEdits));
  button.title = wheelEdits ? TITLE_ON : TITLE_OFF;
}
