// Adopting the factory bank, and the Init patch.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { FACTORY_BANK } from "../../../../web/presets/factory-bank.mjs";
import { adoptRegistry, defsById } from "../../../../web/src/bridge/registry.js";
import { initPreset, presetAdoptFactoryBank } from "../../../../web/src/library/factory-adopt.js";
import { lib } from "../../../../web/src/library/library-state.js";
import { PRESET_INIT_HASH, presetEntryHash } from "../../../../web/src/library/patch-hash.js";
import { REPLY_HANDLERS } from "../../../../web/src/library/store-replies.js";
import { presetReadBlindAgain, presetStoreInit } from "../../../../web/src/library/stores.js";
import { bank, freshLibrary, REGISTRY, shipped } from "../support/library.mjs";

beforeEach(() => freshLibrary());

test("a bank envelope this build cannot read is refused whole", () => {
  const cases = [
    [null, "no bank"],
    [{ schema: "velorin.other", schemaVersion: 1, presets: [] }, "wrong schema: velorin.other"],
    [bank([shipped("a")], { schemaVersion: 2 }), "bank envelope v2 is newer than this build (v1)"],
  ];
  for (const [b, reason] of cases) {
    const state = presetAdoptFactoryBank(b);
    assert.deepEqual([state.ok, state.reason, state.count], [false, reason, 0]);
  }
  const unversioned = presetAdoptFactoryBank(bank([shipped("a")], { schemaVersion: undefined }));
  assert.deepEqual([unversioned.ok, unversioned.count], [false, 0]);
});

test("a single bad entry is refused and named; the others are adopted with their raw hash", () => {
  const raw = { ...shipped("old", { volume: 0.3 }), format: 4 };
  const state = presetAdoptFactoryBank(bank([raw, { ...shipped("new"), format: 13 }, { name: "no id" }, { ...shipped("x"), id: "x" }], { bankVersion: 3.4 }));
  assert.deepEqual([state.ok, state.reason, state.accepted, state.refused, state.refused_ids], [false, "some presets refused", 1, 3, ["factory:new", "<unnamed>", "x"]]);
  const row = lib.factoryStore[0];
  assert.deepEqual([row.factory, row.format, row.hash, lib.factoryBankVersion], [true, 12, presetEntryHash(raw), 3]);
  assert.ok(Math.abs(row.values.volume - 1.503563) < 1e-6);
  assert.equal(lib.factoryRaw[0], raw);
});

test("the shipped bank adopts whole, and its Factory export carries Init and every preset", () => {
  const documentIds = FACTORY_BANK.presets.map((p) => p.id);
  const state = presetAdoptFactoryBank(FACTORY_BANK);
  assert.deepEqual([state.ok, state.refused, state.count, state.ids], [true, 0, 52, documentIds]);

  const posted = freshLibrary({ bank: FACTORY_BANK });
  presetStoreInit();
  REPLY_HANDLERS.patchesListed({ generation: 1, chunk: 0, chunks: 1, entries: [], favorites: {}, acknowledged: {}, banks: {}, factoryExported: 0, refused: [] });
  const exports = posted.filter((m) => m.type === "exportFactory");
  assert.equal(exports.length, 1);
  assert.deepEqual(exports[0].patches.map((p) => p.id), ["factory:init", ...documentIds]);
  assert.deepEqual(exports[0].patches.map((p) => p.body.id), ["factory:init", ...documentIds]);
});

test("Init holds every registry default, and its hash is that of no values and no routes", () => {
  const init = initPreset();
  assert.equal(Object.keys(init.values).length, defsById.size);
  assert.equal(init.values.cutoff, defsById.get("cutoff").def);
  assert.deepEqual([init.id, init.name, init.hash, init.routes], ["factory:init", "Init", PRESET_INIT_HASH, []]);
  adoptRegistry(REGISTRY.slice(0, 10));
  assert.equal(Object.keys(initPreset().values).length, 10);
  assert.equal(initPreset().hash, PRESET_INIT_HASH);
});

test("a bank adopted before the source names were known is adopted again once they are", () => {
  freshLibrary({ registry: false });
  const patch = { ...shipped("cv"), format: 8, values: { vca1_cv: "LFO 1" } };
  presetAdoptFactoryBank(bank([patch]));
  assert.deepEqual(lib.factoryStore[0].routes, []);
  adoptRegistry(REGISTRY);
  presetReadBlindAgain();
  assert.deepEqual(lib.factoryStore[0].routes.map((r) => [r.source, r.destination, r.depth]), [[0, 206, 15]]);
});
