import assert from "node:assert/strict";
import { test } from "node:test";

import { adoptRegistry, defsById, MOD_SOURCES, state } from "../../../../web/src/bridge/registry.js";
import {
  adoptArpFrame, adoptModFrame, arpStateModel, modFrameLength, modFrames, modRingModel, modSnapshotState, perfBarModel,
  resetModFrames, sustainIndicatorModel,
} from "../../../../web/src/displays/mod-frames.js";
import { registryFixture } from "../support/fixtures.mjs";

adoptRegistry(registryFixture());
const S = MOD_SOURCES.length;
const D = 216;

function modFrame(fill = {}) {
  const f = new Array(modFrameLength(S, D)).fill(0);
  for (const [i, v] of Object.entries(fill)) f[Number(i)] = v;
  return f;
}

function arpFrame(H, N, fill = {}) {
  const f = new Array(H + 2 * N).fill(0);
  f[0] = H;
  f[1] = N;
  for (const [i, v] of Object.entries(fill)) f[Number(i)] = v;
  return f;
}

test("the modulation frame is 493 floats; one short is refused and counted, the old one stays", () => {
  resetModFrames();
  assert.equal(S, 50);
  assert.equal(modFrameLength(S, D), 493);
  const base = 2 + S + 2 * D;
  const good = modFrame({ 0: 3, 1: 1, 2: 0.25, [2 + S]: 1.5, [2 + S + D]: 0.7, [base]: 3.4, [base + 3]: 1.7, [base + 6]: 0.25, [base + 8]: -2 });
  const f = adoptModFrame(good, S, D);
  assert.equal(f.voice, 3);
  assert.equal(f.sounding, true);
  assert.equal(f.sources[0], 0.25);
  assert.equal(f.amount[0], 1.5);
  assert.equal(f.live[0], true);
  assert.equal(f.live[1], false);
  assert.deepEqual(f.envelopes[0], { stage: 3, progress: 1 });
  assert.deepEqual(f.lfos.map((l) => l.phase), [0.25, 0, 0]);
  for (const bad of [good.slice(0, -1), [...good, 0], null, "x"]) assert.equal(adoptModFrame(bad, S, D), null);
  assert.equal(adoptModFrame(good, S, 0), null, "no destinations known: nothing can be decoded");
  const st = modSnapshotState();
  assert.deepEqual([st.seq, st.rejects, st.frame], [1, 5, f]);
});

test("identical frames in a row count once, so the display redraws once", () => {
  resetModFrames();
  adoptModFrame(modFrame({ 2: 0.5 }), S, D);
  adoptModFrame(modFrame({ 2: 0.5 }), S, D);
  assert.equal(modFrames.modSnapshotSeq, 1);
  adoptModFrame(modFrame({ 2: 0.6 }), S, D);
  assert.equal(modFrames.modSnapshotSeq, 2);
  adoptArpFrame(arpFrame(20, 32));
  adoptArpFrame(arpFrame(20, 32));
  assert.equal(modFrames.arpStateSeq, 1);
});

test("the arpeggiator frame: header 20 and 32 steps is 84 floats; a header under 16 is refused", () => {
  resetModFrames();
  const H = 20;
  const N = 32;
  const flat = arpFrame(H, N, {
    2: 1, 3: 0.4, 4: 40, 5: 8, 6: 2.9, 7: 3, 8: -1, 9: 0, 10: 2, 11: 1, 12: 0, 13: 1.5, 14: 0.25, 15: -0.1, 16: 99,
    [H]: 60.4, [H + 1]: 64.6, [H + N]: -1, [H + N + 1]: 62,
  });
  assert.equal(flat.length, 84);
  const a = adoptArpFrame(flat);
  assert.deepEqual(
    [a.running, a.gateOpen, a.stepCount, a.patternCount, a.stepIndex, a.heldCount, a.chordCount, a.ratchetCount, a.ratchetIndex, a.pedal, a.rest, a.gate, a.swing, a.stepPhase],
    [true, false, 32, 8, 2, 3, 0, 1, 2, true, false, 1, 0.25, 0],
  );
  assert.deepEqual([a.notes[0], a.notes[1], a.held[0], a.held[1]], [60, 65, -1, 62]);
  for (const bad of [arpFrame(12, 32), arpFrame(20, 0), flat.slice(0, -1)]) assert.equal(adoptArpFrame(bad), null);
  assert.deepEqual([arpStateModel().seq, arpStateModel().rejects], [1, 3]);
});

