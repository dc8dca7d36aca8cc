// Which controls are live under which setting of another parameter, which filter response control
// a filter rail shows, and what an audio input at NORM is wired to. DOM-free; every rule reads the
// page's current values when it is asked.

import { DISCRETE_LABELS, valueOf } from "../bridge/registry.js";

const range = (lo, hi) => Array.from({ length: hi - lo + 1 }, (_, i) => lo + i);

function gate(by, live, needs, subject, bySlot = false) {
  const record = { by, live: Object.freeze(live), needs, subject };
  if (bySlot) record.bySlot = true;
  return Object.freeze(record);
}

// [model index, id suffix, model name]: the control each filter model reads for its response.
export const FILTER_RESPONSE_BY_MODEL = Object.freeze([
  [0, "slope", "LADDER"],
  [3, "morph", "SVF"],
  [5, "sk_response", "SALLEN-K"],
  [6, "xpander_mode", "15-MODE"],
  [8, "lpg_mode", "LPG"],
  [9, "input", "STEINER"],
  [10, "wasp_response", "WASP"],
  [11, "vowel", "FORMANT"],
  [12, "cem_slope", "PRO 3"],
].map(Object.freeze));

// The build selectors of the models that have one, same shape.
export const FILTER_VARIANT_BY_MODEL = Object.freeze([
  [5, "sk_revision", "SALLEN-K"],
  [6, "drive_char", "15-MODE"],
  [10, "wasp_variant", "WASP"],
].map(Object.freeze));

// The filter rails' id prefixes, each with its model selector and the words naming it.
const FILTER_SLOTS = Object.freeze([
  ["filter_", "filter_model", "filter model"],
  ["filter2_", "filter2_model", "filter 2 model"],
]);

function buildGates() {
  const gates = new Map([
    ["filter1_quality", gate("filter_model", [0], "LADDER", "filter model")],
    ["filter2_quality", gate("filter2_model", [0], "LADDER", "filter 2 model")],
    ["tempo", gate("tempo_source", [1], "MANUAL", "tempo source")],
    ["filter_routing", gate("filter2_in", [0], "unpatched", "Filter 2 input")],
    ["stomp_cleanup", gate("stomp_circuit", [5], "FACE", "stomp circuit")],
    ["comp_ratio", gate("comp_multiband", [0], "OFF", "OTT switch")],
    ["comp_mb_low", gate("comp_multiband", [1], "ON", "OTT switch")],
    ["comp_mb_mid", gate("comp_multiband", [1], "ON", "OTT switch")],
    ["comp_mb_high", gate("comp_multiband", [1], "ON", "OTT switch")],
    ["arp_rate", gate("arp_rate_mode", [0], "SYNC", "arp clock")],
    ["arp_hz", gate("arp_rate_mode", [1], "FREE", "arp clock")],
    ["arp_oct_mode", gate("arp_octaves", [2, 3, 4], "more than 1", "arp octave count")],
    ["arp_steps", gate("arp_mode", [...range(0, 10), 12], "any mode but CHORD", "arp mode")],
    ["arp_grace", gate("arp_latch", [1], "ON", "arp latch")],
    ["arp_b_rate", gate("arp_b_rate_mode", [0], "SYNC", "Arp B clock")],
    ["arp_b_hz", gate("arp_b_rate_mode", [1], "FREE", "Arp B clock")],
    ["arp_b_oct_mode", gate("arp_b_octaves", [2, 3, 4], "more than 1", "Arp B octave count")],
    ["arp_b_steps", gate("arp_b_mode", [...range(0, 10), 12], "any mode but CHORD", "Arp B mode")],
    ["arp_b_grace", gate("arp_b_latch", [1], "ON", "Arp B latch")],
    ["arp_split_key", gate("arp_dual_mode", [2], "SPLIT", "pairing")],
    ["wah_response", gate("wah_model", [1, 6, 9, 12, 13], "MU-TRON, SVF, 15-MODE, STEINER or WASP", "wah model")],
    ["wah_reso", gate("wah_model", [...range(0, 3), ...range(5, 16)], "any model but SYN 1-POLE", "wah model")],
    ["modfx_stages", gate("modfx_mode", [2], "PHASER", "modulation mode")],
    ["modfx_feedback", gate("modfx_mode", [1, 2, 3], "FLANGER, PHASER or ENSEMBLE", "modulation mode")],
    ["wah_sens", gate("wah_mode", [1], "ENV", "wah mode")],
    ["wah_attack", gate("wah_mode", [1], "ENV", "wah mode")],
    ["wah_release", gate("wah_mode", [1], "ENV", "wah mode")],
    ["plate_aurel_shim_delay", gate("plate_aurel_shim_sync", [0], "FREE", "shimmer delay sync")],
    ["tape_time", gate("tape_sync", [0], "FREE", "delay sync")],
    ["tape_note", gate("tape_sync", [1], "SYNC", "delay sync")],
  ]);
  for (const n of [1, 2, 3, 4]) {
    const by = `osc${n}_model`;
    gates.set(`osc${n}_wave`, gate(by, [0], "VA OSC", "oscillator model"));
    gates.set(`osc${n}_wt_wave`, gate(by, [1], "WAVETABLE OSC", "oscillator model"));
    for (const suffix of ["core", "rolloff", "pw_depth", "pw_mode"]) {
      gates.set(`osc${n}_${suffix}`, gate(by, [0], "VA OSC", "oscillator model"));
    }
  }
  for (const [prefix, by, subject] of FILTER_SLOTS) {
    gates.set(`${prefix}thickness`, gate(by, [0], "LADDER", subject));
    for (const [model, suffix, name] of FILTER_VARIANT_BY_MODEL) gates.set(prefix + suffix, gate(by, [model], name, subject, true));
    for (const [model, suffix, name] of FILTER_RESPONSE_BY_MODEL) gates.set(prefix + suffix, gate(by, [model], name, subject, true));
  }
  return gates;
}

