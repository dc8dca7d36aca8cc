// The page's half of the bridge against a fake transport: what it posts, what host pushes change.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { bootFromHost, makeHostBridge } from "../../../../web/src/bridge/host-bridge.js";
import { AFTER_WRITE_ROWS, registerAfterWrite, setParam } from "../../../../web/src/bridge/params.js";
import { adoptRegistry, defsById, hostInfo, state } from "../../../../web/src/bridge/registry.js";
import {
  ROUTE_REPORT_HOLD_MS, adoptRoutes, awaitRouteReport, holdRouteReport, releaseRouteReport, slotRoutes,
} from "../../../../web/src/bridge/routes.js";
import { postToEngine, setEngineTransport } from "../../../../web/src/bridge/transport.js";
import { provideHooks, resetHooks } from "../../../../web/src/page/hooks.js";
import { registryFixture } from "../support/fixtures.mjs";

let posted;
let calls;
beforeEach(() => {
  posted = [];
  calls = [];
  resetHooks();
  setEngineTransport((m) => posted.push(m));
  const record = (name, result) => (...args) => {
    calls.push([name, ...args]);
    return result;
  };
  provideHooks({
    noteUndoPoint: record("noteUndoPoint"),
    notePatchMaybeEdited: record("notePatchMaybeEdited"),
    buildSections: record("buildSections"),
    pushAnalysisView: record("pushAnalysisView"),
    adoptPatchIdentity: (p) => {
      calls.push(["adoptPatchIdentity", p]);
      return Boolean(p && p.name);
    },
    identifyLoadedPatch: record("identifyLoadedPatch"),
    noteRegistryCount: record("noteRegistryCount"),
    adoptRegistryForTags: record("adoptRegistryForTags"),
    presetStoreRequestList: record("presetStoreRequestList"),
    scheduleAutomaticUpdateCheck: record("scheduleAutomaticUpdateCheck"),
    setMeterSoftClip: record("setMeterSoftClip"),
    patchChanged: record("patchChanged"),
  });
});

const ready = (extra = {}) => ({ host: { version: "0.5.0", format: "LV2", outputClip: false }, params: registryFixture(), routes: [], patch: { id: "", name: "", edited: false }, ...extra });

test("boot runs its steps in order and posts fxShape once", () => {
  bootFromHost(ready({ routes: [{ slot: 3, source: 1, destination: 0 }, { slot: 64, source: 1, destination: 0 }, { slot: -1, source: 2, destination: 2 }] }));
  assert.deepEqual(hostInfo, { version: "0.5.0", format: "LV2" });
  assert.equal(defsById.size, 897);
  assert.deepEqual(slotRoutes[3], { sourceIdx: 1, destIdx: 0 });
  assert.equal(slotRoutes.filter(Boolean).length, 1);
  assert.deepEqual(calls.map((c) => c[0]), [
    "setMeterSoftClip", "noteRegistryCount", "adoptRegistryForTags", "buildSections", "pushAnalysisView",
    "adoptPatchIdentity", "identifyLoadedPatch", "presetStoreRequestList", "scheduleAutomaticUpdateCheck",
  ]);
  assert.deepEqual(calls[0], ["setMeterSoftClip", false]);
  assert.deepEqual(calls[1], ["noteRegistryCount", 897]);
  assert.deepEqual(posted, [{ type: "fxShape" }]);
});

test("a named patch identity is taken without identifying by comparison", () => {
  bootFromHost(ready({ patch: { id: "p1", name: "Lead", edited: true } }));
  assert.ok(!calls.some((c) => c[0] === "identifyLoadedPatch"));
});

