// The parent hash: FNV-1a over the canonical JSON of a patch's values and routes, so a patch
// derived from a shipped one can tell later whether that shipped patch changed. DOM-free.

const encoder = new TextEncoder();

function isPlainObject(x) {
  return x !== null && typeof x === "object" && !Array.isArray(x);
}

// Arrays keep their order; object keys are sorted by UTF-16 code units (the default sort), so two
// objects with the same content give the same text whatever order their keys were added in.
export function canonicalJson(x) {
  if (Array.isArray(x)) return "[" + x.map(canonicalJson).join(",") + "]";
  if (x !== null && typeof x === "object") {
    const keys = Object.keys(x).sort();
    return "{" + keys.map((k) => JSON.stringify(k) + ":" + canonicalJson(x[k])).join(",") + "}";
  }
  const text = JSON.stringify(x);
  return text === undefined ? "null" : text;
}

const FNV_OFFSET = 0x811c9dc5;
const FNV_PRIME = 0x01000193;

// FNV-1a 32-bit over the text's UTF-8 bytes, as 8 lower-case hexadecimal digits.
export function fnv1a(text) {
  let h = FNV_OFFSET;
  for (const byte of encoder.encode(String(text))) h = Math.imul(h ^ byte, FNV_PRIME) >>> 0;
  return h.toString(16).padStart(8, "0");
}

// The same hash over the text's UTF-16 code units, as a number (tag colours use it).
export function fnv1aUnits(text) {
  const s = String(text);
  let h = FNV_OFFSET;
  for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), FNV_PRIME) >>> 0;
  return h;
}

// Over the entry as stored (a shipped patch's raw bank entry, not its migration), so a later
// format step does not change a parent's hash.
export function presetEntryHash(entry) {
  const e = isPlainObject(entry) ? entry : {};
  return fnv1a(canonicalJson({
    values: isPlainObject(e.values) ? e.values : {},
    routes: Array.isArray(e.routes) ? e.routes : [],
  }));
}

// As presetEntryHash, with each route reduced to its four stored fields and ordered by slot.
export function presetSourceHash(entry) {
  const e = isPlainObject(entry) ? entry : {};
  const routes = (Array.isArray(e.routes) ? e.routes : [])
    .filter(isPlainObject)
    .map((r) => ({ slot: r.slot, source: r.source, destination: r.destination, depth: r.depth }))
    .sort((a, b) => Number(a.slot) - Number(b.slot));
  return fnv1a(canonicalJson({ values: isPlainObject(e.values) ? e.values : {}, routes }));
}

export const PRESET_INIT_HASH = presetEntryHash({ values: {}, routes: [] });

export const ACK_HASH_RULE = /^[0-9a-f]{8}$/;
