// The delay runs one of four algorithms behind the same nine knobs; each mode renames the knobs,
// explains them again and reads their values in its own units. DOM-free: applying a mode rewrites
// the caption overrides and the gloss map, and the panel repaints from them.

import { DISCRETE_LABELS, valueOf } from "../bridge/registry.js";
import { CAPTION_OVERRIDES } from "./caption-overrides.js";
import { TAPE_NOTE_GLOSS, UI_GLOSS } from "./glosses.js";
import { UI_LABELS } from "./labels.js";

export const TAPE_MODE_KNOBS = Object.freeze([
  "tape_time", "tape_feedback", "tape_mix", "tape_speed", "tape_drive",
  "tape_wow", "tape_flutter", "tape_pingpong", "tape_spread",
]);

// The parameters the tempo-dependent delay readouts follow.
export const TAPE_READOUT_DEPS = new Set(["tape_time", "tape_sync", "tape_note", "tempo", "tempo_source"]);

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// The speed knob's axis: -1 .. +1 over its 3.75 .. 15 ips range, 0 at the 7.5 default.
export function tapeX(v) {
  const x = Number(v);
  const c = Number.isNaN(x) ? 7.5 : clamp(x, 3.75, 15);
  return Math.log2(c / 7.5);
}

export function tapeHzText(hz) {
  if (hz >= 1000) return `${(hz / 1000).toFixed(hz >= 10000 ? 0 : 1)} kHz`;
  return `${Math.round(hz)} Hz`;
}

// Both ends land on 1 kHz: the factors are log2 20 and log2 50, cut to ten decimals.
function toneText(v) {
  const x = tapeX(v);
  if (x < 0) return `LP ${tapeHzText(20000 * 2 ** (4.3219280949 * x))}`;
  if (x > 0) return `HP ${tapeHzText(20 * 2 ** (5.6438561898 * x))}`;
  return "FLAT";
}

function dampingText(v) {
  return v <= 0.45 ? "OPEN" : tapeHzText(9000 / v);
}

function centsText(v) {
  const c = Math.round(1200 * tapeX(v));
  return `${c > 0 ? "+" : ""}${c} ct`;
}

function spacingText(v) {
  const x = tapeX(v);
  return x === 0 ? "even" : `gap x${(2 ** -x).toFixed(2)}`;
}

export function tapeTaps(v) {
  const x = Number(v);
  return 2 + Math.round(6 * clamp(Number.isNaN(x) ? 0 : x, 0, 1));
}

export function tapeSmearMs(v, windowMs) {
  const x = Number(v);
  const f = clamp(Number.isNaN(x) ? 0 : x, 0, 1);
  const m = clamp(windowMs / 2, 2, 200);
  return 2 + f * (m - 2);
}

// A note label 1/N, optionally with T (triplet) or D (dotted), in beats; anything else is 1 beat.
export function tapeNoteBeats(label) {
  const m = /^1\/(\d+)([TD]?)$/.exec(String(label ?? ""));
  if (!m || Number(m[1]) === 0) return 1;
  const beats = 4 / Number(m[1]);
  return m[2] === "T" ? (beats * 2) / 3 : m[2] === "D" ? beats * 1.5 : beats;
}

export function tapeTempo() {
  const t = valueOf("tempo");
  return Number.isNaN(t) ? 120 : clamp(t, 20, 999);
}

export function tapeNoteLabel() {
  const labels = DISCRETE_LABELS.get("tape_note");
  if (!labels || labels.length === 0) return "1/4";
  const i = Math.round(valueOf("tape_note"));
  return labels[Number.isNaN(i) ? 0 : clamp(i, 0, labels.length - 1)];
}

export function tapeSyncedMs() {
  return clamp((60000 / tapeTempo()) * tapeNoteBeats(tapeNoteLabel()), 20, 1500);
}

export function tapeEffectiveMs() {
  if (Math.round(valueOf("tape_sync")) === 1) return tapeSyncedMs();
  const t = valueOf("tape_time");
  return Number.isNaN(t) ? 350 : t;
}

const DIGITAL_DAMP =
  "Treble lost on every pass round the loop: open at the bottom of the dial, 9 kHz at unity, 1.5 kHz fully up";

const knob = (label, gloss, readout) => Object.freeze(readout ? { label, gloss, readout } : { label, gloss });

function captureTapeRow() {
  const knobs = new Map();
  for (const id of TAPE_MODE_KNOBS) knobs.set(id, knob(UI_LABELS.get(id), UI_GLOSS.get(id)));
  return { name: "TAPE", cluster: "Wow/Flutter", knobs };
}

