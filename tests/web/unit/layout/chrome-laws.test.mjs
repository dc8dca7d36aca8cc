import assert from "node:assert/strict";
import { test } from "node:test";

import { outbEngaged, planBandLines, warmthRing } from "../../../../web/src/layout/chrome-laws.js";

test("VCA 2 is engaged by its Volume or by its In socket off NORM", () => {
  const cases = [[0, 0, false], [0.01, 0, true], [0, 1, true], [0, 0.4, false], [0, 0.6, true], [NaN, NaN, false]];
  for (const [level, input, lit] of cases) assert.equal(outbEngaged(level, input), lit, `${level} ${input}`);
});

test("the Warmth ring: the head's level on -40..+14 dB under the warmth, the squash full at 6 dB", () => {
  const frame = (headInDb, headOutDb, more = {}) => ({ headInDb, headOutDb, sleeping: false, enabled: true, ...more });
  const cases = [
    // [frame, warmth, underlay, heat]
    [frame(-40, -40), 1, 0.25, 0],
    [frame(-60, -60), 1, 0.25, 0],
    [frame(14, 14), 1, 1, 0],
    [frame(20, 20), 0.5, 0.5, 0],
    [frame(-13, -16), 1, 0.25 + 0.75 * 0.5, 0.5],
    [frame(0, -12), 0, 0, 1],
    [frame(0, 0, { sleeping: true }), 1, 0, 0],
    [frame(0, 0, { enabled: false }), 1, 0, 0],
    [null, 1, 0, 0],
  ];
  for (const [f, warmth, underlay, heat] of cases) {
    const ring = warmthRing(f, warmth);
    const live = Boolean(f) && !f.sleeping && f.enabled;
    assert.equal(ring.live, live);
    assert.ok(Math.abs((live ? ring.underlay : 0) - underlay) < 1e-9, `${JSON.stringify(f)} underlay ${ring.underlay}`);
    assert.ok(Math.abs(ring.heat - heat) < 1e-9, `${JSON.stringify(f)} heat ${ring.heat}`);
    if (live) assert.equal(warmthRing(f, 0).underlay, 0, "no warmth, no underlay");
  }
});

test("band lines: a lone knob is centred, a group's members spread like the loose items of their line", () => {
  const box = (top, width, memberWidths) => ({ top, bottom: top + 30, width, memberWidths });
  const actions = planBandLines([
    box(0, 40), box(0, 40), box(2, 60, [20, 30]), // one line: two knobs and a group of two
    box(40, 50), // a line of its own
    box(80, 100, [30, 30, 30]), // the toggles alone
    box(120, 0), // empty: left alone
  ], 400, 8);
  // line 1: four items, widths 130, gap (400 - 130) / 3 - 0.25
  assert.deepEqual(actions[2], { gap: 90 - 0.25 });
  assert.equal(actions[0], null);
  assert.equal(actions[3], "center");
  assert.deepEqual(actions[4], { gap: (400 - 90) / 2 - 0.25 });
  assert.equal(actions[5], null);
  // never tighter than the style sheet's own gap
  assert.deepEqual(planBandLines([box(0, 300, [200, 190])], 350, 8)[0], { gap: 8 });
});
