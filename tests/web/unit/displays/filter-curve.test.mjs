import assert from "node:assert/strict";
import { test } from "node:test";

import { adoptRegistry, defsById } from "../../../../web/src/bridge/registry.js";
import {
  FR_MULTI_PEAK, FR_NON_FINITE, FR_NOT_SETTLED, FR_SELF_OSCILLATING, FR_STATE_DEPENDENT, filterCurveHz, filterCurveReadout,
  filterCurveShiftOctaves, filterCurveValueAt, makeFilterResponses,
} from "../../../../web/src/displays/filter-curve-model.js";
import { registryFixture } from "../support/fixtures.mjs";

adoptRegistry(registryFixture());

// A fake clock and timer: timers fire when the test advances the clock past them.
function rig() {
  let now = 1000;
  let timers = [];
  const requests = [];
  const fr = makeFilterResponses({
    now: () => now,
    setTimer: (fn, ms) => timers.push({ at: now + ms, fn, ms }),
    request: (slot) => requests.push([now, slot]),
  });
  const advance = (ms) => {
    const end = now + ms;
    for (;;) {
      const due = timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      timers = timers.filter((t) => t !== due);
      now = due.at;
      due.fn();
    }
    now = end;
  };
  return { fr, requests, advance, windows: () => timers.map((t) => t.ms) };
}

test("writes mark their slot: render quality both, filter2 ids slot 2, cutoff slot 1, others none", () => {
  const cases = [["cutoff", [1]], ["filter2_slope", [2]], ["cutoff2", [2]], ["filter_model", [1]], ["filter1_quality", [1]], ["render_quality", [1, 2]], ["volume", []]];
  for (const [id, slots] of cases) {
    const r = rig();
    r.fr.noteWritten(id);
    r.advance(300);
    assert.deepEqual(r.requests.map(([, s]) => s), slots, id);
  }
});

test("three writes 10 ms apart make one request after 50 ms; sustained writes back off to 250 ms", () => {
  const r = rig();
  for (let i = 0; i < 3; i++) {
    r.fr.noteWritten("cutoff");
    r.advance(10);
  }
  r.advance(20);
  assert.deepEqual(r.requests, [[1050, 1]]);
  const s = rig();
  const windows = [];
  s.fr.noteWritten("cutoff");
  for (let i = 0; i < 5; i++) {
    windows.push(s.windows()[0]);
    s.advance(windows.at(-1) + 10);
    s.fr.noteWritten("cutoff");
  }
  assert.deepEqual(windows, [50, 100, 200, 250, 250]);
  assert.equal(s.fr.state().requests, 5);
  s.advance(400);
  s.fr.noteWritten("cutoff");
  assert.deepEqual(s.windows(), [50], "after a pause the window is 50 again");
});

const status = (o = {}) => [10, o.flags ?? 0, 3, 192000, 4096, o.peakDb ?? 2.5, o.peakHz ?? 1000, o.lo ?? 0, o.hi ?? 1000, 0];

test("replies: a bad status turns the slot dark, bad grid ends keep the old curve, others are refused", () => {
  const r = rig();
  const db = Array.from({ length: 128 }, (_, i) => -i / 4);
  assert.ok(r.fr.adopt({ slot: 1, db, loHz: 20, hiHz: 20000, status: status() }));
  assert.equal(r.fr.adopt({ slot: 1, db, loHz: 0, hiHz: 20000, status: status() }), null);
  assert.equal(r.fr.st.records.get(1).db.length, 128, "the previous curve stays");
  assert.equal(r.fr.adopt({ slot: 1, db, loHz: 20, hiHz: 20000, status: [9, ...status().slice(1)] }), null);
  assert.equal(r.fr.st.records.get(1).dark, true);
  assert.equal(filterCurveReadout(1, r.fr.st.records.get(1)).title, "Filter 1 response — the engine returned no reading. Nothing is drawn rather than a guess.");
  assert.equal(r.fr.adopt({ slot: 3, status: status() }), null);
  assert.equal(r.fr.adopt({ slot: 2, status: status().slice(0, 8) }), null);
  const st = r.fr.state();
  assert.deepEqual([st.rejects, st.seq, Object.keys(st.slots)], [4, 3, ["1", "2"]]);
});

