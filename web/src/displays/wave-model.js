// The oscillator pictures: one idealised cycle of the shape each oscillator is set to. The VA saw
// follows the pulse-width axis (depth, mode and DC law) as the engine does; the wavetable shapes are
// summed from the same partial spectra the engine's bank is designed from, over the first 96
// harmonics, and the wavetable pulse is two saws a width apart. DOM-free.

export const WT_PICTURE_HARMONICS = 96;
export const WT_SHAPE_NAMES = Object.freeze(["SAW", "PLS", "TRI", "SIN", "FRMNT", "GLASS", "ORGAN", "VOWEL", "BRASS", "METAL", "PRIME", "COMB"]);
const PEAK_PHASES = 512;
const TWO_PI = 2 * Math.PI;

export const WAVE_PICTURE_SUFFIXES = Object.freeze(["_wave", "_pw", "_pw_depth", "_pw_mode", "_pw_dc", "_model", "_wt_wave"]);
const WAVE_PICTURE_ID = /^osc[1-4](_wave|_pw|_pw_depth|_pw_mode|_pw_dc|_model|_wt_wave)$/;

export function isWavePictureId(id) {
  return WAVE_PICTURE_ID.test(id);
}

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// The phase the engine's spectrum design gives partial k: SplitMix64's finalizer over a word with
// 0x5731c0de in its upper half and k in its lower half.
export function hashedPhase(k) {
  const M = (1n << 64n) - 1n;
  let z = ((0x5731c0den << 32n) | (BigInt(k >>> 0))) & M;
  z = ((z ^ (z >> 30n)) * 0xbf58476d1ce4e5b9n) & M;
  z = ((z ^ (z >> 27n)) * 0x94d049bb133111ebn) & M;
  z ^= z >> 31n;
  return (TWO_PI * Number(z >> 11n)) / 2 ** 53;
}

function isPrime(h) {
  if (h < 2) return false;
  for (let d = 2; d * d <= h; d++) if (h % d === 0) return false;
  return true;
}

function formant(h, floor, peaks) {
  let e = floor;
  for (const [centre, width, gain] of peaks) e += gain * Math.exp(-0.5 * ((h - centre) / width) ** 2);
  return e / h;
}

const FRMNT_PEAKS = [[3.0, 1.6, 1.0], [7.5, 2.6, 0.62], [15.0, 5.0, 0.34]];
const VOWEL_PEAKS = [[2.0, 1.2, 1.0], [10.0, 2.2, 0.45], [16.0, 3.5, 0.25]];
const ORGAN_BARS = [[1, 1.0], [2, 0.8], [3, 0.5], [4, 0.4], [6, 0.25], [8, 0.15]];

// Amplitude and phase of partials 0..H of a wavetable shape (entry 0, DC, is always 0).
export function wtSpectrum(shapeIdx, H = WT_PICTURE_HARMONICS) {
  const amplitudes = new Float64Array(H + 1);
  const phases = new Float64Array(H + 1);
  const set = (h, a, p) => {
    amplitudes[h] = a;
    phases[h] = p;
  };
  for (let h = 1; h <= H; h++) {
    const saw = 2 / (Math.PI * h);
    switch (shapeIdx) {
      case 0:
      case 1: set(h, saw, Math.PI); break;
      case 2: if (h % 2 === 1) set(h, 8 / (Math.PI ** 2 * h * h), ((h - 1) / 2) % 2 === 0 ? 0 : Math.PI); break;
      case 3: if (h === 1) set(h, 1, 0); break;
      case 4: set(h, formant(h, 0.04, FRMNT_PEAKS), 0); break;
      case 5: set(h, 1 / Math.sqrt(h), hashedPhase(h)); break;
      case 7: set(h, formant(h, 0.03, VOWEL_PEAKS), 0); break;
      case 8: set(h, saw * (1 + 1.6 * Math.exp(-0.5 * ((h - 5.0) / 3.5) ** 2)) * (1 / (1 + (h / 32) ** 2)), Math.PI); break;
      case 9: if (h % 5 === 1 || h % 5 === 4 || h % 9 === 2) set(h, h ** -0.6, hashedPhase(h + 4096)); break;
      case 10: if (h === 1) set(h, 1, 0); else if (isPrime(h)) set(h, h ** -0.8, 0); break;
      case 11: set(h, saw * (h % 4 === 0 ? 0.05 : 1), Math.PI); break;
      default: break;
    }
  }
  if (shapeIdx === 6) for (const [h, a] of ORGAN_BARS) if (h <= H) set(h, a, 0);
  return { amplitudes, phases };
}

