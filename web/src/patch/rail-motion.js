// The live values of the control-rate sources whose jacks sit on module rails, grouped by rail,
// for the rails' motion strips. DOM-free: values come from the latest modulation frame.

import { MOD_SOURCES } from "../bridge/registry.js";
import { MOD_SOURCE_JACKS } from "./mod-tables.js";
import { PATCH_PERF_RAIL } from "./jack-keys.js";

// values: the frame's source values (missing or not a number reads as 0). Returns Map rail -> rows.
export function railMotionModel(values = []) {
  const byRail = new Map();
  MOD_SOURCE_JACKS.forEach((row, source) => {
    if (!row || row.rail === PATCH_PERF_RAIL || row.audioRate || source >= MOD_SOURCES.length) return;
    const [lo, hi] = row.span || [-1, 1];
    const raw = Number(values[source]);
    const value = Number.isFinite(raw) ? raw : 0;
    const norm = (Math.min(hi, Math.max(lo, value)) - lo) / (hi - lo);
    const entry = { source, name: MOD_SOURCES[source], family: row.family, lo, hi, value, norm, bipolar: lo < 0 && hi > 0 };
    if (!byRail.has(row.rail)) byRail.set(row.rail, []);
    byRail.get(row.rail).push(entry);
  });
  return byRail;
}