// Control id -> {by, live, needs, subject, bySlot?}.
export const MODEL_GATES = buildGates();

// Every selector some control is gated by: a write of one repaints the gates.
export const MODEL_GATE_SELECTORS = new Set([...MODEL_GATES.values()].map((g) => g.by));

export const MODEL_GATE_LINE_PREFIX = "Only active when the ";

// The gate record of an id whose condition fails now, else null. A selector that is not a finite
// number (missing from this registry, or without a value yet) never fails.
export function modelGateWhy(id) {
  const record = MODEL_GATES.get(id);
  if (!record) return null;
  const v = valueOf(record.by);
  if (!Number.isFinite(v)) return null;
  return record.live.includes(Math.round(v)) ? null : record;
}

export function modelGateLive(id) {
  return modelGateWhy(id) === null;
}

export function modelGateLine(id) {
  const why = modelGateWhy(id);
  return why ? `${MODEL_GATE_LINE_PREFIX}${why.subject} is ${why.needs}` : "";
}

// The title with the gate line appended while the control is inert; unchanged while it is live.
export function withModelGate(id, title) {
  const line = modelGateLine(id);
  if (!line) return title;
  return title ? `${title}\n${line}` : line;
}

export function withoutModelGate(title) {
  return String(title ?? "")
    .split("\n")
    .filter((line) => !line.startsWith(MODEL_GATE_LINE_PREFIX))
    .join("\n");
}

// The filter rails that have a response slot, and the selectors whose writes repaint the slots.
export const RESPONSE_SLOT_PREFIXES = Object.freeze(FILTER_SLOTS.map(([prefix]) => prefix));
export const RESPONSE_SLOT_SELECTORS = new Set(RESPONSE_SLOT_PREFIXES.map((prefix) => `${prefix}model`));

export function responseIdsFor(prefix) {
  return FILTER_RESPONSE_BY_MODEL.map(([, suffix]) => prefix + suffix);
}

export function variantIdsFor(prefix) {
  return FILTER_VARIANT_BY_MODEL.map(([, suffix]) => prefix + suffix);
}

function idAt(table, prefix, model) {
  const row = table.find(([m]) => m === model);
  return row ? prefix + row[1] : null;
}

export function responseIdAt(prefix, model) {
  return idAt(FILTER_RESPONSE_BY_MODEL, prefix, model);
}

export function variantIdAt(prefix, model) {
  return idAt(FILTER_VARIANT_BY_MODEL, prefix, model);
}

// The audio source indices the normals name (the audio-jack choice list).
const SRC = Object.freeze({ OFF: 0, RING: 2, SHAPE_1: 3, FILT_1: 5, FILT_2: 6, F_MIX: 7, SHAPE_2: 8, OSC_2: 10, OSC_3: 11, OSC_4: 12 });

const rounded = (id) => Math.round(valueOf(id));

// The end of the pre-filter chain: Shape 2 while it is engaged and placed PRE, else Shape 1.
function preChainEnd() {
  const shape2Engaged = valueOf("shape2_mix") > 0;
  return shape2Engaged && rounded("shape2_pos") === 0 ? SRC.SHAPE_2 : SRC.SHAPE_1;
}

function outputBEngaged() {
  const level = valueOf("outb_level");
  const input = rounded("outb_in");
  return Number.isFinite(level) && level !== 0 && (input === 0 || input === SRC.FILT_2);
}

function filter2Normal() {
  const routing = rounded("filter_routing");
  if (routing === 1) return SRC.FILT_1;
  if (routing === 2 || routing === 3) return preChainEnd();
  return outputBEngaged() ? preChainEnd() : SRC.OFF;
}

// Audio input id -> the source index it is wired to at NORM, or a rule that reads the values now.
export const AUDIO_JACK_NORM_SRC = new Map([
  ["shape1_in", SRC.RING],
  ["filter1_in", preChainEnd],
  ["filter2_in", filter2Normal],
  ["shape2_in", SRC.F_MIX],
  ["vca_in", SRC.SHAPE_2],
  ["outb_in", SRC.FILT_2],
  ["osc1_fm_in", SRC.OSC_2],
  ["osc2_fm_in", SRC.OSC_3],
  ["osc3_fm_in", SRC.OSC_4],
  ["osc4_fm_in", SRC.OFF],
]);

// Parameter id -> the audio inputs whose normal it can change.
export const NORM_LABEL_DEPS = new Map([
  ["shape2_pos", ["filter1_in", "filter2_in"]],
  ["shape2_mix", ["filter1_in", "filter2_in"]],
  ["filter_routing", ["filter2_in"]],
  ["outb_level", ["filter2_in"]],
  ["outb_in", ["filter2_in"]],
]);

export function normSrcFor(id) {
  const normal = AUDIO_JACK_NORM_SRC.get(id);
  if (normal === undefined) return 0;
  return typeof normal === "function" ? normal() : normal;
}

// The audio source names as the registry gives them; empty before a registry has arrived.
export function audioSourceNames() {
  return DISCRETE_LABELS.get("shape1_in") || [];
}

// What an audio input at NORM prints: "‹ OFF", "‹ " and the source's name, or null for an id that
// is not an audio input.
export function normLabelFor(id) {
  if (!AUDIO_JACK_NORM_SRC.has(id)) return null;
  const src = normSrcFor(id);
  if (src === SRC.OFF) return "‹ OFF";
  const name = audioSourceNames()[src];
  return `‹ ${name === undefined ? "?" : name}`;
}
