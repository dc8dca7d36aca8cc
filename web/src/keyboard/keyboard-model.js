// The on-screen keyboard's geometry and laws: which range fits a width, where each key stands, how
// hard a press plays, what lights. DOM-free.

export const KBD_LOW = 21;
export const KBD_HIGH = 108;
export const KBD_WHITES_FULL = 52;
export const KBD_MIN_KEY_W = 18;
export const KBD_MAX_KEY_W = 28;
export const KBD_BLACK_W = 0.6;
export const KBD_BLACK_H = 0.62;
export const KBD_NOMINAL_INNER_W = 1336;
export const KBD_NOTE_NAMES = Object.freeze(["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]);
export const KBD_DEFAULT_OCTAVE = 4;
export const KBD_KEY_VELOCITY = 0.8;

const WHITE_PCS = new Set([0, 2, 4, 5, 7, 9, 11]);

export function isWhite(note) {
  return WHITE_PCS.has(((note % 12) + 12) % 12);
}

export function noteName(note) {
  return `${KBD_NOTE_NAMES[((note % 12) + 12) % 12]}${Math.floor(note / 12) - 1}`;
}

export function whiteCount(lo, hi) {
  let n = 0;
  for (let note = lo; note <= hi; note++) if (isWhite(note)) n++;
  return n;
}

// Offsets of the black keys' centres from their octave's C, in white-key widths.
const C_TOP = (3 - 2 * KBD_BLACK_W) / 3;
const F_TOP = (4 - 3 * KBD_BLACK_W) / 4;
export const BLACK_OFFSETS = Object.freeze({
  1: C_TOP + KBD_BLACK_W / 2,
  3: 2 * C_TOP + 1.5 * KBD_BLACK_W,
  6: 3 + F_TOP + KBD_BLACK_W / 2,
  8: 3 + 2 * F_TOP + 1.5 * KBD_BLACK_W,
  10: 3 + 3 * F_TOP + 2.5 * KBD_BLACK_W,
});

// The range for a width. octaveStart is the reduced range's start octave, or null before it was
// first set. Returns {full, lo, hi, octaves, start}.
export function kbdRangeFor(width, octaveStart) {
  if (Math.floor(width / KBD_WHITES_FULL) >= KBD_MIN_KEY_W) {
    return { full: true, lo: KBD_LOW, hi: KBD_HIGH, octaves: 0, start: octaveStart ?? null };
  }
  const whitesFit = Math.floor(width / KBD_MIN_KEY_W);
  const octaves = Math.min(7, Math.max(1, Math.floor((whitesFit - 1) / 7)));
  const first = octaveStart ?? KBD_DEFAULT_OCTAVE - Math.floor(octaves / 2);
  const start = Math.min(8 - octaves, Math.max(1, first));
  return { full: false, lo: (start + 1) * 12, hi: (start + 1 + octaves) * 12, octaves, start };
}

export function keyWidthFor(width, whites) {
  return Math.max(1, Math.min(KBD_MAX_KEY_W, Math.floor(width / whites)));
}

// Every key of the range: white keys {note, white: true, left, width} in order, then black keys
// {note, white: false, left, width, centre}. Positions in pixels from the strip's left edge.
export function keyLayout(lo, hi, keyW) {
  const whites = [];
  const blacks = [];
  const whiteIndex = new Map();
  let w = 0;
  for (let note = lo; note <= hi; note++) {
    if (!isWhite(note)) continue;
    whiteIndex.set(note, w);
    whites.push({ note, white: true, left: w * keyW, width: keyW });
    w++;
  }
  const blackW = Math.max(1, Math.round(KBD_BLACK_W * keyW));
  for (let note = lo; note <= hi; note++) {
    if (isWhite(note)) continue;
    const c = note - (((note % 12) + 12) % 12);
    // A C below the range (A0's octave) stands left of the strip by the white keys between them.
    const cIndex = whiteIndex.has(c) ? whiteIndex.get(c) : -whiteCount(c, lo - 1);
    const centre = (cIndex + BLACK_OFFSETS[note - c]) * keyW;
    blacks.push({ note, white: false, left: Math.round(centre - blackW / 2), width: blackW, centre });
  }
  return { whites, blacks, blackW };
}

export function kbdVelocity(y, top, height) {
  if (!(height > 0) || !Number.isFinite(y) || !Number.isFinite(top)) return KBD_KEY_VELOCITY;
  return Math.min(1, Math.max(0.1, 0.25 + (0.75 * (y - top)) / height));
}

export function rangeLabel(range) {
  if (range.full) return "88 KEYS · [A0 – C8]";
  return `OCT ${range.start} · [${noteName(range.lo)} – ${noteName(range.hi)}]`;
}

// {down, up}: whether each octave button can move the range.
export function octaveButtons(range) {
  if (range.full) return { down: false, up: false };
  return { down: range.start > 1, up: range.start < 8 - range.octaves };
}

// The start octave after one step, or the same when the button cannot move it.
export function steppedOctave(range, dir) {
  const can = octaveButtons(range);
  if (dir < 0 && can.down) return range.start - 1;
  if (dir > 0 && can.up) return range.start + 1;
  return range.start;
}

// The host's held notes as a set of integers 0..127.
export function heldNoteSet(notes) {
  const set = new Set();
  if (!Array.isArray(notes)) return set;
  for (const n of notes) if (Number.isInteger(n) && n >= 0 && n <= 127) set.add(n);
  return set;
}

// The notes whose membership differs between two sets.
export function changedNotes(a, b) {
  const out = [];
  for (const n of a) if (!b.has(n)) out.push(n);
  for (const n of b) if (!a.has(n)) out.push(n);
  return out;
}

// Which notes light: active (pointers, the host's held notes, the arpeggiator's sounding step) and
// held (the arpeggiator's held notes that are not active). arp: {running, held, notes, stepIndex,
// rest, gateOpen} or nothing.
export function keyLights(pointerNotes, hostNotes, arp) {
  const active = new Set([...pointerNotes, ...hostNotes]);
  const held = new Set();
  if (arp && arp.running) {
    const steps = Array.isArray(arp.notes) ? arp.notes : [];
    const i = arp.stepIndex;
    if (!arp.rest && arp.gateOpen && Number.isInteger(i) && i >= 0 && i < steps.length) active.add(steps[i]);
    for (const n of Array.isArray(arp.held) ? arp.held : []) if (n > 0 && !active.has(n)) held.add(n);
  }
  return { active, held };
}
