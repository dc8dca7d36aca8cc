import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { DISCRETE_LABELS, adoptRegistry, defsById, state } from "../../../../web/src/bridge/registry.js";
import { UI_GLOSS } from "../../../../web/src/vocab/glosses.js";
import { captionOf } from "../../../../web/src/vocab/labels.js";
import { fmt } from "../../../../web/src/vocab/readouts.js";
import {
  TAPE_MODE_KNOBS, TAPE_MODE_LABELS, applyTapeModeWords, refreshTapeNoteGloss, tapeClusterLegend, tapeModeIndex,
  tapeNoteBeats, tapeSyncedMs,
} from "../../../../web/src/vocab/tape-modes.js";
import { registryFixture } from "../support/fixtures.mjs";

const registry = registryFixture();
const def = (id) => defsById.get(id);
const MODES = { TAPE: 0, DIGITAL: 1, REVERSE: 2, MULTI: 3 };
beforeEach(() => adoptRegistry(registry));

test("each mode reads the relabelled knobs in its own units", () => {
  const cases = [
    ["DIGITAL", "tape_speed", 7.5, "FLAT"],
    ["DIGITAL", "tape_speed", 3.75, "LP 1000 Hz"],
    ["DIGITAL", "tape_speed", 15, "HP 1.0 kHz"],
    ["DIGITAL", "tape_drive", 0.45, "OPEN"],
    ["DIGITAL", "tape_drive", 1, "9.0 kHz"],
    ["DIGITAL", "tape_drive", 6, "1.5 kHz"],
    ["DIGITAL", "tape_wow", 1, "2.00 ms"],
    ["DIGITAL", "tape_flutter", 0, "0.10 Hz"],
    ["DIGITAL", "tape_flutter", 1, "5.00 Hz"],
    ["DIGITAL", "tape_time", 350, "350 ms"],
    ["REVERSE", "tape_speed", 15, "+1200 ct"],
    ["REVERSE", "tape_speed", 3.75, "-1200 ct"],
    ["REVERSE", "tape_speed", 7.5, "0 ct"],
    ["REVERSE", "tape_drive", 0.3, "OPEN"],
    ["REVERSE", "tape_wow", 1, "±25.0 ct"],
    ["MULTI", "tape_wow", 0, "2"],
    ["MULTI", "tape_wow", 1, "8"],
    ["MULTI", "tape_flutter", 0, "0.0 dB/tap"],
    ["MULTI", "tape_flutter", 1, "-12.0 dB/tap"],
    ["MULTI", "tape_speed", 7.5, "even"],
    ["MULTI", "tape_speed", 15, "gap x0.50"],
    ["MULTI", "tape_drive", 2, "4.5 kHz"],
    ["TAPE", "tape_speed", 7.5, "7.50 ips"],
    ["TAPE", "tape_wow", 1, "1.00"],
  ];
  for (const [mode, id, v, expected] of cases) {
    state.values.tape_mode = MODES[mode];
    assert.equal(fmt(def(id), v), expected, `${mode} ${id} at ${v}`);
  }
});

test("the reverse smear follows the window, free or synced", () => {
  const cases = [
    [{ tape_time: 1000 }, 1, "200.0 ms"],
    [{ tape_time: 20 }, 1, "10.0 ms"],
    [{ tape_time: 1000 }, 0, "2.0 ms"],
    [{ tape_time: 1000 }, 0.5, "101.0 ms"],
    [{ tape_sync: 1, tape_note: 9, tempo: 120 }, 1, "200.0 ms"],
    [{ tape_sync: 1, tape_note: 3, tempo: 120 }, 1, "62.5 ms"],
    [{ tape_sync: 1, tape_note: 3, tempo: 120, tape_time: 20 }, 1, "62.5 ms"],
  ];
  for (const [values, v, expected] of cases) {
    adoptRegistry(registry);
    Object.assign(state.values, { tape_mode: MODES.REVERSE }, values);
    assert.equal(fmt(def("tape_flutter"), v), expected, JSON.stringify(values));
  }
});

test("note divisions in beats and milliseconds at the instrument's tempo", () => {
  const beats = [["1/4", 1], ["1/8T", 1 / 3], ["1/16D", 0.375], ["1/2D", 3], ["1/64", 1 / 16], ["free", 1], ["", 1]];
  for (const [label, expected] of beats) assert.ok(Math.abs(tapeNoteBeats(label) - expected) < 1e-12, label);
  state.values.tape_note = DISCRETE_LABELS.get("tape_note").indexOf("1/8T");
  state.values.tempo = 120;
  assert.ok(Math.abs(tapeSyncedMs() - (500 * 0.5 * 2) / 3) < 1e-9);
  assert.match(refreshTapeNoteGloss(), / -- 1\/8T is 166\.7 ms at 120 bpm$/);
  assert.equal(UI_GLOSS.get("tape_note").startsWith("Delay time as a note division"), true);
  state.values.tempo = 20;
  state.values.tape_note = 13;
  assert.equal(tapeSyncedMs(), 1500);
  DISCRETE_LABELS.delete("tape_note");
  state.values.tempo = 60;
  assert.equal(tapeSyncedMs(), 1000, "a missing note list counts as 1/4");
});

test("the mode index is rounded and clamped", () => {
  const cases = [[0, 0], [1.4, 1], [2.5, 3], [7, 3], [-2, 0], [Number.NaN, 0]];
  for (const [v, expected] of cases) {
    state.values.tape_mode = v;
    assert.equal(tapeModeIndex(), expected, String(v));
  }
});

test("every mode relabels the nine knobs, and TAPE, DIGITAL, TAPE restores every text", () => {
  const snapshot = () => TAPE_MODE_KNOBS.map((id) => [captionOf(def(id)), UI_GLOSS.get(id)]);
  state.values.tape_mode = MODES.TAPE;
  applyTapeModeWords();
  const tape = snapshot();
  for (const mode of [1, 2, 3]) {
    state.values.tape_mode = mode;
    applyTapeModeWords();
    const row = TAPE_MODE_LABELS[mode];
    assert.equal(tapeClusterLegend(), row.cluster);
    TAPE_MODE_KNOBS.forEach((id, i) => {
      const entry = row.knobs.get(id);
      assert.deepEqual([captionOf(def(id)), UI_GLOSS.get(id)], entry ? [entry.label, entry.gloss] : tape[i], `${row.name} ${id}`);
    });
  }
  assert.equal(captionOf(def("tape_speed")), "Spacing");
  state.values.tape_mode = MODES.DIGITAL;
  applyTapeModeWords();
  assert.equal(captionOf(def("tape_wow")), "Mod");
  state.values.tape_mode = MODES.TAPE;
  applyTapeModeWords();
  assert.deepEqual(snapshot(), tape);
  assert.equal(tapeClusterLegend(), "Wow/Flutter");
  assert.deepEqual(TAPE_MODE_LABELS.map((r) => r.cluster), ["Wow/Flutter", "Modulation", "Detune/Smear", "Taps/Decay"]);
});
