// What the patch surface says about a route: the names of its ends, the amount a depth delivers,
// a destination's tooltip, and why a route into it does nothing in the current patch. DOM-free;
// the notes read the page's current values when asked.

import { MOD_ROUTE_COUNT, MOD_SOURCES, valueOf } from "../bridge/registry.js";
import { modelGateWhy } from "../vocab/gates.js";
import { MOD_DEST_INFO, MOD_SOURCE_INFO } from "./jack-glosses.js";
import { MOD_DESTINATIONS, MOD_DEST_JACKS, MOD_DEST_SCALE } from "./mod-tables.js";

export const MATRIX_FULL_TEXT = `Matrix full — ${MOD_ROUTE_COUNT}/${MOD_ROUTE_COUNT} routes in use`;

export function sourceName(sourceIdx) {
  const name = MOD_SOURCES[sourceIdx];
  return name === undefined ? "?" : name;
}

export function destName(destIdx) {
  const name = MOD_DESTINATIONS[destIdx];
  return name === undefined ? "?" : name;
}

export function sourceInfo(sourceIdx) {
  return MOD_SOURCE_INFO[sourceIdx] || "";
}

// The amount the destination moves when its source stands at +1.
export function modDepthReadout(destIdx, depth) {
  let d = Number(depth);
  if (!Number.isFinite(d)) d = 0;
  const row = MOD_DEST_SCALE[destIdx];
  if (!row || !row.wired || !row.unit) return { text: d.toFixed(2), value: d, unit: "" };
  const v = d * row.k;
  const sign = v < 0 ? "-" : "+";
  const a = Math.abs(v);
  if (row.unit === "%") {
    const side = row.pan ? (v < 0 ? " L" : " R") : "";
    return { text: `${sign}${Math.round(a * 100)} %${side}`, value: v, unit: row.unit };
  }
  const decimals = row.law === "oct" || a < 10 ? 2 : a < 100 ? 1 : 0;
  return { text: `${sign}${a.toFixed(decimals)} ${row.unit}`, value: v, unit: row.unit };
}

const PW_ANCHOR = /^osc([1-4])_pw$/;

export function modDestGloss(destIdx) {
  const row = MOD_DEST_SCALE[destIdx];
  const base = MOD_DEST_INFO[destIdx] || destName(destIdx);
  if (!row || !row.wired) {
    return `${base} NOT WIRED: this destination is drawn and routable, and no engine consumer reads it yet.`;
  }
  let text = `${base} Full travel of the ring is ${modDepthReadout(destIdx, 15).text}.`;
  if (PW_ANCHOR.test(MOD_DEST_JACKS[destIdx]?.anchor || "")) text += " From the 0.5 default either rail is reached at +-7.5.";
  return text;
}

const above = (id, x = 0) => valueOf(id) > x;
const isZero = (id) => valueOf(id) === 0;
const rounded = (id) => Math.round(valueOf(id));

// The compressor reduces no gain: multiband off and either a 1:1 ratio or a threshold at 0 dB.
// A route into the ratio or the threshold is judged by the other one alone: moving the control
// that holds the compressor inert is exactly how to wake it.
const multibandOff = () => rounded("comp_multiband") === 0;
const ratioInert = () => !above("comp_ratio", 1);
const threshInert = () => valueOf("comp_thresh") >= 0;
const COMP_TEXT = "the compressor reduces no gain until its ratio is raised above 1:1 with the threshold below 0 dB, or multiband mode is switched on";
const DUCK_TEXT = "Ducking and Clarity are both 0, and they share one detector";
const duckIdle = () => !above("plate_aurel_duck") && !above("plate_aurel_clarity");
const STEREO_TEXT = "stereo only: it has no effect on a mono render";

