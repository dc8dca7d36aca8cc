import assert from "node:assert/strict";
import { test } from "node:test";

import { UI_GLOSS } from "../../../../web/src/vocab/glosses.js";
import { registryFixture } from "../support/fixtures.mjs";

const registry = registryFixture();

// Every registry id has a gloss except the route depths, the mapper's values, the step
// sequencer's per-step ids, the bus selectors and seven of LFO 3's ids.
const UNGLOSSED = /^(mod\d+_depth|map_v\d+|arp_step_(action|semi|vel|gate|ratchet|prob|mod)_\d+|[a-z0-9]+_fx_bus|lfo3_(shape|smooth|spread|phase|phase_mode|drift|key_track))$/;

test("the gloss keys are exactly the 574 registry ids the rule selects", () => {
  const wanted = registry.map((d) => d.id).filter((id) => !UNGLOSSED.test(id));
  assert.equal(wanted.length, 574);
  assert.deepEqual([...UI_GLOSS.keys()].sort(), wanted.sort());
});

test("no gloss is empty, and only the four cores and the three LFO analog keys share one", () => {
  const keysByText = new Map();
  for (const [id, text] of UI_GLOSS) {
    assert.equal(typeof text, "string", id);
    assert.ok(text.trim().length > 0, `${id} has a gloss`);
    keysByText.set(text, [...(keysByText.get(text) || []), id]);
  }
  const shared = [...keysByText.values()].filter((ids) => ids.length > 1).map((ids) => ids.sort());
  assert.deepEqual(shared.sort(), [
    ["lfo2_analog", "lfo3_analog", "lfo_analog"],
    ["osc1_core", "osc2_core", "osc3_core", "osc4_core"],
  ]);
});

test("the glosses the panel quotes read as written", () => {
  const cases = [
    ["arp_swing", "Delays every offbeat step; 0 is straight, 1 is a 3:1 shuffle"],
    ["arp_split_key", "The MIDI note (60 is middle C) at which SPLIT hands keys from Arp A to Arp B; keys at or above it go to B"],
    ["sh_rate", "How often the internal clock fires, read only while Clock is INTERNAL -- at 0, the default, it never fires and the output never changes"],
    ["tuning_cents", "Master fine tune for the whole instrument, for matching a record or an out-of-tune piano. -31.8 is A=432"],
    ["tape_duck_thresh", "The dry level, in dB, the ducker starts closing at: the return is fully closed 6 dB above it"],
    ["vel_env3_level", "Reserved. Env 3's scaled output reaches nothing -- everything downstream reads its unscaled level -- so this control changes no sound"],
    ["stomp_quality", "Reserved. The Stomp renders the same at every tier, so this control is not drawn"],
    ["comb_mode", "The arithmetic the Combiner performs: ADD is A+B, SUB is A-B, MUL is a clean four-quadrant A*B, AMP is A times B clamped to 0..1 so it cannot invert, XFADE blends A into B at Blend, MIN and MAX take the lower or the higher"],
    ["osc3_core", "Ramp or triangle timing topology. It has no effect while PW Depth is up -- the universal-PW axis runs on the ramp core"],
    ["lfo3_analog", "How far the LFO behaves like a relaxation oscillator: finite slew rate, uneven duty, drifting period"],
  ];
  for (const [id, text] of cases) assert.equal(UI_GLOSS.get(id), text, id);
});
