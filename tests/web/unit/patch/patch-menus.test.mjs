// The patch menus and the modulation matrix as data, and what choosing an item does.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { adoptRegistry, state } from "../../../../web/src/bridge/registry.js";
import { slotRoutes } from "../../../../web/src/bridge/routes.js";
import { setEngineTransport } from "../../../../web/src/bridge/transport.js";
import { resetHooks } from "../../../../web/src/page/hooks.js";
import { listViewModel, matrixModel } from "../../../../web/src/patch/matrix-model.js";
import {
  choiceMenuModel, choosePatchMenuItem, destMenuModel, slotMenuModel, sourceMenuModel,
} from "../../../../web/src/patch/patch-menus.js";
import { registryFixture } from "../support/fixtures.mjs";

let posted;
beforeEach(() => {
  adoptRegistry(registryFixture());
  slotRoutes.fill(null);
  resetHooks();
  posted = [];
  setEngineTransport((m) => posted.push(m));
});

const pick = (menu, label) => menu.items.findIndex((i) => i.label === label);

test("a source menu routes and asks for the amount panel; a disabled item gives its reason", () => {
  slotRoutes[0] = { sourceIdx: 1, destIdx: 0 };
  const menu = sourceMenuModel(0);
  assert.equal(menu.title, "Modulate Cutoff with…");
  assert.equal(menu.items.some((i) => i.source === 13), false, "the retired source is not offered");
  assert.deepEqual(choosePatchMenuItem(menu, pick(menu, "Env 1")), { reason: "already patched" });
  assert.deepEqual(choosePatchMenuItem(menu, pick(menu, "LFO 1")), { openSlot: 1 });
  assert.deepEqual(slotRoutes[1], { sourceIdx: 0, destIdx: 0 });
  const dests = destMenuModel(0);
  assert.equal(dests.title, "Send LFO 1 to…");
  assert.equal(dests.items.find((i) => i.destination === 57).reason, "FX Out takes no cable");
});

test("an input's menu replaces its route, keeps it for the same source, and NONE unpatches", () => {
  slotRoutes[3] = { sourceIdx: 1, destIdx: 0 };
  let menu = slotMenuModel(0, 3);
  assert.deepEqual(menu.items[0], { label: "NONE", family: null, source: null, destination: 0, none: true, enabled: true, reason: "" });
  assert.ok(menu.items[pick(menu, "Env 1")].enabled, "the held route's own source is not refused");
  choosePatchMenuItem(menu, pick(menu, "Env 1"));
  assert.deepEqual(posted, []);
  choosePatchMenuItem(menu, pick(menu, "Env 2"));
  assert.deepEqual(slotRoutes[0], { sourceIdx: 2, destIdx: 0 });
  assert.equal(slotRoutes[3], null);
  menu = slotMenuModel(0, 0);
  choosePatchMenuItem(menu, 0);
  assert.equal(slotRoutes.filter(Boolean).length, 0);
  assert.deepEqual(slotMenuModel(0, null).items[0].reason, "nothing patched here");
});

test("a source selector's menu groups its entries and writes the chosen index", () => {
  const labels = ["OFF", ...Array.from({ length: 50 }, (_, i) => registryFixture().find((d) => d.id === "sh_input").choices[i + 1])];
  const menu = choiceMenuModel("filter_env_src", labels, "Cutoff env", { off: "Env 2" });
  assert.equal(menu.title, "Cutoff env…");
  assert.deepEqual(menu.items[0], { heading: "AUDIO RATE" });
  assert.ok(menu.items.some((i) => i.label === "OFF (Env 2)"));
  assert.equal(menu.items.find((i) => i.label === "LFO 2").family, "lfo");
  choosePatchMenuItem(menu, pick(menu, "LFO 2"));
  assert.equal(state.values.filter_env_src, 21);
});

test("the matrix lists a source's routes, offers the rest, and says when the pool is full", () => {
  slotRoutes[2] = { sourceIdx: 0, destIdx: 9 };
  let model = matrixModel(0);
  assert.equal(model.countLine, "1 / 64 routes used");
  assert.equal(model.tabs[0].count, "1");
  assert.equal(model.tabs[1].count, "–");
  assert.deepEqual(model.rows.map((r) => [r.slot, r.name, r.depthId, r.removeName]), [[2, "Cutoff 2", "mod3_depth", "Remove LFO 1 to Cutoff 2"]]);
  assert.ok(!model.chips.some((c) => c.destIdx === 9) && model.chips.some((c) => c.text === "+ Cutoff"));
  assert.ok(!model.chips.some((c) => c.destIdx === 48 || c.destIdx === 178), "retired destinations are not offered");
  assert.equal(matrixModel(1).empty, "Env 1 drives nothing yet.");
  slotRoutes.fill({ sourceIdx: 3, destIdx: 0 });
  model = matrixModel(0);
  assert.equal(model.full, "Matrix full — 64/64 routes in use");
  assert.deepEqual(model.chips, []);
  const list = listViewModel();
  assert.equal(list.length, 50);
  assert.equal(list[3].routes.length, 64);
  assert.deepEqual(list[0], { source: 0, name: "LFO 1", routes: [] });
});
