import assert from "node:assert/strict";
import { test } from "node:test";

import { leftoverIds, resolveAllRails, uiCoverage } from "../../../../web/src/layout/coverage.js";
import { GROUPS } from "../../../../web/src/vocab/rails.js";
import { registryFixture } from "../support/fixtures.mjs";

const order = registryFixture().map((d) => d.id);

test("every registry parameter has exactly one home", () => {
  const c = uiCoverage(order);
  assert.equal(c.total, 897);
  assert.deepEqual(c.orphans, []);
  assert.deepEqual(c.duplicates, []);
  assert.deepEqual(c.ghosts, ["osc4_sync"]);
  assert.equal(c.rails, 615);
  assert.deepEqual(c.pages, { voice: 251, fx: 169, arp: 147, circuit: 48 });
  assert.equal(c.master, 23);
  assert.equal(c.chain, 11);
  assert.equal(c.mapper, 128);
  assert.equal(c.depths, 64);
  assert.equal(c.deprecated, 56);
  assert.equal(c.rails + c.master + c.chain + c.mapper + c.depths + c.deprecated, c.total);
  const has = (id) => order.includes(id);
  assert.deepEqual(leftoverIds(order, has, resolveAllRails(order, has)), []);
});

test("an id the engine adds and no table places is a leftover, never lost", () => {
  const grown = [...order, "new_thing", "__proto__", "constructor"];
  const has = (id) => grown.includes(id);
  assert.deepEqual(uiCoverage(grown).orphans, ["new_thing", "__proto__", "constructor"]);
  assert.deepEqual(leftoverIds(grown, has), ["new_thing", "__proto__", "constructor"]);
  // under a claim it lands on that rail instead
  const claimed = [...order, "cab_new_knob"];
  assert.deepEqual(uiCoverage(claimed).orphans, []);
});

test("an id two rails claim is reported twice owned", () => {
  const groups = [...GROUPS, { key: "again", title: "Again", page: "circuit", ids: ["tempo"] }];
  const c = uiCoverage(order, { groups });
  assert.deepEqual(c.duplicates, ["tempo"]);
  assert.equal(c.pages.circuit, 49);
});

test("an owner counts only where a drawn control carries the id", () => {
  const chainIds = ["wah_pos", "stomp_pos", "amp_pos", "cab_pos", "comp_pos", "eq_pos", "fat_pos", "modfx_pos", "tape_pos", "plate_pos", "fx_on"];
  const paper = uiCoverage(order);
  for (const id of chainIds) assert.deepEqual(paper.placed.get(id), { owner: "chain", page: "voice" });
  assert.deepEqual(paper.placed.get("tape_feedback"), { owner: "rail:tape", page: "voice" });
  assert.deepEqual(paper.placed.get("volume"), { owner: "header", page: "*" });
  assert.deepEqual(paper.placed.get("map_v1"), { owner: "mapper", page: "arp" });

  // A page whose chain editor draws nothing: its eleven ids have no home.
  const drawnSomewhere = (id, page) => !chainIds.includes(id) && (page === "*" || paper.placed.get(id)?.page === page);
  const c = uiCoverage(order, { carried: drawnSomewhere });
  assert.deepEqual(c.undrawn, order.filter((id) => chainIds.includes(id)));
  assert.deepEqual(c.orphans, c.undrawn);
  assert.equal(c.chain, 0);
  // On the wrong page an id counts as not drawn either.
  const misplaced = uiCoverage(order, { carried: (id, page) => id !== "tape_feedback" || page === "arp" });
  assert.deepEqual([misplaced.undrawn, misplaced.pages.fx], [["tape_feedback"], 168]);
});
