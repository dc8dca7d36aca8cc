import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { adoptRegistry, defsById, state } from "../../../../web/src/bridge/registry.js";
import { BIPOLAR, decimalsFor, fmt } from "../../../../web/src/vocab/readouts.js";
import { registryFixture } from "../support/fixtures.mjs";

const registry = registryFixture();
const def = (id) => defsById.get(id);
beforeEach(() => adoptRegistry(registry));

test("the readout table: units, decimals, signs, whole numbers and the microphone's marks", () => {
  const cases = [
    ["env_a", 0.005, "5.0 ms"],
    ["env_a", 0.0005, "0.5 ms"],
    ["env_d", 0.2, "200 ms"],
    ["env_d", 1.5, "1.50 s"],
    ["glide_time", 0, "0.00 s"],
    ["cutoff", 1200, "1200 Hz"],
    ["cutoff", 15.5, "16 Hz"],
    ["lfo_rate", 5, "5.00 Hz"],
    ["drive", 1, "1.00 x"],
    ["drive", 100, "100 x"],
    ["drive", 0.3, "0.30 x"],
    ["osc1_semi", 3, "+3 st"],
    ["osc1_oct", -2, "-2"],
    ["poly", 8, "8"],
    ["stack_tune_1", 0.5, "+0.50 st"],
    ["tuning_cents", -31.8, "-31.8 ct"],
    ["tempo", 120, "120 bpm"],
    ["env_to_cutoff", 0, "0.00 oct"],
    ["env_to_cutoff", -0, "0.00 oct"],
    ["env_to_cutoff", 1.5, "+1.50 oct"],
    ["tuning_octaves", 1, "+1"],
    ["tuning_octaves", -2, "-2"],
    ["tuning_octaves", 0, "0"],
    ["poly", 1, "1"],
    ["cab_mic_pos", 0.5, "15 mm · Cap/Edge"],
    ["cab_mic_pos", 2, "Cone"],
    ["cab_mic_pos", 2.996, "Cone Edge"],
    ["cab_mic_pos", 3, "Cone Edge"],
    ["cab_mic_pos", 3.004, "Cone Edge"],
    ["cab_mic_pos", 3.006, "Cone Edge › 0°"],
    ["cab_mic_pos", 3.5, "Cone Edge › 23°"],
    ["cab_mic_pos", 9, "Off-Axis"],
    ["filter_model", 3, "SVF"],
    ["filter_model", 20, "PRO 2"],
    ["filter_model", -3, "LADDER"],
    ["shape1_in", 0, "‹ RING"],
    ["shape1_in", 9, "OSC 1"],
  ];
  for (const [id, v, expected] of cases) assert.equal(fmt(def(id), v), expected, `${id} at ${v}`);
});

test("decimals follow the value, and a hertz value from 10 up prints none", () => {
  const plain = { unit: "" };
  const hz = { unit: "Hz" };
  const cases = [[plain, 0.005, 3], [plain, 0.01, 2], [plain, 0, 2], [plain, 10, 1], [plain, 100, 0], [hz, 10, 0], [hz, 9.99, 2]];
  for (const [d, v, expected] of cases) assert.equal(decimalsFor(d, v), expected, `${d.unit} ${v}`);
});

test("tuning amounts print in their mode's terms", () => {
  const cases = [
    [0, 1.5, "+1.50 st"],
    [0, 0, "0.00 st"],
    [1, -1, "÷2.00"],
    [1, 1, "×2.00"],
    [1, 0, "×1.00"],
    [2, -25, "-14.13 Hz"],
    [2, 25, "14.1 Hz"],
    [2, 50, "20000.0 Hz"],
    [3, -50, "-5.00 Hz"],
    [3, 25, "+2.50 Hz"],
    [4, -4, "−1/4.00"],
    [4, 0, "STOP"],
    [5, 2, "+2.00 beats"],
    [Number.NaN, 1, "+1.00 st"],
  ];
  for (const [mode, amount, expected] of cases) {
    state.values.osc2_tune_mode = mode;
    assert.equal(fmt(def("osc2_tune_amt"), amount), expected, `mode ${mode} amount ${amount}`);
  }
  assert.equal(fmt(def("lfo_tune_amt"), def("lfo_tune_amt").def), "1.00 Hz");
});

test("a value that is not a number prints without throwing", () => {
  for (const id of ["cutoff", "filter_model", "cab_mic_pos", "osc1_tune_amt", "tape_speed", "poly"]) {
    assert.equal(typeof fmt(def(id), Number.NaN), "string", id);
  }
  assert.equal(fmt(def("cab_mic_pos"), Number.NaN), "Cap");
  assert.equal(fmt(def("filter_model"), Number.NaN), "LADDER");
});

test("every bipolar id is in the registry with a range symmetric about 0", () => {
  assert.equal(BIPOLAR.size, 116);
  for (const id of BIPOLAR) {
    const d = def(id);
    assert.ok(d, `${id} is a registry id`);
    assert.equal(d.min, -d.max, `${id} spans ${d.min}..${d.max}`);
  }
});
