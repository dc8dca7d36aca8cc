// The voice's audio jacks as the patch surface draws them: which selector is which input, the
// outputs, the modulation-input sockets, which audio patches the panel allows, and the few engine
// facts the drawing needs (is slot 2 running, is the noise output patched). DOM-free; the rules
// read the page's current values when asked.

import { DISCRETE_LABELS, MOD_SOURCES, defsById, valueOf } from "../bridge/registry.js";
import { slotRoutes } from "../bridge/routes.js";
import { CHAIN_SLOTS } from "../vocab/chain-slots.js";

// Bit i of the engine's rejected-patch mask is row i.
export const AUDIO_IN_JACKS = Object.freeze([
  { id: "shape1_in", rail: "shape", name: "Shape 1", fm: false },
  { id: "filter1_in", rail: "filter", name: "Filter 1", fm: false },
  { id: "filter2_in", rail: "filter2", name: "Filter 2", fm: false },
  { id: "shape2_in", rail: "shape2", name: "Shape 2", fm: false },
  { id: "vca_in", rail: "outa", name: "VCA 1", fm: false },
  { id: "outb_in", rail: "outb", name: "VCA 2", fm: false },
  { id: "osc1_fm_in", rail: "osc1", name: "Osc 1 FM", fm: true },
  { id: "osc2_fm_in", rail: "osc2", name: "Osc 2 FM", fm: true },
  { id: "osc3_fm_in", rail: "osc3", name: "Osc 3 FM", fm: true },
  { id: "osc4_fm_in", rail: "osc4", name: "Osc 4 FM", fm: true },
].map(Object.freeze));

export const AUDIO_IN_BY_ID = new Map(AUDIO_IN_JACKS.map((j, bit) => [j.id, { ...j, bit }]));
export const AUDIO_IN_IDS = new Set(AUDIO_IN_BY_ID.keys());

// Audio source indices of the jacks' choice list.
export const AUDIO_SRC = Object.freeze({
  NORM: 0, MIX: 1, RING: 2, SHAPE_1: 3, PRE: 4, FILT_1: 5, FILT_2: 6, F_MIX: 7, SHAPE_2: 8,
  OSC_1: 9, OSC_4: 12, NOISE: 13, EXT: 14, LFO_1: 15, LFO_3: 17,
});

export const FX_FOOT_SRC_BASE = -10;
export const FX_OUT_SRC = -30;

// {src (audio source index, or a terminal's negative index), rail, name}.
export const AUDIO_OUT_JACKS = Object.freeze([
  { src: 1, rail: "mix", name: "Mix" },
  { src: 2, rail: "ring", name: "Ring" },
  { src: 3, rail: "shape", name: "Shape 1" },
  { src: 5, rail: "filter", name: "Filt 1" },
  { src: 6, rail: "filter2", name: "Filt 2" },
  { src: 8, rail: "shape2", name: "Shape 2" },
  ...[1, 2, 3, 4].map((n) => ({ src: 8 + n, rail: `osc${n}`, name: `Osc ${n}` })),
  { src: 13, rail: "noise", name: "Noise" },
  { src: 14, rail: "extin", name: "Ext" },
  ...[1, 2, 3].map((n) => ({ src: 14 + n, rail: `lfo${n}`, name: `LFO ${n}` })),
  { src: -1, rail: "outa", name: "VCA 1", terminal: true },
  { src: -2, rail: "outb", name: "VCA 2", terminal: true },
  ...CHAIN_SLOTS.map((s, i) => ({ src: FX_FOOT_SRC_BASE - i, rail: s.rail, name: s.name, chain: true })),
  { src: FX_OUT_SRC, rail: "fxout", name: "FX Out", terminal: true },
].map(Object.freeze));

// The hardwired inputs, drawn as dashed marks: rail -> [name, what feeds it].
export const AUDIO_FIXED_IN = new Map([
  ["mix", ["Mix", "the noise generator and the external input"]],
  ["ring", ["Ring Mod", "the mixer output"]],
  ...CHAIN_SLOTS.map((s) => [s.rail, [s.name, "the effect before it in the chain"]]),
  ["fxout", ["FX Out", "the last effect in the chain"]],
]);

export const MIX_CHANNEL_ANCHORS = Object.freeze(["osc1_level", "osc2_level", "osc3_level", "osc4_level", null, "feedback"]);
export const MIX_NOISE_CHANNEL = 4;
export const MIX_EXT_CHANNEL = 6;

// Selectors that pick a module's input among the modulation sources, drawn as sockets.
// decode "jack" and "shclock": value v is source v - 1 (0 is OFF or INTERNAL); "source": v is the source.
export const MOD_IN_JACKS = Object.freeze([
  ["vca1_src", "vca1", "CV Amp 1 signal", "jack"],
  ["vca2_src", "vca2", "CV Amp 2 signal", "jack"],
  ["sh_input", "sh", "S&H input", "jack"],
  ["sh_clock", "sh", "S&H clock", "shclock"],
  ["slew1_source", "slew1", "Lag 1 input", "jack"],
  ["slew2_source", "slew2", "Lag 2 input", "jack"],
  ["ring_carrier", "ring", "Ring carrier", "jack"],
  ["map_source", "mapgen", "Mapper input", "jack"],
  ["comb_a", "combiner", "Combiner A", "jack"],
  ["comb_b", "combiner", "Combiner B", "jack"],
  ["spare_src", "mix", "Aux channel source", "jack"],
  ["outa_env", "outa", "VCA 1 opener", "source"],
  ["outb_env", "outb", "VCA 2 opener", "source"],
].map(([id, rail, name, decode]) => Object.freeze({ id, rail, name, decode })));

