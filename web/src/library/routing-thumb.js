// The routing thumbnail: one cable per route across a 96 by 54 picture, from its source's row on
// the left to its destination's row on the right, coloured by the source's module family. DOM-free.

import { MOD_SOURCES } from "../bridge/registry.js";
import { cablePath } from "../patch/cable-path.js";
import { MOD_DESTINATIONS, MOD_SOURCE_JACKS } from "../patch/mod-tables.js";
import { isPlainObject } from "./library-state.js";

export const THUMB_WIDTH = 96;
export const THUMB_HEIGHT = 54;

// [{d, family}] for the snapshot's routes.
export function routingThumbnail(snapshot) {
  const routes = isPlainObject(snapshot) && Array.isArray(snapshot.routes) ? snapshot.routes : [];
  const sources = Math.max(1, MOD_SOURCES.length);
  const destinations = Math.max(1, MOD_DESTINATIONS.length);
  const out = [];
  for (const r of routes) {
    if (!isPlainObject(r) || !Number.isInteger(r.source) || !Number.isInteger(r.destination)) continue;
    const y0 = ((r.source + 0.5) / sources) * THUMB_HEIGHT;
    const y1 = ((r.destination + 0.5) / destinations) * THUMB_HEIGHT;
    out.push({ d: cablePath(4, y0, 92, y1), family: MOD_SOURCE_JACKS[r.source]?.family ?? "perf" });
  }
  return out;
}
