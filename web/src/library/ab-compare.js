// A/B compare: two captured panels to switch between. DOM-free.

import { presetApply } from "./apply.js";
import { identifyLoadedPatch } from "./identity.js";
import { libraryView } from "./library-state.js";
import { presetCapture } from "./snapshot.js";

const ab = { A: null, B: null, live: "" };

const isSlot = (s) => s === "A" || s === "B";

export function presetAbCapture(slot) {
  if (!isSlot(slot)) return false;
  ab[slot] = presetCapture();
  ab.live = slot;
  libraryView.paintLoadedLine();
  return true;
}

export function presetAbSelect(slot) {
  if (!isSlot(slot) || !ab[slot]) return false;
  presetApply(ab[slot]);
  ab.live = slot;
  identifyLoadedPatch();
  return true;
}

export function presetAbToggle() {
  return presetAbSelect(ab.live === "A" ? "B" : "A");
}

export function presetAbCopy(from, to) {
  if (!isSlot(from) || !isSlot(to) || from === to || !ab[from]) return false;
  ab[to] = structuredClone(ab[from]);
  libraryView.paintLoadedLine();
  return true;
}

export function presetAbState() {
  return { live: ab.live, hasA: ab.A !== null, hasB: ab.B !== null };
}

export function presetAbReset() {
  Object.assign(ab, { A: null, B: null, live: "" });
}
