// Expansion of a stored patch, capture of the panel, the agreement rule, and applying a snapshot.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { registerAfterWrite } from "../../../../web/src/bridge/params.js";
import { defsById, state } from "../../../../web/src/bridge/registry.js";
import { slotRoutes } from "../../../../web/src/bridge/routes.js";
import { provideHooks } from "../../../../web/src/page/hooks.js";
import { presetApply } from "../../../../web/src/library/apply.js";
import { presetCapture, presetExpand, snapshotsAgree, ulp32, valuesAgree } from "../../../../web/src/library/snapshot.js";
import { freshLibrary } from "../support/library.mjs";

let posted;
beforeEach(() => {
  posted = freshLibrary();
});

test("expansion: registry defaults under the patch's values, labels matched exactly, depths onto their slots", () => {
  const snap = presetExpand({
    values: { voice_mode: "MONO", filter_model: "ladder", cutoff: 99999, nope: 1, reso: true, osc1_level: Number.NaN, mod1_depth: 3 },
    routes: [{ slot: 1, source: 0, destination: 0, depth: 20 }, { slot: 70, source: 0, destination: 0, depth: 1 }, { slot: 2, source: "x", destination: 0 }],
    migrationWarnings: ["w"],
  });
  assert.equal(snap.values.voice_mode, 1);
  assert.equal(snap.values.filter_model, defsById.get("filter_model").def);
  assert.equal(snap.values.cutoff, defsById.get("cutoff").max);
  assert.equal(snap.values.mod2_depth, 15);
  assert.equal(snap.values.mod1_depth, 3);
  assert.deepEqual(snap.routes, [{ slot: 1, source: 0, destination: 0 }]);
  const r = snap.report;
  assert.deepEqual([r.params, r.unknownIds, r.unknownLabels, r.badTypes, r.routes, r.migrationWarnings], [3, ["nope"], ["filter_model=ladder"], 2, 1, ["w"]]);
  assert.equal(r.defaulted, defsById.size - 3);
});

test("value agreement allows the rounding of a trip through the host and nothing more", () => {
  const cutoff = defsById.get("cutoff");
  const volume = defsById.get("volume");
  const cases = [
    [volume, 0.3, 0.30000001192092896, true],
    [volume, 0.3, 0.3001, false],
    [volume, undefined, undefined, true],
    [volume, 0, 1e-45, true],
    [volume, 0, 1e-3, false],
    [volume, 1, "1", false],
    [cutoff, 1200, 1200.0006, true],
    [cutoff, 1200, 1200.01, false],
  ];
  for (const [d, a, b, agree] of cases) assert.equal(valuesAgree(d, a, b), agree, `${d.id} ${a} ${b}`);
  assert.equal(ulp32(0), 1.401298464324817e-45);
  assert.equal(ulp32(1), 2 ** -23);
});

test("snapshots agree over every value but the machine's own preferences, and over route ends", () => {
  const a = presetCapture();
  const b = presetCapture();
  b.values.render_quality = 3;
  assert.ok(snapshotsAgree(a, b));
  b.values.cutoff = 300;
  assert.ok(!snapshotsAgree(a, b));
  const c = { ...presetCapture(), routes: [{ slot: 4, source: 1, destination: 0 }, { slot: 99, source: 1, destination: 1 }] };
  assert.ok(!snapshotsAgree(a, c));
  assert.ok(snapshotsAgree(c, { ...presetCapture(), routes: [{ slot: 4, source: 1, destination: 0, depth: 9 }] }));
  freshLibrary({ registry: false });
  assert.ok(!snapshotsAgree(a, a));
});

test("applying posts all 64 route messages before any value, and never writes machine preferences", () => {
  const undo = [];
  let quiet = 0;
  provideHooks({
    noteUndoPoint: (sig) => undo.push([sig, quiet]),
    undoQuiet: (fn) => {
      quiet++;
      try {
        return fn();
      } finally {
        quiet--;
      }
    },
  });
  slotRoutes[7] = { sourceIdx: 1, destIdx: 1 };
  const result = presetApply({ values: { cutoff: 400, render_quality: 2, nope: 1, reso: "x" }, routes: [{ slot: 3, source: 2, destination: 0 }] });
  assert.deepEqual(result, { routes: 1, params: 1 });
  assert.equal(posted.length, 65);
  assert.ok(posted.slice(0, 64).every((m, slot) => m.slot === slot && m.type === (slot === 3 ? "setModRoute" : "clearModRoute")));
  assert.deepEqual(posted[3], { type: "setModRoute", slot: 3, source: 2, destination: 0 });
  assert.deepEqual(posted[64], { type: "setParam", id: "cutoff", value: 400 });
  assert.equal(slotRoutes[7], null);
  assert.deepEqual(slotRoutes[3], { sourceIdx: 2, destIdx: 0 });
  // One step of its own; the value writes inside it take none.
  assert.deepEqual(undo.map(([sig, q]) => [sig.split(":")[0], q]), [["preset", 0], ["param", 1]]);
  assert.deepEqual(presetApply(null), { routes: 0, params: 0 });
});

test("applying posts every value, but only the values that moved run the after-write rows and are repainted", () => {
  const seen = [];
  let repainted = null;
  registerAfterWrite("sourceLabels", (id) => seen.push(id));
  provideHooks({ refreshSections: (moved) => (repainted = moved) });
  state.values.cutoff = 400;
  state.values.reso = 0.1;
  state.values.mod1_depth = 2;
  presetApply({ values: { cutoff: 400, reso: 0.5, mod1_depth: 2 }, routes: [{ slot: 0, source: 1, destination: 0 }] });
  // A routed slot's depth goes to the engine again even when the page holds it already.
  assert.deepEqual(posted.slice(64).map((m) => [m.id, m.value]).sort(), [["cutoff", 400], ["mod1_depth", 2], ["reso", 0.5]]);
  assert.deepEqual(seen, ["reso"]);
  assert.deepEqual(repainted, ["reso"]);
  registerAfterWrite("sourceLabels", () => {});
});

test("a tune mode lands before its amount, so the amount is the patch's own", () => {
  state.values.osc1_tune_mode = 0;
  state.values.osc1_tune_amt = 12;
  presetApply({ values: { osc1_tune_amt: 0.25, osc1_tune_mode: 1 }, routes: [] });
  assert.deepEqual([state.values.osc1_tune_mode, state.values.osc1_tune_amt], [1, 0.25]);
});
