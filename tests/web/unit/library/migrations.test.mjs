// The migration chain over the examples of each step, from each older format up to the current.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { hertzAmount, presetMigrate } from "../../../../web/src/library/migrations.js";
import { PRESET_MASTER_MAX_F5 } from "../../../../web/src/library/patch-format.js";
import { freshLibrary } from "../support/library.mjs";

beforeEach(() => freshLibrary());

const full = (n) => Array.from({ length: n }, (_, slot) => ({ slot, source: 3, destination: 10, depth: 1 }));
const routeTo = (p, destination) => p.routes.find((r) => r.destination === destination);
const close = (a, b, digits = 6) => assert.ok(Math.abs(a - b) < 10 ** -digits, `${a} vs ${b}`);

function deepFreeze(x) {
  if (x && typeof x === "object") {
    Object.values(x).forEach(deepFreeze);
    Object.freeze(x);
  }
  return x;
}

test("the chain starts at format 1 without a format, refuses a newer or broken one whole", () => {
  const cases = [
    [{ values: {} }, 12],
    [{ format: 12.4, values: {} }, 12],
    [{ format: 13, values: { volume: 0.3 } }, null],
    [{ format: 0, values: {} }, null],
    [{ format: -3 }, null],
    [[1, 2], null],
    ["patch", null],
    [null, null],
  ];
  for (const [input, format] of cases) assert.equal(presetMigrate(input)?.format ?? null, format, JSON.stringify(input));
});

test("no step changes its input, from format 1 all the way", () => {
  const input = deepFreeze({
    values: {
      mod1_depth: 1, volume: 0.3, reverb_model: "HALL", ens_on: "On", ens_rate: 0.9, wah_voice: 22000,
      cab_size_mod_src: "MOD WHEEL", cab_size_mod_depth: 0.5, vca1_cv: "LFO 1", osc1_freq_mode: "SUBHRM",
      osc1_freq_amt: 3, lfo_to_cutoff: 2, drive: 2, ramp2_up: 0.5,
    },
    routes: [{ slot: 0, source: 1, destination: 17 }, { slot: 1, source: 13, destination: 0 }],
  });
  const before = JSON.stringify(input);
  const out = presetMigrate(input);
  assert.equal(out.format, 12);
  assert.equal(JSON.stringify(input), before);
});

test("format 1: a slot's depth value moves onto its route; a route with a bad slot goes", () => {
  const out = presetMigrate({ format: 1, values: { mod6_depth: 2, mod7_depth: 1 }, routes: [{ slot: 5, source: 1, destination: 0 }, { slot: 64, source: 1, destination: 0 }] });
  assert.deepEqual(out.routes, [{ slot: 5, source: 1, destination: 0, depth: 2 }]);
  assert.equal(Object.hasOwn(out.values, "mod6_depth"), false);
  assert.equal(out.values.mod7_depth, 1);
});

test("format 2: depths are divided by format 3's own scale and clamped", () => {
  const out = presetMigrate({ format: 2, values: {}, routes: [
    { slot: 0, source: 0, destination: 51, depth: 98.666664 },
    { slot: 1, source: 0, destination: 8, depth: 4 },
    { slot: 2, source: 0, destination: 500, depth: 3 },
  ] });
  assert.deepEqual(out.routes.map((r) => r.depth), [1, 15, 3]);
});

test("format 3: drive routes turn into octaves around the patch's drive, or are counted", () => {
  const out = presetMigrate({ format: 3, values: { drive: 2 }, routes: [
    { slot: 0, source: 0, destination: 17, depth: 1 },
    { slot: 1, source: 0, destination: 17, depth: -3 },
    { slot: 2, source: 0, destination: 18, depth: 1 },
  ] });
  close(out.routes[0].depth, Math.log2(1.5) / Math.fround(0.6643856));
  assert.equal(out.routes[1].depth, -3);
  close(out.routes[2].depth, Math.log2(2) / Math.fround(0.6643856));
  assert.equal(out.driveRoutesLeftUnconverted, 1);
});

test("format 4: the master volume loses its headroom factor", () => {
  const cases = [[0.3, 1.503563], [1.0, 5.011878], [2.0, 5.011878], [-1, 0]];
  for (const [volume, expected] of cases) close(presetMigrate({ format: 4, values: { volume } }).values.volume, expected);
  assert.equal(presetMigrate({ format: 4, values: { volume: 1 } }).values.volume, PRESET_MASTER_MAX_F5);
  assert.equal(Object.hasOwn(presetMigrate({ format: 4, values: {} }).values, "volume"), false);
});

