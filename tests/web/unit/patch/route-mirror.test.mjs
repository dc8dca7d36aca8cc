// The route writer: which slot a new route takes, the messages it sends, and that its depth reset
// is part of the route edit.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { adoptRegistry, state } from "../../../../web/src/bridge/registry.js";
import { slotRoutes } from "../../../../web/src/bridge/routes.js";
import { setEngineTransport } from "../../../../web/src/bridge/transport.js";
import { provideHooks, resetHooks } from "../../../../web/src/page/hooks.js";
import { addModRoute, destJackSlot, removeModRoute } from "../../../../web/src/patch/route-mirror.js";
import { registryFixture } from "../support/fixtures.mjs";

let posted;
let calls;
let quiet;
beforeEach(() => {
  adoptRegistry(registryFixture());
  slotRoutes.fill(null);
  posted = [];
  calls = [];
  quiet = 0;
  resetHooks();
  setEngineTransport((m) => posted.push(m));
  provideHooks({
    noteUndoPoint: (sig) => calls.push(quiet ? `quiet ${sig}` : sig),
    undoQuiet: (fn) => {
      quiet++;
      try {
        return fn();
      } finally {
        quiet--;
      }
    },
    patchChanged: () => calls.push("patchChanged"),
  });
});

test("a new route takes the lowest free slot and starts at depth 0, as one undo step", () => {
  slotRoutes[0] = { sourceIdx: 1, destIdx: 0 };
  slotRoutes[2] = { sourceIdx: 2, destIdx: 9 };
  state.values.mod2_depth = 7;
  assert.equal(addModRoute(0, 0), 1);
  assert.deepEqual(slotRoutes[1], { sourceIdx: 0, destIdx: 0 });
  assert.deepEqual(posted, [
    { type: "setModRoute", slot: 1, source: 0, destination: 0 },
    { type: "setParam", id: "mod2_depth", value: 0 },
  ]);
  assert.equal(state.values.mod2_depth, 0);
  assert.match(calls[0], /^route:\d+$/);
  assert.deepEqual(calls.slice(1), ["quiet param:mod2_depth", "patchChanged"]);
});

test("removing a route clears its slot and its depth; a full pool takes nothing", () => {
  slotRoutes[5] = { sourceIdx: 3, destIdx: 0 };
  state.values.mod6_depth = -4;
  assert.equal(removeModRoute(5), true);
  assert.equal(slotRoutes[5], null);
  assert.deepEqual(posted, [{ type: "clearModRoute", slot: 5 }, { type: "setParam", id: "mod6_depth", value: 0 }]);
  assert.equal(removeModRoute(5), false, "an empty slot is not removed twice");

  slotRoutes.fill({ sourceIdx: 0, destIdx: 1 });
  posted.length = 0;
  calls.length = 0;
  assert.equal(addModRoute(0, 0), -1);
  assert.deepEqual(posted, []);
  assert.deepEqual(calls, []);
});

test("a destination's single-input views edit the focused cable's slot, else its lowest", () => {
  slotRoutes[4] = { sourceIdx: 0, destIdx: 0 };
  slotRoutes[9] = { sourceIdx: 1, destIdx: 0 };
  slotRoutes[2] = { sourceIdx: 1, destIdx: 9 };
  assert.equal(destJackSlot(0), 4);
  assert.equal(destJackSlot(0, 9), 9);
  assert.equal(destJackSlot(0, 2), 4, "a focused cable into another destination is not this one's");
  assert.equal(destJackSlot(15), -1);
});