test("setParam clamps, notes an undo point, posts and runs the after-write rows in order", () => {
  adoptRegistry(registryFixture());
  const seen = [];
  registerAfterWrite("modelGates", (id) => seen.push(["modelGates", id]));
  registerAfterWrite("sourceLabels", (id) => seen.push(["sourceLabels", id]));
  const d = defsById.get("volume");
  assert.equal(setParam(d, d.max + 100), d.max);
  assert.equal(state.values.volume, d.max);
  assert.deepEqual(posted, [{ type: "setParam", id: "volume", value: d.max }]);
  assert.deepEqual(calls.map((c) => c[0]), ["noteUndoPoint", "notePatchMaybeEdited"]);
  assert.deepEqual(calls[0], ["noteUndoPoint", "param:volume"]);
  assert.deepEqual(seen, [["sourceLabels", "volume"], ["modelGates", "volume"]]);
  assert.equal(AFTER_WRITE_ROWS.indexOf("sourceLabels"), 0);
  assert.throws(() => registerAfterWrite("noSuchRow", () => {}));
});

test("a value that is not a number writes nothing", () => {
  adoptRegistry(registryFixture());
  const before = state.values.volume;
  setParam(defsById.get("volume"), "abc");
  assert.equal(state.values.volume, before);
  assert.deepEqual(posted, []);
});

test("PITCH 12 to PART/SUB posts the amount 1 first, then the mode", () => {
  adoptRegistry(registryFixture());
  state.values.osc1_tune_amt = 12;
  state.values.osc1_tune_mode = 0;
  setParam(defsById.get("osc1_tune_mode"), 1);
  assert.equal(posted.length, 2);
  assert.equal(posted[0].id, "osc1_tune_amt");
  assert.ok(Math.abs(posted[0].value - 1) < 1e-9);
  assert.deepEqual(posted[1], { type: "setParam", id: "osc1_tune_mode", value: 1 });
});

test("host pushes store and repaint without posting; unknown ids and bad payloads change nothing", () => {
  adoptRegistry(registryFixture());
  const bridge = makeHostBridge();
  assert.equal(bridge.paramsChanged({ volume: 1.5, no_such_id: 3, __proto__: 1 }), true);
  assert.equal(state.values.volume, 1.5);
  assert.equal(state.values.no_such_id, undefined);
  assert.deepEqual(posted, []);
  for (const bad of [null, 7, "x", [1, 2]]) assert.equal(bridge.paramsChanged(bad), true);
  slotRoutes[2] = { sourceIdx: 1, destIdx: 1 };
  assert.equal(bridge.routesChanged([]), true);
  assert.ok(calls.some((c) => c[0] === "patchChanged"));
  assert.equal(slotRoutes.filter(Boolean).length, 0);
  // The same routes reported again (the page's own writes coming back) repaint nothing.
  calls.length = 0;
  assert.equal(bridge.routesChanged([]), true);
  assert.ok(!calls.some((c) => c[0] === "patchChanged"));
});

test("a route report part-way through the page's own writes of many slots is held: no repaint, the written routes kept", () => {
  adoptRegistry(registryFixture());
  const bridge = makeHostBridge();
  adoptRoutes([]);
  slotRoutes[2] = { sourceIdx: 1, destIdx: 1 };
  slotRoutes[5] = { sourceIdx: 0, destIdx: 3 };
  awaitRouteReport();
  const repaints = () => calls.filter((c) => c[0] === "patchChanged").length;
  // Only the first slot landed yet.
  bridge.routesChanged([{ slot: 2, source: 1, destination: 1 }]);
  assert.equal(repaints(), 0);
  assert.deepEqual(slotRoutes[5], { sourceIdx: 0, destIdx: 3 });
  // All of them landed: nothing to repaint, and nothing held any more.
  bridge.routesChanged([{ slot: 2, source: 1, destination: 1 }, { slot: 5, source: 0, destination: 3 }]);
  assert.equal(repaints(), 0);
  assert.deepEqual(releaseRouteReport(), {});
  // A later change of the plug-in's own is adopted at once.
  bridge.routesChanged([{ slot: 5, source: 0, destination: 3 }]);
  assert.equal(repaints(), 1);
  assert.equal(slotRoutes[2], null);
});

