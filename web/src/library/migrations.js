// The patch format's migration chain: every stored patch is carried forward one format at a time
// to the current one when it is read. Each step returns a new patch and leaves its input as it
// was; a patch from a newer build is refused whole. DOM-free.

import { defsById, MOD_SOURCES } from "../bridge/registry.js";
import { MOD_DEST_JACKS, MOD_DEST_SCALE, MOD_DESTINATIONS, MOD_SOURCE_JACKS } from "../patch/mod-tables.js";
import { isPlainObject } from "./library-state.js";
import { PRESET_FORMAT, PRESET_BUS_HEADROOM_F5, PRESET_MASTER_MAX_F5 } from "./patch-format.js";

const SLOTS = 64;
const MAX_STEPS = 64;
const DEPTH_LIMIT = 15;

// Format 3's own depth scale per destination (0 to 194), frozen: not the live one.
export const K_FORMAT3 = Object.freeze([
  1, 0.06, 0.06, 0.06, 0.06, 0.6666667, 0.6666667, 0.6666667, 0.13333334, 1, 0.06666667, 1.6,
  1.6, 1.6, 1.6, 0.28, 0.28, 1, 1, 0.06666667, 0.06666667, 0.06666667, 1, 0.06666667, 1,
  0.06666667, 0.06666667, 0.06666667, 0.06666667, 0.06666667, 1, 1, 0.06666667, 1, 1, 1,
  0.06666667, 1, 1, 1, 0.06666667, 1, 1, 0.06666667, 0.06666667, 0.53333336, 0.25, 0.06666667,
  0.66533333, 0.06666667, 0.06666667, 98.666664, 0.061333336, 0.06666667, 0.65666664, 0.05,
  0.06666667, 0.26666668, 0.06666667, 0.13333334, 1.2621046, 1.2621046, 0.06666667, 0.06666667,
  0.06666667, 0.06666667, 0.8858475, 0.06666667, 0.06666667, 1.3333334, 1.3333334, 0.6666667,
  0.06666667, 0.06666667, 0.06666667, 0.06666667, 0.3762571, 2, 0.42146188, 2, 0.24666667,
  0.26666668, 2, 3.2, 0.06666667, 0.06666667, 2.4, 4, 0.06666667, 0.06666667, 0.06666667,
  0.06666667, 0.26666668, 0.06666667, 0.06666667, 0.06666667, 4, 1.2666667, 0.7310523,
  0.57625705, 2.4, 0.06666667, 3.2, 3.2, 3.2, 0.59771895, 0.06666667, 0.13333334, 0.06666667,
  0.06666667, 0.06666667, 0.06666667, 0.13333334, 0.30566415, 0.06666667, 0.06666667, 0.06666667,
  0.06666667, 0.06666667, 0.06666667, 0.06666667, 0.1456283, 0.6643856, 0.57625705, 0.06666667,
  3.2, 16.666666, 0.06666667, 1.6, 0.13333334, 0.06666667, 0.2, 0.35479522, 0.2, 0.3762571,
  0.28812853, 0.73333335, 1.6, 0.2389975, 0.06666667, 33.333332, 0.06666667, 0.39379272,
  0.06666667, 0.06666667, 1.6, 4, 0.59771895, 0.35479522, 0.06666667, 0.30566415, 1.6, 2.4,
  0.06666667, 0.53333336, 0.06666667, 0.53333336, 0.06666667, 0.53333336, 0.13333334, 0.06666667,
  0.13333334, 0.06666667, 0.13333334, 0.06666667, 0.13333334, 0.06666667, 0.06666667, 0.06666667,
  0.06666667, 0.06666667, 0.06666667, 0.06666667, 0.8858475, 1.3333334, 0.84685, 1, 0.8858475,
  1.3333334, 0.84685, 1, 0.13333334, 0.13333334, 0.13333334, 0.13333334, 0.6666667, 0.06666667,
  0.06666667, 26.666666, 0.13333334, 0.13333334, 0.06666667, 0.06666667, 0.06666667, 0.06666667
,
]);

export const DRIVE_DESTS = new Set([17, 18, 22, 24, 42]);

const clampDepth = (v) => Math.min(DEPTH_LIMIT, Math.max(-DEPTH_LIMIT, v));
const isNum = (v) => typeof v === "number" && Number.isFinite(v);
const isSlot = (s) => Number.isInteger(s) && s >= 0 && s < SLOTS;

// A new patch one format on, with its own values, routes and warnings to change.
function nextFormat(p) {
  return {
    ...p,
    format: p.format + 1,
    values: isPlainObject(p.values) ? { ...p.values } : {},
    routes: (Array.isArray(p.routes) ? p.routes : []).map((r) => (isPlainObject(r) ? { ...r } : r)),
    migrationWarnings: Array.isArray(p.migrationWarnings) ? p.migrationWarnings.slice() : [],
  };
}

