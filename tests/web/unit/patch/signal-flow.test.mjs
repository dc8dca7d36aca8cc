// The signal-flow overlay's verdicts from the live values.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { adoptRegistry, state } from "../../../../web/src/bridge/registry.js";
import { slotRoutes } from "../../../../web/src/bridge/routes.js";
import { flowChips, signalFlowModel } from "../../../../web/src/patch/signal-flow.js";
import { registryFixture } from "../support/fixtures.mjs";

beforeEach(() => {
  adoptRegistry(registryFixture());
  slotRoutes.fill(null);
});

const lit = (values, routes = []) => {
  adoptRegistry(registryFixture());
  Object.assign(state.values, values);
  slotRoutes.fill(null);
  for (const [slot, r] of routes) slotRoutes[slot] = r;
  return signalFlowModel().path;
};

test("each stage lights by its own rule", () => {
  assert.ok(!lit({ filter_routing: 0 }).includes("filter2"));
  for (const r of [1, 2, 3]) assert.ok(lit({ filter_routing: r }).includes("filter2"));
  assert.ok(!lit({}).includes("lfo2"));
  assert.ok(!lit({ mod1_depth: 0 }, [[0, { sourceIdx: 20, destIdx: 0 }]]).includes("lfo2"), "a route at depth 0");
  assert.ok(lit({ mod1_depth: 2 }, [[0, { sourceIdx: 20, destIdx: 0 }]]).includes("lfo2"));
  assert.ok(!lit({ env_to_cutoff: 0, filter2_env_to_cutoff: 0 }).includes("env2"));
  assert.ok(lit({ env_to_cutoff: 0, filter2_env_to_cutoff: -1 }).includes("env2"));
  assert.ok(lit({ tape_on: 1 }).includes("tape") && !lit({ tape_on: 0 }).includes("tape"));
});

test("the second shaper is spliced in where its position puts it", () => {
  const path = lit({ shape2_mix: 0.5, shape2_pos: 1, filter_routing: 1 });
  assert.equal(path[path.indexOf("filter2") + 1], "shape2");
  const pre = lit({ shape2_mix: 0.5, shape2_pos: 0, shape_mix: 1 });
  assert.equal(pre[pre.indexOf("shape") + 1], "shape2");
  assert.ok(!lit({ shape2_mix: 0, shape2_pos: 1 }).includes("shape2"));
});

test("the model names titles, pages, missing ids and the dimmed rails; the bar ends in Master", () => {
  const info = (rail) => (rail === "mix" ? { title: "Mix", page: "voice" } : rail === "filter" ? { title: "Filter 1", page: "voice" } : null);
  const model = signalFlowModel(info, ["mix", "filter", "lfo2"]);
  assert.deepEqual(model.dimmed, ["lfo2"]);
  assert.ok(model.unknownRails.includes("env1"));
  assert.equal(flowChips(model).at(-1), "Master");
  assert.ok(flowChips(model).includes("Mix"));
  adoptRegistry(registryFixture().filter((d) => d.id !== "ring_mix"));
  const ring = signalFlowModel().stages.find((s) => s.rail === "ring");
  assert.deepEqual([ring.on, ring.why], [false, "ring_mix is not in this build"]);
});
