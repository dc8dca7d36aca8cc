// Undo and redo over the engine's registry: what the plug-in receives, and what host pushes leave.
import assert from "node:assert/strict";
import { after, beforeEach, test } from "node:test";

import { makeHostBridge } from "../../../../web/src/bridge/host-bridge.js";
import { setParam } from "../../../../web/src/bridge/params.js";
import { adoptRegistry, defsById, state } from "../../../../web/src/bridge/registry.js";
import { adoptRoutes, slotRoutes } from "../../../../web/src/bridge/routes.js";
import { setEngineTransport } from "../../../../web/src/bridge/transport.js";
import { provideHooks, resetHooks } from "../../../../web/src/page/hooks.js";
import { noteUndoPoint, redo, undo, undoCommitPending, undoModel, undoQuiet } from "../../../../web/src/undo/page-history.js";
import { registryFixture } from "../support/fixtures.mjs";

let posted;
let calls;
beforeEach(() => {
  while (undo()); // the history is the page's one; start each case from its own first edit
  adoptRegistry(registryFixture());
  adoptRoutes([]);
  resetHooks();
  calls = [];
  provideHooks({
    noteUndoPoint,
    undoQuiet,
    buildSections: () => calls.push("buildSections"),
    patchChanged: () => calls.push("patchChanged"),
  });
  posted = [];
  setEngineTransport((m) => posted.push(m));
});
after(() => undoCommitPending());

const set = (id, v) => setParam(defsById.get(id), v);

test("an edit, undo and redo send the value there and back, and rebuild the page", () => {
  set("cutoff", 500);
  posted.length = 0;
  assert.equal(undo(), true);
  assert.deepEqual(posted, [{ type: "setParam", id: "cutoff", value: 1200 }]);
  assert.deepEqual(calls, ["buildSections"]);
  assert.equal(redo(), true);
  assert.deepEqual(posted.at(-1), { type: "setParam", id: "cutoff", value: 500 });
  assert.equal(undoModel().undoDepth, 1);
});

test("host pushes make no step and keep the redo list", () => {
  set("cutoff", 500);
  undo();
  const before = undoModel();
  const bridge = makeHostBridge();
  bridge.paramsChanged({ volume: 2, cutoff: 800 });
  bridge.routesChanged([{ slot: 1, source: 2, destination: 3 }]);
  assert.deepEqual(undoModel(), before);
  assert.equal(before.redoDepth, 1);
});

test("undoing a route restores its slot before the values, and sends the slot's depth again", () => {
  noteUndoPoint("route:1");
  slotRoutes[5] = { sourceIdx: 2, destIdx: 7 };
  set("mod6_depth", 0.5);
  noteUndoPoint("route:2");
  slotRoutes[9] = { sourceIdx: 1, destIdx: 4 };
  assert.equal(undoModel().undoDepth, 3);
  posted.length = 0;
  undo();
  assert.deepEqual(posted, [{ type: "clearModRoute", slot: 9 }, { type: "setParam", id: "mod10_depth", value: 0 }]);
  assert.deepEqual(calls, ["patchChanged", "buildSections"]);
  posted.length = 0;
  undo();
  assert.deepEqual(posted, [{ type: "setParam", id: "mod6_depth", value: 0 }]);
  posted.length = 0;
  undo();
  assert.deepEqual(posted, [{ type: "clearModRoute", slot: 5 }, { type: "setParam", id: "mod6_depth", value: 0 }]);
  assert.equal(slotRoutes.filter(Boolean).length, 0);
  posted.length = 0;
  redo();
  assert.deepEqual(posted, [{ type: "setModRoute", slot: 5, source: 2, destination: 7 }, { type: "setParam", id: "mod6_depth", value: 0 }]);
});

test("undoing a patch load restores every value and route in one step, sending only what differs", () => {
  slotRoutes[0] = { sourceIdx: 1, destIdx: 1 };
  noteUndoPoint("preset:1");
  undoQuiet(() => {
    set("cutoff", 300);
    set("volume", 1); // unchanged
    set("osc1_tune_mode", 1); // re-expresses its amount as well
  });
  slotRoutes[0] = null;
  slotRoutes[3] = { sourceIdx: 4, destIdx: 2 };
  assert.equal(undoModel().undoDepth, 1);
  posted.length = 0;
  undo();
  assert.deepEqual(posted.slice(0, 2), [
    { type: "setModRoute", slot: 0, source: 1, destination: 1 }, { type: "clearModRoute", slot: 3 },
  ]);
  const params = posted.slice(2).map((m) => m.id);
  assert.ok(params.includes("cutoff") && params.includes("osc1_tune_mode") && params.includes("mod1_depth") && params.includes("mod4_depth"));
  assert.ok(!params.includes("volume"));
  assert.equal(state.values.cutoff, 1200);
  assert.equal(state.values.osc1_tune_mode, defsById.get("osc1_tune_mode").value);
  assert.equal(state.values.osc1_tune_amt, defsById.get("osc1_tune_amt").value);
  assert.equal(undoModel().undoDepth, 0);
});
