// The reverb console's pictures as data, from the parameters and the engine's fixed tables: the
// level over time after a short sound (pre-delay, the algorithm's early reflections, the tail with
// its gate or reverse envelope), the decay time across frequency (bass and treble decay split at
// the crossover, the tilt, the damping in the loop, the wet signal's cuts) and the delay
// modulation of the tank's eight lines. DOM-free.

// The pictures that depend on each parameter.
const READS = {
  decay: ["plate_decay", "plate_size", "plate_diffusion", "plate_aurel_predelay", "plate_aurel_predelay_sync",
    "plate_aurel_predelay_note", "plate_aurel_early_late", "plate_aurel_early_bypass", "plate_aurel_freeze",
    "plate_aurel_shape", "tempo", "plate_aurel_mode"],
  tone: ["plate_decay", "plate_size", "plate_damping", "plate_aurel_tone", "plate_aurel_bass_decay", "plate_aurel_treble_decay",
    "plate_aurel_crossover", "plate_aurel_low_cut", "plate_aurel_high_cut", "plate_aurel_freeze", "plate_aurel_mode"],
  motion: ["plate_aurel_mod_depth", "plate_aurel_mod_rate", "plate_aurel_randomness", "plate_aurel_mode"],
};
export const AUREL_VIZ_KIND_BY_PARAM = new Map();
for (const [kind, ids] of Object.entries(READS)) {
  for (const id of ids) AUREL_VIZ_KIND_BY_PARAM.set(id, [...(AUREL_VIZ_KIND_BY_PARAM.get(id) || []), kind]);
}
export function aurelVizReads(kind) {
  return READS[kind] || [];
}
export const AUREL_VIZ_KINDS = Object.freeze(["decay", "tone", "motion"]);
export const AUREL_MODE_ID = "plate_aurel_mode";

// The early reflections every algorithm without its own list uses, and the small room's list:
// [delay ms, left gain, right gain].
const DEFAULT_TAPS = [[8.1, 0.2, 0.07], [11.7, 0.06, 0.18], [17.3, 0.15, 0.05], [23.9, 0.04, 0.14], [32.7, 0.1, 0.035], [45.1, 0.03, 0.085]];
const ROOM_TAPS = [[9.7, 0.32, 0.12], [13.1, 0.1, 0.3], [19.3, 0.24, 0.08], [24.7, 0.07, 0.22], [31.9, 0.16, 0.05], [41.3, 0.04, 0.13], [53.9, 0.09, 0.03]];

// The algorithms' fixed settings the pictures read: the tank lines at size 1 (ms), the early list,
// the tail envelope (0 none, 1 gate, 2 reverse swell), damping scale and floor, modulation depth
// and rate scales, bass and treble decay scales, and whether the early taps follow Size.
const MODES = [
  [[41.7, 54.9, 66.9, 78.3, 90.1, 101.3, 113.9, 127.7], "default", 0, 1.0, 0, 1.0, 1.0, 1, 1, false],
  [[61.3, 79.9, 97.7, 113.3, 131.9, 149.3, 167.9, 187.1], "default", 0, 0.9, 0, 1.0, 0.8, 1, 1, false],
  [[149, 211, 283, 367, 449, 541, 631, 733], "default", 0, 1.15, 0, 1.6, 0.6, 1, 1, false],
  [[43.7, 57.1, 71.3, 83.9, 97.9, 109.7, 122.3, 139.9], "default", 0, 0.85, 0, 2.2, 1.8, 1, 1, false],
  [[22.1, 27.3, 31.7, 36.1, 41.9, 46.3, 51.7, 57.1], "default", 0, 0.8, 0, 0.45, 1.3, 1, 1.15, false],
  [[37.1, 47.9, 59.3, 71.9, 83.3, 94.9, 107.3, 119.9], "default", 0, 1.0, 0.35, 1.3, 0.7, 1, 1, false],
  [[17.3, 22.9, 28.7, 34.1, 41.3, 47.9, 54.7, 61.3], "room", 0, 1.25, 0, 0.4, 1.0, 1, 1, false],
  [[29.3, 37.1, 46.7, 57.1, 68.3, 79.7, 92.9, 107.3], "default", 1, 1.0, 0, 0.55, 1.2, 1, 1, false],
  [[53.9, 68.3, 83.9, 101.3, 119.3, 139.9, 163.7, 188.9], "default", 2, 0.92, 0, 0.8, 0.75, 1, 1, false],
  [[23.1, 29.7, 35.9, 42.7, 49.9, 57.7, 65.9, 74.3], "computed", 0, 1.28, 0, 0.12, 0.45, 1.08, 0.72, true],
].map(([lines, taps, envelope, dampScale, dampFloor, depthScale, rateScale, bassScale, trebleScale, roomScaled]) =>
  Object.freeze({ lines, taps, envelope, dampScale, dampFloor, depthScale, rateScale, bassScale, trebleScale, roomScaled }));

