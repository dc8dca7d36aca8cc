// The filter curves: which parameter writes make a slot's measured response stale, the pacing of
// the requests to the host (50 ms, doubling to 250 ms under sustained writes), the validation of
// its replies, the live slide by the cutoff's modulation and the readouts. DOM-free; the clock and
// the timer are passed in.

export const FILTER_RESPONSE_MS = 50;
export const FILTER_RESPONSE_MAX_MS = 250;
const BURST_GAP_MS = 3 * FILTER_RESPONSE_MS;
export const FILTER_RESPONSE_SUFFIXED = Object.freeze(["cutoff", "reso", "drive"]);
export const FILTER_RESPONSE_PREFIXED = Object.freeze([
  "model", "morph", "slope", "xpander_mode", "thickness", "drive_char", "lpg_mode", "input", "wasp_response",
  "wasp_variant", "vowel", "sk_revision", "sk_response", "cem_slope",
]);
export const FILTER_CURVE_GLOBAL_IDS = Object.freeze(new Set(["render_quality"]));
export const FR_NOT_SETTLED = 1;
export const FR_SELF_OSCILLATING = 2;
export const FR_STATE_DEPENDENT = 4;
export const FR_MULTI_PEAK = 8;
export const FR_NON_FINITE = 16;
export const FILTER_CUTOFF_DEST_NAMES = Object.freeze(new Map([[1, "Cutoff"], [2, "Cutoff 2"]]));
const CUTOFF_ID = new Map([[1, "cutoff"], [2, "cutoff2"]]);

// The rails that have a curve: slot and response prefix.
export const FILTER_CURVE_RAILS = Object.freeze([
  Object.freeze({ slot: 1, prefix: "filter_" }),
  Object.freeze({ slot: 2, prefix: "filter2_" }),
].map((r) => Object.freeze({
  ...r,
  ids: Object.freeze([
    ...FILTER_RESPONSE_SUFFIXED.map((s) => (r.slot === 1 ? s : `${s}${r.slot}`)),
    ...FILTER_RESPONSE_PREFIXED.map((s) => r.prefix + s),
    `filter${r.slot}_quality`,
  ]),
})));

export const FILTER_CURVE_SLOT_BY_ID = new Map(FILTER_CURVE_RAILS.flatMap((r) => r.ids.map((id) => [id, r.slot])));

export function makeFilterResponses({ now, setTimer, request }) {
  const st = {
    records: new Map(),
    dirty: new Set(),
    timer: null,
    window: FILTER_RESPONSE_MS,
    lastFire: -1e9,
    seq: 0,
    rejects: 0,
    requests: 0,
    onChange: () => {},
  };

  function fire() {
    st.timer = null;
    st.lastFire = now();
    for (const slot of [...st.dirty]) {
      st.dirty.delete(slot);
      st.requests++;
      request(slot);
    }
  }

  function noteDirty(slot) {
    st.dirty.add(slot);
    if (st.timer !== null || typeof setTimer !== "function") return;
    const t = now();
    st.window = t - st.lastFire < BURST_GAP_MS ? Math.min(2 * st.window, FILTER_RESPONSE_MAX_MS) : FILTER_RESPONSE_MS;
    st.timer = setTimer(fire, st.window);
  }

  // The after-write rule: a slot's own ids mark it, the global ids mark both.
  function noteWritten(id) {
    const slot = FILTER_CURVE_SLOT_BY_ID.get(id);
    if (slot !== undefined) noteDirty(slot);
    else if (FILTER_CURVE_GLOBAL_IDS.has(id)) for (const r of FILTER_CURVE_RAILS) noteDirty(r.slot);
  }

  function adopt(reply) {
    const slot = Number(reply && reply.slot);
    const status = reply && reply.status;
    const validSlot = slot === 1 || slot === 2;
    const statusOk = Array.isArray(status) && status.length >= 9 && Number(status[0]) === status.length;
    if (!validSlot || !statusOk) {
      st.rejects++;
      if (validSlot) {
        st.records.set(slot, { db: null, flags: 0, dark: true });
        st.seq++;
        st.onChange(slot);
      }
      return null;
    }
    const db = Array.isArray(reply.db) && reply.db.length >= 2 ? Float32Array.from(reply.db, Number) : null;
    const loHz = Number(reply.loHz);
    const hiHz = Number(reply.hiHz);
    if (db && !(loHz > 0 && hiHz > loHz)) {
      st.rejects++;
      return null;
    }
    const s = status.map(Number);
    const record = {
      db, loHz, hiHz, flags: Math.trunc(s[1]) || 0, model: Math.trunc(s[2]) || 0, internalFs: s[3], irSamples: s[4],
      peakDb: s[5], peakHz: s[6], corner3dbLoHz: s[7], corner3dbHiHz: s[8], dark: db === null,
    };
    st.records.set(slot, record);
    st.seq++;
    st.onChange(slot);
    return record;
  }

  function state() {
    return { seq: st.seq, rejects: st.rejects, requests: st.requests, slots: Object.fromEntries(st.records) };
  }

  return { st, noteDirty, noteWritten, adopt, state };
}

