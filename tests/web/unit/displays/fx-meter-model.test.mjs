import assert from "node:assert/strict";
import { test } from "node:test";

import { auxText, slotMeterKey, slotMeterModel, slotMeterText } from "../../../../web/src/displays/fx-meter-model.js";
import { adoptFxMeterPayload, fxMeters, resetFxMeters } from "../../../../web/src/displays/fx-meters.js";

const IDS = ["stomp", "amp", "cab", "comp", "eq", "wah", "fat", "ensemble", "tape", "plate", "modulation"];
const POS = ["stomp_pos", "amp_pos", "cab_pos", "comp_pos", "eq_pos", "wah_pos", "fat_pos", "ens_pos", "tape_pos", "plate_pos", "modfx_pos"];
const LABELS = IDS.map((id) => (id === "comp" ? ["gain reduction", "detector level", "max band GR"] : id === "wah" ? ["envelope", "corner", "resonance Q"] : ["a", "b", ""]));
const KINDS = IDS.map((id) => (id === "comp" ? [5, 5, 5] : id === "wah" ? [2, 3, 2] : [1, 1, 0]));

function frame(set = {}) {
  const f = new Array(1198).fill(0);
  Object.assign(f, { 0: 18, 1: 20, 2: 11, 10: 12, 11: 64, 12: 0.5, 13: 32, 14: 32, 17: 2 });
  for (let s = 0; s < 11; s++) for (const o of [3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15]) f[18 + 20 * s + o] = -120;
  for (const [i, v] of Object.entries(set)) f[Number(i)] = v;
  return f;
}
const description = (f) => ({ frame: f, ids: IDS, names: IDS, posParams: POS, auxLabels: LABELS, auxKinds: KINDS, cabSpecs: [] });
const comp = 18 + 20 * 3;
const wah = 18 + 20 * 5;

test("a bare frame before any description, or a description of another slot count, is refused", () => {
  resetFxMeters();
  assert.equal(adoptFxMeterPayload({ frame: frame() }), false);
  assert.equal(adoptFxMeterPayload({ ...description(frame()), ids: IDS.slice(1) }), false);
  assert.equal(adoptFxMeterPayload(description(frame())), true);
  assert.equal(adoptFxMeterPayload({ frame: frame() }), true);
  assert.deepEqual([fxMeters.seq, fxMeters.rejects], [2, 2]);
  assert.deepEqual(fxMeters.description.posParams, POS);
});

test("each characteristic value is written in the unit of its kind", () => {
  assert.deepEqual([auxText(1, -12.34), auxText(1, -120), auxText(2, 0.4249), auxText(3, 830.4), auxText(3, 1250),
    auxText(4, 250.4), auxText(4, 12.34), auxText(5, -3.25), auxText(0, 1), auxText(5, Number.NaN)],
  ["−12.3 dB", "silent", "0.42", "830 Hz", "1.25 kHz", "250 ms", "12.3 ms", "−3.3 dB", "", "—"]);
});

test("the meter reads its slot's record: levels, gain change, values, and its state", () => {
  resetFxMeters();
  const f = frame({ [comp + 3]: -9, [comp + 4]: -7.5, [comp + 7]: -6, [comp + 10]: -12, [comp + 16]: 1, [comp + 17]: -4.5, [comp + 18]: -10 });
  adoptFxMeterPayload(description(f));
  const at = (posParam, extra = {}) => slotMeterModel({ frame: fxMeters.frame, description: fxMeters.description, posParam, on: true, masterOn: true, ...extra });
  const m = at("comp_pos");
  assert.deepEqual([m.state, m.inDb, m.outDb, m.inHeldDb, m.outOver, m.gainChange], ["live", -7.5, -12, -6, true, -4.5]);
  assert.deepEqual(m.aux.map((a) => `${a.label} ${a.text}`), ["gain reduction −4.5 dB", "detector level −10.0 dB", "max band GR 0.0 dB"]);
  assert.match(slotMeterText(m, "Comp"), /^Comp: in −7\.5 dB, out −12\.0 dB\ngain change −4\.5 dB\ngain reduction/);
  // a slot without a gain change, nothing reaching it
  assert.deepEqual([at("wah_pos").state, at("wah_pos").gainChange], ["idle", null]);
  // its switch, or the master's, off
  assert.equal(at("comp_pos", { on: false }).state, "off");
  assert.match(slotMeterText(at("comp_pos", { masterOn: false }), "Comp", { masterOn: false }), /chain is switched off/);
  // the chain asleep
  adoptFxMeterPayload({ frame: frame({ 6: 1, [wah + 3]: -20 }) });
  assert.equal(at("wah_pos").state, "asleep");
  // no description names the slot
  assert.equal(slotMeterModel({ frame: fxMeters.frame, description: null, posParam: "comp_pos", on: true, masterOn: true }).state, "wait");
});

test("equal readings give equal keys; a visible change gives another", () => {
  resetFxMeters();
  adoptFxMeterPayload(description(frame({ [comp + 3]: -9 })));
  const m = (f) => {
    adoptFxMeterPayload({ frame: f });
    return slotMeterKey(slotMeterModel({ frame: fxMeters.frame, description: fxMeters.description, posParam: "comp_pos", on: true, masterOn: true }));
  };
  const a = m(frame({ [comp + 3]: -9, 5: 1 }));
  assert.equal(m(frame({ [comp + 3]: -9.01, 5: 2 })), a, "the generation alone and a hair of level do not redraw");
  assert.notEqual(m(frame({ [comp + 3]: -6, 5: 3 })), a);
});
