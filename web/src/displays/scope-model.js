// The oscilloscope's laws: where a trace starts, how many samples it spans, and the vertical
// scale, fixed or following the signal. DOM-free.

export const SCOPE_VIEWS = Object.freeze(["scope", "spectrum"]);
export const SCOPE_WINDOWS_MS = Object.freeze([1, 2, 5, 10, 20, 50, 100]);
export const SCOPE_WINDOW_DEFAULT_MS = 20;
export const SCOPE_SCALES = Object.freeze(["auto", 0.25, 0.5, 1, 2, 4, 8]);
export const SCOPE_SCALE_DEFAULT = "auto";
export const kScopeFall = 0.97;
export const kScopePeakFloor = 0.02;
const SCOPE_MIN_SPAN = 16;
const SCOPE_CLIP = 1.08;
const SCOPE_HEADROOM = 0.92;

// The first rising zero crossing in the first half of the window, or 0.
export function scopeTrigger(samples) {
  const half = samples.length / 2;
  for (let i = 1; i < half; i++) if (samples[i - 1] < 0 && samples[i] >= 0) return i;
  return 0;
}

// Samples drawn from start: the time base at the host's rate, never past what the frame holds.
export function scopeSpan(length, start, windowMs, sampleRate) {
  return Math.max(SCOPE_MIN_SPAN, Math.min(length - start, Math.round((windowMs / 1000) * sampleRate)));
}

// The largest magnitude of every channel over exactly the samples drawn.
export function scopeFramePeak(channels, start, span) {
  let peak = 0;
  for (const ch of channels) {
    const end = Math.min(ch.length, start + span);
    for (let i = start; i < end; i++) {
      const a = Math.abs(ch[i]);
      if (a > peak) peak = a;
    }
  }
  return peak;
}

// The vertical scale. "auto" follows a rise at once and a fall by 3 % per drawn frame.
export function makeScopeGain() {
  let autoPeak = kScopePeakFloor;
  return {
    gainFor(framePeak, scale) {
      if (scale !== "auto") return Number(scale);
      const p = Math.max(Number(framePeak) || 0, kScopePeakFloor);
      autoPeak = p >= autoPeak ? p : Math.max(kScopePeakFloor, autoPeak * kScopeFall);
      return 1 / autoPeak;
    },
    get autoPeak() {
      return autoPeak;
    },
  };
}

// Value limits of the scale select: "auto" or one of the numbers, compared as text.
export function scopeScaleOf(value) {
  const text = String(value);
  const hit = SCOPE_SCALES.find((s) => String(s) === text);
  return hit === undefined ? null : hit;
}

export function scopeWindowOf(value) {
  const n = Number(value);
  return SCOPE_WINDOWS_MS.includes(n) ? n : null;
}

// Point i of a trace: x across the width, y with the gain applied and held inside the box.
export function scopeX(i, span, w) {
  return (w * i) / (span - 1);
}

export function scopeY(sample, gain, h) {
  const v = Math.max(-SCOPE_CLIP, Math.min(SCOPE_CLIP, sample * gain));
  return h / 2 - v * (h / 2) * SCOPE_HEADROOM;
}

// The samples of a trace worth drawing: within one pixel column only its lowest and highest, in the
// order they came, since the stroke through the others covers no other pixel. A column of one or two
// keeps what it has. Writes indices into out (grown when too short) and returns [out, count].
export function scopeTracePoints(samples, start, span, w, out) {
  const end = Math.min(span, samples.length - start);
  let buf = out && out.length >= end ? out : new Int32Array(Math.max(end, 16));
  let n = 0;
  let i = 0;
  while (i < end) {
    const col = Math.floor(scopeX(i, span, w));
    let lo = i;
    let hi = i;
    let j = i + 1;
    for (; j < end && Math.floor(scopeX(j, span, w)) === col; j++) {
      if (samples[start + j] < samples[start + lo]) lo = j;
      if (samples[start + j] > samples[start + hi]) hi = j;
    }
    if (j - i <= 2) {
      for (let k = i; k < j; k++) buf[n++] = k;
    } else if (lo === hi) {
      buf[n++] = i;
    } else {
      buf[n++] = Math.min(lo, hi);
      buf[n++] = Math.max(lo, hi);
    }
    i = j;
  }
  return [buf, n];
}