// How far the live cutoff modulation slides slot's curve, in octaves: it stops where the cutoff
// knob's ring stops, at the parameter's range.
export function filterCurveShiftOctaves(slot, defsById, values, liveAmount) {
  const id = CUTOFF_ID.get(slot);
  const d = id && defsById.get(id);
  const base = Number(values[id]);
  const amount = Number(liveAmount) || 0;
  if (!d || !(base > 0) || amount === 0) return 0;
  const value = Math.min(d.max, Math.max(d.min, base * 2 ** amount));
  return Math.log2(value / base);
}

export function filterCurveHz(f) {
  if (f >= 10000) return `${(f / 1000).toFixed(1)}k`;
  if (f >= 1000) return `${(f / 1000).toFixed(2)}k`;
  return String(Math.round(f));
}

export function filterCurveReadout(slot, record, shift = 0) {
  if (!record) return { badge: "measuring", value: "", title: `Filter ${slot} response — measuring…` };
  if (record.flags & FR_SELF_OSCILLATING) {
    return { badge: "self-osc", value: "", title: `Filter ${slot} response — self-oscillating. The response does not decay, so no finite curve is drawn.` };
  }
  if (!record.db) {
    const why = record.flags & FR_NON_FINITE ? "the model produced no finite response" : "the engine returned no reading";
    return { badge: "no reading", value: "", title: `Filter ${slot} response — ${why}. Nothing is drawn rather than a guess.` };
  }
  const move = 2 ** shift;
  const notes = [];
  let badge = "";
  let value = "";
  if (record.flags & FR_MULTI_PEAK) {
    badge = "multi-peak";
    notes.push("More than one peak, so there is no single cutoff to print and the −3 dB corners do not apply.");
  } else {
    const lo = record.corner3dbLoHz ? record.corner3dbLoHz * move : 0;
    const hi = record.corner3dbHiHz ? record.corner3dbHiHz * move : 0;
    const peak = record.peakHz * move;
    const one = lo && hi ? peak : hi || lo || peak;
    if (one > 0) value = filterCurveHz(one);
    const peakDb = Number(record.peakDb).toFixed(1);
    notes.push(lo && hi
      ? `Peak ${peakDb} dB at ${filterCurveHz(peak)}Hz, −3 dB at ${filterCurveHz(lo)}Hz and ${filterCurveHz(hi)}Hz.`
      : `−3 dB at ${filterCurveHz(one)}Hz; peak ${peakDb} dB at ${filterCurveHz(peak)}Hz.`);
  }
  if (record.flags & FR_STATE_DEPENDENT) {
    if (!badge) badge = "note-gated";
    notes.push("This model's response follows the note gate, so it moves as a note plays; measured with the gate fully open.");
  }
  if (record.flags & FR_NOT_SETTLED) notes.push("Measured over a window the response had not fully decayed in (worst case 0.13 dB).");
  return { badge, value, title: `Filter ${slot} response, measured. ${notes.join(" ")}` };
}

// The curve's dB at position t (0..1) after sliding it by shift octaves; ends hold, nothing is
// extrapolated.
export function filterCurveValueAt(record, t, shiftOctaves) {
  const db = record.db;
  const last = db.length - 1;
  const octaves = Math.log2(record.hiHz / record.loHz);
  const shift = octaves > 0 ? shiftOctaves / octaves : 0;
  const u = Math.min(last, Math.max(0, (t - shift) * last));
  const i = Math.min(last - 1, Math.floor(u));
  const f = u - i;
  return db[i] + (db[i + 1] - db[i]) * f;
}

export function filterCurveY(db, h) {
  return ((18 - Math.min(18, Math.max(-42, db))) / 60) * h;
}
