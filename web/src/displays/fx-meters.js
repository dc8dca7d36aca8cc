// The effect-meter stream: the description the host sends first (slot ids, aux labels, cabinet
// specifications) and the frames after it, refused when their self-described shape does not add
// up; and the view models of the rig pictures read from the newest frame and the parameters.
// DOM-free.

import { cabRoomGeometry, cabRoomMorphTaps, cabRoomNearest, CAB_ROOM_MAX_SIZE } from "./rig-rooms.js";
import { knobNorm } from "../vocab/taper.js";

export const fxMeters = { description: null, frame: null, seq: 0, rejects: 0 };

// The meters' floor (dB): a level at or below it is silence.
export const FLOOR_DB = -120;
const CLIP_HOT = 0.02;

export function fxFrameShapeOk(f) {
  if (!Array.isArray(f) || f.length < 18) return false;
  const [H, stride, count] = [f[0], f[1], f[2]];
  const need = H + stride * count + f[10] * f[11] + f[13] + f[14] + f[17] * f[11];
  return [H, stride, count, f[10], f[11], f[13], f[14], f[17]].every((v) => Number.isInteger(v) && v >= 0) && f.length === need;
}

function isDescription(p) {
  return Array.isArray(p.ids) && Array.isArray(p.auxKinds);
}

const textList = (v) => (Array.isArray(v) ? v.map(String) : []);

function takeDescription(p) {
  return {
    ids: p.ids.map(String),
    names: textList(p.names),
    posParams: textList(p.posParams),
    auxLabels: Array.isArray(p.auxLabels) ? p.auxLabels.map(textList) : [],
    auxKinds: p.auxKinds.map((row) => (Array.isArray(row) ? row.map((k) => Number(k) || 0) : [])),
    floorDb: Number.isFinite(p.floorDb) ? p.floorDb : FLOOR_DB,
    cabSpecs: Array.isArray(p.cabSpecs) ? p.cabSpecs : [],
  };
}

// Takes a description (with its frame) or a bare frame. Refused and counted: a frame of the wrong
// shape, a bare frame before any description, and a description whose slot ids do not match the
// frame's slot count; what was taken before stays.
export function adoptFxMeterPayload(payload) {
  if (payload === null || typeof payload !== "object") return false;
  const frame = Array.isArray(payload.frame) ? payload.frame.map(Number) : null;
  const described = isDescription(payload);
  const ok = frame && fxFrameShapeOk(frame)
    && (described ? payload.ids.length === frame[2] : fxMeters.description !== null && fxMeters.description.ids.length === frame[2]);
  if (!ok) {
    fxMeters.rejects++;
    return false;
  }
  if (described) fxMeters.description = takeDescription(payload);
  fxMeters.frame = frame;
  fxMeters.seq++;
  return true;
}

export function slotIndexOf(id) {
  const d = fxMeters.description;
  return d ? d.ids.indexOf(id) : -1;
}

// Slot s's record from the frame: levels in dB, aux values as the frame gives them.
export function slotRecord(frame, s) {
  const base = frame[0] + frame[1] * s;
  const side = (o) => ({ peakL: frame[o], peakR: frame[o + 1], rmsL: frame[o + 2], rmsR: frame[o + 3], heldL: frame[o + 4], heldR: frame[o + 5] });
  return {
    position: frame[base], bypassed: frame[base + 1] >= 0.5, pairBits: frame[base + 2],
    input: side(base + 3), inOver: frame[base + 9] >= 0.5, output: side(base + 10), outOver: frame[base + 16] >= 0.5,
    aux: [frame[base + 17], frame[base + 18], frame[base + 19]],
  };
}

// The inverse of the meter's scope companding (knee 0.5).
export function decodeScopeCode(code) {
  const c = code / 127;
  if (Math.abs(c) >= 1) return Math.sign(c) * 1e6;
  return (0.5 * c) / (1 - Math.abs(c));
}

