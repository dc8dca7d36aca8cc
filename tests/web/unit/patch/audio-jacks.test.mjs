// Which audio patches the panel allows, the refusal texts, and the audio path the cables are drawn
// from.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { adoptRegistry, state } from "../../../../web/src/bridge/registry.js";
import { slotRoutes } from "../../../../web/src/bridge/routes.js";
import { audioFlowDrawList, audioFlowModel } from "../../../../web/src/patch/audio-flow.js";
import {
  DOWNSTREAM_TEXT, FM_DROP_TEXT, audioDropVerdict, audioPatchAllowed, filterStageModel, jackSelectorIds, modInSource,
  noiseOutPatched,
} from "../../../../web/src/patch/audio-jacks.js";
import { registryFixture } from "../support/fixtures.mjs";

beforeEach(() => {
  adoptRegistry(registryFixture());
  slotRoutes.fill(null);
});

test("an audio input takes only sources from before it; an FM jack only later oscillators and the free sources", () => {
  const cases = [
    ["shape1_in", 2, true], // RING before Shape 1
    ["shape1_in", 3, false], // its own output
    ["filter1_in", 5, false], // FILT 1 into Filter 1
    ["filter1_in", 4, true], // PRE
    ["filter2_in", 5, true],
    ["vca_in", 8, true],
    ["outb_in", 12, true], // an oscillator has no rank
    ["shape1_in", 15, true], // an LFO neither
    ["shape1_in", 0, true], // NORM always
    ["osc1_fm_in", 10, true], // OSC 2 into Osc 1
    ["osc2_fm_in", 9, false], // OSC 1 into Osc 2
    ["osc2_fm_in", 10, false], // itself
    ["osc4_fm_in", 13, true], // NOISE
    ["osc3_fm_in", 5, false], // FILT 1
    ["nothing_in", 1, false],
  ];
  for (const [id, src, ok] of cases) assert.equal(audioPatchAllowed(id, src), ok, `${src} -> ${id}`);
  assert.equal(audioDropVerdict("osc1_fm_in", 10), FM_DROP_TEXT);
  assert.equal(audioDropVerdict("filter1_in", 5), DOWNSTREAM_TEXT);
  assert.equal(audioDropVerdict("cutoff", 1), "no such audio input");
  assert.equal(audioDropVerdict("filter2_in", 5), "");
});

test("slot 2 runs by routing, by its own input or for an engaged VCA 2", () => {
  const cases = [
    [{ filter_routing: 0 }, { routing: 0, slot2: false, mix: [1] }],
    [{ filter_routing: 1 }, { routing: 1, slot2: true, mix: [2] }],
    [{ filter_routing: 2 }, { routing: 2, slot2: true, mix: [1, 2] }],
    [{ filter_routing: 0, filter2_in: 5 }, { routing: 1, slot2: true, mix: [2] }],
    [{ filter_routing: 0, filter2_in: 2 }, { routing: 2, slot2: true, mix: [1, 2] }],
    [{ filter_routing: 0, outb_level: 1 }, { routing: 0, slot2: true, mix: [1] }],
    [{ filter_routing: 0, outb_level: 1, outb_in: 1 }, { routing: 0, slot2: false, mix: [1] }],
  ];
  for (const [values, want] of cases) {
    adoptRegistry(registryFixture());
    Object.assign(state.values, values);
    const got = filterStageModel();
    assert.deepEqual({ routing: got.routing, slot2: got.slot2, mix: got.mix }, want, JSON.stringify(values));
  }
});

test("the noise output counts as patched from a jack selector, an audio jack or a route", () => {
  assert.equal(noiseOutPatched(), false);
  state.values.sh_input = 18; // Noise is source 17
  assert.equal(noiseOutPatched(), true);
  state.values.sh_input = 0;
  state.values.vca_in = 13;
  assert.equal(noiseOutPatched(), true);
  state.values.vca_in = 0;
  slotRoutes[7] = { sourceIdx: 17, destIdx: 0 };
  assert.equal(noiseOutPatched(), true);
  assert.ok(jackSelectorIds().has("comb_a") && !jackSelectorIds().has("outa_env"));
  assert.equal(modInSource("sh_clock", 1), 0);
  assert.equal(modInSource("outa_env", 1), 1);
  assert.equal(modInSource("vca1_src", 0), -1);
});

test("the audio path: closed stages draw dim, a split chain names its buses", () => {
  const edge = (edges, from, to) => edges.find((e) => e.from === from && e.to === to);
  let edges = audioFlowModel();
  assert.equal(edge(edges, "outb", "fxout").dim, true, "VCA 2 at level 0 is dim");
  assert.equal(edge(edges, "extin", "mix").dim, true, "the external input is not routed to the voices");
  assert.equal(edge(edges, "ring", "shape").label, "RING → Shape 1 (normalled)");
  assert.equal(edge(edges, "noise", "mix").internal, true);

  Object.assign(state.values, { outb_level: 1, ext_route: 1, tape_on: 1, plate_on: 1, plate_fx_bus: 1, shape1_in: 1 });
  edges = audioFlowModel({ pageOf: (rail) => (rail === "tape" || rail === "plate" || rail === "fxout" ? "fx" : "voice") });
  assert.equal(edge(edges, "outb", "tape").dim, false);
  assert.equal(edge(edges, "extin", "mix").dim, false);
  assert.equal(edge(edges, "mix", "shape").label, "MIX → Shape 1");
  assert.equal(edge(edges, "outa", "tape").label, "VCA 1 → Bus A");
  assert.equal(edge(edges, "plate", "fxout").label, "Bus B → FX Out");
  assert.equal(edge(edges, "outa", "tape").far, true);

  const drawn = (shown) => audioFlowDrawList(edges, shown).map((e) => `${e.from}>${e.to}`);
  assert.ok(!drawn(false).includes("osc1>mix") && drawn(true).includes("osc1>mix"), "hardwired edges only when shown");
  assert.ok(drawn(false).includes("mix>shape") && drawn(false).includes("tape>fxout"));
  assert.ok(!drawn(true).includes("noise>mix"), "internal edges are never drawn");
});
