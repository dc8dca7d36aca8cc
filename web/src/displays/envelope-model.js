// The envelope pictures: the curve of each envelope from its knobs (proportions, not times) in the
// shape its personality draws, and the live dot from the modulation frame. DOM-free.

import { knobNorm } from "../vocab/taper.js";

export const ENVELOPE_STAGE_NAMES = Object.freeze(["idle", "attack", "hold", "decay", "sustain", "release"]);
const SUSTAIN_WIDTH = 0.18;

// The parameter ids of envelope n (1..3).
export function envelopeIds(n) {
  const p = n === 1 ? "env_" : `env${n}_`;
  return { a: `${p}a`, d: `${p}d`, s: `${p}s`, r: `${p}r`, personality: `${p}personality`, punch: `${p}punch`, hold: `${p}hold` };
}

export const ENVELOPE_PARAM_IDS = Object.freeze(new Set([1, 2, 3].flatMap((n) => Object.values(envelopeIds(n)))));

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const E4 = Math.exp(-4);
const s = (t, k) => (1 - Math.exp(-k * t)) / (1 - Math.exp(-k));

export function envelopePunchWeights(punch) {
  const straighten = Math.max(0, -punch);
  const harden = Math.max(0, punch);
  return { straighten, harden, ramp: Math.min(1, straighten / 0.5), ease: Math.max(0, (straighten - 0.5) / 0.5) };
}

function ease(snap, t) {
  return snap ? 1 - (1 - t) ** 3 : (1 - Math.exp(-4 * t)) / (1 - E4);
}

function attackAt(snap, punch, t) {
  const base = snap ? t : s(t, 3);
  if (punch === 0) return base;
  const w = envelopePunchWeights(punch);
  const fast = snap ? 1 - (1 - t) ** 4 : s(t, 18);
  const slow = snap ? t ** 4 : (Math.exp(18 * t) - 1) / (Math.exp(18) - 1);
  return base + w.ramp * (t - base) + w.ease * (0.5 * t + 0.5 * slow - t) + w.harden * (0.5 * t + 0.5 * fast - base);
}

function hardTail(d, y) {
  const k = y * 0.1367049934;
  return 0.8785517801 * d ** 12 + 0.1214482199 * (k < 1 ? 1 - k ** 1.5 : 0);
}

// The decay's remaining fraction at t (1 at the start, 0 at the end).
export function envelopeDecayRemain(snap, punch, t) {
  const w = envelopePunchWeights(punch);
  if (snap) {
    const m = 1 - t;
    if (punch === 0) return m ** 3;
    return m ** 3 + w.ramp * (m - m ** 3) + w.ease * (1 - t ** 1.5 - m) + w.harden * (0.5358413 * m ** 20 + 0.4641587 * m ** 2 - m ** 3);
  }
  const rc = (Math.exp(-4 * t) - E4) / (1 - E4);
  if (punch === 0) return rc;
  const lin = 1 - (4 * t * 0.9) / Math.LN10;
  const ez = 1 - (4 * t * 0.404836) ** 1.5;
  const neg = Math.max(0, lin + w.ease * (ez - lin));
  const end = hardTail(E4, 4);
  const hardN = (hardTail(Math.exp(-4 * t), 4 * t) - end) / (1 - end);
  return rc + w.ramp * (neg - rc) + w.harden * (hardN - rc);
}

function stageWidth(d, v) {
  return 0.03 + 2.97 * (d ? clamp(knobNorm(d, v), 0, 1) : 0);
}

// The curve of envelope n from the current values: points on a unit box (x 0..1, peak height 1),
// the starts of decay, sustain and release, and the live dot when a voice sounds.
export function envelopeCurveModel(n, defsById, values, modFrame) {
  const ids = envelopeIds(n);
  const val = (id) => Number(values[id]);
  const sustain = clamp(val(ids.s) || 0, 0, 1);
  const punch = clamp(val(ids.punch) || 0, -1, 1);
  const snap = Math.round(val(ids.personality)) === 1;
  const hold = snap ? 0.02 + 0.08 * clamp(defsById.get(ids.hold) ? knobNorm(defsById.get(ids.hold), val(ids.hold)) : 0, 0, 1) : 0;
  const wa = stageWidth(defsById.get(ids.a), val(ids.a));
  const wd = stageWidth(defsById.get(ids.d), val(ids.d));
  const wr = stageWidth(defsById.get(ids.r), val(ids.r));
  const shared = 1 - SUSTAIN_WIDTH - hold;
  const total = wa + wd + wr;
  const A = (shared * wa) / total;
  const D = (shared * wd) / total;
  const R = (shared * wr) / total;
  const x0 = { attack: 0, hold: A, decay: A + hold, sustain: A + hold + D, release: A + hold + D + SUSTAIN_WIDTH };
  const decayY = (t) => (punch === 0 ? 1 + (sustain - 1) * ease(snap, t) : sustain + (1 - sustain) * envelopeDecayRemain(snap, punch, t));
  const releaseY = (t) => sustain * (1 - ease(snap, t));
  const points = [];
  for (let i = 0; i <= 12; i++) points.push([(i / 12) * A, attackAt(snap, punch, i / 12)]);
  if (hold > 0) points.push([x0.decay, 1]);
  for (let i = 1; i <= 14; i++) points.push([x0.decay + (i / 14) * D, decayY(i / 14)]);
  points.push([x0.release, sustain]);
  for (let i = 1; i <= 14; i++) points.push([x0.release + (i / 14) * R, releaseY(i / 14)]);

  const env = modFrame && modFrame.envelopes ? modFrame.envelopes[n - 1] : null;
  let dot = { visible: false, stage: "idle", x: 0, y: 0 };
  if (env) {
    const stage = ENVELOPE_STAGE_NAMES[env.stage] || "idle";
    const p = env.progress;
    const at = {
      attack: [p * A, attackAt(snap, punch, p)],
      hold: [x0.hold + p * hold, 1],
      decay: [x0.decay + p * D, decayY(p)],
      sustain: [x0.sustain + SUSTAIN_WIDTH / 2, sustain],
      release: [x0.release + p * R, releaseY(p)],
    }[stage];
    dot = { visible: Boolean(modFrame.sounding && env.stage !== 0 && at), stage, x: at ? at[0] : 0, y: at ? at[1] : 0 };
  }
  return { n, snap, sustain, punch, hold, widths: { attack: A, hold, decay: D, sustain: SUSTAIN_WIDTH, release: R }, starts: x0, points, dot };
}