test("the sustain indicator reads the arpeggiator's pedal, even with no voice sounding", () => {
  resetModFrames();
  const jacks = Array.from({ length: S }, (_, i) => ({ pedal: i === 48 }));
  assert.deepEqual(sustainIndicatorModel(jacks), { down: false, known: false });
  adoptModFrame(modFrame({ [2 + 48]: 1 }), S, D);
  assert.deepEqual(sustainIndicatorModel(jacks), { down: true, known: true });
  adoptArpFrame(arpFrame(20, 32, { 11: 0 }));
  assert.deepEqual(sustainIndicatorModel(jacks), { down: false, known: true }, "the arpeggiator frame decides");
  adoptArpFrame(arpFrame(20, 32, { 11: 1 }));
  assert.equal(sustainIndicatorModel(jacks).down, true);
});

test("a ring's value: base times 2 to the amount for octaves, clamped to the parameter's range", () => {
  resetModFrames();
  const jacks = [{ anchor: "cutoff", mode: "oct", family: "vcf" }, { anchor: "outa_level", mode: "level", family: "fx" }, { anchor: "voice_pan", mode: "add", family: "util" }, { anchor: "no_such_id", mode: "add" }];
  const names = ["Cutoff", "Amp", "Pan", "Ghost"];
  const values = Object.create(null);
  Object.assign(values, state.values, { cutoff: 1000, outa_level: 0.5, voice_pan: 0.5 });
  const off = modRingModel(jacks, names, defsById, values);
  assert.equal(off.length, 3, "a destination whose knob does not exist has no ring");
  assert.deepEqual(off.map((r) => r.live), [false, false, false]);
  const amounts = { [2 + S]: 1, [2 + S + 1]: 0.25, [2 + S + 2]: 0.75, [2 + S + D]: 1, [2 + S + D + 1]: 1, [2 + S + D + 2]: 1 };
  adoptModFrame(modFrame(amounts), S, D);
  const [cut, amp, pan] = modRingModel(jacks, names, defsById, values);
  assert.equal(cut.value, 2000);
  assert.equal(amp.value, 0.25, "a level destination shows the live level itself");
  assert.equal(amp.tBase, 0, "from the bottom of the dial");
  assert.equal(pan.value, 1, "clamped to the parameter's range");
  values.cutoff = 15000;
  assert.equal(modRingModel(jacks, names, defsById, values)[0].value, defsById.get("cutoff").max);
});

test("the performance bar: spans map to 0..1, bipolar rows have a zero in the middle", () => {
  resetModFrames();
  const jacks = [{ bar: true, span: [-1, 1], family: "perf", rail: "perf" }, { bar: true, span: [0, 1], barLabel: "MW" }, { bar: false }, { bar: true, span: [0, 1], pedal: true }];
  const names = ["Pitch Bend", "Mod Wheel", "Other", "Sustain Pedal"];
  const rows = () => perfBarModel(jacks, names);
  assert.deepEqual(rows().map((r) => [r.label, r.norm, r.bipolar, r.zero]), [["Pitch Bend", 0.5, true, 0.5], ["MW", 0, false, 0], ["Sustain Pedal", 0, false, 0]]);
  const f = new Array(modFrameLength(4, 1)).fill(0);
  f[2] = -1;
  f[3] = 2;
  adoptModFrame(f, 4, 1);
  const [pb, mw] = rows();
  assert.deepEqual([pb.norm, mw.norm], [0, 1]);
  assert.deepEqual([Math.min(pb.norm, pb.zero), Math.abs(pb.norm - pb.zero)], [0, 0.5], "fills from the left edge to the centre");
  adoptArpFrame(arpFrame(16, 1, { 11: 1 }));
  assert.equal(rows()[2].value, 1, "the pedal row follows the arpeggiator frame");
});