test("the readout follows the status flags", () => {
  const rec = (o) => ({ db: o.db === null ? null : new Float32Array(128), loHz: 20, hiHz: 20000, flags: o.flags ?? 0, peakDb: 3.14, peakHz: 900, corner3dbLoHz: o.lo ?? 0, corner3dbHiHz: o.hi ?? 1200 });
  const cases = [
    [undefined, "measuring", "", "Filter 1 response — measuring…"],
    [rec({ flags: FR_SELF_OSCILLATING }), "self-osc", "", "Filter 1 response — self-oscillating. The response does not decay, so no finite curve is drawn."],
    [rec({ db: null, flags: FR_NON_FINITE }), "no reading", "", "Filter 1 response — the model produced no finite response. Nothing is drawn rather than a guess."],
    [rec({}), "", "1.20k", "Filter 1 response, measured. −3 dB at 1.20kHz; peak 3.1 dB at 900Hz."],
    [rec({ lo: 500, hi: 2000 }), "", "900", "Filter 1 response, measured. Peak 3.1 dB at 900Hz, −3 dB at 500Hz and 2.00kHz."],
    [rec({ flags: FR_MULTI_PEAK | FR_STATE_DEPENDENT }), "multi-peak", "", "Filter 1 response, measured. More than one peak, so there is no single cutoff to print and the −3 dB corners do not apply. This model's response follows the note gate, so it moves as a note plays; measured with the gate fully open."],
    [rec({ flags: FR_STATE_DEPENDENT | FR_NOT_SETTLED }), "note-gated", "1.20k", "Filter 1 response, measured. −3 dB at 1.20kHz; peak 3.1 dB at 900Hz. This model's response follows the note gate, so it moves as a note plays; measured with the gate fully open. Measured over a window the response had not fully decayed in (worst case 0.13 dB)."],
  ];
  for (const [record, badge, value, title] of cases) assert.deepEqual(filterCurveReadout(1, record), { badge, value, title });
  assert.deepEqual([999.6, 1000, 12345, 20000].map(filterCurveHz), ["1000", "1.00k", "12.3k", "20.0k"]);
});

test("a +1 octave modulation slides a 1 kHz curve one octave and doubles the corner; at 15 kHz it stops at 20 kHz", () => {
  const values = Object.assign(Object.create(null), { cutoff: 1000 });
  assert.equal(filterCurveShiftOctaves(1, defsById, values, 1), 1);
  assert.equal(filterCurveShiftOctaves(1, defsById, values, 0), 0);
  const rec = { db: new Float32Array(128), loHz: 20, hiHz: 20000, flags: 0, peakDb: 0, peakHz: 900, corner3dbLoHz: 0, corner3dbHiHz: 1000 };
  assert.equal(filterCurveReadout(1, rec, 1).value, "2.00k");
  values.cutoff = 15000;
  assert.ok(Math.abs(filterCurveShiftOctaves(1, defsById, values, 1) - Math.log2(20000 / 15000)) < 1e-12);
  const ramp = { db: Float32Array.from({ length: 128 }, (_, i) => i), loHz: 20, hiHz: 20000 };
  const octave = 127 / Math.log2(1000);
  assert.ok(Math.abs(filterCurveValueAt(ramp, 0.5, 1) - (63.5 - octave)) < 1e-4, "the curve moved right by one octave");
  assert.equal(filterCurveValueAt(ramp, 0, 1), 0, "the low end holds");
  assert.equal(filterCurveValueAt(ramp, 1, -1), 127, "the high end holds");
});
