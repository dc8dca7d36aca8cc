// The modulation and arpeggiator frames the host pushes about 15 times a second, decoded exactly as
// the engine writes them, and the models read from them: the rings around modulated knobs, the
// performance-source bar and the sustain indicator. A frame of the wrong length is refused and
// counted, and the previous one stays; a frame equal to the last one changes nothing, so it
// causes no second redraw. DOM-free.

import { knobNorm } from "../vocab/taper.js";

export const MOD_SNAPSHOT_HEADER = 2;
export const ENVELOPE_COUNT = 3;
export const LFO_COUNT = 3;
export const ARP_STATE_MIN_HEADER = 16;
const ENVELOPE_LAST_STAGE = 5;

export const modFrames = {
  modSnapshot: null,
  modSnapshotSeq: 0,
  modSnapshotRejects: 0,
  arpState: null,
  arpStateSeq: 0,
  arpStateRejects: 0,
  lastModRaw: null,
  lastArpRaw: null,
};

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const num = (v) => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};
const unit = (v) => clamp(num(v), 0, 1);

function isList(flat) {
  return Array.isArray(flat) || ArrayBuffer.isView(flat);
}

export function modFrameLength(sourceCount, destCount) {
  return MOD_SNAPSHOT_HEADER + sourceCount + 2 * destCount + 2 * ENVELOPE_COUNT + LFO_COUNT;
}

// S sources, D destinations: the frame's layout comes from the page's own tables.
export function decodeModFrame(flat, S, D) {
  if (!isList(flat) || !(S > 0) || !(D > 0) || flat.length !== modFrameLength(S, D)) return null;
  const at = (i) => Number(flat[i]);
  const base = MOD_SNAPSHOT_HEADER + S + 2 * D;
  const sources = [];
  const amount = [];
  const live = [];
  for (let i = 0; i < S; i++) sources.push(at(MOD_SNAPSHOT_HEADER + i));
  for (let i = 0; i < D; i++) {
    amount.push(at(MOD_SNAPSHOT_HEADER + S + i));
    live.push(at(MOD_SNAPSHOT_HEADER + S + D + i) >= 0.5);
  }
  const envelopes = [];
  for (let i = 0; i < ENVELOPE_COUNT; i++) {
    envelopes.push({ stage: clamp(Math.round(num(flat[base + i])), 0, ENVELOPE_LAST_STAGE), progress: unit(flat[base + ENVELOPE_COUNT + i]) });
  }
  const lfos = [];
  for (let i = 0; i < LFO_COUNT; i++) lfos.push({ phase: unit(flat[base + 2 * ENVELOPE_COUNT + i]) });
  return { voice: at(0), sounding: at(1) >= 0.5, sources, amount, live, envelopes, lfos };
}

export function decodeArpFrame(flat) {
  if (!isList(flat) || flat.length < 2) return null;
  const H = Math.trunc(num(flat[0]));
  const N = Math.trunc(num(flat[1]));
  if (H < ARP_STATE_MIN_HEADER || N < 1 || flat.length !== H + 2 * N) return null;
  const int = (i) => Math.trunc(num(flat[i]));
  const notes = [];
  const held = [];
  for (let i = 0; i < N; i++) {
    notes.push(Math.round(num(flat[H + i])));
    held.push(Math.round(num(flat[H + N + i])));
  }
  return {
    running: num(flat[2]) >= 0.5,
    gateOpen: num(flat[3]) >= 0.5,
    stepCount: clamp(int(4), 0, N),
    patternCount: Math.max(0, int(5)),
    stepIndex: int(6),
    heldCount: Math.max(0, int(7)),
    chordCount: Math.max(0, int(8)),
    ratchetCount: Math.max(1, int(9)),
    ratchetIndex: Math.max(0, int(10)),
    pedal: num(flat[11]) >= 0.5,
    rest: num(flat[12]) >= 0.5,
    gate: unit(flat[13]),
    swing: unit(flat[14]),
    stepPhase: unit(flat[15]),
    notes,
    held,
  };
}

function sameValues(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (!Object.is(Number(a[i]), Number(b[i]))) return false;
  return true;
}

