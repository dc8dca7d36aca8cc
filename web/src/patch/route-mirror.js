// Reading and writing the page's mirror of the 64 route slots. Every view changes routes through
// addModRoute and removeModRoute, so the cables, the rings and the matrix cannot disagree.
// DOM-free: the writes go out as messages, and the redraw is the patchChanged hook.

import { setParam } from "../bridge/params.js";
import { MOD_ROUTE_COUNT, defsById } from "../bridge/registry.js";
import { slotRoutes } from "../bridge/routes.js";
import { postToEngine } from "../bridge/transport.js";
import { hooks, quietly } from "../page/hooks.js";

// The page's own cap of routes per destination; the engine has none.
export const MAX_ROUTES_PER_DEST = 3;

export function depthIdOf(slot) {
  return `mod${slot + 1}_depth`;
}

export const MOD_DEPTH_IDS = new Set(Array.from({ length: MOD_ROUTE_COUNT }, (_, slot) => depthIdOf(slot)));

export function usedSlotCount() {
  return slotRoutes.reduce((n, r) => n + (r ? 1 : 0), 0);
}

export function firstFreeSlot() {
  return slotRoutes.indexOf(null);
}

// The slots (ascending) of the routes that start at a source, with their destinations.
export function routesForSource(sourceIdx) {
  const out = [];
  slotRoutes.forEach((r, slot) => {
    if (r && r.sourceIdx === sourceIdx) out.push({ slot, destIdx: r.destIdx });
  });
  return out;
}

// The slots (ascending) of the routes that end at a destination.
export function destRoutes(destIdx) {
  const out = [];
  slotRoutes.forEach((r, slot) => {
    if (r && r.destIdx === destIdx) out.push(slot);
  });
  return out;
}

// The slot a destination's single-input views edit: the focused cable's, when it ends here, else
// the lowest one routed here, else -1.
export function destJackSlot(destIdx, focusedSlot = null) {
  if (focusedSlot !== null && slotRoutes[focusedSlot]?.destIdx === destIdx) return focusedSlot;
  const slots = destRoutes(destIdx);
  return slots.length ? slots[0] : -1;
}

let routeSeq = 0;

// The slot's depth goes back to 0 with the route edit, not as an undo step of its own.
function resetDepth(slot) {
  const d = defsById.get(depthIdOf(slot));
  if (!d) return;
  quietly(() => setParam(d, 0));
}

// Returns the slot used, or -1 when all 64 are taken (nothing changes then).
export function addModRoute(sourceIdx, destIdx) {
  const slot = firstFreeSlot();
  if (slot < 0) return -1;
  hooks.noteUndoPoint(`route:${++routeSeq}`);
  slotRoutes[slot] = { sourceIdx, destIdx };
  postToEngine({ type: "setModRoute", slot, source: sourceIdx, destination: destIdx });
  resetDepth(slot);
  hooks.patchChanged();
  return slot;
}

export function removeModRoute(slot) {
  if (!Number.isInteger(slot) || slot < 0 || slot >= MOD_ROUTE_COUNT || !slotRoutes[slot]) return false;
  hooks.noteUndoPoint(`route:${++routeSeq}`);
  slotRoutes[slot] = null;
  postToEngine({ type: "clearModRoute", slot });
  resetDepth(slot);
  hooks.patchChanged();
  return true;
}
