// The mapping generator's draw surface: which step a pointer is over, the value its height paints,
// and the steps a fast stroke skipped between two pointer events, filled in a straight line.
// DOM-free.

export const MAP_STEPS_MAX = 128;
export const MAP_BAR_SCALE = 0.94;

export function mapStepCount(value) {
  const n = Math.round(Number(value));
  return Number.isFinite(n) ? Math.min(MAP_STEPS_MAX, Math.max(2, n)) : MAP_STEPS_MAX;
}

export function mapStepAt(x, width, steps) {
  return Math.min(steps - 1, Math.max(0, Math.floor((x / width) * steps)));
}

// The value painted by a pointer at height y of a box h high (0 while shift is held).
export function mapValueAt(y, h, shift) {
  if (shift) return 0;
  const half = h / 2;
  return Math.min(1, Math.max(-1, (half - y) / half / MAP_BAR_SCALE));
}

// The writes of one pointer event: the step under it, and every step between it and the last one
// on a line between their values.
export function mapStrokeWrites(last, step, value) {
  if (!last || last.lastStep === step) return [[step, value]];
  const writes = [];
  const span = step - last.lastStep;
  const dir = Math.sign(span);
  for (let i = 1; i <= Math.abs(span); i++) {
    const s = last.lastStep + dir * i;
    writes.push([s, last.lastVal + ((value - last.lastVal) * i) / Math.abs(span)]);
  }
  return writes;
}

export function mapValueId(step) {
  return `map_v${step + 1}`;
}