const RATE = 48000; // the rate the loop's damping is pictured at
const SOUND_MS = 343 / 1000; // metres per millisecond

const num = (v, d) => (Number.isFinite(Number(v)) ? Number(v) : d);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

export function reverbMode(values) {
  return clamp(Math.round(num(values[AUREL_MODE_ID], 0)), 0, MODES.length - 1);
}

// The computed room's reflections, as the engine builds them for its last algorithm: images of the
// source in a 7.4 x 5.8 x 3.2 m room up to the fourth order, heard by two ears 18 cm apart.
let roomTapsCache = null;
function computedRoomTaps() {
  if (roomTapsCache) return roomTapsCache;
  const dims = [7.4, 5.8, 3.2];
  const src = [2.15, 1.55, 1.35];
  const ears = [[5.15 - 0.09, 4.05, 1.28], [5.15 + 0.09, 4.05, 1.28]];
  const taps = [];
  for (let nx = -2; nx <= 2; nx++) {
    for (let ny = -2; ny <= 2; ny++) {
      for (let nz = -1; nz <= 1; nz++) {
        const n = Math.abs(nx) + Math.abs(ny) + Math.abs(nz);
        if (n < 1 || n > 4) continue;
        const image = [nx, ny, nz].map((k, a) => 2 * k * dims[a] + (k % 2 === 0 ? src[a] : -src[a]));
        const [dL, dR] = ears.map((e) => Math.hypot(image[0] - e[0], image[1] - e[1], image[2] - e[2]));
        const amp = 0.73 ** n;
        const cross = Math.min(0.38, 0.16 + 0.045 * n);
        const aL = amp / Math.max(1, dL);
        const aR = amp / Math.max(1, dR);
        taps.push({ tL: dL / SOUND_MS, tR: dR / SOUND_MS, l: aL, r: aR, cross });
      }
    }
  }
  taps.sort((a, b) => (a.tL + a.tR) - (b.tL + b.tR));
  const kept = taps.slice(0, 64);
  const power = (side) => kept.reduce((s, t) => s + t[side] ** 2 * ((1 - t.cross) ** 2 + t.cross ** 2), 0);
  const k = 0.58 / Math.sqrt(Math.max(power("l"), power("r"), 1e-12));
  roomTapsCache = kept.map((t) => [(t.tL + t.tR) / 2, t.l * k, t.r * k]);
  return roomTapsCache;
}

function modeTaps(cfg) {
  if (cfg.taps === "room") return ROOM_TAPS;
  if (cfg.taps === "computed") return computedRoomTaps();
  return DEFAULT_TAPS;
}

function tempoOf(values) {
  const t = num(values.tempo, 120);
  return clamp(t > 0 ? t : 120, 40, 240);
}

