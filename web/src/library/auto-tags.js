// Tags a patch earns from its own sound and name, and the merge with the player's own tags.
// DOM-free.

import { defsById, MOD_SOURCES } from "../bridge/registry.js";
import { nameWords, patchReader, registryKnown } from "./patch-reading.js";

export const AUTO_TAG_WORDS = Object.freeze([
  ["acid", ["acid", "303", "squelch"]],
  ["sweep", ["sweep", "sweeps"]],
  ["wobble", ["wobble", "wub", "dubstep", "growl"]],
  ["warm", ["warm", "woolly", "wool", "velvet", "soft", "mellow"]],
  ["bright", ["bright", "sparkle", "shimmer", "shining", "sharp", "crystal", "glass", "prism"]],
  ["dark", ["dark", "murky", "shadow", "dusk", "doom"]],
  ["metallic", ["metallic", "metal", "steel", "anvil", "clang"]],
  ["lofi", ["lofi", "lo-fi", "broken", "dusty", "worn", "cassette"]],
  ["wide", ["wide", "stereo", "panorama", "spread"]],
  ["lush", ["lush", "cathedral", "hall", "ocean", "cavern"]],
  ["dub", ["dub", "echo", "echoes"]],
  ["tape", ["tape", "cassette"]],
  ["ladder", ["ladder"]],
  ["clean", ["clean", "pure"]],
  ["percussive", ["percussive", "snappy", "punchy", "staccato"]],
  ["huge", ["huge", "giant", "massive", "wall", "monster"]],
  ["retro", ["retro", "vintage", "classic", "analogue", "analog"]],
]);

const OSCS = [1, 2, 3, 4];
const BENDS = ["bend_crosstalk", "bend_glitch", "bend_cap_fail", "bend_clock", "bend_starve"];
const FX_SWITCHES = [["wah", "wah_on"], ["drive", "stomp_on"], ["amp", "amp_on"], ["cab", "cab_on"], ["eq", "eq_on"], ["comp", "comp_on"], ["fat", "fat_on"]];
const MODFX_TAGS = new Map([["CHORUS", "chorus"], ["FLANGER", "flanger"], ["PHASER", "phaser"], ["ENSEMBLE", "ensemble"]]);

const compact = (label) => label.toLowerCase().replace(/[^a-z0-9]/g, "");
const startsWithAny = (s, list) => list.some((w) => s.startsWith(w));
const containsAny = (s, list) => list.some((w) => s.includes(w));

// The percussive shape of the amplifier envelope (also a category hint).
export function isPercussiveShape(r) {
  return r.value("env_s") <= 0.05 && r.value("env_d") <= 0.6 && r.value("env_r") <= 0.8;
}

