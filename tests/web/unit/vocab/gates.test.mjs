import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { adoptRegistry, defsById, state } from "../../../../web/src/bridge/registry.js";
import {
  MODEL_GATES, MODEL_GATE_SELECTORS, RESPONSE_SLOT_SELECTORS, modelGateLine, modelGateLive, normLabelFor,
  normSrcFor, responseIdAt, responseIdsFor, variantIdAt, variantIdsFor, withModelGate, withoutModelGate,
} from "../../../../web/src/vocab/gates.js";
import { registryFixture } from "../support/fixtures.mjs";

const registry = registryFixture();
beforeEach(() => adoptRegistry(registry));

const set = (values) => Object.assign(state.values, values);

test("gates follow their selectors, and a selector without a finite value never dims", () => {
  const cases = [
    [{ filter_model: 0 }, "filter_thickness", ""],
    [{ filter_model: 3 }, "filter_thickness", "Only active when the filter model is LADDER"],
    [{ filter_model: 3 }, "filter1_quality", "Only active when the filter model is LADDER"],
    [{ filter2_model: 1 }, "filter2_thickness", "Only active when the filter 2 model is LADDER"],
    [{ arp_octaves: 1 }, "arp_oct_mode", "Only active when the arp octave count is more than 1"],
    [{ arp_octaves: 2 }, "arp_oct_mode", ""],
    [{ arp_octaves: 1.6 }, "arp_oct_mode", ""],
    [{ filter2_in: 0 }, "filter_routing", ""],
    [{ filter2_in: 5 }, "filter_routing", "Only active when the Filter 2 input is unpatched"],
    [{ wah_model: 4 }, "wah_reso", "Only active when the wah model is any model but SYN 1-POLE"],
    [{ wah_model: 4 }, "wah_response", "Only active when the wah model is MU-TRON, SVF, 15-MODE, STEINER or WASP"],
    [{ osc3_model: 1 }, "osc3_core", "Only active when the oscillator model is VA OSC"],
    [{ osc3_model: 0 }, "osc3_wt_wave", "Only active when the oscillator model is WAVETABLE OSC"],
    [{ tape_sync: 1 }, "tape_time", "Only active when the delay sync is FREE"],
    [{ filter_model: Number.NaN }, "filter_thickness", ""],
    [{ filter_model: Infinity }, "filter_thickness", ""],
    [{ filter_model: "LADDER" }, "filter_thickness", ""],
    [{}, "cutoff", ""],
  ];
  for (const [values, id, line] of cases) {
    adoptRegistry(registry);
    set(values);
    assert.equal(modelGateLine(id), line, `${id} with ${JSON.stringify(values)}`);
    assert.equal(modelGateLive(id), line === "");
  }
  delete state.values.tempo_source;
  assert.ok(modelGateLive("tempo"), "a selector missing from the values never dims");
});

test("the arp's step count is dimmed in CHORD only", () => {
  for (let mode = 0; mode <= 12; mode++) {
    set({ arp_mode: mode, arp_b_mode: mode });
    assert.equal(modelGateLive("arp_steps"), mode !== 11, `mode ${mode}`);
    assert.equal(modelGateLive("arp_b_steps"), mode !== 11, `B mode ${mode}`);
  }
});

test("the gate line is appended while inert, and removed again whole", () => {
  set({ comp_multiband: 1 });
  assert.equal(withModelGate("comp_ratio", "Ratio"), "Ratio\nOnly active when the OTT switch is OFF");
  assert.equal(withModelGate("comp_ratio", ""), "Only active when the OTT switch is OFF");
  assert.equal(withModelGate("comp_mb_low", "Low\nGloss"), "Low\nGloss");
  assert.equal(withoutModelGate(withModelGate("comp_ratio", "Ratio\nGloss")), "Ratio\nGloss");
});