test("a held route report is adopted once the hold is over, and only the last one held", () => {
  adoptRoutes([]);
  slotRoutes[1] = { sourceIdx: 2, destIdx: 4 };
  awaitRouteReport(0);
  const refused = [];
  const partial = [{ slot: 1, source: 2, destination: 0 }];
  assert.equal(holdRouteReport(partial, 10), ROUTE_REPORT_HOLD_MS - 10);
  assert.equal(holdRouteReport(refused, 20), ROUTE_REPORT_HOLD_MS - 20);
  assert.deepEqual(releaseRouteReport(ROUTE_REPORT_HOLD_MS / 2), { wait: ROUTE_REPORT_HOLD_MS / 2 });
  assert.deepEqual(releaseRouteReport(ROUTE_REPORT_HOLD_MS), { list: refused });
  assert.deepEqual(releaseRouteReport(ROUTE_REPORT_HOLD_MS + 1), {});
  // Past the hold, a report is adopted as it comes.
  awaitRouteReport(0);
  assert.equal(holdRouteReport(partial, ROUTE_REPORT_HOLD_MS), 0);
  // The plug-in's whole routes, adopted (a page's boot), end the wait.
  awaitRouteReport(0);
  adoptRoutes(partial);
  assert.equal(holdRouteReport(refused, 1), 0);
});

test("a push of the value the page holds repaints nothing and runs no after-write row; a moved one does", () => {
  adoptRegistry(registryFixture());
  const seen = [];
  registerAfterWrite("sourceLabels", (id) => seen.push(id));
  state.values.volume = 1.5;
  state.values.cutoff = 800;
  makeHostBridge().paramsChanged({ volume: 1.5, cutoff: 801 });
  assert.deepEqual(seen, ["cutoff"]);
  assert.equal(state.values.cutoff, 801);
  assert.equal(calls.filter((c) => c[0] === "notePatchMaybeEdited").length, 1);
});

test("a patch load's unmoved value is posted again without the after-write rows; moved values and tune modes run them", () => {
  adoptRegistry(registryFixture());
  const seen = [];
  registerAfterWrite("sourceLabels", (id) => seen.push(id));
  const d = defsById.get("volume");
  state.values.volume = d.max;
  // Clamped to what the page holds: still unmoved.
  assert.equal(setParam(d, d.max + 1, { unmovedQuiet: true }), d.max);
  assert.deepEqual(posted, [{ type: "setParam", id: "volume", value: d.max }]);
  assert.deepEqual(seen, []);
  assert.deepEqual(calls.map((c) => c[0]), ["noteUndoPoint"]);
  setParam(d, d.min, { unmovedQuiet: true });
  assert.deepEqual(seen, ["volume"]);
  // A tune mode re-expresses its amount on every write, moved or not.
  state.values.osc1_tune_mode = 0;
  setParam(defsById.get("osc1_tune_mode"), 0, { unmovedQuiet: true });
  assert.deepEqual(seen, ["volume", "osc1_tune_mode"]);
});

test("patchIdentity before the first ready changes nothing", () => {
  adoptRegistry([]);
  makeHostBridge().patchIdentity({ id: "x", name: "X", edited: false });
  assert.deepEqual(calls, []);
  adoptRegistry(registryFixture());
  makeHostBridge().patchIdentity({ id: "", name: "", edited: false });
  assert.deepEqual(calls.map((c) => c[0]), ["adoptPatchIdentity", "identifyLoadedPatch"]);
});

test("postToEngine without the web view's bridge object drops the message quietly", () => {
  setEngineTransport(null);
  assert.doesNotThrow(() => postToEngine({ type: "setParam", id: "volume", value: 1 }));
  globalThis.window = {};
  assert.doesNotThrow(() => postToEngine({ type: "noteOn" }));
  globalThis.window = { __JUCE__: {} };
  assert.doesNotThrow(() => postToEngine({ type: "noteOn" }));
  const sent = [];
  globalThis.window = { __JUCE__: { backend: { emitEvent: (name, msg) => sent.push([name, msg]) } } };
  postToEngine({ type: "noteOn", note: 60 });
  assert.deepEqual(sent, [["velorin", { type: "noteOn", note: 60 }]]);
  delete globalThis.window;
});