// One row per mode in the delay mode's choice order. Row 0 holds the panel's own words, taken
// when the page loads, before any mode is applied.
export const TAPE_MODE_LABELS = Object.freeze([
  captureTapeRow(),
  {
    name: "DIGITAL",
    cluster: "Modulation",
    knobs: new Map([
      ["tape_time", knob("Time", "Echo time between repeats, 20 to 1500 ms. Ignored while Sync is SYNC")],
      ["tape_feedback", knob("Fbk", "How much of each repeat returns to the input; the loop is linear, so repeat n sits at this value to the power n-1")],
      ["tape_speed", knob("Tone", "Single tone on the repeats: left of centre cuts highs down to 1 kHz, right of centre cuts lows up to 1 kHz, flat and out of the path at 7.5", toneText)],
      ["tape_drive", knob("Damp", DIGITAL_DAMP, dampingText)],
      ["tape_wow", knob("Mod", "Depth of a subtle chorus on the repeats, up to 2 ms of sway; Rate does nothing while this is 0", (v) => `${(2 * v).toFixed(2)} ms`)],
      ["tape_flutter", knob("Rate", "Speed of the chorus on the repeats, 0.1 to 5 Hz; read only while Mod is above 0", (v) => `${(0.1 * 50 ** v).toFixed(2)} Hz`)],
    ]),
  },
  {
    name: "REVERSE",
    cluster: "Detune/Smear",
    knobs: new Map([
      ["tape_time", knob("Window", "Length of audio each reversed grain plays, and the rhythm of the seams; an event returns between 0 and twice this. Ignored while Sync is SYNC")],
      ["tape_feedback", knob("Fbk", "Recirculates the reversed grain: the second repeat plays forward again, the third backward, and Detune adds up once per pass")],
      ["tape_speed", knob("Detune", "Pitch of every reversed repeat, an octave each way; inside the loop, so each pass shifts again", centsText)],
      ["tape_drive", knob("Damp", DIGITAL_DAMP, dampingText)],
      ["tape_wow", knob("L/R Det", "Detunes the left grain up and the right grain down by half of this, up to 50 cents apart, so the reversed repeats swirl between the sides; a mono render carries the left half", (v) => `±${(25 * v).toFixed(1)} ct`)],
      ["tape_flutter", knob("Smear", "Crossfade at each grain seam, 2 ms to half the window (200 ms at most): short keeps the reverse rhythm audible, long blurs it into a wash; never zero, so a seam cannot click", (v) => `${tapeSmearMs(v, tapeEffectiveMs()).toFixed(1)} ms`)],
      ["tape_spread", knob("Spread", "Offsets the right side's window as a ratio, so its grains fall out of step with the left's -- read only when the instrument renders in stereo")],
    ]),
  },
  {
    name: "MULTI",
    cluster: "Taps/Decay",
    knobs: new Map([
      ["tape_time", knob("Span", "The last tap's time; the taps divide it and the feedback repeats the pattern at this period. Ignored while Sync is SYNC")],
      ["tape_feedback", knob("Fbk", "Taken from the last tap, so the whole pattern repeats once per span")],
      ["tape_speed", knob("Spacing", "Ratio between successive gaps: right of centre the taps bunch toward the end, left they cluster early; even at 7.5", spacingText)],
      ["tape_drive", knob("Damp", DIGITAL_DAMP, dampingText)],
      ["tape_wow", knob("Taps", "Number of taps inside the span, 2 to 8", (v) => String(tapeTaps(v)))],
      ["tape_flutter", knob("Decay", "Level lost per tap down the ladder: 0 keeps every tap equal, full drops 12 dB a tap", (v) => `${(-12 * v).toFixed(1)} dB/tap`)],
      ["tape_pingpong", knob("Ping-Pong", "Alternates the taps: odd taps left, even taps right at 1, every tap on both sides at 0; the feedback crosses with it -- read only when the instrument renders in stereo")],
      ["tape_spread", knob("Spread", "The right side's span as a ratio of the left's, plus or minus half -- read only when the instrument renders in stereo")],
    ]),
  },
].map(Object.freeze));

export function tapeModeIndex() {
  const v = valueOf("tape_mode");
  return Number.isNaN(v) ? 0 : clamp(Math.round(v), 0, TAPE_MODE_LABELS.length - 1);
}

// The current mode's readout of a relabelled knob, or null where the general rules apply.
export function tapeModeReadout(id, v) {
  const entry = TAPE_MODE_LABELS[tapeModeIndex()].knobs.get(id);
  return entry && entry.readout ? entry.readout(Number(v)) : null;
}

// The legend of the delay rail's cluster that holds Wow and Flutter, in the current mode.
export function tapeClusterLegend() {
  return TAPE_MODE_LABELS[tapeModeIndex()].cluster;
}

// Puts the current mode's captions and glosses in place for the nine knobs; a knob the mode does
// not name keeps the tape entry.
export function applyTapeModeWords() {
  const mode = tapeModeIndex();
  const row = TAPE_MODE_LABELS[mode];
  const tape = TAPE_MODE_LABELS[0];
  for (const id of TAPE_MODE_KNOBS) {
    const entry = mode === 0 ? undefined : row.knobs.get(id);
    if (entry) CAPTION_OVERRIDES.set(id, entry.label);
    else CAPTION_OVERRIDES.delete(id);
    const gloss = (entry || tape.knobs.get(id)).gloss;
    if (gloss === undefined) UI_GLOSS.delete(id);
    else UI_GLOSS.set(id, gloss);
  }
  return mode;
}

// The note division's gloss, ending with what the division is worth at the current tempo.
export function refreshTapeNoteGloss() {
  const text = `${TAPE_NOTE_GLOSS} -- ${tapeNoteLabel()} is ${tapeSyncedMs().toFixed(1)} ms at ${Math.round(tapeTempo())} bpm`;
  UI_GLOSS.set("tape_note", text);
  return text;
}
