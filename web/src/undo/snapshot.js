// A patch as the history keeps it: every parameter value (packed, as the history holds many), the
// 64 route slots, and the loaded patch the panel was holding (its name, id and what it was loaded
// as), so that undoing a patch load gives back the earlier sound under its own name. Restoring one
// writes through the same messages the player's gestures send, routes first: the engine resets a
// rewritten slot's depth, so that depth is sent again after it; the loaded patch follows the values
// and is reported to the plug-in as after a load. DOM-free.

import { packValues, unpackValues } from "../bridge/packed-values.js";
import { setParam } from "../bridge/params.js";
import { MOD_ROUTE_COUNT, defsById, state } from "../bridge/registry.js";
import { awaitRouteReport, slotRoutes } from "../bridge/routes.js";
import { postToEngine } from "../bridge/transport.js";
import { hooks } from "../page/hooks.js";

export function routeDepthId(slot) {
  return `mod${slot + 1}_depth`;
}

export function takeSnapshot() {
  const values = packValues(state.values);
  const routes = slotRoutes.map((r) => (r ? { sourceIdx: r.sourceIdx, destIdx: r.destIdx } : null));
  return { values, routes, patch: hooks.captureLoadedPatch() ?? null };
}

function sameRoute(a, b) {
  if (!a || !b) return !a && !b;
  return a.sourceIdx === b.sourceIdx && a.destIdx === b.destIdx;
}

// Returns whether anything moved. The caller silences the history around it.
export function applySnapshot(snap) {
  const forced = new Set();
  let routesMoved = false;
  for (let slot = 0; slot < MOD_ROUTE_COUNT; slot++) {
    const want = (snap.routes && snap.routes[slot]) || null;
    if (sameRoute(want, slotRoutes[slot])) continue;
    slotRoutes[slot] = want ? { sourceIdx: want.sourceIdx, destIdx: want.destIdx } : null;
    if (want) postToEngine({ type: "setModRoute", slot, source: want.sourceIdx, destination: want.destIdx });
    else postToEngine({ type: "clearModRoute", slot });
    forced.add(routeDepthId(slot));
    routesMoved = true;
  }
  if (routesMoved) awaitRouteReport();

  // In registry order, so a tune mode is written before its amount: writing the mode
  // re-expresses the amount, which the amount's own write then sets exactly.
  let valuesMoved = false;
  const values = snap.values ? unpackValues(snap.values) : {};
  for (const id of Object.keys(values)) {
    const d = defsById.get(id);
    const v = values[id];
    if (!d || typeof v !== "number" || !Number.isFinite(v)) continue;
    if (v === Number(state.values[id]) && !forced.has(id)) continue;
    setParam(d, v);
    valuesMoved = true;
  }

  // After the values, so the restored patch is compared with the panel it goes with.
  const patchMoved = snap.patch ? hooks.restoreLoadedPatch(snap.patch) === true : false;

  if (!routesMoved && !valuesMoved && !patchMoved) return false;
  if (routesMoved) hooks.patchChanged({ rebuilding: true });
  hooks.buildSections();
  return true;
}