function has(values, id) {
  return Object.hasOwn(values, id);
}

function isLabelled(values) {
  return Object.values(values).some((v) => typeof v === "string");
}

function isOn(v) {
  if (typeof v === "number") return v > 0.5;
  if (typeof v === "string") return ["1", "on", "true"].includes(v.toLowerCase());
  return false;
}

function lowestFreeSlot(routes) {
  const used = new Set(routes.filter(isPlainObject).map((r) => r.slot));
  for (let s = 0; s < SLOTS; s++) if (!used.has(s)) return s;
  return -1;
}

const sourceName = (i) => MOD_SOURCES[i] ?? `Source ${i + 1}`;
const destName = (i) => MOD_DESTINATIONS[i] ?? `Destination ${i + 1}`;

function step1(p) {
  const n = nextFormat(p);
  const routes = [];
  for (const r of n.routes) {
    if (!isPlainObject(r) || !isSlot(r.slot)) continue;
    const key = `mod${r.slot + 1}_depth`;
    const depth = n.values[key];
    delete n.values[key];
    routes.push({ slot: r.slot, source: r.source, destination: r.destination, depth: isNum(depth) ? depth : 0 });
  }
  n.routes = routes;
  return n;
}

function step2(p) {
  const n = nextFormat(p);
  n.routes = n.routes.map((r) => {
    if (!isPlainObject(r)) return r;
    const k = (Number.isInteger(r.destination) && K_FORMAT3[r.destination]) || 1;
    return { ...r, depth: clampDepth((isNum(r.depth) ? r.depth : 0) / k) };
  });
  return n;
}

// Drive routes move from the drive's own unit to octaves around the patch's drive setting.
function step3(p) {
  const n = nextFormat(p);
  let unconverted = 0;
  n.routes = n.routes.map((r) => {
    if (!isPlainObject(r) || !DRIVE_DESTS.has(r.destination)) return r;
    const scale = MOD_DEST_SCALE[r.destination];
    if (!scale || !isNum(scale.k) || scale.k === 0) return r;
    const anchor = MOD_DEST_JACKS[r.destination].anchor;
    const base = isNum(n.values[anchor]) ? n.values[anchor] : defsById.get(anchor)?.def;
    const depth = isNum(r.depth) ? r.depth : 0;
    if (isNum(base) && base > 0 && base + depth > 0) {
      return { ...r, depth: clampDepth(Math.log2((base + depth) / base) / scale.k) };
    }
    unconverted++;
    return r;
  });
  n.driveRoutesLeftUnconverted = unconverted;
  return n;
}

// The master volume lost its bus headroom factor.
function step4(p) {
  const n = nextFormat(p);
  if (isNum(n.values.volume)) {
    n.values.volume = Math.max(0, Math.min(PRESET_MASTER_MAX_F5, n.values.volume / PRESET_BUS_HEADROOM_F5));
  }
  return n;
}

function step5(p) {
  const n = nextFormat(p);
  if (typeof n.values.reverb_model === "string") n.values.reverb_model = "AUREL";
  else if (typeof n.values.reverb_model === "number") n.values.reverb_model = 3;
  return n;
}

const ENSEMBLE_TAKE_OVER = [
  ["modfx_rate", "ens_rate", 0.6],
  ["modfx_depth", "ens_depth", 0.6],
  ["modfx_mix", "ens_mix", 0.5],
  ["modfx_feedback", "ens_feedback", 0],
  ["modfx_spread", "ens_spread", 1],
];

// The ensemble became a mode of the modulation slot.
function step6(p) {
  const n = nextFormat(p);
  const v = n.values;
  if (!isOn(v.ens_on)) return n;
  if (!isOn(v.modfx_on)) {
    const labelled = isLabelled(v);
    const ensPos = v.ens_pos;
    const modfxPos = v.modfx_pos;
    v.modfx_on = 1;
    v.modfx_mode = labelled ? "ENSEMBLE" : 3;
    for (const [to, from, fallback] of ENSEMBLE_TAKE_OVER) v[to] = isNum(v[from]) ? v[from] : fallback;
    v.modfx_pos = isNum(ensPos) ? ensPos : 7;
    v.ens_pos = isNum(modfxPos) ? modfxPos : 6;
  }
  v.ens_on = 0;
  return n;
}

const WAH_R_LO = 22000;
const WAH_R_MID = 33000;
const WAH_R_HI = 100000;

export function wahResonanceFor(voice) {
  let r = Number(voice);
  if (!Number.isFinite(r) || r === 0) r = WAH_R_MID;
  r = Math.min(WAH_R_HI, Math.max(WAH_R_LO, r));
  if (r === WAH_R_MID) return 1.5;
  if (r < WAH_R_MID) return (1.5 * Math.log(r / WAH_R_LO)) / Math.log(WAH_R_MID / WAH_R_LO);
  return 1.5 + (2.7 * Math.log(r / WAH_R_MID)) / Math.log(WAH_R_HI / WAH_R_MID);
}

