import assert from "node:assert/strict";
import { test } from "node:test";

import {
  meterClipTitle, meterFalling, meterIngest, meterModel, meterPercent, meterRelease, meterRowTitle, meterState, resetMeter, resetMeterClip,
  setMeterSoftClipState,
} from "../../../../web/src/displays/meter-model.js";
import { kScopePeakFloor, makeScopeGain, scopeFramePeak, scopeScaleOf, scopeSpan, scopeTracePoints, scopeTrigger, scopeWindowOf, scopeX } from "../../../../web/src/displays/scope-model.js";
import { applyBallistics, harmonicMarkers, smoothColumns, specFractionOf, spectrumAxis, spectrumColumns, spectrumY } from "../../../../web/src/displays/spectrum-model.js";

const close = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${a} vs ${b}`);

test("the scope triggers on the first rising zero crossing in the window's first half", () => {
  const cases = [
    [[-1, 1, -1, 1, -1, -1, -1, -1], 1],
    [[1, 1, -1, 0, 1, 1, 1, 1], 3],
    [[1, 1, 1, 1, -1, 1, -1, 1], 0], // the crossing at 5 lies in the second half
    [[0, 0, 0, 0, 0, 0, 0, 0], 0],
  ];
  for (const [samples, start] of cases) assert.equal(scopeTrigger(Float32Array.from(samples)), start, samples.join());
});

test("the time base spans the window at the host's rate, at least 16 samples, never past the frame", () => {
  const cases = [
    [[2048, 0, 20, 48000], 960],
    [[2048, 0, 20, 96000], 1920],
    [[2048, 100, 100, 48000], 1948],
    [[2048, 0, 50, 48000], 2048],
    [[2048, 0, 1, 8000], 16],
    [[2048, 1020, 20, 96000], 1028],
  ];
  for (const [args, span] of cases) assert.equal(scopeSpan(...args), span, args.join());
  const ch = [Float32Array.from([0.9, 0.1, 0.2, 0.3]), Float32Array.from([0, -0.5, 0, 0])];
  assert.equal(scopeFramePeak(ch, 1, 2), 0.5, "only the drawn samples count");
});

test("a trace keeps every sample where a pixel column holds two or fewer, else each column's lowest and highest in order", () => {
  const sparse = Float32Array.from({ length: 64 }, (_, i) => Math.sin(i));
  const [all, n] = scopeTracePoints(sparse, 4, 50, 200, null);
  assert.deepEqual([...all.subarray(0, n)], Array.from({ length: 50 }, (_, i) => i));

  let seed = 7;
  const noise = Float32Array.from({ length: 2048 }, () => ((seed = (seed * 48271) % 2147483647) / 2147483647) * 2 - 1);
  const start = 10;
  const span = 1920;
  const w = 192;
  const [kept, count] = scopeTracePoints(noise, start, span, w, new Int32Array(4));
  const picked = [...kept.subarray(0, count)];
  assert.ok(picked.every((v, k) => k === 0 || v > picked[k - 1]), "in the order the samples came");
  assert.ok(count <= 2 * (w + 1), `${count} points for ${w} columns`);
  const columns = new Map();
  for (let i = 0; i < span; i++) {
    const col = Math.floor(scopeX(i, span, w));
    const c = columns.get(col) || { lo: Infinity, hi: -Infinity, kept: [] };
    c.lo = Math.min(c.lo, noise[start + i]);
    c.hi = Math.max(c.hi, noise[start + i]);
    columns.set(col, c);
  }
  for (const i of picked) columns.get(Math.floor(scopeX(i, span, w))).kept.push(noise[start + i]);
  for (const [col, c] of columns) {
    assert.equal(Math.min(...c.kept), c.lo, `column ${col} keeps its lowest`);
    assert.equal(Math.max(...c.kept), c.hi, `column ${col} keeps its highest`);
  }
});

test("the auto scale follows a rise at once and a fall by 3 % per frame, down to its floor", () => {
  const g = makeScopeGain();
  close(g.gainFor(0.5, "auto"), 2);
  close(g.gainFor(0.5, "auto"), 2, 0);
  close(g.gainFor(0.25, "auto"), 1 / (0.5 * 0.97));
  close(g.gainFor(0.9, "auto"), 1 / 0.9);
  for (let i = 0; i < 400; i++) g.gainFor(0, "auto");
  close(g.autoPeak, kScopePeakFloor);
  assert.equal(g.gainFor(0.5, 4), 4, "a fixed scale is its number");
  assert.deepEqual(["auto", "0.25", 8, "3", "x"].map(scopeScaleOf), ["auto", 0.25, 8, null, null]);
  assert.deepEqual(["20", 100, 3, null].map(scopeWindowOf), [20, 100, null, null]);
});

test("the spectrum axis ends at the lesser of 20 kHz and Nyquist; levels read from -10 to -120 dB", () => {
  assert.deepEqual(spectrumAxis(48000), { nyquist: 24000, fMax: 20000 });
  assert.deepEqual(spectrumAxis(32000), { nyquist: 16000, fMax: 16000 });
  close(specFractionOf(20, 20000), 0);
  close(specFractionOf(20000, 20000), 1);
  assert.deepEqual([-10, -65, -120].map((db) => spectrumY(db, 110)), [0, 55, 110]);
  const flat = spectrumColumns(new Float32Array(128).fill(-300), 50, 48000);
  assert.ok(flat.every((v) => v === -120), "limited to the floor");
});

test("columns wider than two bands take the loudest band; the smoothing spreads a spike", () => {
  const bands = new Float32Array(128).fill(-100);
  bands[100] = -20;
  const cols = spectrumColumns(bands, 40, 48000);
  assert.equal(Math.max(...cols), -20, "a wide high column keeps the band's peak");
  const spike = Float32Array.from([-100, -100, -20, -100, -100]);
  smoothColumns(spike);
  assert.deepEqual([...spike].map((v) => Math.round(v)), [-100, -80, -70, -80, -100]);
});

test("the spectrum rises at once and falls by the ballistic blend", () => {
  const smooth = Float32Array.from([-60, -60]);
  applyBallistics(smooth, Float32Array.from([-30, -90]));
  close(smooth[0], -30, 1e-5);
  close(smooth[1], -60 * 0.3771 + -90 * 0.6229, 1e-4);
});

test("harmonic markers stop where neighbours would be closer than 7 device pixels", () => {
  const w = 400;
  const xs = harmonicMarkers(110, w, 48000, 1);
  assert.ok(xs.length > 3);
  for (let i = 1; i < xs.length; i++) assert.ok(xs[i] - xs[i - 1] >= 7);
  const next = specFractionOf(110 * (xs.length + 1), 20000) * w;
  assert.ok(next - xs.at(-1) < 7, "the next one would crowd");
  assert.ok(harmonicMarkers(110, w, 48000, 2).length < xs.length, "device pixels scale the spacing");
  assert.deepEqual(harmonicMarkers(0, w, 48000), []);
});

test("the meter's rows follow the channel count: SUM, then L and R, then SUM again", () => {
  resetMeter();
  meterIngest([Float32Array.of(0.5)], 0, null);
  assert.deepEqual(meterModel().map((r) => r.name), ["SUM"]);
  meterIngest([Float32Array.of(0.5), Float32Array.of(-0.25)], 10, null);
  assert.deepEqual(meterModel().map((r) => r.name), ["L", "R"]);
  close(meterModel()[1].peakDb, 20 * Math.log10(0.25));
  meterIngest([Float32Array.of(0)], 20, null);
  assert.deepEqual(meterModel().map((r) => [r.name, r.peakDb]), [["SUM", -60]]);
  assert.equal(meterState.frames, 3);
});

test("the hold marker waits 1.5 s at a transient, then falls 20 dB per second until it meets the peak", () => {
  resetMeter();
  const frame = (v) => [Float32Array.of(v)];
  meterIngest(frame(1), 0, null);
  const cases = [[1000, 0], [1500, 0], [2000, -10], [2500, -20]];
  for (const [now, db] of cases) {
    meterIngest(frame(0.01), now, null);
    close(meterModel()[0].holdDb, db, 1e-9);
  }
  meterIngest(frame(0.01), 4000, null);
  close(meterModel()[0].holdDb, -40, 1e-5);
  assert.equal(meterPercent(-60), "0.00%");
  assert.equal(meterPercent(24), "100.00%");
  assert.equal(meterPercent(0), "71.43%");
});

test("once the frames stop, the hold keeps falling to the last frame's peak and then rests", () => {
  resetMeter();
  meterIngest([Float32Array.of(0.5), Float32Array.of(0.25)], 0, null);
  meterIngest([Float32Array.of(0), Float32Array.of(0.001)], 100, null);
  assert.ok(meterFalling(), "held above the peaks");
  const cases = [[1500, [-6.02, -12.04]], [2000, [-16.02, -22.04]], [3000, [-36.02, -42.04]], [4400, [-64.02, -60]]];
  for (const [now, dbs] of cases) {
    meterRelease(now);
    meterModel().forEach((row, c) => close(row.holdDb, dbs[c], 0.01));
  }
  assert.ok(!meterFalling(), "at rest: under the bar's floor, and on the last peak");
  assert.equal(meterState.channels[1].hold, meterState.channels[1].peak);
});

test("knee and over: the soft clip limits above 0.75, the clip latches at 1.0 until cleared", () => {
  resetMeter();
  const cases = [
    // [softClip, pre, knee, over, clipped]
    [true, 0.8, true, false, false],
    [true, 1.2, true, true, true],
    [false, 0.8, false, false, false],
  ];
  for (const [soft, pre, knee, over, clipped] of cases) {
    resetMeter();
    setMeterSoftClipState(soft);
    meterIngest([Float32Array.of(0.1)], 0, [pre]);
    const [row] = meterModel();
    assert.deepEqual([row.knee, row.over, row.clipped], [knee, over, clipped], `${soft} ${pre}`);
  }
  meterIngest([Float32Array.of(0.1)], 10, null);
  assert.equal(meterModel()[0].clipped, false);
  resetMeter();
  meterIngest([Float32Array.of(0.1)], 0, [1.2]);
  meterIngest([Float32Array.of(0.1)], 10, null);
  assert.equal(meterModel()[0].clipped, true, "latched");
  close(meterModel()[0].pre, 0.1, 1e-7); // no pre-clip figure: the frame's own peak
  resetMeterClip();
  assert.equal(meterModel()[0].clipped, false);
});

test("the meter's tooltips say what the output stage did", () => {
  const over = { pre: 1.2, preDb: 20 * Math.log10(1.2), over: true, knee: true };
  assert.equal(meterRowTitle(over, true), "Over: the output stage was handed 1.20 (1.6 dBFS) — turn the master down");
  assert.equal(meterRowTitle(over, false), "Over: the output reached 1.20 (1.6 dBFS), past full scale. Velorin passes it through unclipped; turn the master or the track down");
  assert.equal(meterRowTitle({ pre: 0.8, preDb: -1.9, over: false, knee: true }, true), "Limiting: the output stage was handed 0.80, above its 0.75 threshold");
  assert.equal(meterRowTitle({ pre: 0.1, preDb: -20, over: false, knee: false }, true), "Output level");
  assert.ok(meterClipTitle(true).endsWith("while the soft clip is merely limiting."));
  assert.ok(meterClipTitle(false).endsWith("so turn the master or the track down."));
});
