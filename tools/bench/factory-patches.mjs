// The factory bank as export-bank.mjs writes it, turned into lines factory_patch_bench reads without
// a JSON parser: "preset NAME" (spaces as underscores), "v PARAM VALUE" and "r SLOT SOURCE
// DESTINATION" lines, then "end".
//   node tools/bench/factory-patches.mjs MIGRATED.json > factory-patches.txt
import { readFileSync } from "node:fs";

const [bankPath] = process.argv.slice(2);
if (!bankPath) {
  console.error("usage: node factory-patches.mjs MIGRATED.json");
  process.exit(2);
}
const lines = [];
for (const p of JSON.parse(readFileSync(bankPath, "utf8")).presets) {
  lines.push(`preset ${p.name.replaceAll(" ", "_")}`);
  for (const [id, v] of Object.entries(p.values)) lines.push(`v ${id} ${Number(v)}`);
  for (const r of p.routes) lines.push(`r ${r.slot} ${r.source} ${r.destination}`);
  lines.push("end");
}
process.stdout.write(lines.join("\n") + "\n");
