// The spectrum analyser's laws: the logarithmic axis from 20 Hz to the lesser of 20 kHz and the
// host's Nyquist frequency, the host's linear bands read per pixel column, the smoothing across
// columns and over time, and the harmonic markers of the last note. DOM-free.

export const SPEC_F_MIN = 20;
export const SPEC_F_MAX = 20000;
export const SPEC_MARKER_MIN_PX = 7;
export const SPEC_FLOOR_DB = -120;
const SPEC_TOP_DB = -10;
const SPEC_FALL_KEEP = 0.3771;

export function spectrumAxis(sampleRate) {
  const nyquist = sampleRate / 2;
  return { nyquist, fMax: Math.min(SPEC_F_MAX, nyquist) };
}

// Frequency at fraction t of the axis, and its inverse.
export function specFreqAt(t, fMax) {
  return SPEC_F_MIN * Math.exp(t * Math.log(fMax / SPEC_F_MIN));
}

export function specFractionOf(f, fMax) {
  return Math.log(f / SPEC_F_MIN) / Math.log(fMax / SPEC_F_MIN);
}

// One level per pixel column from the bands (dB, linear in frequency up to Nyquist).
export function spectrumColumns(bands, columns, sampleRate) {
  const px = Math.max(1, Math.round(columns));
  const out = new Float32Array(px);
  const n = bands.length;
  const { nyquist, fMax } = spectrumAxis(sampleRate);
  for (let p = 0; p < px; p++) {
    const lo = (specFreqAt(p / px, fMax) / nyquist) * n;
    const hi = (specFreqAt((p + 1) / px, fMax) / nyquist) * n;
    let level;
    if (hi - lo < 2) {
      const c = Math.max(0, Math.min(n - 1.001, (lo + hi) / 2 - 0.5));
      const i = Math.floor(c);
      const f = c - i;
      level = bands[i] + (bands[Math.min(n - 1, i + 1)] - bands[i]) * f;
    } else {
      const from = Math.max(0, Math.min(n - 1, Math.floor(lo)));
      const to = Math.max(from + 1, Math.min(n, Math.ceil(hi)));
      level = -Infinity;
      for (let b = from; b < to; b++) if (bands[b] > level) level = bands[b];
    }
    out[p] = Math.max(SPEC_FLOOR_DB, Math.min(0, Number.isNaN(level) ? SPEC_FLOOR_DB : level));
  }
  return out;
}

// Two passes of the 0.25, 0.5, 0.25 filter over the inner columns, in place.
export function smoothColumns(levels) {
  for (let pass = 0; pass < 2; pass++) {
    const src = Float32Array.from(levels);
    for (let p = 1; p < levels.length - 1; p++) levels[p] = 0.25 * src[p - 1] + 0.5 * src[p] + 0.25 * src[p + 1];
  }
  return levels;
}

// Once per new frame: a rise is taken at once, a fall eases toward the new level.
export function applyBallistics(smoothed, levels) {
  for (let p = 0; p < smoothed.length; p++) {
    const v = levels[p];
    smoothed[p] = v > smoothed[p] ? v : smoothed[p] * SPEC_FALL_KEEP + v * (1 - SPEC_FALL_KEEP);
  }
  return smoothed;
}

// -10 dB at the top edge, -120 dB at the bottom.
export function spectrumY(level, h) {
  return ((-level + SPEC_TOP_DB) / (SPEC_TOP_DB - SPEC_FLOOR_DB)) * h;
}

// x of each harmonic marker of f0: up to fMax, from 20 Hz, until two would be closer than 7
// device pixels.
export function harmonicMarkers(f0, w, sampleRate, dpr = 1) {
  const xs = [];
  if (!(f0 > 0)) return xs;
  const { fMax } = spectrumAxis(sampleRate);
  let prev = null;
  for (let n = 1; ; n++) {
    const f = n * f0;
    if (f >= fMax) break;
    if (f < SPEC_F_MIN) continue;
    const x = specFractionOf(f, fMax) * w;
    if (n > 1 && prev !== null && x - prev < SPEC_MARKER_MIN_PX * dpr) break;
    xs.push(x);
    prev = x;
  }
  return xs;
}
