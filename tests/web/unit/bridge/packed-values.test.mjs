// The packed value tables the edit history keeps: what goes in comes out, in the registry's order,
// and only the values away from their defaults take room.
import assert from "node:assert/strict";
import { test } from "node:test";

import { packValues, unpackValues } from "../../../../web/src/bridge/packed-values.js";
import { adoptRegistry, defsById, state } from "../../../../web/src/bridge/registry.js";
import { registryFixture } from "../support/fixtures.mjs";

test("a table comes back whole, each kind of value as it went in, in the registry's order", () => {
  adoptRegistry(registryFixture());
  const ids = [...defsById.keys()];
  const values = Object.create(null);
  for (const id of ids) values[id] = defsById.get(id).def;
  const cases = [
    ["cutoff", 4321.5],
    ["volume", -0],
    ["drive", Number.NaN],
    ["poly", undefined],
    ["reso", "0.5"],
  ];
  for (const [id, v] of cases) {
    assert.ok(defsById.has(id), id);
    values[id] = v;
  }
  values.not_a_parameter = 3;
  const packed = packValues(values);
  const back = unpackValues(packed);
  assert.deepEqual(Object.keys(back), [...ids, "not_a_parameter"]);
  for (const id of Object.keys(values)) assert.ok(Object.is(back[id], values[id]), `${id}: ${back[id]} for ${values[id]}`);
  assert.equal(packed.at.length, 3, "only the numbers away from their defaults are listed");
});

test("the panel of a patch packs small, and unpacks by the registry it was packed under", () => {
  adoptRegistry(registryFixture());
  state.values.cutoff = 900;
  const packed = packValues(state.values);
  assert.equal(packed.at.length + Object.keys(packed.odd).length, 1);
  adoptRegistry(registryFixture().slice(0, 10));
  const back = unpackValues(packed);
  assert.equal(back.cutoff, 900);
  assert.equal(Object.keys(back).length, registryFixture().length);
});
