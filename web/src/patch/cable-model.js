// The cables as data: one entry per routed slot with the jack keys of its ends, and the laws of
// focus (which cables stand out) and of hover (which ones menus mode shows as ghosts). DOM-free;
// cable-layer.js draws them.

import { slotRoutes } from "../bridge/routes.js";
import { destSocketCount } from "./jack-keys.js";
import { routeLine } from "./jack-titles.js";
import { MOD_DEST_JACKS, MOD_SOURCE_JACKS } from "./mod-tables.js";
import { depthIdOf, destRoutes } from "./route-mirror.js";

// A route cable's tooltip.
export function cableLabel(slot) {
  return `${routeLine(slot)} — click for its amount panel; drag it off, or double-click, to unpatch`;
}

// The input that shows a route: the n-th input of its destination, or the control itself for a
// route beyond its inputs.
export function cableToKey(slot) {
  const r = slotRoutes[slot];
  const n = destRoutes(r.destIdx).indexOf(slot);
  return n < destSocketCount(r.destIdx) ? `dst:${r.destIdx}:${n}` : `anchor:${MOD_DEST_JACKS[r.destIdx]?.anchor}`;
}

// One entry per routed slot; onPage(key) says whether the element of a jack key is on screen.
export function cableEntries(onPage = () => false) {
  const out = [];
  slotRoutes.forEach((r, slot) => {
    if (!r) return;
    const fromKey = `src:${r.sourceIdx}`;
    const toKey = cableToKey(slot);
    const row = MOD_SOURCE_JACKS[r.sourceIdx];
    out.push({
      slot, source: r.sourceIdx, destination: r.destIdx, fromKey, toKey, family: row?.family || "perf",
      audio: row ? row.audioSrc !== undefined : false, audioRate: Boolean(row?.audioRate),
      fromOnPage: onPage(fromKey), toOnPage: onPage(toKey), depthId: depthIdOf(slot), label: cableLabel(slot),
    });
  });
  return out;
}

// A focused cable (the surface's focus: {slot}, {jack: key} or {audio: id}) stands out.
export function cableFocused(entry, focus) {
  if (!focus) return false;
  if (Number.isInteger(focus.slot)) return focus.slot === entry.slot;
  if (focus.jack) return focus.jack === entry.fromKey || focus.jack === entry.toKey || focus.jack === `dst:${entry.destination}`;
  return false;
}

// Menus mode draws only the cables of the jack or control under the pointer, as ghosts, and none
// while a drag is in progress.
export function ghostWanted(entry, hover, dragging) {
  if (!hover || dragging) return false;
  if (hover.startsWith("anchor:")) return MOD_DEST_JACKS[entry.destination]?.anchor === hover.slice(7);
  return hover === entry.fromKey || hover === entry.toKey;
}

// An audio edge's tooltip: its label and what it does, or why it is drawn as it is.
export function audioEdgeTitle(e) {
  let text = e.label;
  if (e.dim) text += " — not carrying: the engine has this stage switched out";
  if (e.refused) text += " — REFUSED by the engine (a loop); running at NORM";
  if (e.chain) text += " — the chain order; change it in the chain editor";
  else if (e.kind === "selectable") text += e.norm ? " — already at its normal; nothing to unplug" : " — drag it off, or double-click, to unpatch";
  return text;
}
