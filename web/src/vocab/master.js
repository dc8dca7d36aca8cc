// The header: which registry parameters the always-visible chrome takes, in which host and in
// which order. DOM-free.

import { DEPRECATED_PARAMS } from "./deprecated.js";

// The order the band's controls fall into its rows.
export const BAND_IDS = Object.freeze([
  "volume", "voice_pan", "voice_spread", "voice_mode", "poly", "stack", "note_priority",
  "steal_policy", "release_poly", "render_quality", "glide_mode", "glide_law", "glide_time",
  "tuning_octaves", "tuning_semis", "slop", "character_analog", "character_warmth",
  "character_air", "divide", "repedal",
]);
export const BAND_ID_SET = new Set(BAND_IDS);

// Every id the header owns by name, and the prefixes it also owns.
export const MASTER_IDS = BAND_IDS;
export const MASTER_CLAIMS = Object.freeze(["master_"]);

export const MASTER_STRIP_IDS = new Set(["volume"]);
export const MASTER_OUT_IDS = new Set(["voice_pan", "voice_spread"]);
// Plain 0..1 floats that are features, drawn as LED toggles rather than knobs.
export const MASTER_TOGGLE_IDS = new Set(["divide", "repedal"]);
// Members of one group share a wrapper, so the band's line wrapping cannot part them.
export const BAND_KEEP_TOGETHER = new Map([
  ["tuning_octaves", "tuning"],
  ["tuning_semis", "tuning"],
  ["divide", "toggles"],
  ["repedal", "toggles"],
]);
// The one header knob that draws its three modulation sockets beside its dial.
export const HEADER_SIDE_TRIPLE_IDS = new Set(["tuning_semis"]);

// The header's ids: the named ones the registry carries, then every registry id under a claimed
// prefix that is not taken and not retired. Serves both the header build and the ownership audit.
export function resolveMaster(order, has) {
  const out = [];
  const taken = new Set();
  for (const id of MASTER_IDS) {
    if (has(id) && !taken.has(id)) {
      taken.add(id);
      out.push(id);
    }
  }
  for (const prefix of MASTER_CLAIMS) {
    for (const id of order) {
      if (!id.startsWith(prefix) || taken.has(id) || DEPRECATED_PARAMS.has(id)) continue;
      taken.add(id);
      out.push(id);
    }
  }
  return out;
}

// Where a header control goes: "strip", "out" (the title row), "pitch" (the PITCH cluster) or
// "band". The order of the tests matters: the strip and title-row ids are band ids too. A
// missing strip or band passes its ids on to the next host; the title row always exists.
export function masterHostFor(id, { strip = true, band = true } = {}) {
  if (MASTER_STRIP_IDS.has(id) && strip) return "strip";
  if (MASTER_OUT_IDS.has(id)) return "out";
  if (id.startsWith("master_") && band) return "pitch";
  if (BAND_ID_SET.has(id) && band) return "band";
  return "out";
}
