// The page's view of the engine's parameters: the registry the plug-in sends with "ready", the
// current value of each parameter, what the host told about itself, and the choice tables the
// controls read. DOM-free; every other page module reads these.

// Parameter id -> its registry entry plus idx (its engine index). Replaced whole by adoptRegistry.
export let defsById = new Map();

// Parameter id -> the page's current number. Null prototype: ids are outside text.
export const state = { values: Object.create(null) };

export const hostInfo = { version: "", format: "" };

// The integer-stepped parameters that have no choice names.
export const DISCRETE_UNNAMED = Object.freeze([
  "poly", "stack", "release_poly", "arp_octaves", "tuning_octaves", "tuning_semis",
  ...[1, 2, 3, 4].flatMap((n) => [`osc${n}_oct`, `osc${n}_semi`]),
]);

// Parameter id -> its choice names, for every entry with at least two. Never seeded by the page.
export const DISCRETE_LABELS = new Map();

// Ids whose controls step by whole units.
export const DISCRETE = new Set();

// The jack selector whose choices name the modulation sources (after its first, "OFF").
export const MOD_SOURCE_JACK_ID = "sh_input";

// The modulation source names in source-index order; empty until a registry names them.
export const MOD_SOURCES = [];

export const MOD_ROUTE_COUNT = 64;

function isEntry(d) {
  return d !== null && typeof d === "object" && typeof d.id === "string" && d.id !== "";
}

// Takes the ready payload's parameter array. Anything that is not an array counts as empty, and an
// element without an id is skipped (it keeps its place in the engine's numbering).
export function adoptRegistry(defs) {
  const list = Array.isArray(defs) ? defs : [];
  const next = new Map();
  const values = Object.create(null);
  list.forEach((d, idx) => {
    if (!isEntry(d) || next.has(d.id)) return;
    next.set(d.id, Object.freeze({ ...d, idx }));
    values[d.id] = Number(d.value);
  });
  defsById = next;
  state.values = values;

  DISCRETE_LABELS.clear();
  DISCRETE.clear();
  for (const id of DISCRETE_UNNAMED) DISCRETE.add(id);
  for (const d of next.values()) {
    if (Array.isArray(d.choices) && d.choices.length >= 2) {
      DISCRETE_LABELS.set(d.id, d.choices.map(String));
      DISCRETE.add(d.id);
    }
  }

  const jack = next.get(MOD_SOURCE_JACK_ID);
  MOD_SOURCES.length = 0;
  if (jack && Array.isArray(jack.choices)) MOD_SOURCES.push(...jack.choices.slice(1).map(String));
}

// The registry entry of an id, or undefined.
export function defOf(id) {
  return defsById.get(id);
}

// The current value of an id as a number (NaN when unknown).
export function valueOf(id) {
  return Object.hasOwn(state.values, id) ? Number(state.values[id]) : NaN;
}

export function setHostInfo(host) {
  const text = (v) => (v === undefined || v === null || v === false ? "" : String(v));
  hostInfo.version = text(host && host.version);
  hostInfo.format = text(host && host.format);
}