// The vocal wah's voice resistance folded into its resonance.
function step7(p) {
  const n = nextFormat(p);
  const v = n.values;
  const vocal = !has(v, "wah_model") || v.wah_model === 0 || v.wah_model === "WAH VOX";
  if (vocal && (has(v, "wah_voice") || has(v, "wah_reso"))) {
    v.wah_reso = wahResonanceFor(has(v, "wah_voice") ? v.wah_voice : WAH_R_MID);
  }
  if (has(v, "wah_voice")) v.wah_voice = WAH_R_MID;
  return n;
}

const CAB_MOD_LABELS = ["OFF", "ENV FOLLOW", "MOD WHEEL", "AFTERTOUCH", "PITCH BEND"];
const CAB_MOD_SOURCES = [-1, 11, 8, 9, 7];

function cabModSource(v) {
  const i = typeof v === "number" ? Math.round(v) : CAB_MOD_LABELS.indexOf(v);
  return Number.isInteger(i) && i >= 0 && i < CAB_MOD_SOURCES.length ? CAB_MOD_SOURCES[i] : -1;
}

// A jack selector stores the jack number (source + 1) or, in a labelled patch, the source's name.
function jackSource(v) {
  const i = typeof v === "number" ? Math.round(v) - 1 : typeof v === "string" ? MOD_SOURCES.indexOf(v) : -1;
  return Number.isInteger(i) && i >= 0 && i < MOD_SOURCE_JACKS.length ? i : -1;
}

// Selector-and-amount pairs became routes.
function step8(p) {
  const n = nextFormat(p);
  const v = n.values;
  const labelled = isLabelled(v);
  const addRoute = (source, destination, depth) => {
    const slot = lowestFreeSlot(n.routes);
    if (slot < 0) {
      n.migrationWarnings.push(`${sourceName(source)} → ${destName(destination)} omitted: all modulation slots are occupied`);
      return;
    }
    n.routes.push({ slot, source, destination, depth, sourceName: MOD_SOURCES[source], destName: MOD_DESTINATIONS[destination] });
  };
  const amount = (id) => (isNum(v[id]) ? v[id] : 0);

  const cab = cabModSource(v.cab_size_mod_src);
  if (cab >= 0 && amount("cab_size_mod_depth") !== 0) addRoute(cab, 46, -amount("cab_size_mod_depth") / 0.26666667);
  for (const [src, depth, dest] of [["outa_pan_src", "outa_pan_depth", 204], ["outb_pan_src", "outb_pan_depth", 205]]) {
    const s = jackSource(v[src]);
    if (s >= 0 && amount(depth) !== 0) addRoute(s, dest, amount(depth) / 0.13333334);
  }
  for (const [src, dest] of [["vca1_cv", 206], ["vca2_cv", 207]]) {
    const s = jackSource(v[src]);
    if (s >= 0) addRoute(s, dest, 15);
  }
  for (const id of ["cab_size_mod_src", "outa_pan_src", "outb_pan_src", "vca1_cv", "vca2_cv"]) {
    if (has(v, id)) v[id] = labelled ? "OFF" : 0;
  }
  for (const id of ["cab_size_mod_depth", "outa_pan_depth", "outb_pan_depth"]) if (has(v, id)) v[id] = 0;
  return n;
}

const TUNE_PREFIXES = [["osc1", false], ["osc2", false], ["osc3", false], ["osc4", false], ["lfo", true], ["lfo2", true]];
const FREQ_MODES = ["SEMI", "PARTIAL", "SUBHRM", "HERTZ", "SYNC"];
const MOD_MODES = ["CENTS", "HZ5", "BEATS", "MTPLY"];
const HZ_SPAN = Math.log(1 + 20000 / 0.01);

export function hertzAmount(h) {
  return (Math.sign(h) * 50 * Math.log(1 + Math.min(Math.abs(h), 20000) / 0.01)) / HZ_SPAN;
}

function readMode(v, labels, fallback) {
  if (typeof v === "number" && Number.isFinite(v)) return Math.round(v);
  if (typeof v === "string") return Math.max(0, labels.indexOf(v));
  return fallback;
}

function readAmount(v) {
  const x = Number(v);
  return Number.isFinite(x) ? x : 0;
}