export const MOD_IN_BY_ID = new Map(MOD_IN_JACKS.map((j) => [j.id, j]));

// The source a modulation input's value names, or -1 for none.
export function modInSource(id, value) {
  const jack = MOD_IN_BY_ID.get(id);
  const v = Math.round(Number(value));
  if (!jack || !Number.isFinite(v)) return -1;
  const s = jack.decode === "source" ? v : v - 1;
  return s >= 0 ? s : -1;
}

// The value that patches a source into a modulation input.
export function modInValue(id, sourceIdx) {
  const jack = MOD_IN_BY_ID.get(id);
  if (!jack) return null;
  return jack.decode === "source" ? sourceIdx : sourceIdx + 1;
}

// Registry ids whose choice list is one leading entry and exactly the modulation sources; found
// again only when a new registry has been adopted.
let selectors = { defs: null, ids: new Set() };
export function jackSelectorIds() {
  if (selectors.defs === defsById) return selectors.ids;
  const ids = new Set();
  if (MOD_SOURCES.length) {
    for (const [id, labels] of DISCRETE_LABELS) {
      if (labels.length === MOD_SOURCES.length + 1 && MOD_SOURCES.every((name, i) => labels[i + 1] === name)) ids.add(id);
    }
  }
  selectors = { defs: defsById, ids };
  return ids;
}

// Ids whose writes change the drawn audio flow.
export const FLOW_REDRAW_IDS = new Set([
  "filter_routing", "filter_balance", "ring_mix", "shape2_pos", "shape2_mix", "outb_level", "outb_in",
  "ext_route", "feedback", "noise_level", "outa_fx_bus", "outb_fx_bus",
  ...CHAIN_SLOTS.flatMap((s) => [s.pos, s.on, s.bus]),
]);

// The rank of each audio input: a ranked source may only come from before it.
export const AUDIO_JACK_RANK = new Map([
  ["shape1_in", 3], ["filter1_in", 5], ["filter2_in", 6], ["shape2_in", 8], ["vca_in", 9], ["outb_in", 9],
]);
// The chain sources MIX to SHAPE 2 rank by their index.
export const AUDIO_CHAIN_RANK = new Map([1, 2, 3, 4, 5, 6, 7, 8].map((s) => [s, s]));

const FM_JACK = /^osc([1-4])_fm_in$/;

export function audioPatchAllowed(id, src) {
  const s = Math.round(Number(src));
  if (!AUDIO_IN_BY_ID.has(id) || !Number.isFinite(s)) return false;
  if (s <= 0) return true;
  const fm = FM_JACK.exec(id);
  if (fm) {
    if (s >= AUDIO_SRC.NOISE) return true;
    return s >= AUDIO_SRC.OSC_1 && s <= AUDIO_SRC.OSC_4 && s - 8 > Number(fm[1]);
  }
  const rank = AUDIO_CHAIN_RANK.get(s);
  return rank === undefined || rank < AUDIO_JACK_RANK.get(id);
}

export const FM_DROP_TEXT = "an oscillator has no audio input — use its FM selector";
export const DOWNSTREAM_TEXT = "the engine cannot wire that source here (it is downstream)";

// Why an audio source may not be dropped on an input, or "".
export function audioDropVerdict(id, src) {
  const jack = AUDIO_IN_BY_ID.get(id);
  if (!jack) return "no such audio input";
  if (jack.fm) return FM_DROP_TEXT;
  if (!audioPatchAllowed(id, src)) return DOWNSTREAM_TEXT;
  return "";
}

const rounded = (id) => Math.round(valueOf(id));

// Noise taken out of the mixer: a jack selector on the Noise source, an audio jack on NOISE, or a
// route from it.
export function noiseOutPatched() {
  const noise = MOD_SOURCES.indexOf("Noise");
  if (noise >= 0) {
    for (const id of jackSelectorIds()) if (rounded(id) === noise + 1) return true;
    if (slotRoutes.some((r) => r && r.sourceIdx === noise)) return true;
  }
  for (const id of AUDIO_IN_IDS) if (rounded(id) === AUDIO_SRC.NOISE) return true;
  return false;
}

// {routing, slot1, slot2, mix: [slots the filter mix passes], split}.
export function filterStageModel() {
  let r = rounded("filter_routing");
  if (!Number.isFinite(r)) r = 0;
  const patched = rounded("filter2_in");
  if (patched > 0) r = patched === AUDIO_SRC.FILT_1 ? 1 : 2;
  const outbIn = rounded("outb_in");
  const outbEngaged = valueOf("outb_level") !== 0 && (outbIn === 0 || outbIn === AUDIO_SRC.FILT_2 || !Number.isFinite(outbIn));
  const slot2 = r !== 0 || outbEngaged;
  const mix = r === 1 ? [2] : r === 2 || r === 3 ? [1, 2] : [1];
  return { routing: r, slot1: true, slot2, mix, split: r === 3 };
}

// The audio source names of the jacks' choice list ("NORM", "MIX", ...); empty before a registry.
export function audioSourceLabel(src) {
  const names = DISCRETE_LABELS.get("shape1_in") || [];
  return names[src] ?? "?";
}

export function audioJackValue(id) {
  return defsById.has(id) ? rounded(id) : 0;
}
