// Jack keys and the rules for a cable between two jacks.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { adoptRegistry } from "../../../../web/src/bridge/registry.js";
import { slotRoutes } from "../../../../web/src/bridge/routes.js";
import { jackInfo, jackSourceInfo, jacksForRail, patchValidity, resolveJackKey } from "../../../../web/src/patch/jack-keys.js";
import { registryFixture } from "../support/fixtures.mjs";

beforeEach(() => {
  adoptRegistry(registryFixture());
  slotRoutes.fill(null);
});

test("a cable dropped on a knob lands in its next free input; a fourth is refused", () => {
  slotRoutes[0] = { sourceIdx: 1, destIdx: 0 };
  slotRoutes[1] = { sourceIdx: 2, destIdx: 0 };
  assert.equal(resolveJackKey("anchor:cutoff"), "dst:0:2");
  assert.equal(patchValidity("src:0", "anchor:cutoff"), "");
  slotRoutes[2] = { sourceIdx: 0, destIdx: 0 };
  assert.equal(resolveJackKey("anchor:cutoff"), "dst:0:2");
  assert.equal(patchValidity("src:3", "anchor:cutoff"), "all 3 inputs in use");
  // VCA 1's level shows two inputs.
  slotRoutes[3] = { sourceIdx: 1, destIdx: 10 };
  slotRoutes[4] = { sourceIdx: 2, destIdx: 10 };
  assert.equal(patchValidity("src:0", "anchor:outa_level"), "all 2 inputs in use");
});

test("the refusal reasons come in their order", () => {
  slotRoutes[0] = { sourceIdx: 0, destIdx: 0 };
  const cases = [
    ["src:0", "dst:999", "no such jack"],
    ["src:13", "dst:0", "no such jack"], // the retired source has no jack
    ["dst:177", "src:0", "no such jack"], // nor the retired destinations
    ["src:0", "src:1", "both ends are outputs"],
    ["dst:0", "dst:9", "both ends are inputs"],
    ["src:1", "anchor:fx_out", "FX Out takes no cable"],
    ["src:1", "dst:48", "Ens Rate is retired"],
    ["src:0", "dst:0:1", "already patched"],
    ["dst:0:1", "src:0", "already patched"],
    ["src:1", "dst:0", ""],
  ];
  for (const [a, b, reason] of cases) assert.equal(patchValidity(a, b), reason, `${a} -> ${b}`);
  assert.equal(patchValidity("src:0", "dst:0", 0), "", "the route being replaced does not count");
  slotRoutes.fill({ sourceIdx: 5, destIdx: 30 });
  assert.equal(patchValidity("src:1", "dst:0"), "matrix full — 64/64 routes in use");
});

test("jack keys resolve to their rows", () => {
  assert.deepEqual(
    (({ kind, idx, rail, family, name, socket }) => ({ kind, idx, rail, family, name, socket }))(jackInfo("dst:0:1")),
    { kind: "dst", idx: 0, rail: "filter", family: "vcf", name: "Cutoff", socket: 1 },
  );
  assert.equal(jackInfo("dst:0:3"), null);
  assert.equal(jackInfo("src:32").audioRate, true);
  assert.equal(jackInfo("__proto__:1"), null);
  assert.deepEqual(jacksForRail("lfo1"), ["src:0"]);
  assert.deepEqual(jacksForRail("seq"), ["src:43", "src:44", "src:45"]);
  assert.deepEqual(jackSourceInfo(20), { audioRate: false, kin: "lfo", family: "lfo" });
  assert.deepEqual(jackSourceInfo(8), { audioRate: false, kin: "perf", family: "perf" });
});