function predelayMs(values) {
  if (num(values.plate_aurel_predelay_sync, 0) >= 0.5) return (60000 / tempoOf(values)) * clamp(num(values.plate_aurel_predelay_note, 0.25), 0.0625, 2);
  return clamp(num(values.plate_aurel_predelay, 24), 0, 250);
}

const db = (g) => (g > 1e-9 ? 20 * Math.log10(g) : -180);

// The level over time after a short sound: pre-delay, the early taps (ms after the sound, dB)
// and the tail's level at any time t (s), from its onset, its 60 dB decay time and its envelope.
export function reverbDecayView(values) {
  const mode = reverbMode(values);
  const cfg = MODES[mode];
  const decay = clamp(num(values.plate_decay, 2.2), 0.2, 20);
  const size = clamp(num(values.plate_size, 1), 0.5, 2);
  const earlyLate = clamp(num(values.plate_aurel_early_late, 0.75), 0, 1);
  const earlyBypass = num(values.plate_aurel_early_bypass, 0) >= 0.5;
  const freeze = num(values.plate_aurel_freeze, 0) >= 0.5;
  const shape = clamp(num(values.plate_aurel_shape, 0), 0, 1);
  const pre = predelayMs(values);
  const earlyDb = earlyBypass ? -180 : db(Math.cos((earlyLate * Math.PI) / 2));
  const lateDb = db(Math.sin((earlyLate * Math.PI) / 2));
  // The mode's own reflections give way to the shape bank as Shape rises.
  const ownDb = db(Math.cos((Math.min(1, shape / 0.15) * Math.PI) / 2));
  const list = modeTaps(cfg);
  const loudest = Math.max(...list.map(([, l, r]) => Math.max(l, r)));
  const taps = list.map(([ms, l, r]) => ({
    ms: pre + ms * (cfg.roomScaled ? size : 1),
    db: db(Math.max(l, r) / loudest) - 3 + earlyDb + ownDb,
  }));
  const onsetMs = pre + cfg.lines[0] * size;
  const diffusion = clamp(num(values.plate_diffusion, 0.5), 0, 1);
  const buildMs = cfg.lines[3] * size * (0.5 + diffusion);
  const gateHold = clamp(decay * 0.12, 0.08, 1.2);
  const swell = clamp(decay * 0.15, 0.2, 1.8);
  const swellHold = clamp(decay * 0.25, 0.35, 2.0);
  let spanS;
  if (freeze) spanS = pre / 1000 + Math.max(2, decay);
  else if (cfg.envelope === 1) spanS = gateHold + 0.2;
  else if (cfg.envelope === 2) spanS = swellHold + 1.6;
  else spanS = pre / 1000 + decay * 1.05;
  spanS = Math.max(0.3, spanS);
  // The tail's level (dB) at t seconds after the sound.
  const tailDb = (t) => {
    const ms = t * 1000;
    if (ms < pre) return -180;
    const build = Math.min(1, (ms - pre) / Math.max(1, onsetMs - pre + buildMs));
    let level = lateDb + db(build * build);
    const since = Math.max(0, ms - onsetMs) / 1000;
    if (!freeze) level += (-60 * since) / decay;
    if (cfg.envelope === 1 && t > gateHold) level += db(Math.exp(-(t - gateHold) / 0.018));
    if (cfg.envelope === 2) {
      const env = t <= swellHold ? 1 - Math.exp(-t / swell) : (1 - Math.exp(-swellHold / swell)) * Math.exp(-(t - swellHold) / 0.5);
      level = lateDb + db(env) + (freeze ? 0 : (-60 * since) / decay / 4);
    }
    return level;
  };
  return { mode, envelope: cfg.envelope, pre, decay, freeze, earlyBypass, taps, spanS, tailDb, shape };
}