// One tuning per oscillator and LFO: a mode and an amount in place of a frequency operation
// and a modifier.
function tuneOf(v, prefix, lfo, warnings) {
  const fallback = lfo ? 3 : 0;
  const fm = readMode(v[`${prefix}_freq_mode`], FREQ_MODES, fallback);
  const fa = readAmount(v[`${prefix}_freq_amt`]);
  const mm = readMode(v[`${prefix}_mod_mode`], MOD_MODES, 0);
  const ma = readAmount(v[`${prefix}_mod_amt`]);
  let mode = 0;
  let amt = 0;
  if (lfo) {
    const rateId = `${prefix}_rate`;
    mode = 2;
    amt = hertzAmount(has(v, rateId) ? readAmount(v[rateId]) : prefix === "lfo" ? 1 : 0);
  }
  const explicit = fm !== fallback || fa !== 0;
  if (explicit) {
    if (fm === 0) [mode, amt] = [0, fa];
    else if (fm === 1) [mode, amt] = [1, fa];
    else if (fm === 2) [mode, amt] = [1, -fa];
    else if (fm === 3) [mode, amt] = [2, hertzAmount(fa)];
    else [mode, amt] = [4, lfo && fa === 0 ? 4 : fa];
  }
  if (mm !== 0 || ma !== 0) {
    if (explicit || lfo) {
      warnings.push(`${prefix}: secondary tuning operation omitted`);
    } else if (mm === 0) [mode, amt] = [0, ma / 50];
    else if (mm === 1) [mode, amt] = [3, ma];
    else if (mm === 2) [mode, amt] = [5, ma];
    else if (ma === 0) [mode, amt] = [2, 0];
    else {
      const ratio = ma >= 1 ? ma : ma <= -1 ? 1 / -ma : Math.abs(ma);
      [mode, amt] = [1, ratio >= 1 ? ratio - 1 : 1 - 1 / ratio];
    }
  }
  return [mode, Math.min(50, Math.max(-50, amt))];
}

const RAMP2_SOURCE = 13;
const RAMP2_PARAMS = ["ramp2_up", "ramp2_hold", "ramp2_down", "ramp2_rest", "vel_ramp2_level"];

function step9(p) {
  const n = nextFormat(p);
  const v = n.values;
  for (const [prefix, lfo] of TUNE_PREFIXES) {
    const [mode, amt] = tuneOf(v, prefix, lfo, n.migrationWarnings);
    v[`${prefix}_tune_mode`] = mode;
    v[`${prefix}_tune_amt`] = amt;
  }
  n.routes = n.routes.filter((r) => {
    if (!isPlainObject(r)) return true;
    const retired = r.source === RAMP2_SOURCE || (r.destination >= 177 && r.destination <= 180);
    if (retired) n.migrationWarnings.push(`Ramp 2 route ${Number(r.slot) + 1} omitted`);
    return !retired;
  });
  for (const id of RAMP2_PARAMS) if (has(v, id) && v[id] !== 0) n.migrationWarnings.push(`${id} retired`);
  return n;
}

// New bus choices take their defaults at expansion.
function step10(p) {
  return nextFormat(p);
}

// The fixed LFO 1 to cutoff amount became a route.
function step11(p) {
  const n = nextFormat(p);
  const v = n.values;
  const amount = v.lfo_to_cutoff;
  if (isNum(amount) && amount !== 0) {
    const existing = n.routes.find((r) => isPlainObject(r) && r.source === 0 && r.destination === 0);
    if (existing) {
      const sum = (isNum(existing.depth) ? existing.depth : 0) + amount;
      existing.depth = clampDepth(sum);
      if (existing.depth !== sum) n.migrationWarnings.push("LFO 1 → Cutoff depth clipped during migration");
    } else {
      const slot = lowestFreeSlot(n.routes);
      if (slot < 0) n.migrationWarnings.push("LFO 1 → Cutoff omitted: all modulation slots are occupied");
      else n.routes.push({ slot, source: 0, destination: 0, depth: amount, sourceName: "LFO 1", destName: "Cutoff" });
    }
  }
  if (has(v, "lfo_to_cutoff")) v.lfo_to_cutoff = 0;
  return n;
}

const STEPS = new Map([
  [1, step1], [2, step2], [3, step3], [4, step4], [5, step5], [6, step6],
  [7, step7], [8, step8], [9, step9], [10, step10], [11, step11],
]);

// The patch at the current format, or null when the page must refuse it (not an object, a newer
// format, or a chain that does not lead forward).
export function presetMigrate(preset) {
  if (!isPlainObject(preset)) return null;
  let p = preset;
  let format = isNum(p.format) ? Math.round(p.format) : 1;
  if (format > PRESET_FORMAT) return null;
  if (format === PRESET_FORMAT) return p.format === format ? p : { ...p, format };
  p = { ...p, format };
  for (let steps = 0; format < PRESET_FORMAT; steps++) {
    const step = STEPS.get(format);
    if (!step || steps >= MAX_STEPS) return null;
    const next = step(p);
    if (!isPlainObject(next) || !(next.format > format)) return null;
    p = next;
    format = next.format;
  }
  return p;
}