// Anchor -> () => the text when the condition holds, else "".
export const DEST_CONDITIONS = new Map([
  ["eq_low_freq", () => (isZero("eq_low_gain") ? "the low shelf is not running: its own gain is 0 dB" : "")],
  ["eq_mid_freq", () => (isZero("eq_mid_gain") ? "the mid bell is not running: its own gain is 0 dB" : "")],
  ["eq_mid_q", () => (isZero("eq_mid_gain") ? "the mid bell is not running: its own gain is 0 dB" : "")],
  ["eq_high_freq", () => (isZero("eq_high_gain") ? "the high shelf is not running: its own gain is 0 dB" : "")],
  ["plate_aurel_crossover", () => (valueOf("plate_aurel_bass_decay") === valueOf("plate_aurel_treble_decay") && isZero("plate_aurel_tone")
    ? "bass and treble decay are equal and Tone is centred, so there is no split to move" : "")],
  ["comp_thresh", () => (multibandOff() && ratioInert() ? COMP_TEXT : "")],
  ["comp_attack", () => (multibandOff() && (ratioInert() || threshInert()) ? COMP_TEXT : "")],
  ["comp_release", () => (multibandOff() && (ratioInert() || threshInert()) ? COMP_TEXT : "")],
  ["comp_mb_depth", () => (multibandOff() && (ratioInert() || threshInert()) ? COMP_TEXT : "")],
  ["comp_ratio", () => (multibandOff() && threshInert() ? "nothing is over the threshold: Threshold is on its 0 dB rail" : "")],
  ...["plate_aurel_shim_tone", "plate_aurel_shim_jitter", "plate_aurel_shim_delay"].map((id) => [id,
    () => (above("plate_aurel_shimmer") ? "" : "Shimmer is 0, so nothing enters the shimmer path")]),
  ...["plate_aurel_duck_thresh", "plate_aurel_duck_attack", "plate_aurel_duck_spectral"].map((id) => [id,
    () => (duckIdle() ? DUCK_TEXT : "")]),
  ["plate_aurel_duck_release", () => (duckIdle() ? DUCK_TEXT
    : "the release coefficient is only reached while the detector is FALLING, so a held note never exercises it")],
  ["plate_aurel_duck_freq", () => (duckIdle() ? DUCK_TEXT
    : above("plate_aurel_duck_spectral") ? "" : "Duck Spectral is 0, so the split is closed")],
  ...["modfx_spread", "ens_spread", "tape_pingpong", "tape_spread", "plate_width"].map((id) => [id, () => STEREO_TEXT]),
]);

// The values the notes read: a write of one of them re-reads the notes.
export const ANNOTATION_IDS = new Set([
  ...[1, 2, 3, 4].flatMap((n) => [`osc${n}_model`, `osc${n}_wave`, `osc${n}_pw_depth`]),
  "plate_on", "eq_low_gain", "eq_mid_gain", "eq_high_gain", "plate_aurel_bass_decay", "plate_aurel_treble_decay",
  "plate_aurel_tone", "comp_multiband", "comp_ratio", "comp_thresh", "plate_aurel_shimmer", "plate_aurel_duck",
  "plate_aurel_clarity", "plate_aurel_duck_spectral",
]);

const capitalised = (s) => s.charAt(0).toUpperCase() + s.slice(1);

// Why a route into the destination does nothing in the current patch, or "".
export function patchAnnotation(destIdx) {
  const anchor = MOD_DEST_JACKS[destIdx]?.anchor;
  if (!anchor) return "";
  const notes = [];
  const pw = PW_ANCHOR.exec(anchor);
  if (pw) {
    const n = pw[1];
    if (rounded(`osc${n}_model`) === 0 && rounded(`osc${n}_wave`) !== 3 && !above(`osc${n}_pw_depth`)) {
      notes.push(`PW is inert on this wave until Osc ${n}'s PW Depth is raised`);
    }
  }
  const gate = modelGateWhy(anchor);
  if (gate) notes.push(`inert here: this needs the ${gate.subject} to be ${gate.needs}`);
  if (anchor.startsWith("plate_aurel_") && !above("plate_on", 0.5)) {
    notes.push("the reverb is not running: switch the Reverb slot on");
  }
  const condition = DEST_CONDITIONS.get(anchor);
  const text = condition ? condition() : "";
  if (text) notes.push(`inert here: ${text}`);
  return notes.length ? `${notes.map(capitalised).join(". ")}.` : "";
}
