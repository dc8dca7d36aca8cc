// The shipped factory bank document: its layout, its presets and what each one holds.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import { FACTORY_BANK } from "../../../../web/presets/factory-bank.mjs";
import { defsById, MOD_SOURCES } from "../../../../web/src/bridge/registry.js";
import { MOD_DESTINATIONS } from "../../../../web/src/patch/mod-tables.js";
import { autoTagsFor } from "../../../../web/src/library/auto-tags.js";
import { presetMigrate } from "../../../../web/src/library/migrations.js";
import { PATCH_ID_RULE } from "../../../../web/src/library/patch-format.js";
import { ACK_HASH_RULE } from "../../../../web/src/library/patch-hash.js";
import { presetExpand } from "../../../../web/src/library/snapshot.js";
import { freshLibrary } from "../support/library.mjs";

const NAMES = [
  "Iron Ladder Bass", "Molten Acid Bass", "Tar Pit Reese Bass", "Arc Welder Sync Lead", "Breathing Square Lead",
  "Velvet Curtain Strings", "Stoked Ember Pad", "Prism Glass Pad", "Late Night Tine Piano", "Barbed Wire Clav",
  "Floodgate Unison Organ", "Fingertip Nylon Pluck", "Carillon FM Bell", "Ping Pong Brass", "Counterpoint Duo Lead",
  "Pink Tide Noise Sweep", "Anvil Ring Mod Bells", "Rusted Radio Keys", "Scooped Surf Keys", "Tinsel Chime Keys",
  "Felted Wool Lead", "Arena Stack Lead", "Doom Grind Bass", "Plywood Wah Lead", "Evensong Cathedral Pad",
  "Slendro Gamelan Bells", "Raindrop Ripple Lead", "Talkbox Vowel Sweep", "Pluck Then Swell Keys",
  "Warped Tape Echo Keys", "Flat Fifth Cowbell", "Clockwork Brass Arp", "Scooped Brass Section",
  "Mirrorball Stab Chords", "Event Horizon Pad", "Abyssal Trench Drone", "Blown Glass Pad", "Ambient Swell Guitar",
  "Bridge Pickup Guitar", "Stomped Crunch Guitar", "Quill Harpsichord Keys", "Tipsy Marimba Pluck",
  "Scattered Iron Bells", "Drop Tom Kit Perc", "Night Drive Seq Bass", "Comet Riser SFX", "Air Raid Siren Lead",
  "Hornet Acid Bass", "Rotary Drawbar Organ", "Wobble Sub Bass", "Antiphon Choir Vox", "Barking Reed Keys",
];

const CATEGORIES = {
  Keys: 9, Lead: 8, Bass: 6, Pad: 5, Bells: 4, Guitar: 3, Organ: 2, Pluck: 2, Brass: 2, SFX: 2, Vox: 2,
  Percussion: 2, Sequence: 2, Strings: 1, Chords: 1, Drone: 1,
};

const presets = FACTORY_BANK.presets;
const count = (list) => list.reduce((m, k) => ({ ...m, [k]: (m[k] ?? 0) + 1 }), {});

test("the module is laid out so that the library can cut the JSON out of its text", () => {
  const text = readFileSync(new URL("../../../../web/presets/factory-bank.mjs", import.meta.url), "utf8");
  const open = text.indexOf("\nexport const FACTORY_BANK =\n");
  assert.ok(open > 0 && text.startsWith("//"), "a leading comment, then the FACTORY_BANK line");
  assert.ok(text.endsWith("}\n;\n\nexport default FACTORY_BANK;\n"));
  const json = text.slice(text.indexOf("{", open), text.lastIndexOf("}", text.lastIndexOf("export default")) + 1);
  assert.deepEqual(JSON.parse(json), FACTORY_BANK);
  assert.deepEqual(Object.keys(FACTORY_BANK), ["schema", "schemaVersion", "presetFormat", "engine", "presets", "bankVersion"]);
  // The bank's version moves with every edit of the bank, so that a player's Factory folder is
  // written out again.
  assert.deepEqual([FACTORY_BANK.schema, FACTORY_BANK.schemaVersion, FACTORY_BANK.presetFormat, FACTORY_BANK.engine, FACTORY_BANK.bankVersion],
    ["velorin.factory-bank", 1, 4, { paramCount: 547, modRouteCount: 64 }, 2]);
});

test("the 52 presets in browser order, with the bank's mix of formats and categories", () => {
  assert.deepEqual(presets.map((p) => p.name), NAMES);
  assert.deepEqual(presets.map((p) => p.format), NAMES.map((n, i) => (n === "Hornet Acid Bass" ? 10 : i < 31 ? 4 : 9)));
  assert.deepEqual(count(presets.map((p) => p.category)), CATEGORIES);
  assert.deepEqual(presets.filter((p) => p.source).map((p) => p.name), ["Hornet Acid Bass", "Antiphon Choir Vox"]);
  assert.equal(new Set(presets.map((p) => p.id)).size, 52);
  for (const p of presets) {
    const keys = ["id", "format", "name", "author", "category", "tags", "teaches", ...(p.source ? ["source"] : []), "audition", "values", "routes"];
    assert.deepEqual(Object.keys(p), keys, p.name);
    assert.match(p.id, /^factory:[a-z0-9-]+$/);
    assert.ok(p.name.length <= 22 && p.author === "Velorin" && p.teaches.length > 20, p.name);
    assert.match(p.name + p.teaches, /^[\x20-\x7e]+$/, `${p.name}: plain ASCII`);
    if (p.source) assert.ok(PATCH_ID_RULE.test(p.source.id) && ACK_HASH_RULE.test(p.source.hash), p.name);
    const { notes, velocity, hold, tail } = p.audition;
    assert.ok(notes.length >= 1 && notes.length <= 4 && notes.every((n) => Number.isInteger(n) && n >= 0 && n <= 127), p.name);
    assert.ok(velocity >= 0.7 && velocity <= 1 && hold >= 0.06 && hold <= 6 && tail >= 1.2 && tail <= 18, p.name);
  }
});

test("each preset holds only what differs from the registry, names real routes and carries the tags it earns", () => {
  freshLibrary();
  for (const p of presets) {
    for (const [id, v] of Object.entries(p.values)) {
      const d = defsById.get(id);
      assert.ok(d, `${p.name}: ${id}`);
      const value = typeof v === "string" ? d.choices.indexOf(v) : v;
      assert.ok(Number.isFinite(value) && (typeof v === "number" || value >= 0) && value !== d.def, `${p.name}: ${id} = ${v}`);
    }
    p.routes.forEach((r, slot) => {
      assert.equal(r.slot, slot, `${p.name}: slots run from 0`);
      assert.deepEqual([r.sourceName, r.destName], [MOD_SOURCES[r.source], MOD_DESTINATIONS[r.destination]], p.name);
      assert.ok(r.depth !== 0 && Math.abs(r.depth) <= 15, p.name);
    });
    const migrated = presetMigrate(p);
    const { report } = presetExpand(migrated);
    assert.deepEqual([report.unknownIds, report.unknownLabels, report.badTypes, report.migrationWarnings], [[], [], 0, []], p.name);
    assert.deepEqual(p.tags, ["factory", ...autoTagsFor(migrated)], p.name);
  }
});