test("the gate tables name registry ids only", () => {
  for (const [id, record] of MODEL_GATES) {
    assert.ok(defsById.has(id), `${id} is a registry id`);
    assert.ok(defsById.has(record.by), `${record.by} is a registry id`);
    assert.ok(MODEL_GATE_SELECTORS.has(record.by));
  }
  for (const prefix of ["filter_", "filter2_"]) {
    for (const id of [...responseIdsFor(prefix), ...variantIdsFor(prefix)]) assert.ok(defsById.has(id), id);
    assert.ok(RESPONSE_SLOT_SELECTORS.has(`${prefix}model`));
  }
});

test("each filter model shows its own response control and build selector", () => {
  const cases = [
    [0, "filter_slope", null],
    [3, "filter_morph", null],
    [5, "filter_sk_response", "filter_sk_revision"],
    [6, "filter_xpander_mode", "filter_drive_char"],
    [10, "filter_wasp_response", "filter_wasp_variant"],
    [12, "filter_cem_slope", null],
    [13, null, null],
    [1, null, null],
  ];
  for (const [model, response, variant] of cases) {
    assert.equal(responseIdAt("filter_", model), response, `model ${model}`);
    assert.equal(variantIdAt("filter_", model), variant, `model ${model}`);
  }
  assert.equal(responseIdAt("filter2_", 8), "filter2_lpg_mode");
  assert.ok(MODEL_GATES.get("filter2_vowel").bySlot);
});

test("an audio input at NORM names the source it is wired to", () => {
  const cases = [
    [{}, "shape1_in", "‹ RING"],
    [{}, "shape2_in", "‹ F.MIX"],
    [{}, "vca_in", "‹ SHAPE 2"],
    [{}, "outb_in", "‹ FILT 2"],
    [{}, "osc1_fm_in", "‹ OSC 2"],
    [{}, "osc3_fm_in", "‹ OSC 4"],
    [{}, "osc4_fm_in", "‹ OFF"],
    [{}, "filter1_in", "‹ SHAPE 1"],
    [{ shape2_mix: 0.3, shape2_pos: 0 }, "filter1_in", "‹ SHAPE 2"],
    [{ shape2_mix: 0.3, shape2_pos: 1 }, "filter1_in", "‹ SHAPE 1"],
    [{ shape2_mix: 0, shape2_pos: 0 }, "filter1_in", "‹ SHAPE 1"],
    [{ filter_routing: 1 }, "filter2_in", "‹ FILT 1"],
    [{ filter_routing: 2 }, "filter2_in", "‹ SHAPE 1"],
    [{ filter_routing: 3, shape2_mix: 0.5, shape2_pos: 0 }, "filter2_in", "‹ SHAPE 2"],
    [{ filter_routing: 0 }, "filter2_in", "‹ OFF"],
    [{ filter_routing: 0, outb_level: 1 }, "filter2_in", "‹ SHAPE 1"],
    [{ filter_routing: 0, outb_level: 1, outb_in: 6 }, "filter2_in", "‹ SHAPE 1"],
    [{ filter_routing: 0, outb_level: 1, outb_in: 5 }, "filter2_in", "‹ OFF"],
    [{ filter_routing: 0, outb_level: 1, shape2_mix: 0.2, shape2_pos: 0 }, "filter2_in", "‹ SHAPE 2"],
    [{}, "cutoff", null],
  ];
  for (const [values, id, label] of cases) {
    adoptRegistry(registry);
    set(values);
    assert.equal(normLabelFor(id), label, `${id} with ${JSON.stringify(values)}`);
  }
  assert.equal(normSrcFor("cutoff"), 0);
});

test("a normal whose source the registry's list lacks prints a question mark", () => {
  adoptRegistry([{ id: "shape1_in", name: "Shape 1 Input", min: 0, max: 1, def: 0, value: 0, unit: "", choices: ["NORM", "MIX"] }]);
  assert.equal(normLabelFor("shape1_in"), "‹ ?");
  adoptRegistry([]);
  assert.equal(normLabelFor("osc1_fm_in"), "‹ ?");
  assert.equal(normLabelFor("osc4_fm_in"), "‹ OFF");
});