export function adoptModFrame(flat, S, D) {
  if (isList(flat) && modFrames.modSnapshot && sameValues(modFrames.lastModRaw, flat) && flat.length === modFrameLength(S, D)) {
    return modFrames.modSnapshot;
  }
  const frame = decodeModFrame(flat, S, D);
  if (!frame) {
    modFrames.modSnapshotRejects++;
    return null;
  }
  modFrames.modSnapshot = frame;
  modFrames.lastModRaw = Array.from(flat, Number);
  modFrames.modSnapshotSeq++;
  return frame;
}

export function adoptArpFrame(flat) {
  if (isList(flat) && modFrames.arpState && sameValues(modFrames.lastArpRaw, flat)) return modFrames.arpState;
  const frame = decodeArpFrame(flat);
  if (!frame) {
    modFrames.arpStateRejects++;
    return null;
  }
  modFrames.arpState = frame;
  modFrames.lastArpRaw = Array.from(flat, Number);
  modFrames.arpStateSeq++;
  return frame;
}

export function modSnapshotState() {
  return { seq: modFrames.modSnapshotSeq, rejects: modFrames.modSnapshotRejects, frame: modFrames.modSnapshot };
}

export function arpStateModel() {
  return { seq: modFrames.arpStateSeq, rejects: modFrames.arpStateRejects, frame: modFrames.arpState };
}

// The sustain pedal: from the arpeggiator frame (it reports the pedal with no voice sounding), else
// from the modulation frame's pedal source.
export function sustainIndicatorModel(sourceJacks = []) {
  const arp = modFrames.arpState;
  const mod = modFrames.modSnapshot;
  let down = false;
  if (arp) down = arp.pedal;
  else if (mod) {
    const i = sourceJacks.findIndex((row) => row && row.pedal);
    down = i >= 0 && Number(mod.sources[i]) >= 0.5;
  }
  return { down, known: Boolean(arp || mod) };
}

// One entry per destination whose knob exists: where the ring's band starts and ends on the dial.
export function modRingModel(destJacks, destNames, defsById, values) {
  const frame = modFrames.modSnapshot;
  const out = [];
  const n = Math.min(destJacks.length, destNames.length);
  for (let i = 0; i < n; i++) {
    const row = destJacks[i];
    const d = row && row.anchor ? defsById.get(row.anchor) : undefined;
    if (!d) continue;
    const base = Number(values[row.anchor]);
    const amount = frame ? frame.amount[i] : 0;
    const live = frame ? Boolean(frame.live[i]) : false;
    const raw = row.mode === "oct" ? base * 2 ** amount : row.mode === "level" ? amount : base + amount;
    const value = clamp(raw, d.min, d.max);
    out.push({
      dest: i, name: destNames[i], anchor: row.anchor, family: row.family, mode: row.mode, live, amount, base, value,
      tBase: row.mode === "level" ? knobNorm(d, d.min) : knobNorm(d, base), tMod: knobNorm(d, value),
    });
  }
  return out;
}

// The performance-source bar: one row per source with a bar and a span, in table order.
export function perfBarModel(sourceJacks, sourceNames) {
  const frame = modFrames.modSnapshot;
  const arp = modFrames.arpState;
  const out = [];
  const n = Math.min(sourceJacks.length, sourceNames.length);
  for (let i = 0; i < n; i++) {
    const row = sourceJacks[i];
    if (!row || !row.bar || !Array.isArray(row.span)) continue;
    const [lo, hi] = row.span.map(Number);
    if (!(hi > lo)) continue;
    const value = row.pedal && arp ? (arp.pedal ? 1 : 0) : frame ? num(frame.sources[i]) : 0;
    const bipolar = lo < 0 && hi > 0;
    out.push({
      source: i, name: sourceNames[i], label: row.barLabel || sourceNames[i], family: row.family, rail: row.rail,
      pedal: Boolean(row.pedal), lo, hi, value, norm: (clamp(value, lo, hi) - lo) / (hi - lo), bipolar,
      zero: bipolar ? -lo / (hi - lo) : 0,
    });
  }
  return out;
}

// For tests.
export function resetModFrames() {
  Object.assign(modFrames, {
    modSnapshot: null, modSnapshotSeq: 0, modSnapshotRejects: 0, arpState: null, arpStateSeq: 0,
    arpStateRejects: 0, lastModRaw: null, lastArpRaw: null,
  });
}
