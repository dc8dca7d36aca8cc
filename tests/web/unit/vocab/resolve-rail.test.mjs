import assert from "node:assert/strict";
import { test } from "node:test";

import { UI_LABELS } from "../../../../web/src/vocab/labels.js";
import { CHAIN_POS_IDS, GROUPS, GROUPS_BY_KEY, isMapValueId } from "../../../../web/src/vocab/rails.js";
import { resolveRail } from "../../../../web/src/vocab/resolve-rail.js";
import { registryFixture } from "../support/fixtures.mjs";

const order = registryFixture().map((d) => d.id);
const ids = new Set(order);
const has = (id) => ids.has(id);
const rail = (key, o = order, h = has) => resolveRail(GROUPS_BY_KEY.get(key), o, h);
const controls = (r) => [...r.ids, ...r.toggles];

test("Osc 4 has 17 controls and no sync; the four oscillators carry the same captions", () => {
  const osc4 = rail("osc4");
  assert.equal(controls(osc4).length, 17);
  assert.ok(!osc4.ids.includes("osc4_sync") && !osc4.head.includes("osc4_sync"));
  for (const n of [1, 2, 3]) assert.equal(controls(rail(`osc${n}`)).length, 18);
  const captions = (n) => GROUPS_BY_KEY.get(`osc${n}`).ids.map((id) => UI_LABELS.get(id) ?? `=${id.slice(5)}`);
  for (const n of [2, 3, 4]) assert.deepEqual(captions(n), captions(1));
});

test("claims: the sequencer's steps, the arpeggiator's grace, the compressor's extras, the tuning's cents", () => {
  const seq = rail("seq");
  assert.equal(seq.ids.length, 114);
  assert.deepEqual(seq.ids, ["arp_seq_mode", "arp_seq_length", ...order.filter((id) => id.startsWith("arp_step_"))]);

  const arp = rail("arp");
  assert.equal(arp.ids.at(-1), "arp_grace");
  assert.deepEqual(arp.toggles, ["arp_on", "arp_latch"]);
  assert.ok(arp.ids.every((id) => !/^arp_(b|step|seq|dual|split)_/.test(id)), arp.ids.join());

  assert.deepEqual(rail("comp").ids.slice(-3), ["comp_sat", "comp_auto_makeup", "comp_fx_bus"]);
  assert.deepEqual(rail("tuning").ids, ["tuning_scale", "tuning_cents"]);
});

test("every effect's bus selector arrives through its claim, the reverb's is named first", () => {
  for (const key of ["wah", "stomp", "modfx", "amp", "eq", "fat", "cab", "comp", "tape"]) {
    const r = rail(key);
    assert.equal(r.ids.at(-1), `${key}_fx_bus`, key);
    assert.ok(!GROUPS_BY_KEY.get(key).ids.includes(`${key}_fx_bus`), key);
  }
  assert.equal(rail("plate").ids[0], "plate_fx_bus");
});

test("no rail draws a chain position or a map value; filter_routing is one toggle on Filter 2", () => {
  const drawn = GROUPS.flatMap((g) => controls(resolveRail(g, order, has)));
  assert.ok(drawn.every((id) => !CHAIN_POS_IDS.has(id) && !isMapValueId(id)));
  assert.equal(drawn.filter((id) => id === "filter_routing").length, 1);
  assert.deepEqual(rail("filter2").toggles, ["filter_routing"]);
});

test("a new id under a claim lands at the rail's end; title-row ids the registry lacks disappear", () => {
  const more = [...order, "cab_new_knob"];
  assert.equal(rail("cab", more, (id) => id === "cab_new_knob" || has(id)).ids.at(-1), "cab_new_knob");

  const without = order.filter((id) => id !== "wah_model" && id !== "wah_on");
  const wah = rail("wah", without, (id) => id !== "wah_model" && id !== "wah_on" && has(id));
  assert.deepEqual(wah.head, ["wah_mode"]);
  assert.deepEqual(wah.toggles, []);
});

test("named ids are taken once, in drawing order, and a toggle is never also in the grid", () => {
  const g = { key: "t", ids: ["b", "a", "b", "wah_pos"], toggles: ["t1", "t1", "a"], claims: ["x_"], head: ["a", "gone"] };
  const o = ["a", "b", "t1", "x_2", "x_1", "wah_pos"];
  const r = resolveRail(g, o, (id) => o.includes(id));
  assert.deepEqual(r, { ids: ["b", "a", "x_2", "x_1"], head: ["a"], toggles: ["t1"] });
});
