// The patch surface's two machine preferences, kept in the web view's storage and never in a
// patch: the patch mode (menus, or every cable drawn) and whether hardwired cables are drawn.
// DOM-free.

import { readFlag, readStored, writeFlag, writeStored } from "../page/storage.js";

export const PATCH_MODE_KEY = "velorin.patchMode";
export const HARDWIRED_KEY = "velorin.hardwiredCables";

// "cables" is the only other mode; anything else is the menus mode.
export function normalisePatchMode(mode) {
  return mode === "cables" ? "cables" : "prog";
}

export function storedPatchMode() {
  return normalisePatchMode(readStored(PATCH_MODE_KEY));
}

export function storePatchMode(mode) {
  writeStored(PATCH_MODE_KEY, normalisePatchMode(mode));
}

export function storedHardwired() {
  return readFlag(HARDWIRED_KEY, false);
}

export function storeHardwired(on) {
  writeFlag(HARDWIRED_KEY, on);
}

export function patchModeTitle(mode) {
  return mode === "cables" ? "Hide cables (keep patch)" : "Show all cables";
}

export function hardwiredTitle(on) {
  return on
    ? "The voice's hardwired cables are drawn. The dashed ones are connections nothing can change."
    : "The voice's hardwired cables are hidden. Only the connections you can move, and the effects chain, are drawn.";
}
