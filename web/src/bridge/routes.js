// The page's mirror of the engine's 64 modulation route slots, each null or {sourceIdx, destIdx}.
// DOM-free; the patch surface draws it, the patch library captures and replaces it.

import { MOD_ROUTE_COUNT } from "./registry.js";

export const slotRoutes = new Array(MOD_ROUTE_COUNT).fill(null);

// The modulation matrix panel's selected source tab.
export const routeView = { selectedSourceIdx: 0 };

function isIndex(v) {
  return typeof v === "number" && Number.isInteger(v) && v >= 0;
}

// Rebuilds every slot from a list of {slot, source, destination}; elements outside 0..63, or
// that are not objects, are skipped. Anything that is not an array clears every slot.
export function adoptRoutes(list) {
  slotRoutes.fill(null);
  if (!Array.isArray(list)) return;
  for (const r of list) {
    if (r === null || typeof r !== "object") continue;
    const slot = Number(r.slot);
    if (!Number.isInteger(slot) || slot < 0 || slot >= MOD_ROUTE_COUNT) continue;
    const sourceIdx = Number(r.source);
    const destIdx = Number(r.destination);
    if (!isIndex(sourceIdx) || !isIndex(destIdx)) continue;
    slotRoutes[slot] = { sourceIdx, destIdx };
  }
}