test("format 5: the reverb model becomes AUREL", () => {
  assert.equal(presetMigrate({ format: 5, values: { reverb_model: "PLATE" } }).values.reverb_model, "AUREL");
  assert.equal(presetMigrate({ format: 5, values: { reverb_model: 0 } }).values.reverb_model, 3);
  assert.equal(Object.hasOwn(presetMigrate({ format: 5, values: {} }).values, "reverb_model"), false);
});

test("format 6: the modulation slot takes the ensemble over unless it was in use", () => {
  const took = presetMigrate({ format: 6, values: { ens_on: 1, ens_rate: 0.8, ens_mix: "x", ens_pos: 3 } }).values;
  assert.deepEqual(
    [took.modfx_on, took.modfx_mode, took.modfx_rate, took.modfx_depth, took.modfx_mix, took.modfx_feedback, took.modfx_spread, took.modfx_pos, took.ens_pos, took.ens_on],
    [1, "ENSEMBLE", 0.8, 0.6, 0.5, 0, 1, 3, 6, 0],
  );
  const numeric = presetMigrate({ format: 6, values: { ens_on: "TRUE", modfx_pos: 2 } }).values;
  assert.deepEqual([numeric.modfx_mode, numeric.modfx_pos, numeric.ens_pos], ["ENSEMBLE", 7, 2]);
  const plain = presetMigrate({ format: 6, values: { ens_on: 0.9 } }).values;
  assert.equal(plain.modfx_mode, 3);
  const busy = presetMigrate({ format: 6, values: { ens_on: 1, modfx_on: 1, modfx_mode: 1 } }).values;
  assert.deepEqual([busy.modfx_mode, busy.ens_on, busy.modfx_pos], [1, 0, undefined]);
  assert.equal(presetMigrate({ format: 6, values: { ens_on: 0.5 } }).values.ens_on, 0.5);
});

test("format 7: the vocal wah's voice resistance becomes its resonance", () => {
  const cases = [[22000, 0], [10000, 0], [33000, 1.5], [100000, 4.2], [250000, 4.2], [0, 1.5], ["27000", 1.5 * Math.log(27000 / 22000) / Math.log(1.5)]];
  for (const [wah_voice, reso] of cases) {
    const out = presetMigrate({ format: 7, values: { wah_voice, wah_reso: 3 } }).values;
    close(out.wah_reso, reso);
    assert.equal(out.wah_voice, 33000);
  }
  assert.equal(presetMigrate({ format: 7, values: { wah_reso: 3 } }).values.wah_reso, 1.5);
  const other = presetMigrate({ format: 7, values: { wah_model: "SYN LADDER", wah_voice: 22000, wah_reso: 3 } }).values;
  assert.deepEqual([other.wah_reso, other.wah_voice], [3, 33000]);
  assert.equal(Object.hasOwn(presetMigrate({ format: 7, values: {} }).values, "wah_reso"), false);
});

test("format 8: selector-and-amount pairs become routes in free slots, the pairs are reset", () => {
  const labelled = presetMigrate({ format: 8, values: {
    cab_size_mod_src: "MOD WHEEL", cab_size_mod_depth: 0.5, outa_pan_src: "Env 1", outa_pan_depth: 0.4, vca1_cv: "LFO 1",
  }, routes: [{ slot: 0, source: 2, destination: 0, depth: 1 }] });
  const cab = routeTo(labelled, 46);
  assert.deepEqual([cab.slot, cab.source, cab.sourceName, cab.destName], [1, 8, "Mod Wheel", "Cab Size"]);
  close(cab.depth, -0.5 / 0.26666667);
  assert.deepEqual([routeTo(labelled, 204).source, routeTo(labelled, 204).slot], [1, 2]);
  close(routeTo(labelled, 204).depth, 0.4 / 0.13333334);
  assert.deepEqual([routeTo(labelled, 206).source, routeTo(labelled, 206).depth], [0, 15]);
  const v = labelled.values;
  assert.deepEqual([v.cab_size_mod_src, v.outa_pan_src, v.vca1_cv, v.cab_size_mod_depth, v.outa_pan_depth], ["OFF", "OFF", "OFF", 0, 0]);
  // Numbers: the jack number less one names the source.
  const numeric = presetMigrate({ format: 8, values: { outb_pan_src: 10, outb_pan_depth: -0.2, vca2_cv: 0, cab_size_mod_src: 1, cab_size_mod_depth: 0 } });
  assert.equal(routeTo(numeric, 205).source, 9);
  assert.equal(routeTo(numeric, 207), undefined);
  assert.equal(routeTo(numeric, 46), undefined);
  assert.deepEqual([numeric.values.outb_pan_src, numeric.values.vca2_cv, numeric.values.cab_size_mod_src], [0, 0, 0]);
});

