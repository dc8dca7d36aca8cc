import assert from "node:assert/strict";
import { test } from "node:test";

import { chainSlotsInOrder, movedOrder, positionWrites } from "../../../../web/src/effects/chain-order.js";
import { chainOrder } from "../../../../web/src/patch/audio-flow.js";
import { adoptRegistry, state } from "../../../../web/src/bridge/registry.js";
import { CHAIN_SLOTS } from "../../../../web/src/vocab/chain-slots.js";
import { registryFixture } from "../support/fixtures.mjs";

const defaults = Object.fromEntries(registryFixture().map((d) => [d.id, d.def]));
const reader = (values) => (id) => (Object.hasOwn(values, id) ? values[id] : NaN);
const rails = (order) => order.map((s) => s.rail);

test("the slots' defaults are the registry's, and give the engine's default walk", () => {
  for (const s of CHAIN_SLOTS) assert.equal(s.def, defaults[s.pos], s.pos);
  assert.deepEqual(rails(chainSlotsInOrder(reader(defaults))),
    ["wah", "stomp", "amp", "cab", "comp", "eq", "fat", "modfx", "tape", "plate"]);
  assert.deepEqual(positionWrites(chainSlotsInOrder(reader(defaults)), reader(defaults)), []);
});

test("equal positions keep the engine's slot-id order, in the editor and in the cables", () => {
  const values = { ...defaults, wah_pos: 1, stomp_pos: 1, plate_pos: 1, tape_on: 1, wah_on: 1, stomp_on: 1, plate_on: 1 };
  // engine ids: stomp 0, wah 5, plate 9
  assert.deepEqual(rails(chainSlotsInOrder(reader(values))).slice(0, 3), ["stomp", "wah", "plate"]);
  adoptRegistry(registryFixture());
  Object.assign(state.values, values);
  assert.deepEqual(chainOrder().map((s) => s.rail), ["stomp", "wah", "plate", "tape"]);
});

test("a drop writes one permutation around the ensemble's place", () => {
  const read = reader(defaults);
  const next = movedOrder(chainSlotsInOrder(read), "tape", 1); // the delay before the pedal
  assert.deepEqual(rails(next), ["wah", "tape", "stomp", "amp", "cab", "comp", "eq", "fat", "modfx", "plate"]);
  const writes = positionWrites(next, read);
  assert.deepEqual(writes, [
    { id: "tape_pos", value: 1 }, { id: "stomp_pos", value: 2 }, { id: "amp_pos", value: 3 }, { id: "cab_pos", value: 4 },
    { id: "comp_pos", value: 5 }, { id: "eq_pos", value: 6 }, { id: "fat_pos", value: 7 }, { id: "modfx_pos", value: 9 },
  ]);
  const after = { ...defaults, ...Object.fromEntries(writes.map((w) => [w.id, w.value])) };
  const all = [...CHAIN_SLOTS.map((s) => after[s.pos]), after.ens_pos].sort((a, b) => a - b);
  assert.deepEqual(all, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  assert.deepEqual(rails(chainSlotsInOrder(reader(after))), rails(next));

  // Loose or tied positions of an older patch come out as the same permutation.
  const loose = { ...defaults, wah_pos: 0.5, stomp_pos: 0.5, plate_pos: 3.25, ens_pos: 0 };
  const moved = movedOrder(chainSlotsInOrder(reader(loose)), "plate", 9);
  const set = { ...loose, ...Object.fromEntries(positionWrites(moved, reader(loose)).map((w) => [w.id, w.value])) };
  assert.deepEqual(CHAIN_SLOTS.map((s) => set[s.pos]).sort((a, b) => a - b), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  assert.equal(rails(chainSlotsInOrder(reader(set)))[9], "plate");
});

test("moves past either end stop there; an unknown slot leaves the order", () => {
  const order = chainSlotsInOrder(reader(defaults));
  assert.deepEqual(rails(movedOrder(order, "wah", 99)).at(-1), "wah");
  assert.deepEqual(rails(movedOrder(order, "plate", -4))[0], "plate");
  assert.deepEqual(rails(movedOrder(order, "nothing", 3)), rails(order));
});