// Boundary b's scope envelope: per column the smallest and largest value.
export function boundaryScope(frame, b) {
  const cols = frame[11];
  const start = frame[0] + frame[1] * frame[2] + cols * b;
  const min = new Float32Array(cols);
  const max = new Float32Array(cols);
  for (let c = 0; c < cols; c++) {
    const code = frame[start + c];
    max[c] = decodeScopeCode(Math.floor(code / 256) - 128);
    min[c] = decodeScopeCode((code % 256) - 128);
  }
  return { min, max };
}

export function cabResponseDb(frame) {
  const start = frame[0] + frame[1] * frame[2] + frame[10] * frame[11] + frame[13];
  return frame.slice(start, start + frame[14]);
}

// What of the frame a slot's picture shows: its record, its two boundaries' scope codes and, for
// the cabinet, the response bands. Equal keys draw equal pictures.
export function fxSlotKey(frame, id) {
  const s = slotIndexOf(id);
  if (!frame || s < 0) return "";
  const base = frame[0] + frame[1] * s;
  const rec = frame.slice(base, base + frame[1]);
  const cols = frame[11];
  const scope = frame[0] + frame[1] * frame[2] + cols * rec[0];
  const parts = [rec.join(), frame.slice(scope, scope + 2 * cols).join(), frame[6]];
  if (id === "cab") parts.push(cabResponseDb(frame).join());
  return parts.join("|");
}

export function fxHeadKey(frame) {
  return frame ? `${frame[6]}|${frame[7]}|${frame[8]}|${frame[9]}` : "";
}

export function fxHeadLevels() {
  const f = fxMeters.frame;
  if (!f) return null;
  return { headInDb: f[8], headOutDb: f[9], sleeping: f[6] >= 0.5, enabled: f[7] >= 0.5 };
}

const num = (v, d = 0) => (Number.isFinite(Number(v)) ? Number(v) : d);
const clamp01 = (v) => Math.min(1, Math.max(0, v));

function choiceName(defsById, values, id) {
  const d = defsById.get(id);
  const i = Math.round(num(values[id]));
  return d && Array.isArray(d.choices) && d.choices[i] !== undefined ? String(d.choices[i]) : "";
}

function norm(defsById, values, id) {
  const d = defsById.get(id);
  return d ? clamp01(knobNorm(d, num(values[id], d.def))) : 0;
}

// The parts every rig picture shares: whether the slot runs and was measured, and its two
// boundaries' scopes and levels.
function slotView(frame, id, onId, values) {
  const s = slotIndexOf(id);
  const on = num(values[onId]) >= 0.5;
  if (!frame || s < 0) return { on, rec: null, known: false, state: on ? "idle" : "off" };
  const rec = slotRecord(frame, s);
  const sleeping = frame[6] >= 0.5;
  const known = on && !rec.bypassed && !sleeping && Math.max(rec.input.peakL, rec.input.peakR) > FLOOR_DB;
  const rms = (side) => Math.max(side.rmsL, side.rmsR);
  return {
    on, rec, known,
    state: !on || rec.bypassed ? "off" : known ? "live" : "idle",
    inBoundary: boundaryScope(frame, rec.position), outBoundary: boundaryScope(frame, rec.position + 1),
    inRmsDb: rms(rec.input), outRmsDb: rms(rec.output),
  };
}

export function ampView(defsById, values, frame = fxMeters.frame) {
  const v = slotView(frame, "amp", "amp_on", values);
  const aux = v.rec ? v.rec.aux : [FLOOR_DB, 0, 1];
  const clip = v.known ? clamp01(aux[1]) : 0;
  const hot = v.known && clip > CLIP_HOT;
  // The valve glows with the level it is driven at and brighter as it clips.
  const level = v.known ? clamp01((aux[0] + 40) / 46) : 0;
  return {
    ...v, state: hot ? "hot" : v.state, hot, clip, glow: v.known ? clamp01(0.45 * level + 0.55 * Math.sqrt(clip)) : 0,
    rail: v.known ? Math.min(1, Math.max(0.2, aux[2])) : 1, inDb: aux[0], model: choiceName(defsById, values, "amp_model"),
    drive: norm(defsById, values, "amp_drive"),
  };
}

