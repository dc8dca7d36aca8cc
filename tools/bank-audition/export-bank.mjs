// Writes the factory bank as the page applies it, for bank-audition: each preset migrated to the
// latest patch format with the page's own migrations, expanded over the registry's defaults, the
// machine's own preferences left out, as raw values by host parameter id with its routes; the tags
// and the description go along, as what the preset promises a player.
//   node tools/bank-audition/export-bank.mjs REGISTRY.json [BANK.mjs] > migrated.json
// REGISTRY.json: the engine's registry (the build writes it to build/page-fixtures/registry.json).

import { readFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { adoptRegistry, defsById } from "../../web/src/bridge/registry.js";
import { presetMigrate } from "../../web/src/library/migrations.js";
import { presetExpand } from "../../web/src/library/snapshot.js";
import { MACHINE_PREFERENCE_IDS } from "../../web/src/patch/mod-tables.js";

const [registryPath, bankPath = new URL("../../web/presets/factory-bank.mjs", import.meta.url).pathname] = process.argv.slice(2);
if (!registryPath) {
  console.error("usage: node export-bank.mjs REGISTRY.json [BANK.mjs]");
  process.exit(2);
}
adoptRegistry(JSON.parse(readFileSync(registryPath, "utf8")));
const { FACTORY_BANK } = await import(pathToFileURL(path.resolve(bankPath)).href);

let refused = 0;
const presets = [];
for (const entry of FACTORY_BANK.presets) {
  const migrated = presetMigrate(entry);
  const expanded = migrated && presetExpand(migrated);
  const { report } = expanded || {};
  if (!expanded || report.unknownIds.length || report.unknownLabels.length || report.badTypes) {
    console.error(`${entry.id}: refused or incomplete`, JSON.stringify(report || "newer format"));
    refused++;
    continue;
  }
  for (const warning of report.migrationWarnings) console.error(`${entry.id}: ${warning}`);
  const values = {};
  for (const [id, v] of Object.entries(expanded.values)) {
    if (!MACHINE_PREFERENCE_IDS.has(id) && v !== defsById.get(id).def) values[id] = v;
  }
  const routes = expanded.routes.map((r) => ({ ...r, depth: expanded.values[`mod${r.slot + 1}_depth`] }));
  presets.push({
    id: entry.id, name: entry.name, category: entry.category, tags: entry.tags, teaches: entry.teaches,
    audition: entry.audition, values, routes,
  });
}
process.stdout.write(JSON.stringify({ presets }, null, 1) + "\n");
process.exit(refused ? 1 : 0);