test("format 8 with every slot in use reports each pair it could not carry over", () => {
  const out = presetMigrate({ format: 8, values: { cab_size_mod_src: 2, cab_size_mod_depth: 0.5, vca1_cv: 1 }, routes: full(64) });
  assert.equal(out.routes.length, 64);
  assert.deepEqual(out.migrationWarnings, [
    "Mod Wheel → Cab Size omitted: all modulation slots are occupied",
    "LFO 1 → CV Amp 1 CV omitted: all modulation slots are occupied",
  ]);
  assert.deepEqual([out.values.cab_size_mod_src, out.values.cab_size_mod_depth, out.values.vca1_cv], [0, 0, 0]);
});

test("format 9: one tune mode and amount per oscillator and LFO", () => {
  const v = presetMigrate({ format: 9, values: {
    osc1_freq_mode: 2, osc1_freq_amt: 3, // SUBHRM
    osc2_mod_mode: 1, osc2_mod_amt: 2.5, // HZ5
    osc3_mod_mode: "MTPLY", osc3_mod_amt: -4,
    osc4_mod_amt: 25, // CENTS
    lfo_freq_mode: 3, lfo_rate: 2, // HERTZ at its default reads the rate
    lfo2_freq_mode: "SYNC",
  } }).values;
  const got = ["osc1", "osc2", "osc3", "osc4", "lfo", "lfo2"].map((p) => [v[`${p}_tune_mode`], v[`${p}_tune_amt`]]);
  assert.deepEqual(got, [[1, -3], [3, 2.5], [1, 1 - 4], [0, 0.5], [2, hertzAmount(2)], [4, 4]]);
  close(hertzAmount(1), 15.9047117, 5);
  assert.deepEqual(presetMigrate({ format: 9, values: {} }).values.osc1_tune_mode, 0);
});

test("format 9: a second tuning operation and everything of Ramp 2 are dropped with warnings", () => {
  const out = presetMigrate({ format: 9, values: { lfo_mod_amt: 3, osc1_freq_amt: 2, osc1_mod_mode: "BEATS", ramp2_up: 0.5, ramp2_hold: 0, vel_ramp2_level: "0.2" }, routes: [
    { slot: 2, source: 13, destination: 0, depth: 1 },
    { slot: 4, source: 0, destination: 178, depth: 1 },
    { slot: 5, source: 0, destination: 176, depth: 1 },
  ] });
  assert.deepEqual(out.routes.map((r) => r.slot), [5]);
  assert.deepEqual(out.migrationWarnings, [
    "osc1: secondary tuning operation omitted",
    "lfo: secondary tuning operation omitted",
    "Ramp 2 route 3 omitted",
    "Ramp 2 route 5 omitted",
    "ramp2_up retired",
    "vel_ramp2_level retired",
  ]);
});

test("format 11: the fixed LFO 1 to cutoff amount becomes a route", () => {
  const fresh = presetMigrate({ format: 11, values: { lfo_to_cutoff: 2 }, routes: [{ slot: 0, source: 3, destination: 0, depth: 1 }] });
  assert.deepEqual(fresh.routes[1], { slot: 1, source: 0, destination: 0, depth: 2, sourceName: "LFO 1", destName: "Cutoff" });
  assert.equal(fresh.values.lfo_to_cutoff, 0);
  const grown = presetMigrate({ format: 11, values: { lfo_to_cutoff: 3 }, routes: [{ slot: 4, source: 0, destination: 0, depth: 14 }] });
  assert.deepEqual([grown.routes.length, grown.routes[0].depth], [1, 15]);
  assert.deepEqual(grown.migrationWarnings, ["LFO 1 → Cutoff depth clipped during migration"]);
  const crowded = presetMigrate({ format: 11, values: { lfo_to_cutoff: 1 }, routes: full(64) });
  assert.deepEqual(crowded.migrationWarnings, ["LFO 1 → Cutoff omitted: all modulation slots are occupied"]);
  assert.equal(crowded.values.lfo_to_cutoff, 0);
});