// The pedal circuits' clipping hardness, 0 soft to 1 hard, in the order of their choices.
const STOMP_HARDNESS = Object.freeze([0.25, 0.45, 0.9, 0.55, 0.35, 0.6]);

export function stompView(defsById, values, frame = fxMeters.frame) {
  const v = slotView(frame, "stomp", "stomp_on", values);
  const aux = v.rec ? v.rec.aux : [FLOOR_DB, 0, FLOOR_DB];
  const clip = v.known ? clamp01(aux[1]) : 0;
  const hot = v.known && clip > CLIP_HOT;
  const circuit = Math.round(num(values.stomp_circuit));
  return {
    ...v, state: hot ? "hot" : v.state, hot, measured: v.known, clip, inDb: aux[0],
    gain: num(values.stomp_drive, 1), cleanup: clamp01(num(values.stomp_cleanup)), hard: STOMP_HARDNESS[circuit] ?? 0.5,
    circuit: choiceName(defsById, values, "stomp_circuit"), drive: norm(defsById, values, "stomp_drive"),
    tone: clamp01(num(values.stomp_tone, 0.5)),
  };
}

function micPosName(defsById, pos) {
  const marks = defsById.get("cab_mic_pos")?.marks;
  if (!Array.isArray(marks) || !marks.length) return String(Math.round(pos));
  return String(marks[Math.min(marks.length - 1, Math.max(0, Math.round(pos)))]);
}

export function cabView(defsById, values, frame = fxMeters.frame) {
  const v = slotView(frame, "cab", "cab_on", values);
  const aux = v.rec ? v.rec.aux : [FLOOR_DB, FLOOR_DB, 0];
  const irIdx = Math.round(num(values.cab_ir));
  const drivers = fxMeters.description?.cabSpecs?.[irIdx];  // [driver count, cone inches]
  const pos = num(values.cab_mic_pos);
  const resp = frame ? cabResponseDb(frame) : null;
  const micPosMax = defsById.get("cab_mic_pos")?.max ?? 4;
  return {
    ...v, drivers: Array.isArray(drivers) ? Math.max(1, Math.round(drivers[0])) : 1, coneIn: Array.isArray(drivers) ? num(drivers[1], 12) : 12,
    size: num(values.cab_size, 1), excursion: v.known ? clamp01((aux[0] + 48) / 48) : 0, micPos: pos, micPosMax,
    respDb: resp && resp.some((x) => x !== 0) ? resp : null, roomDb: v.known ? aux[1] : FLOOR_DB, lowDb: aux[0],
    ir: choiceName(defsById, values, "cab_ir"), mic: choiceName(defsById, values, "cab_mic"), micPosName: micPosName(defsById, pos),
    micDist: num(values.cab_mic_dist), room: num(values.cab_air), roomWidth: num(values.cab_room_width, 1),
    roomSize: num(values.cab_room_size, 1),
  };
}

export function cabRoomView(values, channel = 0) {
  const shape = num(values.cab_room_shape);
  const on = num(values.cab_on) >= 0.5;
  return {
    state: on ? "live" : "off", shape, size: Math.min(CAB_ROOM_MAX_SIZE, Math.max(0.5, num(values.cab_room_size, 1))),
    blend: Math.min(1, Math.max(0, shape) / 0.1), geometry: cabRoomGeometry(shape), nearest: cabRoomNearest(shape),
    taps: cabRoomMorphTaps(shape, channel),
  };
}

// For tests.
export function resetFxMeters() {
  Object.assign(fxMeters, { description: null, frame: null, seq: 0, rejects: 0 });
}
