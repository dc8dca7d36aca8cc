// The knobs' one taper law: a wide positive range sweeps logarithmically, anything else linearly.
// The fill, the needle, the drag, the wheel, the arrow keys and the modulation ring all work in
// this normalised space. DOM-free.

export function isLogTaper(d) {
  return d.min > 0 && d.max / d.min > 100;
}

// The norm 0..1 of value v (not clamped).
export function knobNorm(d, v) {
  if (isLogTaper(d)) return Math.log(v / d.min) / Math.log(d.max / d.min);
  const span = d.max - d.min;
  return span === 0 ? 0 : (v - d.min) / span;
}

// The value at norm t.
export function knobValueAt(d, t) {
  if (isLogTaper(d)) return d.min * (d.max / d.min) ** t;
  return d.min + (d.max - d.min) * t;
}
