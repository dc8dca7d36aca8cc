// The LFO pictures: one cycle of the shape from the LFO's shape, smooth and analog knobs, and the
// dot at the engine's phase and live value. The random and chaotic pictures are representative;
// the dot is the engine's value. DOM-free.

export const LFO_SHAPES = Object.freeze(["SINE", "TRI", "SAW UP", "SAW DN", "SQUARE", "RANDOM", "DRUNK", "LORENZ", "ROSSLER"]);
const TWO_PI = 2 * Math.PI;
const ANALOG_SPREAD = 0.018;

export function lfoIds(n) {
  const p = n === 1 ? "lfo_" : `lfo${n}_`;
  return { shape: `${p}shape`, smooth: `${p}smooth`, analog: `${p}analog` };
}

export const LFO_PICTURE_IDS = Object.freeze(new Set([1, 2, 3].flatMap((n) => Object.values(lfoIds(n)))));

export function lfoCurveValue(t, shape) {
  const p = ((t % 1) + 1) % 1;
  switch (shape) {
    case 0: return Math.sin(TWO_PI * p);
    case 1: return p < 0.5 ? 4 * p - 1 : 3 - 4 * p;
    case 2: return 2 * p - 1;
    case 3: return 1 - 2 * p;
    case 4: return p < 0.5 ? 1 : -1;
    case 5: return 0.82 * Math.sin((Math.floor(8 * p) + 1) * 12.9898);
    case 6: return 0.65 * Math.sin(TWO_PI * p) + 0.25 * Math.sin(6 * Math.PI * p + 0.7);
    case 7: return 0.62 * Math.sin(TWO_PI * p + 0.4) + 0.28 * Math.sin(10 * Math.PI * p);
    default: return 0.58 * Math.sin(TWO_PI * p) + 0.32 * Math.cos(8 * Math.PI * p + 0.9);
  }
}

// The drawn value at t: smoothing blends RANDOM toward DRUNK, and analog blurs the shape over
// neighbouring phases.
export function lfoShownValue(t, shape, smooth, analog) {
  const soft = (x) => {
    const v = lfoCurveValue(x, shape);
    return (1 - smooth) * v + smooth * (shape === 5 ? lfoCurveValue(x, 6) : v);
  };
  const here = soft(t);
  const around = (lfoCurveValue(t - ANALOG_SPREAD, shape) + here + lfoCurveValue(t + ANALOG_SPREAD, shape)) / 3;
  return (1 - 0.55 * analog) * here + 0.55 * analog * around;
}

export function lfoCurveState(n, values) {
  const ids = lfoIds(n);
  const num = (id) => Number(values[id]);
  const clamp01 = (v) => Math.min(1, Math.max(0, Number.isFinite(v) ? v : 0));
  return { n, shape: Math.round(num(ids.shape)) || 0, smooth: clamp01(num(ids.smooth)), analog: clamp01(num(ids.analog)) };
}
