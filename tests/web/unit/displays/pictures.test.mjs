import assert from "node:assert/strict";
import { test } from "node:test";

import { adoptRegistry, defsById, state } from "../../../../web/src/bridge/registry.js";
import { arpDisplayLabel, arpDisplayModel, arpDisplayStateName } from "../../../../web/src/displays/arp-model.js";
import { envelopeCurveModel, envelopeIds } from "../../../../web/src/displays/envelope-model.js";
import { lfoCurveValue, lfoShownValue } from "../../../../web/src/displays/lfo-model.js";
import { WT_PICTURE_HARMONICS, waveCurveShape, waveCurveValue, wtCurveValue, wtPeak, wtSpectrum } from "../../../../web/src/displays/wave-model.js";
import { knobValueAt } from "../../../../web/src/vocab/taper.js";
import { registryFixture, wtSpectraFixture } from "../support/fixtures.mjs";

adoptRegistry(registryFixture());
const close = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${a} vs ${b}`);

function envValues(n, set) {
  const v = Object.create(null);
  Object.assign(v, state.values);
  const ids = envelopeIds(n);
  for (const [k, x] of Object.entries(set)) v[ids[k]] = k === "a" || k === "d" || k === "r" ? knobValueAt(defsById.get(ids[k]), x) : x;
  return v;
}

test("envelope widths: equal knob positions share equally; a minimum attack is 0.03 of the share", () => {
  const eq = envelopeCurveModel(1, defsById, envValues(1, { a: 0.5, d: 0.5, r: 0.5, s: 0.5, personality: 0, punch: 0 }), null);
  close(eq.widths.attack, eq.widths.decay);
  close(eq.widths.decay, eq.widths.release);
  close(eq.widths.attack + eq.widths.decay + eq.widths.release, 1 - 0.18);
  const fast = envelopeCurveModel(2, defsById, envValues(2, { a: 0, d: 1, r: 1, personality: 0 }), null);
  close(fast.widths.attack / (fast.widths.attack + fast.widths.decay + fast.widths.release), 0.03 / (0.03 + 2 * 3));
  const snap = envelopeCurveModel(3, defsById, envValues(3, { personality: 1, hold: defsById.get("env3_hold").min }), null);
  close(snap.widths.hold, 0.02);
  assert.equal(snap.points.length, 13 + 1 + 14 + 1 + 14);
});

test("at punch 0 the curves are the ease curves; the sustain dot sits mid-segment while a voice sounds", () => {
  for (const [personality, ease] of [[1, (t) => 1 - (1 - t) ** 3], [0, (t) => (1 - Math.exp(-4 * t)) / (1 - Math.exp(-4))]]) {
    const m = envelopeCurveModel(1, defsById, envValues(1, { s: 0.4, punch: 0, personality }), null);
    const decay = m.points.slice(13 + (m.hold > 0 ? 1 : 0), 13 + (m.hold > 0 ? 1 : 0) + 14);
    decay.forEach(([, y], i) => close(y, 1 + (0.4 - 1) * ease((i + 1) / 14), 1e-12));
    const release = m.points.slice(-14);
    release.forEach(([, y], i) => close(y, 0.4 * (1 - ease((i + 1) / 14)), 1e-12));
    const attack = m.points.slice(0, 13).map(([, y]) => y);
    close(attack[6], personality ? 0.5 : (1 - Math.exp(-1.5)) / (1 - Math.exp(-3)), 1e-12);
  }
  const v = envValues(1, { s: 0.6, punch: 0 });
  const frame = (stage, sounding) => ({ sounding, envelopes: [{ stage, progress: 0.3 }, { stage: 0, progress: 0 }, { stage: 0, progress: 0 }] });
  const m = envelopeCurveModel(1, defsById, v, frame(4, true));
  assert.equal(m.dot.visible, true);
  close(m.dot.x, m.starts.sustain + 0.09);
  close(m.dot.y, 0.6);
  assert.equal(envelopeCurveModel(1, defsById, v, frame(4, false)).dot.visible, false);
  assert.equal(envelopeCurveModel(1, defsById, v, frame(0, true)).dot.visible, false);
  assert.equal(envelopeCurveModel(1, defsById, v, null).dot.visible, false);
});

test("LFO shapes at their landmarks; smoothing turns RANDOM toward DRUNK", () => {
  const cases = [
    [1, 0, -1], [1, 0.5, 1], [1, 1.25, 0], [0, 0.25, 1], [2, 0, -1], [3, 0, 1], [4, 0.49, 1], [4, 0.5, -1], [4, -0.25, -1],
  ];
  for (const [shape, t, v] of cases) close(lfoCurveValue(t, shape), v, 1e-12);
  close(lfoShownValue(0.3, 5, 1, 0), lfoCurveValue(0.3, 6));
  close(lfoShownValue(0.3, 1, 1, 0), lfoCurveValue(0.3, 1), 1e-12);
});

test("the arpeggiator display: steps, held notes, pitch span and its label", () => {
  const idle = arpDisplayModel(null);
  assert.deepEqual([idle.lo, idle.hi, idle.gate, arpDisplayStateName(idle), arpDisplayLabel(idle)], [60, 72, 0.8, "idle", "Arpeggiator idle, 0 notes held"]);
  const frame = { running: true, gateOpen: true, rest: false, stepIndex: 1, stepPhase: 0.5, ratchetCount: 2, chordCount: 1, patternCount: 3, heldCount: 1, gate: 0.5, stepCount: 3, notes: [64, 64, 64, 70], held: [64, -1] };
  const m = arpDisplayModel(frame);
  assert.deepEqual([m.steps, m.held, m.lo, m.hi], [[64, 64, 64], [64], 58, 70]);
  assert.equal(arpDisplayLabel(m), "Arpeggiator: step 2 of 3, 1 notes held");
  assert.equal(arpDisplayStateName({ ...m, running: false }), "held");
});

const shape = (o) => ({ model: 0, wave: 2, wtWave: 0, pw: 0.5, pwDepth: 0, pwMode: 0, pwDc: 0, ...o });

test("VA pictures: the pulse follows its width and live modulation, within 0.05..0.95", () => {
  const highShare = (s) => Array.from({ length: 1000 }, (_, i) => waveCurveValue(i / 1000, s)).filter((v) => v > 0).length / 1000;
  const values = Object.assign(Object.create(null), { osc1_model: 0, osc1_wave: 3, osc1_pw: 0.3 });
  close(highShare(waveCurveShape(1, values)), 0.3);
  close(highShare(waveCurveShape(1, values, 0.2)), 0.5);
  close(highShare(shape({ wave: 3, pw: 0.99 })), 0.95);
  close(highShare(shape({ wave: 3, pw: 0.01 })), 0.05);
  assert.equal(waveCurveShape(1, Object.assign(Object.create(null), { osc1_pw: 0 })).pw, 0.5);
});

test("VA saw: a falling ramp at depth 0; at depth 1, SUM and width 0.5 two shifted saws within -1..+1", () => {
  for (const t of [0, 0.25, 0.5, 0.75]) close(waveCurveValue(t, shape({})), 1 - 2 * t, 1e-12);
  const sum = shape({ pwDepth: 1, pwMode: 1, pw: 0.5 });
  for (const t of [0.1, 0.3, 0.6, 0.9]) {
    const t2 = (t - 0.5 + 1) % 1;
    close(waveCurveValue(t, sum), ((1 - 2 * t) + (1 - 2 * t2)) / 1, 1e-12);
  }
  const diff = shape({ pwDepth: 1, pwMode: 0, pw: 0.3, pwDc: 1 });
  const vals = Array.from({ length: 500 }, (_, i) => waveCurveValue(i / 500, diff));
  assert.ok(Math.max(...vals.map(Math.abs)) <= 1 + 1e-12, "scaled into -1..+1");
  close(waveCurveValue(0.2, shape({ wave: 0 })), Math.sin(0.4 * Math.PI));
  close(waveCurveValue(0.5, shape({ wave: 1 })), 1);
});

test("wavetable pictures: SIN is -sin, SAW peaks at exactly 1, a shape past the list is flat", () => {
  for (const t of [0.1, 0.25, 0.7]) close(wtCurveValue(t, 3, 0.5), -Math.sin(2 * Math.PI * t), 1e-12);
  const saw = Array.from({ length: 512 }, (_, i) => Math.abs(wtCurveValue(i / 512, 0, 0.5)));
  close(Math.max(...saw), 1, 1e-12);
  assert.ok(wtPeak(0) > 1, "the band-limited saw overshoots before it is scaled");
  for (const t of [0.1, 0.5, 0.9]) assert.equal(wtCurveValue(t, 12, 0.5), 0);
  const pulse = (pw) => Array.from({ length: 200 }, (_, i) => wtCurveValue((i + 0.5) / 200, 1, pw));
  const high = (vals) => vals.filter((v) => v > 0).length / vals.length;
  close(high(pulse(0.3)), 0.3, 0.02);
  const model = waveCurveShape(1, Object.assign(Object.create(null), { osc1_model: 1, osc1_wt_wave: 3, osc1_wave: 3 }));
  close(waveCurveValue(0.25, model), -1, 1e-12, "the wavetable model draws its own wave, not the VA one");
});

test("the page's wavetable spectra agree with the engine's partial by partial", () => {
  const engine = wtSpectraFixture();
  assert.equal(engine.length, 12);
  const wrap = (p) => ((p % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI);
  for (const { shape: idx, amplitudes, phases } of engine) {
    const page = wtSpectrum(idx, WT_PICTURE_HARMONICS);
    assert.equal(amplitudes.length, WT_PICTURE_HARMONICS + 1);
    for (let h = 0; h <= WT_PICTURE_HARMONICS; h++) {
      const a = amplitudes[h];
      assert.ok(Math.abs(page.amplitudes[h] - a) <= 1e-6 * Math.max(1e-3, a), `shape ${idx} partial ${h}: ${page.amplitudes[h]} vs ${a}`);
      if (a === 0) continue;
      const d = Math.abs(wrap(page.phases[h]) - wrap(phases[h]));
      assert.ok(Math.min(d, 2 * Math.PI - d) < 1e-5, `shape ${idx} partial ${h} phase ${page.phases[h]} vs ${phases[h]}`);
    }
  }
});
