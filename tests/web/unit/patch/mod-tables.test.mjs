// The page's modulation tables against the engine's own, row for row.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  MACHINE_PREFERENCE_IDS, MOD_DEST_JACKS, MOD_DEST_MODES, MOD_DEST_SCALE, MOD_DESTINATIONS,
  MOD_SOURCE_JACKS, PATCH_FAMILIES,
} from "../../../../web/src/patch/mod-tables.js";
import { modTablesFixture, registryFixture } from "../support/fixtures.mjs";

const engine = modTablesFixture();
const registryIds = new Set(registryFixture().map((d) => d.id));

test("every destination row matches the engine's name, depth scale, law, unit and wiring", () => {
  assert.equal(MOD_DESTINATIONS.length, engine.destinations.length);
  assert.equal(MOD_DEST_SCALE.length, engine.destinations.length);
  engine.destinations.forEach((d, i) => {
    const s = MOD_DEST_SCALE[i];
    assert.equal(MOD_DESTINATIONS[i], d.name, `name ${i}`);
    assert.equal(Math.fround(s.k), Math.fround(d.k), `k ${i}`);
    assert.equal(s.law, d.law, `law ${i}`);
    assert.equal(s.unit, d.unit, `unit ${i}`);
    assert.equal(s.wired, d.rate === "voice" || d.rate === "block", `wired ${i}`);
    assert.equal(s.pan, i === 8, `pan ${i}`);
  });
});

test("one jack row per source: audio-rate exactly where the engine says, retired without a jack", () => {
  assert.equal(MOD_SOURCE_JACKS.length, engine.sources.length);
  engine.sources.forEach((src, i) => {
    const row = MOD_SOURCE_JACKS[i];
    if (src.name === "Ramp 2") {
      assert.equal(row, null);
      return;
    }
    assert.ok(PATCH_FAMILIES.includes(row.family), `family ${i}`);
    assert.equal(Boolean(row.audioRate), src.audioRate, `audio rate ${i} ${src.name}`);
    if (row.audioRate) assert.equal(row.bare, true);
    if (row.span) assert.ok(row.span[1] > row.span[0]);
  });
});

test("every destination jack names a registry control, a known family and mode", () => {
  MOD_DEST_JACKS.forEach((row, i) => {
    const law = MOD_DEST_SCALE[i].law;
    assert.ok(MOD_DEST_MODES.includes(row.mode), `mode ${i}`);
    assert.equal(row.mode, i === 10 || i === 194 ? "level" : law, `mode ${i}`);
    if (i >= 177 && i <= 180) {
      assert.equal(row.retired, true);
      assert.equal(row.rail, "");
      return;
    }
    assert.ok(registryIds.has(row.anchor), `anchor ${i} ${row.anchor}`);
    assert.ok(PATCH_FAMILIES.includes(row.family), `family ${i}`);
  });
  for (const id of MACHINE_PREFERENCE_IDS) assert.ok(registryIds.has(id), id);
});
