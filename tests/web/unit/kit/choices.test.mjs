import assert from "node:assert/strict";
import { test } from "node:test";

import { adoptRegistry, defsById, MOD_SOURCES } from "../../../../web/src/bridge/registry.js";
import {
  SELECT_ABBREV, abbreviateChoice, jackMenuOrder, stompVariantLabel, toggleIsOn, toggleNextValue, tuneModeCaption,
} from "../../../../web/src/kit/choices.js";
import { controlKindFor } from "../../../../web/src/kit/control-kind.js";
import { registryFixture } from "../support/fixtures.mjs";

test("closed-list tokens: the table first, short names stay, then initials or consonants", () => {
  for (const [name, token] of SELECT_ABBREV) assert.equal(abbreviateChoice(name), token);
  const cases = [
    ["Random (Note)", "RANDOM"],
    ["Macro 3", "MAC 3"],
    ["SAW", "SAW"],
    ["Exactly11ch", "Exactly11ch"],
    ["Envelope Generator 2", "EG2"],
    ["Supercalifragil", "SPRCLF"],
    ["Sample (held) And Hold", "SAH"],
    ["Lowpass Filter Output Stage Two", "LFOST"],
  ];
  for (const [name, token] of cases) assert.equal(abbreviateChoice(name), token, name);
  assert.ok(abbreviateChoice("An Extremely Long Name With Many Words").length <= 6);
});

test("the toggle values: filter_routing is on at 3 only", () => {
  const cases = [
    ["filter_routing", 1, false, 3],
    ["filter_routing", 3, true, 0],
    ["filter_routing", 0, false, 3],
    ["divide", 1, true, 0],
    ["divide", 0.4, false, 1],
  ];
  for (const [id, v, on, next] of cases) {
    assert.equal(toggleIsOn(id, v), on, `${id} ${v}`);
    assert.equal(toggleNextValue(id, v), next, `${id} ${v}`);
  }
});

test("tuning captions for modes 0 to 5, the registry's name beyond", () => {
  const names = ["PITCH", "PART/SUB", "HERTZ", "HZ OFFSET", "SYNC", "BEAT OFFSET", "EXTRA"];
  assert.deepEqual([0, 1, 2, 3, 4, 5, 6].map((m) => tuneModeCaption(m, names)), ["PITCH", "PART/SUB", "HERTZ", "HZ+/-", "SYNC", "BEAT+/-", "EXTRA"]);
});

test("the pedal variant letters follow the circuit", () => {
  assert.equal(stompVariantLabel("Silicon/Germanium/Boost", 1, 6), "GER");
  assert.equal(stompVariantLabel("Silicon/Germanium", 5, 6), "GER");
  assert.equal(stompVariantLabel("vintage", 2, 6), "VIN");
  assert.equal(stompVariantLabel("a/b/c", 99, 3), "C");
});

test("the kind of control follows the registry alone", () => {
  adoptRegistry(registryFixture());
  const byChoices = [...defsById.values()].filter((d) => Array.isArray(d.choices));
  const three = byChoices.find((d) => d.choices.length === 3);
  const four = byChoices.find((d) => d.choices.length === 4);
  assert.equal(controlKindFor(three), "segmented");
  assert.equal(controlKindFor(four), "select");
  assert.equal(controlKindFor(defsById.get("sh_input"), (id) => id === "sh_input"), "socket");
  assert.equal(controlKindFor(defsById.get("cutoff")), "knob");
  assert.equal(controlKindFor(defsById.get("poly")), "knob");
  assert.equal(controlKindFor(defsById.get("osc1_tune_amt")), "tuning");
  assert.equal(controlKindFor(defsById.get("env_to_cutoff")), "sourced");
  adoptRegistry([]);
  assert.equal(MOD_SOURCES.length, 0);
});

test("a jack's source list: audio-rate sources first, then OFF and the others by kin", () => {
  adoptRegistry(registryFixture());
  const labels = defsById.get("sh_input").choices;
  const audio = new Set([32, 33, 34]);
  const kin = (s) => (s < 3 ? "lfo" : s < 6 ? "env" : `k${s}`);
  const rows = jackMenuOrder(labels, 50, (s) => ({ audioRate: audio.has(s), kin: kin(s) }));
  assert.deepEqual(rows[0], { heading: "AUDIO RATE" });
  assert.deepEqual(rows.slice(1, 4).map((r) => r.index), [33, 34, 35]);
  assert.deepEqual(rows[4], { heading: "CONTROL" });
  assert.deepEqual(rows[5], { index: 0, text: labels[0] });
  assert.equal(rows.filter((r) => r.index !== undefined).length, 51);
  // A short list keeps its order.
  assert.deepEqual(jackMenuOrder(["OFF", "A", "B"], 2, () => ({})), [{ index: 0, text: "OFF" }, { index: 1, text: "A" }, { index: 2, text: "B" }]);
});
