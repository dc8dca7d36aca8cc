// Putting a snapshot onto the panel and the engine: the 64 route slots first (routing a slot
// resets its depth in the engine, so depths written before would be lost), then the values, as
// one undo step.

import { setParam } from "../bridge/params.js";
import { defsById, MOD_ROUTE_COUNT, state } from "../bridge/registry.js";
import { awaitRouteReport, slotRoutes } from "../bridge/routes.js";
import { postToEngine } from "../bridge/transport.js";
import { isTuneModeId } from "../bridge/tune-modes.js";
import { hooks, quietly } from "../page/hooks.js";
import { MACHINE_PREFERENCE_IDS } from "../patch/mod-tables.js";
import { isPlainObject } from "./library-state.js";

let applySeq = 0;

const isSlot = (s) => Number.isInteger(s) && s >= 0 && s < MOD_ROUTE_COUNT;
const isIndex = (v) => Number.isInteger(v) && v >= 0;

// Returns {routes: occupied slots, params: values written}.
export function presetApply(snapshot) {
  if (!isPlainObject(snapshot)) return { routes: 0, params: 0 };
  hooks.noteUndoPoint("preset:" + ++applySeq);

  slotRoutes.fill(null);
  for (const r of Array.isArray(snapshot.routes) ? snapshot.routes : []) {
    if (!isPlainObject(r) || !isSlot(r.slot) || !isIndex(r.source) || !isIndex(r.destination)) continue;
    slotRoutes[r.slot] = { sourceIdx: r.source, destIdx: r.destination };
  }
  let routes = 0;
  slotRoutes.forEach((r, slot) => {
    if (r) {
      routes++;
      postToEngine({ type: "setModRoute", slot, source: r.sourceIdx, destination: r.destIdx });
    } else {
      postToEngine({ type: "clearModRoute", slot });
    }
  });
  awaitRouteReport();

  // Tune modes go before their amounts: writing a mode re-expresses the amount already on the
  // panel, so an amount written first would be moved again.
  const values = isPlainObject(snapshot.values) ? snapshot.values : {};
  const ids = Object.keys(values).filter((id) => {
    const v = values[id];
    return defsById.has(id) && !MACHINE_PREFERENCE_IDS.has(id) && typeof v === "number" && Number.isFinite(v);
  });
  ids.sort((a, b) => Number(isTuneModeId(b)) - Number(isTuneModeId(a)));
  let params = 0;
  const moved = [];
  quietly(() => {
    for (const id of ids) {
      const was = state.values[id];
      if (setParam(defsById.get(id), values[id], { unmovedQuiet: true }) !== was) moved.push(id);
      params++;
    }
  });

  // The page's structure does not follow the values: the built page is repainted in place. The
  // values that did not move ran no after-write hook; the routes they show are repainted whole.
  hooks.patchChanged({ rebuilding: true });
  hooks.refreshSections(moved);
  return { routes, params };
}