function soundTags(entry, add) {
  const r = patchReader(entry);
  const off = (id) => r.is(id, "OFF");
  const level = (n) => r.value(`osc${n}_level`) > 0;

  if (r.is("voice_mode", "MONO") || r.is("voice_mode", "LEGATO")) add("mono");
  if (r.is("voice_mode", "DUO")) add("duo");
  if (r.value("stack") >= 2 || r.on("divide")) add("unison");
  if (!off("glide_mode") && r.value("glide_time") > 0) add("glide");
  if (OSCS.some((n) => r.value(`osc${n}_fm`) > 0 && level(n))) add("fm");
  if (OSCS.some((n) => r.is(`osc${n}_model`, "WAVETABLE") && level(n))) add("wavetable");
  if (r.value("noise_level") > 0) add("noise");
  if (r.value("ring_mix") > 0) add("ring");
  if (r.value("feedback") > 0) add("feedback");
  if (!off("ext_route")) add("ext");
  if (!off("mpe_zone")) add("mpe");
  const sounding = OSCS.filter(level);
  if (sounding.some((n) => n <= 3 && !off(`osc${n}_sync`))) add("sync");
  if (sounding.some((n) => r.value(`osc${n}_pw_depth`) > 0 || r.value(`osc${n}_pwm`) !== 0)) add("pwm");
  if (sounding.some((n) => Math.abs(r.value(`osc${n}_fine`)) >= 3 || Math.abs(r.value(`osc${n}_mod_amt`)) >= 3) ||
    r.value("analog_larger") > 0.05) add("detune");
  const single = r.is("filter_routing", "SINGLE");
  if (r.value("reso") >= 2 || (!single && r.value("reso2") >= 2)) add("resonant");
  if (r.value("drive") >= 3 || r.value("shape_mix") > 0) add("drive");
  if (r.value("voice_spread") >= 0.25 || r.value("character_width") >= 0.3) add("stereo");
  if (r.on("divide")) add("divide");
  if (r.value("outb_level") > 0) add("outputs");
  if (!single) add(r.is("filter_routing", "PARALLEL") ? "parallel" : r.is("filter_routing", "SPLIT") ? "split" : "series");
  if (BENDS.some((id) => r.value(id) > 0)) add("bends");
  if (r.value("character_analog") > 0 || r.value("character_warmth") > 0) add("analog");
  if (!r.is("tuning_scale", "12-TET")) add("microtuning");
  if (isPercussiveShape(r)) add("percussive");
  if (r.value("env_a") >= 0.4) add("slow");
  const modelTag = (id) => {
    const d = r.label(id);
    return d && Math.round(r.value(id)) !== Math.round(Number(defsById.get(id)?.def)) ? compact(d) : "";
  };
  const f1 = modelTag("filter_model");
  if (f1) add(f1);
  if (!single || !r.is("filter2_in", "NORM")) {
    const f2 = modelTag("filter2_model");
    if (f2) add(f2);
  }

  const routes = r.activeRoutes();
  // A route from a CV amplifier also counts as a route from the source feeding it.
  for (const [amp, selector] of [["CV Amp 1", "vca1_src"], ["CV Amp 2", "vca2_src"]]) {
    const jack = Math.round(r.value(selector));
    if (jack <= 0) continue;
    const fed = MOD_SOURCES[jack - 1];
    if (fed) for (const route of routes.slice()) if (route.source === amp) routes.push({ source: fed, dest: route.dest });
  }
  const from = (name) => routes.some((x) => x.source === name);
  if (from("Mod Wheel") || r.is("cab_size_mod_src", "MOD WHEEL")) add("wheel");
  if (from("Aftertouch") || r.value("master_pitch_depth") !== 0 || r.is("cab_size_mod_src", "AFTERTOUCH")) add("aftertouch");
  if (from("Velocity") || r.value("vel_cutoff") !== 0) add("velocity");
  if (routes.some((x) => x.source.startsWith("LFO") && containsAny(x.dest, ["Pitch", "Detune"]))) add("vibrato");
  if (routes.some((x) => (startsWithAny(x.source, ["LFO", "Env", "Ramp"]) || containsAny(x.source, ["S&H", "Lag", "Random"])) &&
    x.dest.includes("Cutoff"))) add("sweep");
  if (routes.some((x) => x.source.startsWith("LFO") && containsAny(x.dest, ["Amp", "Volume", "Level"]))) add("tremolo");
  if (routes.some((x) => startsWithAny(x.source, ["Osc", "Mix", "Ring", "Shape", "Filt", "Ext", "Noise"]))) add("audiorate");
  if (routes.some((x) => containsAny(x.dest, ["Pan", "Spread"])) ||
    (!off("outa_pan_src") && r.value("outa_pan_depth") !== 0) ||
    (!off("outb_pan_src") && r.value("outb_pan_depth") !== 0)) add("autopan");
  if (routes.some((x) => x.dest === "Noise Level")) add("noise");

  if (r.on("arp_on") || r.on("arp_b_on")) add("arp");
  if (!off("arp_seq_mode")) add("seq");
  if (r.on("fx_on")) {
    for (const [tag, id] of FX_SWITCHES) if (r.on(id)) add(tag);
    if (r.on("modfx_on")) {
      const tag = MODFX_TAGS.get(r.label("modfx_mode"));
      if (tag) add(tag);
    }
    if (r.on("tape_on")) add("delay");
    if (r.on("plate_on")) add("reverb");
  }
}

// Reading a sound walks the registry; the browser asks for each row's tags several times a paint,
// so the answer is kept per values object while the name, the routes and the registry stay.
const derivedMemo = new WeakMap();

// The derived tags in derivation order, each once; without a registry only the name's.
export function autoTagsFor(entry) {
  const values = entry && typeof entry.values === "object" && entry.values !== null ? entry.values : null;
  const hit = values ? derivedMemo.get(values) : undefined;
  if (hit && hit.defs === defsById && hit.name === entry.name && hit.routes === entry.routes) return hit.tags.slice();
  const tags = deriveTags(entry);
  if (values) derivedMemo.set(values, { defs: defsById, name: entry.name, routes: entry.routes, tags });
  return tags.slice();
}

function deriveTags(entry) {
  const tags = [];
  const add = (t) => {
    if (!tags.includes(t)) tags.push(t);
  };
  if (registryKnown()) soundTags(entry, add);
  const words = new Set(nameWords(entry?.name));
  for (const [tag, list] of AUTO_TAG_WORDS) if (list.some((w) => words.has(w))) add(tag);
  return tags;
}

// Own tags first, then derived ones; trimmed, empty ones dropped, and a tag equal to an earlier
// one ignoring case dropped (the first spelling stays).
export function presetMergeTags(own, derived) {
  const out = [];
  const seen = new Set();
  for (const list of [own, derived]) {
    for (const raw of Array.isArray(list) ? list : []) {
      const t = String(raw).trim();
      const key = t.toLowerCase();
      if (t === "" || seen.has(key)) continue;
      seen.add(key);
      out.push(t);
    }
  }
  return out;
}
