// The shipped patches: adoption of the factory bank document and the Init patch, which is derived
// from the registry on every listing and never stored. DOM-free.

import { defsById, MOD_SOURCES } from "../bridge/registry.js";
import { isPlainObject, lib } from "./library-state.js";
import { presetMigrate } from "./migrations.js";
import { FACTORY_ID_PREFIX, FACTORY_SCHEMA_VERSION, PRESET_FORMAT } from "./patch-format.js";
import { PRESET_INIT_HASH, presetEntryHash } from "./patch-hash.js";

export const INIT_ID = "factory:init";
const FACTORY_BANK_SCHEMA = "velorin.factory-bank";

const report = { ok: false, reason: "no bank", accepted: 0, refused: 0, refused_ids: [] };
const adoption = { bank: undefined, blind: false };

// Whether the last adoption ran before the modulation source names were known.
export function factoryAdoptedBlind() {
  return adoption.blind;
}

export function lastAdoptedBank() {
  return adoption.bank;
}

function starOf(id) {
  return lib.favOverlay.has(id) ? { favorite: true, favoriteColor: lib.favOverlay.get(id) } : { favorite: false, favoriteColor: "" };
}

export function presetAdoptFactoryBank(bank) {
  adoption.bank = bank;
  adoption.blind = MOD_SOURCES.length === 0;
  lib.factoryStore = [];
  lib.factoryRaw = [];
  Object.assign(report, { ok: false, reason: "", accepted: 0, refused: 0, refused_ids: [] });
  lib.factoryBankVersion = isPlainObject(bank) && Number.isFinite(bank.bankVersion) ? Math.round(bank.bankVersion) : 1;

  if (!isPlainObject(bank)) report.reason = "no bank";
  else if (bank.schema !== FACTORY_BANK_SCHEMA) report.reason = "wrong schema: " + bank.schema;
  else if (!(bank.schemaVersion <= FACTORY_SCHEMA_VERSION)) {
    report.reason = `bank envelope v${bank.schemaVersion} is newer than this build (v${FACTORY_SCHEMA_VERSION})`;
  }
  if (report.reason) return presetFactoryState();

  for (const raw of Array.isArray(bank.presets) ? bank.presets : []) {
    const migrated = presetMigrate(raw);
    const id = migrated?.id;
    if (!migrated || typeof migrated.name !== "string" || typeof id !== "string" || !id.startsWith(FACTORY_ID_PREFIX)) {
      report.refused++;
      report.refused_ids.push(isPlainObject(raw) && typeof raw.id === "string" ? raw.id : "<unnamed>");
      continue;
    }
    lib.factoryStore.push({
      ...migrated,
      factory: true,
      tags: Array.isArray(migrated.tags) ? migrated.tags.map(String) : [],
      hash: presetEntryHash(raw),
      ...starOf(id),
    });
    lib.factoryRaw.push(raw);
    report.accepted++;
  }
  report.ok = report.accepted > 0 && report.refused === 0;
  report.reason = report.ok ? "ok" : "some presets refused";
  return presetFactoryState();
}

export function presetFactoryState() {
  return {
    ...report,
    refused_ids: report.refused_ids.slice(),
    count: lib.factoryStore.length,
    ids: lib.factoryStore.map((p) => p.id),
    userRefused: lib.userRefused,
  };
}

// Every parameter at its registry default, no routes; its parent hash is that of empty values
// and routes, so it stays the same when the registry grows.
export function initPreset() {
  const values = Object.create(null);
  for (const [id, d] of defsById) values[id] = d.def;
  return {
    id: INIT_ID,
    name: "Init",
    author: "Velorin",
    tags: ["factory", "init"],
    category: "Init",
    teaches: "Every parameter at its registry default -- the patch every other one is a delta from.",
    format: PRESET_FORMAT,
    values,
    routes: [],
    factory: true,
    hash: PRESET_INIT_HASH,
    ...starOf(INIT_ID),
  };
}
