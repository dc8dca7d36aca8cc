// Snapshots: the panel as a patch (every registry value and the occupied route slots), the
// expansion of a stored patch into one, and the agreement rule that decides whether two
// snapshots hold the same sound. DOM-free.

import { defsById, MOD_ROUTE_COUNT, state } from "../bridge/registry.js";
import { slotRoutes } from "../bridge/routes.js";
import { MACHINE_PREFERENCE_IDS } from "../patch/mod-tables.js";
import { isPlainObject } from "./library-state.js";
import { PRESET_FORMAT } from "./patch-format.js";

export const PATCH_ULP_SLOP = 16;
export const PATCH_REL_EPS = 1e-6;

export const depthIdOf = (slot) => `mod${slot + 1}_depth`;

const isSlot = (s) => Number.isInteger(s) && s >= 0 && s < MOD_ROUTE_COUNT;
const isIndex = (v) => Number.isInteger(v) && v >= 0;

function clamp(v, lo, hi) {
  return Math.min(hi, Math.max(lo, v));
}

// The panel now: every registry value and the occupied route slots in slot order.
export function presetCapture() {
  const values = Object.create(null);
  for (const id of defsById.keys()) values[id] = state.values[id];
  const routes = [];
  slotRoutes.forEach((r, slot) => {
    if (r) routes.push({ slot, source: r.sourceIdx, destination: r.destIdx });
  });
  return { format: PRESET_FORMAT, values, routes };
}

// A patch already at the current format as a full snapshot: registry defaults under the patch's
// own values (choice labels matched exactly), route depths written as their slots' depth values,
// and a report of what could not be taken.
export function presetExpand(preset) {
  const p = isPlainObject(preset) ? preset : {};
  const values = Object.create(null);
  for (const [id, d] of defsById) values[id] = d.def;
  const report = {
    params: 0, defaulted: 0, unknownIds: [], unknownLabels: [], badTypes: 0, routes: 0,
    migrationWarnings: Array.isArray(p.migrationWarnings) ? p.migrationWarnings.slice() : [],
  };
  const given = isPlainObject(p.values) ? p.values : {};
  for (const id of Object.keys(given)) {
    const d = defsById.get(id);
    if (!d) {
      report.unknownIds.push(id);
      continue;
    }
    let v = given[id];
    if (typeof v === "string") {
      const index = Array.isArray(d.choices) ? d.choices.indexOf(v) : -1;
      if (index < 0) {
        report.unknownLabels.push(`${id}=${v}`);
        continue;
      }
      v = index;
    } else if (typeof v !== "number" || !Number.isFinite(v)) {
      report.badTypes++;
      continue;
    }
    values[id] = clamp(v, d.min, d.max);
    report.params++;
  }
  const bySlot = new Map();
  for (const r of Array.isArray(p.routes) ? p.routes : []) {
    if (!isPlainObject(r) || !isSlot(r.slot) || !isIndex(r.source) || !isIndex(r.destination)) continue;
    bySlot.set(r.slot, r);
  }
  const routes = [];
  for (const slot of [...bySlot.keys()].sort((a, b) => a - b)) {
    const r = bySlot.get(slot);
    routes.push({ slot, source: r.source, destination: r.destination });
    const d = defsById.get(depthIdOf(slot));
    if (d && typeof r.depth === "number" && Number.isFinite(r.depth)) values[d.id] = clamp(r.depth, d.min, d.max);
  }
  report.routes = routes.length;
  report.defaulted = defsById.size - report.params;
  return { format: PRESET_FORMAT, values, routes, report };
}

const f32 = new Float32Array(1);
const u32 = new Uint32Array(f32.buffer);

// The gap from |v| rounded to single precision to the next single-precision value above it.
export function ulp32(v) {
  f32[0] = Math.abs(v);
  const here = f32[0];
  if (!Number.isFinite(here)) return Infinity;
  u32[0] += 1;
  return f32[0] - here;
}

// Two values of one parameter agree when they differ by no more than the rounding a value
// suffers on its way through the host, plus a hair relative to the distance from the minimum.
export function valuesAgree(d, a, b) {
  if (a === b) return true;
  if (typeof a !== "number" || typeof b !== "number" || !Number.isFinite(a) || !Number.isFinite(b)) return false;
  const lo = d && Number.isFinite(d.min) ? d.min : 0;
  const slop = PATCH_ULP_SLOP * ulp32(Math.max(Math.abs(a), Math.abs(b)));
  return Math.abs(a - b) <= slop + PATCH_REL_EPS * Math.max(Math.abs(a - lo), Math.abs(b - lo));
}

function ownValue(values, id) {
  return Object.hasOwn(values, id) ? values[id] : undefined;
}

function routesBySlot(routes) {
  const out = new Array(MOD_ROUTE_COUNT).fill(null);
  for (const r of Array.isArray(routes) ? routes : []) if (isPlainObject(r) && isSlot(r.slot)) out[r.slot] = r;
  return out;
}

// Snapshot agreement: every registry value but the machine's own preferences, and the same
// source and destination in every route slot. Without a registry nothing agrees.
export function snapshotsAgree(a, b) {
  if (defsById.size === 0 || !isPlainObject(a) || !isPlainObject(b)) return false;
  const va = isPlainObject(a.values) ? a.values : {};
  const vb = isPlainObject(b.values) ? b.values : {};
  for (const [id, d] of defsById) {
    if (MACHINE_PREFERENCE_IDS.has(id)) continue;
    if (!valuesAgree(d, ownValue(va, id), ownValue(vb, id))) return false;
  }
  const ra = routesBySlot(a.routes);
  const rb = routesBySlot(b.routes);
  for (let s = 0; s < MOD_ROUTE_COUNT; s++) {
    const x = ra[s];
    const y = rb[s];
    if (!x && !y) continue;
    if (!x || !y || x.source !== y.source || x.destination !== y.destination) return false;
  }
  return true;
}
