import assert from "node:assert/strict";
import { test } from "node:test";

import {
  DISCRETE, DISCRETE_LABELS, MOD_SOURCES, adoptRegistry, defsById, state,
} from "../../../../web/src/bridge/registry.js";
import { registryFixture } from "../support/fixtures.mjs";

test("the real registry is adopted whole, with idx as the engine index", () => {
  const defs = registryFixture();
  adoptRegistry(defs);
  assert.ok(defsById instanceof Map);
  assert.equal(defsById.size, 897);
  defs.forEach((d, i) => {
    assert.equal(defsById.get(d.id).idx, i);
    assert.equal(state.values[d.id], d.value);
  });
});

test("choice tables come from the registry: named choices, the unnamed integers, the sources", () => {
  const defs = registryFixture();
  adoptRegistry(defs);
  for (const d of defs) {
    const named = Array.isArray(d.choices) && d.choices.length >= 2;
    assert.equal(DISCRETE_LABELS.has(d.id), named, d.id);
    if (named) assert.ok(DISCRETE.has(d.id));
  }
  for (const id of ["poly", "stack", "osc1_oct", "osc4_semi", "tuning_semis"]) assert.ok(DISCRETE.has(id), id);
  const jack = defs.find((d) => d.id === "sh_input");
  assert.deepEqual(MOD_SOURCES, jack.choices.slice(1));
  assert.equal(MOD_SOURCES.length, 50);
});

test("malformed registries adopt as empty or skip the bad rows, never throw", () => {
  for (const bad of [undefined, null, 7, "[]", {}]) {
    adoptRegistry(bad);
    assert.equal(defsById.size, 0);
    assert.equal(MOD_SOURCES.length, 0);
    assert.equal(DISCRETE_LABELS.size, 0);
  }
  adoptRegistry([null, { id: "a", min: 0, max: 1, def: 0, value: 0.5 }, { name: "no id" }, { id: "b", min: 0, max: 1, value: 1 }]);
  assert.deepEqual([...defsById.keys()], ["a", "b"]);
  assert.equal(defsById.get("b").idx, 3);
});

test("ids such as __proto__ and constructor are ordinary ids", () => {
  adoptRegistry([{ id: "__proto__", min: 0, max: 1, value: 0.25 }, { id: "constructor", min: 0, max: 2, value: 2 }]);
  assert.equal(defsById.get("__proto__").idx, 0);
  assert.equal(state.values["__proto__"], 0.25);
  assert.equal(state.values.constructor, 2);
  assert.equal(Object.keys(state.values).length, 2);
});
