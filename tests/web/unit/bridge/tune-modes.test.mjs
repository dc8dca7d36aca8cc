import assert from "node:assert/strict";
import { test } from "node:test";

import { TUNE_MODE as M, amountFor, conversionTempo, frequencyOf, reexpressTuneAmount } from "../../../../web/src/bridge/tune-modes.js";

const close = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps * Math.max(1, Math.abs(b)), `${a} vs ${b}`);

test("re-expression keeps the frequency: a table of mode changes", () => {
  const cases = [
    // [old mode, old amount, new mode, tempo, new amount]
    [M.PITCH, 12, M.PART_SUB, 120, 1],
    [M.PITCH, -12, M.PART_SUB, 120, -1],
    [M.PART_SUB, 1, M.PITCH, 120, 12],
    [M.PITCH, 0, M.HZ_OFFSET, 120, 0],
    [M.HZ_OFFSET, 100, M.PITCH, 120, 12 * Math.log2(450 / 440)],
    [M.PITCH, 0, M.SYNC, 120, 880],
    [M.SYNC, 4, M.BEAT_OFFSET, 120, 4 - 880],
    [M.BEAT_OFFSET, 0, M.PITCH, 120, 0],
    [M.PITCH, 0, M.SYNC, 60, 1760],
  ];
  for (const [from, a, to, tempo, expected] of cases) close(reexpressTuneAmount(from, a, to, tempo), expected);
});

test("HERTZ round-trips and caps at 20 kHz", () => {
  const f = frequencyOf(M.HERTZ, 30, 120);
  close(frequencyOf(M.HERTZ, amountFor(M.HERTZ, f, 120), 120), f);
  close(amountFor(M.HERTZ, 1e6, 120), amountFor(M.HERTZ, 20000, 120));
  close(frequencyOf(M.HERTZ, 50, 120), 0.01 * 2000000);
});

test("edge rules: a zero frequency, a missing amount, odd tempos", () => {
  assert.equal(amountFor(M.SYNC, 0, 120), 4);
  assert.equal(amountFor(M.PITCH, 0, 120), 0);
  close(amountFor(M.PART_SUB, 0, 120), 1 - 440 / 0.001);
  close(reexpressTuneAmount(M.PITCH, NaN, M.PART_SUB, 120), 0);
  for (const [t, expected] of [[undefined, 120], [0, 120], ["x", 120], [5, 20], [5000, 999], [140, 140]]) {
    assert.equal(conversionTempo(t), expected);
  }
});
