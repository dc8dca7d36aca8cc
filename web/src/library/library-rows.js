// The library's rows in browser order (Init, the shipped rows in bank order, the player's own
// rows newest first), the lookups over them, and their expansions, kept while a row's values,
// routes and the registry stay the same. DOM-free.

import { packValues, unpackValues } from "../bridge/packed-values.js";
import { defsById } from "../bridge/registry.js";
import { initPreset, INIT_ID } from "./factory-adopt.js";
import { lib } from "./library-state.js";
import { presetExpand } from "./snapshot.js";

let initMemo = { defs: null, favorite: null, color: null, row: null };

function initRow() {
  const favorite = lib.favOverlay.has(INIT_ID);
  const color = favorite ? lib.favOverlay.get(INIT_ID) : "";
  if (initMemo.defs !== defsById || initMemo.favorite !== favorite || initMemo.color !== color) {
    initMemo = { defs: defsById, favorite, color, row: initPreset() };
  }
  return initMemo.row;
}

export function presetAll() {
  return [initRow(), ...lib.factoryStore, ...lib.presetStore];
}

// The row with that id: Init, a shipped row or one of the player's; undefined when none.
export function presetRowById(id) {
  if (typeof id !== "string") return undefined;
  if (id === INIT_ID) return initRow();
  return lib.factoryStore.find((p) => p.id === id) || lib.presetStore.find((p) => p.id === id);
}

export function ownRowById(id) {
  return lib.presetStore.find((p) => p.id === id);
}

// Kept packed: a full snapshot of every row visited would grow the heap by the library's size.
const expansions = new WeakMap();

// The row's full snapshot (report included), a new one on each call.
export function rowExpansion(row) {
  const key = row.values && typeof row.values === "object" ? row.values : row;
  const hit = expansions.get(key);
  if (hit && hit.defs === defsById && hit.routes === row.routes && hit.warnings === row.migrationWarnings) {
    return { ...hit.snap, values: unpackValues(hit.snap.values) };
  }
  const snap = presetExpand(row);
  expansions.set(key, { defs: defsById, routes: row.routes, warnings: row.migrationWarnings, snap: { ...snap, values: packValues(snap.values) } });
  return snap;
}

// The patch ids and names are outside text: compare names trimmed and without case.
export function sameName(a, b) {
  return typeof a === "string" && typeof b === "string" && a.trim().toLowerCase() === b.trim().toLowerCase();
}

// Own rows the player can write over: not shipped, not listed read-only from the folder.
export function isWritableOwn(row) {
  return Boolean(row) && !row.factory && !row.readOnly;
}
