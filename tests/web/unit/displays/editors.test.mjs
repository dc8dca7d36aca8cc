import assert from "node:assert/strict";
import { test } from "node:test";

import { mapStepAt, mapStepCount, mapStrokeWrites, mapValueAt, mapValueId } from "../../../../web/src/displays/map-model.js";
import { seqStepId, tuningRequestFor, tuningResultStatus } from "../../../../web/src/displays/perf-editors-model.js";

test("a fast stroke from step 10 to step 20 writes all eleven steps on a line", () => {
  const first = mapStrokeWrites(null, 10, 0.5);
  const rest = mapStrokeWrites({ lastStep: 10, lastVal: 0.5 }, 20, -0.5);
  const steps = [...first, ...rest].map(([s]) => s);
  assert.deepEqual(steps, [10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20]);
  assert.deepEqual(rest.map(([, v]) => Math.round(v * 10) / 10), [0.4, 0.3, 0.2, 0.1, 0, -0.1, -0.2, -0.3, -0.4, -0.5]);
  assert.deepEqual(mapStrokeWrites({ lastStep: 5, lastVal: 0 }, 3, 1).map(([s]) => s), [4, 3], "backwards too");
  assert.equal(mapValueId(0), "map_v1");
});

test("the surface's laws: step under the pointer, value from its height, shift paints 0, steps 2..128", () => {
  assert.deepEqual([[0, 100, 128], [99.9, 100, 128], [50, 100, 4], [-5, 100, 4], [200, 100, 4]].map((a) => mapStepAt(...a)), [0, 127, 2, 0, 3]);
  assert.deepEqual([[48, 96, false], [0, 96, false], [96, 96, false], [3, 96, true]].map((a) => Math.round(mapValueAt(...a) * 1000) / 1000), [0, 1, -1, 0]);
  assert.equal(mapValueAt(48 - 48 * 0.94 * 0.5, 96, false).toFixed(6), "0.500000");
  assert.deepEqual([1, 2, 64, 200, Number.NaN].map(mapStepCount), [2, 2, 64, 128, 128]);
});

test("the sequencer's cells are the step parameters", () => {
  assert.equal(seqStepId("mod", 15), "arp_step_mod_15");
});

test("tuning files are sorted by extension, not by order", () => {
  const scl = { name: "a.SCL", text: "scale" };
  const kbm = { name: "map.kbm", text: "mapping" };
  const tun = { name: "b.tun", text: "tun" };
  assert.equal(tuningRequestFor([kbm]), null);
  assert.equal(tuningRequestFor([{ name: "x.txt", text: "" }]), null);
  const both = { type: "loadScl", text: "scale", kbm: "mapping", file: "a.SCL" };
  assert.deepEqual(tuningRequestFor([scl, kbm]), both);
  assert.deepEqual(tuningRequestFor([kbm, scl]), both);
  assert.deepEqual(tuningRequestFor([scl]), { type: "loadScl", text: "scale", kbm: null, file: "a.SCL" });
  assert.deepEqual(tuningRequestFor([tun]), { type: "loadTun", text: "tun", file: "b.tun" });
  assert.deepEqual(tuningResultStatus({ ok: true, name: "Just 5", file: "just.scl" }), { text: "Just 5", title: "Just 5 — loaded from just.scl. Set Scale to FILE to hear it.", bad: false });
  assert.deepEqual(tuningResultStatus({ ok: false, file: "" }), { text: "could not read that file", title: "That file did not parse; the previous tuning is still in use.", bad: true });
});
