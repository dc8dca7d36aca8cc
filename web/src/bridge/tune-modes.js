// The tuning amount of an oscillator or LFO means a different thing in each tune mode; when the
// mode changes, the amount is re-expressed so that the audible frequency stays where it was.
// DOM-free.

export const TUNE_MODE_IDS = Object.freeze([
  "osc1_tune_mode", "osc2_tune_mode", "osc3_tune_mode", "osc4_tune_mode",
  "lfo_tune_mode", "lfo2_tune_mode", "lfo3_tune_mode",
]);

export const TUNE_MODE = Object.freeze({ PITCH: 0, PART_SUB: 1, HERTZ: 2, HZ_OFFSET: 3, SYNC: 4, BEAT_OFFSET: 5 });

const A = 440;
const HERTZ_SPAN = Math.log(1 + 2000000);

export function isTuneModeId(id) {
  return TUNE_MODE_IDS.includes(id);
}

// The amount parameter paired with a tune-mode selector.
export function tuneAmountIdFor(modeId) {
  return modeId.replace(/_mode$/, "_amt");
}

// The tempo the conversions use: 120 when missing, zero or not a number, else within 20..999.
export function conversionTempo(tempo) {
  const t = Number(tempo);
  if (!Number.isFinite(t) || t === 0) return 120;
  return Math.min(999, Math.max(20, t));
}

export function frequencyOf(mode, amount, tempo) {
  const a = amount;
  switch (mode) {
    case TUNE_MODE.PITCH:
      return A * 2 ** (a / 12);
    case TUNE_MODE.PART_SUB:
      return a >= 0 ? A * (1 + a) : A / (1 - a);
    case TUNE_MODE.HERTZ:
      return Math.sign(a) * 0.01 * (Math.exp((HERTZ_SPAN * Math.abs(a)) / 50) - 1);
    case TUNE_MODE.HZ_OFFSET:
      return A + a / 10;
    case TUNE_MODE.SYNC:
      return (a * tempo) / 240;
    default:
      return A + (a * tempo) / 240;
  }
}

export function amountFor(mode, f, tempo) {
  switch (mode) {
    case TUNE_MODE.PITCH:
      return f > 0 ? 12 * Math.log2(f / A) : 0;
    case TUNE_MODE.PART_SUB:
      return f >= A ? f / A - 1 : 1 - A / Math.max(f, 0.001);
    case TUNE_MODE.HERTZ:
      return (Math.sign(f) * 50 * Math.log(1 + Math.min(Math.abs(f), 20000) / 0.01)) / HERTZ_SPAN;
    case TUNE_MODE.HZ_OFFSET:
      return (f - A) * 10;
    case TUNE_MODE.SYNC:
      return f === 0 ? 4 : (f * 240) / tempo;
    default:
      return ((f - A) * 240) / tempo;
  }
}

// The amount in the new mode that keeps the frequency of (oldMode, oldAmount).
export function reexpressTuneAmount(oldMode, oldAmount, newMode, tempo) {
  const t = conversionTempo(tempo);
  const a = Number.isFinite(oldAmount) ? oldAmount : 0;
  return amountFor(Math.round(newMode), frequencyOf(Math.round(oldMode), a, t), t);
}
