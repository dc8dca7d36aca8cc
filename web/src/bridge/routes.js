// The page's mirror of the engine's 64 modulation route slots, each null or {sourceIdx, destIdx}.
// DOM-free; the patch surface draws it, the patch library captures and replaces it.

import { MOD_ROUTE_COUNT } from "./registry.js";

export const slotRoutes = new Array(MOD_ROUTE_COUNT).fill(null);

// The modulation matrix panel's selected source tab.
export const routeView = { selectedSourceIdx: 0 };

function isIndex(v) {
  return typeof v === "number" && Number.isInteger(v) && v >= 0;
}

// The slots a list of {slot, source, destination} describes; elements outside 0..63, or that are
// not objects, are skipped. Anything that is not an array describes no route.
function routesOf(list) {
  const routes = new Array(MOD_ROUTE_COUNT).fill(null);
  if (!Array.isArray(list)) return routes;
  for (const r of list) {
    if (r === null || typeof r !== "object") continue;
    const slot = Number(r.slot);
    if (!Number.isInteger(slot) || slot < 0 || slot >= MOD_ROUTE_COUNT) continue;
    const sourceIdx = Number(r.source);
    const destIdx = Number(r.destination);
    if (!isIndex(sourceIdx) || !isIndex(destIdx)) continue;
    routes[slot] = { sourceIdx, destIdx };
  }
  return routes;
}

export function routesKey(routes = slotRoutes) {
  return routes.map((r) => (r ? `${r.sourceIdx}>${r.destIdx}` : "")).join(",");
}

// Rebuilds every slot from a list (as routesOf reads it). The plug-in's routes, adopted: nothing
// the page wrote is awaited any longer.
export function adoptRoutes(list) {
  const routes = routesOf(list);
  for (let slot = 0; slot < MOD_ROUTE_COUNT; slot++) slotRoutes[slot] = routes[slot];
  awaited = null;
}

// The plug-in takes a write of many slots at once (a patch load, an undo) one message at a time
// and reports its routes on a tick of its own, so a report can come part-way through the writes:
// adopted, it would show routes of neither patch and repaint every route twice. Such a report is
// held until the plug-in reports the routes the page wrote (they have landed: nothing to repaint),
// or for at most ROUTE_REPORT_HOLD_MS after the writes, when the last one held is adopted.
export const ROUTE_REPORT_HOLD_MS = 1000;
let awaited = null; // {key, until, held}

// The slots as they stand now were written to the plug-in in one go.
export function awaitRouteReport(now = Date.now()) {
  awaited = { key: routesKey(), until: now + ROUTE_REPORT_HOLD_MS, held: undefined };
}

// A report the plug-in just made: the milliseconds it is held for (it is kept as the one to adopt
// then), or 0 when it is to be adopted now.
export function holdRouteReport(list, now = Date.now()) {
  if (!awaited) return 0;
  if (now >= awaited.until || routesKey(routesOf(list)) === awaited.key) {
    awaited = null;
    return 0;
  }
  awaited.held = list;
  return awaited.until - now;
}

// Once the hold is over: {list} of the report held, or {wait} in ms when the hold is still on (the
// page wrote again meanwhile), or {} when nothing is held.
export function releaseRouteReport(now = Date.now()) {
  if (!awaited || awaited.held === undefined) return {};
  if (now < awaited.until) return { wait: awaited.until - now };
  const list = awaited.held;
  awaited = null;
  return { list };
}