const spectrumCache = new Map();
const peakCache = new Map();

function cachedSpectrum(shape) {
  const key = `${shape}:${WT_PICTURE_HARMONICS}`;
  let s = spectrumCache.get(key);
  if (!s) {
    s = wtSpectrum(shape, WT_PICTURE_HARMONICS);
    spectrumCache.set(key, s);
  }
  return s;
}

// The raw cycle of a wavetable shape at phase t.
export function wtRawCycle(shape, t) {
  const { amplitudes, phases } = cachedSpectrum(shape);
  let v = 0;
  for (let h = 1; h < amplitudes.length; h++) if (amplitudes[h] !== 0) v += amplitudes[h] * Math.sin(TWO_PI * h * t + phases[h]);
  return v;
}

export function wtPeak(shape) {
  let p = peakCache.get(shape);
  if (p === undefined) {
    p = 0;
    for (let i = 0; i < PEAK_PHASES; i++) p = Math.max(p, Math.abs(wtRawCycle(shape, i / PEAK_PHASES)));
    if (p === 0) p = 1;
    peakCache.set(shape, p);
  }
  return p;
}

const wrap = (t) => ((t % 1) + 1) % 1;

export function wtCurveValue(t, wtWave, pw) {
  const shape = Math.round(Number(wtWave)) || 0;
  if (shape === 1) {
    const w = clamp(Number.isFinite(Number(pw)) ? Number(pw) : 0.5, 0.05, 0.95);
    const saw = (p) => wtRawCycle(0, wrap(p)) / wtPeak(0);
    return saw(t - w) - saw(t) + (2 * w - 1);
  }
  if (shape < 0 || shape >= WT_SHAPE_NAMES.length) return 0;
  return -wtRawCycle(shape, wrap(t)) / wtPeak(shape);
}

function vaSaw(t, shape) {
  const saw = (p) => 1 - 2 * p;
  const depth = clamp(shape.pwDepth, 0, 1);
  if (depth === 0) return saw(t);
  const pw = clamp(shape.pw, 0.05, 0.95);
  const s = shape.pwMode === 1 ? 1 : -1;
  const t2 = wrap(t - pw + 1);
  const dcOn = s === -1 && shape.pwDc !== 0;
  const dc = dcOn ? clamp(shape.pwDc, 0, 1) * s * depth * (2 * pw - 1) : 0;
  let peak = 1 + depth * (2 * Math.max(pw, 1 - pw) - 1);
  if (dcOn) {
    const a = s * depth;
    const edge = a * (1 - 2 * pw) + dc;
    const mid = 2 * pw - 1 + dc;
    peak = Math.max(Math.abs(-1 + edge), Math.abs(1 + edge), Math.abs(mid + a), Math.abs(mid - a));
  }
  return (saw(t) + s * depth * saw(t2) - dc) / Math.max(1, peak);
}

// The picture's value at phase t (0..1) for a shape record from waveCurveShape.
export function waveCurveValue(t, shape) {
  if (shape.model === 1) return wtCurveValue(t, shape.wtWave, shape.pw);
  switch (shape.wave) {
    case 0: return Math.sin(TWO_PI * t);
    case 1: return t < 0.5 ? 4 * t - 1 : 3 - 4 * t;
    case 3: return t < clamp(shape.pw, 0.05, 0.95) ? 1 : -1;
    default: return vaSaw(t, shape);
  }
}

// Oscillator n's shape from the page's values; pwMod is the live modulation of its width.
export function waveCurveShape(n, values, pwMod = 0) {
  const v = (s) => Number(values[`osc${n}${s}`]);
  const or = (x, d) => (Number.isFinite(x) ? x : d);
  const pw = v("_pw");
  return {
    model: Math.round(v("_model")) || 0,
    wtWave: Math.round(v("_wt_wave")) || 0,
    wave: Math.round(v("_wave")) || 0,
    pw: (pw === 0 || !Number.isFinite(pw) ? 0.5 : pw) + (Number(pwMod) || 0),
    pwDepth: or(v("_pw_depth"), 0),
    pwMode: Math.round(v("_pw_mode")) || 0,
    pwDc: or(v("_pw_dc"), 0),
  };
}
