// velorin-render's patches, read with the page's own code so that what renders is what the editor
// would load: the factory bank adopted as the page adopts it, a patch file migrated as the page
// migrates a listed file, and either expanded over the registry's defaults. The build bundles this
// module (esbuild, one script) into velorin-render, which runs it in JavaScriptCore
// (patch_script.h); each entry point takes and returns JSON text. DOM-free.

import "./script-globals.js";
import { adoptRegistry, defsById } from "../../web/src/bridge/registry.js";
import { initPreset, presetAdoptFactoryBank } from "../../web/src/library/factory-adopt.js";
import { FACTORY_BANK } from "../../web/src/library/factory-bank.js";
import { isPlainObject, lib } from "../../web/src/library/library-state.js";
import { sameName } from "../../web/src/library/library-rows.js";
import { presetMigrate } from "../../web/src/library/migrations.js";
import { PRESET_FORMAT, rowFromStored } from "../../web/src/library/patch-format.js";
import { depthIdOf, presetExpand } from "../../web/src/library/snapshot.js";
import { MACHINE_PREFERENCE_IDS } from "../../web/src/patch/mod-tables.js";

function factoryRows() {
  return [initPreset(), ...lib.factoryStore];
}

// Whether v lies outside d's range as the parameter holds both, as floats: the registry's bounds
// are floats written in decimal, so a patch's 0.0005 or 4.2 is its bound, not beyond it.
function outside(v, d) {
  const held = Math.fround(v);
  return held < Math.fround(d.min) || held > Math.fround(d.max);
}

// The numbers of the row, the depths of the routes it loads among them, that lie outside their
// parameter's range: the load clamps them, and the command line says so, as it does for --set.
function outOfRange(row, routes) {
  const given = { ...(isPlainObject(row.values) ? row.values : {}) };
  const depths = new Map();
  for (const r of Array.isArray(row.routes) ? row.routes : []) if (isPlainObject(r)) depths.set(r.slot, r.depth);
  for (const { slot } of routes) given[depthIdOf(slot)] = depths.get(slot);
  const out = [];
  for (const [id, v] of Object.entries(given)) {
    const d = defsById.get(id);
    if (d && typeof v === "number" && Number.isFinite(v) && outside(v, d)) out.push({ id, value: String(v), min: d.min, max: d.max });
  }
  return out;
}

// What the processor takes: every value the editor would write on loading the row (the machine's
// own preferences stay as they are), the occupied route slots, and what the editor would report.
function loaded(row) {
  const { values, routes, report } = presetExpand(row);
  const kept = {};
  for (const [id, v] of Object.entries(values)) if (!MACHINE_PREFERENCE_IDS.has(id)) kept[id] = v;
  return {
    id: row.id,
    name: row.name,
    values: kept,
    routes,
    warnings: report.migrationWarnings,
    unknown: [...report.unknownIds, ...report.unknownLabels],
    clamped: outOfRange(row, routes),
  };
}

// The registry as the plug-in sends it to the page; the factory bank is adopted against it.
// Returns the bank's adoption report.
export function start(registryJson) {
  adoptRegistry(JSON.parse(registryJson));
  const adopted = presetAdoptFactoryBank(FACTORY_BANK);
  return JSON.stringify({ ok: adopted.ok, reason: adopted.reason });
}

// The factory patches' names and categories, in the browser's order.
export function factoryList() {
  return JSON.stringify(factoryRows().map((r) => ({ name: r.name, category: r.category })));
}

// The factory patch of that name (letter case and surrounding spaces aside, as the browser
// compares names), or null.
export function factoryPatch(name) {
  const row = factoryRows().find((r) => sameName(r.name, name));
  return JSON.stringify(row ? loaded(row) : null);
}

// A patch file's body as the library's reader gave it: {patch} as the editor would load it, or
// {refused} saying why the editor would not list it.
export function filePatch(bodyJson) {
  const body = JSON.parse(bodyJson);
  if (!isPlainObject(body) || typeof body.name !== "string") return JSON.stringify({ refused: "it has no name" });
  const migrated = presetMigrate(body);
  if (!migrated) {
    const format = Number.isFinite(body.format) ? Math.round(body.format) : 1;
    const why = format > PRESET_FORMAT ? `is newer than this build's (${PRESET_FORMAT})` : "cannot be migrated";
    return JSON.stringify({ refused: `its patch format ${format} ${why}` });
  }
  const row = rowFromStored(migrated);
  return JSON.stringify({ patch: loaded(row) });
}
