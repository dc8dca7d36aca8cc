import assert from "node:assert/strict";
import { test } from "node:test";

import { AUREL_VIZ_KIND_BY_PARAM, reverbDecayView, reverbMotionView, reverbToneView } from "../../../../web/src/displays/reverb-model.js";
import { REVERB_MODE_DESCRIPTIONS } from "../../../../web/src/vocab/reverb-modes.js";
import { GROUPS_BY_KEY } from "../../../../web/src/vocab/rails.js";
import { registryFixture } from "../support/fixtures.mjs";

const registry = registryFixture();
const defaults = Object.fromEntries(registry.map((d) => [d.id, d.def]));
const close = (a, b, eps) => assert.ok(Math.abs(a - b) <= eps, `${a} vs ${b}`);

test("every algorithm has a description, and every sound-shaping reverb control a picture", () => {
  const modes = registry.find((d) => d.id === "plate_aurel_mode").choices;
  assert.equal(REVERB_MODE_DESCRIPTIONS.length, modes.length);
  const plate = GROUPS_BY_KEY.get("plate").ids;
  for (const id of ["plate_decay", "plate_size", "plate_damping", "plate_aurel_predelay", "plate_aurel_crossover", "plate_aurel_mod_rate", "plate_aurel_mode"]) {
    assert.ok(plate.includes(id) && AUREL_VIZ_KIND_BY_PARAM.get(id)?.length, id);
  }
  assert.deepEqual(AUREL_VIZ_KIND_BY_PARAM.get("plate_aurel_mode"), ["decay", "tone", "motion"]);
  assert.equal(AUREL_VIZ_KIND_BY_PARAM.get("plate_mix"), undefined);
});

test("the tail falls 60 dB in Decay, after the pre-delay, synced to the tempo when asked", () => {
  const v = reverbDecayView({ ...defaults, plate_decay: 2, plate_aurel_predelay: 30, plate_aurel_early_late: 1 });
  close(v.tailDb(0.03 + 0.0417 + 0.5 + 1) - v.tailDb(0.03 + 0.0417 + 0.5), -30, 1e-9);
  assert.equal(v.tailDb(0.02), -180);
  assert.equal(v.taps.length, 6);
  assert.ok(v.taps.every((t) => t.ms > 30 && t.db < -100), "Early/Late 1 leaves only the tail");
  const synced = reverbDecayView({ ...defaults, plate_aurel_predelay_sync: 1, plate_aurel_predelay_note: 0.5, tempo: 100 });
  assert.equal(synced.pre, 300);
  const room = reverbDecayView({ ...defaults, plate_aurel_mode: 9 });
  assert.equal(room.taps.length, 64);
  assert.ok(room.taps.every((t, i) => i === 0 || t.ms >= room.taps[i - 1].ms));
  const gated = reverbDecayView({ ...defaults, plate_aurel_mode: 7, plate_decay: 2 });
  assert.ok(gated.tailDb(0.2) - gated.tailDb(0.35) > 40, "the gate closes 0.24 s after the sound");
  const frozen = reverbDecayView({ ...defaults, plate_aurel_freeze: 1 });
  close(frozen.tailDb(1), frozen.tailDb(2), 1e-9);
});

test("the decay across frequency follows Bass and Treble at the ends, shortened by damping", () => {
  const base = { ...defaults, plate_decay: 2, plate_damping: 0, plate_aurel_tone: 0, plate_aurel_bass_decay: 1.5, plate_aurel_treble_decay: 0.5, plate_aurel_crossover: 800 };
  const v = reverbToneView(base);
  close(v.rt[0].s, 3, 0.05);
  close(v.rt.at(-1).s, 1, 0.05);
  const damped = reverbToneView({ ...base, plate_damping: 1 });
  assert.ok(damped.rt.at(-1).s < 0.5 * v.rt.at(-1).s && Math.abs(damped.rt[0].s - v.rt[0].s) < 0.05);
  assert.ok(reverbToneView({ ...base, plate_aurel_freeze: 1 }).rt[0].s > 1000);
});

test("the modulation swings by the algorithm's depth and stays still at depth 0", () => {
  const v = reverbMotionView({ ...defaults, plate_aurel_mod_depth: 0.5, plate_aurel_randomness: 0, plate_aurel_mode: 0 }, 3);
  close(v.depthMs, 0.9, 1e-9);
  assert.equal(v.lines.length, 8);
  assert.ok(Math.max(...v.lines.flat().map(Math.abs)) <= 0.9 + 1e-9);
  assert.ok(reverbMotionView({ ...defaults, plate_aurel_mod_depth: 0 }).still);
});
