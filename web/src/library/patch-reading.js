// Reading a stored patch's sound through the registry, for tags, categories and details: a value
// the patch does not carry is the registry default, a choice label reads as its index. DOM-free.

import { defsById, MOD_SOURCES } from "../bridge/registry.js";
import { MOD_DESTINATIONS } from "../patch/mod-tables.js";
import { isPlainObject } from "./library-state.js";

export function patchReader(entry) {
  const values = entry && isPlainObject(entry.values) ? entry.values : {};
  const value = (id) => {
    const d = defsById.get(id);
    const v = Object.hasOwn(values, id) ? values[id] : undefined;
    if (typeof v === "number" && Number.isFinite(v)) return v;
    if (typeof v === "string" && d && Array.isArray(d.choices)) {
      const i = d.choices.indexOf(v);
      if (i >= 0) return i;
    }
    return d ? Number(d.def) : 0;
  };
  // The choice label of the value, or "".
  const label = (id) => {
    const d = defsById.get(id);
    const i = Math.round(value(id));
    return d && Array.isArray(d.choices) && i >= 0 && i < d.choices.length ? String(d.choices[i]) : "";
  };
  return {
    value,
    label,
    is: (id, choice) => label(id) === choice,
    on: (id) => value(id) > 0.5,
    // The routes with a non-zero depth, each with its source's and destination's names.
    activeRoutes() {
      const out = [];
      for (const r of Array.isArray(entry?.routes) ? entry.routes : []) {
        if (!isPlainObject(r) || !Number.isInteger(r.slot) || r.slot < 0 || r.slot > 63) continue;
        const depth = typeof r.depth === "number" ? r.depth : value(`mod${r.slot + 1}_depth`);
        if (!(depth !== 0 && Number.isFinite(depth))) continue;
        out.push({
          source: typeof r.sourceName === "string" ? r.sourceName : MOD_SOURCES[r.source] ?? "",
          dest: typeof r.destName === "string" ? r.destName : MOD_DESTINATIONS[r.destination] ?? "",
        });
      }
      return out;
    },
  };
}

// The name's words: lower-cased and split on everything but a-z and 0-9.
export function nameWords(name) {
  return String(name ?? "").toLowerCase().split(/[^a-z0-9]+/).filter(Boolean);
}

export function registryKnown() {
  return defsById.size > 0;
}