// Decay time (s) across frequency: the loop's per-pass gain below and above the crossover, times
// the damping low-pass, over the mean line length; the wet signal's cuts.
export function reverbToneView(values, points = 64) {
  const cfg = MODES[reverbMode(values)];
  const decay = clamp(num(values.plate_decay, 2.2), 0.2, 20);
  const size = clamp(num(values.plate_size, 1), 0.5, 2);
  const tilt = 2 ** (0.45 * clamp(num(values.plate_aurel_tone, 0), -1, 1));
  const bass = clamp((cfg.bassScale * clamp(num(values.plate_aurel_bass_decay, 1), 0.25, 2)) / tilt, 0.2, 2.5);
  const treble = clamp(cfg.trebleScale * tilt * clamp(num(values.plate_aurel_treble_decay, 1), 0.25, 2), 0.2, 2.5);
  const crossover = clamp(num(values.plate_aurel_crossover, 800), 100, 4000);
  const damping = Math.min(0.95, Math.max(clamp(num(values.plate_damping, 0.35), 0, 1) * 0.75 * cfg.dampScale, cfg.dampFloor));
  const freeze = num(values.plate_aurel_freeze, 0) >= 0.5;
  const d = (cfg.lines.reduce((s, v) => s + v, 0) / cfg.lines.length / 1000) * size;
  const gLow = freeze ? 0.999999 : 10 ** ((-3 * d) / (bass * decay));
  const gHigh = freeze ? 0.999999 : 10 ** ((-3 * d) / (treble * decay));
  const rt = [];
  for (let i = 0; i < points; i++) {
    const f = 20 * 1000 ** (i / (points - 1));
    const w = 1 / (1 + (f / crossover) ** 2);
    const omega = (2 * Math.PI * f) / RATE;
    const lp = (1 - damping) / Math.sqrt(1 - 2 * damping * Math.cos(omega) + damping * damping);
    const g = (w * gLow + (1 - w) * gHigh) * lp;
    rt.push({ f, s: g >= 1 ? Infinity : (3 * d) / -Math.log10(g) });
  }
  return {
    rt, crossover, freeze, lowCut: clamp(num(values.plate_aurel_low_cut, 20), 20, 1000),
    highCut: clamp(num(values.plate_aurel_high_cut, 20000), 1000, 20000), lowS: decay * bass, highS: decay * treble,
  };
}

// A smooth random walk per line, the same for the same line and time.
function wander(line, t, intervalS) {
  const k = Math.floor(t / intervalS);
  const u = t / intervalS - k;
  const at = (i) => {
    const x = Math.sin((i + 1) * 12.9898 + line * 78.233) * 43758.5453;
    return 2 * (x - Math.floor(x)) - 1;
  };
  const s = u * u * (3 - 2 * u);
  return at(k) + (at(k + 1) - at(k)) * s;
}

// The eight lines' delay modulation (ms either way) over the window that ends at `nowS`.
export function reverbMotionView(values, nowS = 0, points = 96) {
  const cfg = MODES[reverbMode(values)];
  const depth = clamp(num(values.plate_aurel_mod_depth, 0.35), 0, 1);
  const rate = clamp(num(values.plate_aurel_mod_rate, 0.5), 0.05, 3);
  const randomness = clamp(num(values.plate_aurel_randomness, 0.5), 0, 1);
  const depthMs = Math.min(1, depth * cfg.depthScale) * 1.8;
  const hz = rate * cfg.rateScale;
  const windowS = clamp(2 / hz, 1, 20);
  const intervalS = 1 / (4 * rate);
  const lines = [];
  for (let j = 0; j < 8; j++) {
    const phase = (j * 2.399963) % (2 * Math.PI);
    const trace = [];
    for (let i = 0; i < points; i++) {
      const t = nowS - windowS + (windowS * i) / (points - 1);
      const v = (1 - randomness) * Math.sin(2 * Math.PI * hz * t + phase) + randomness * wander(j, t, intervalS);
      trace.push(v * depthMs);
    }
    lines.push(trace);
  }
  return { depthMs, hz, randomness, windowS, lines, still: depthMs <= 0 };
}
