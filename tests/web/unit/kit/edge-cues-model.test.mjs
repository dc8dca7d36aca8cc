// The cues of a row that scrolls sideways: shown on the sides that hide something.
import assert from "node:assert/strict";
import { test } from "node:test";

import { edgeStep, hiddenEdges } from "../../../../web/src/kit/edge-cues-model.js";

test("a side shows its cue only while something lies past it", () => {
  const cases = [
    [[0, 600, 600], { before: false, after: false }, "fits"],
    [[0, 600, 600.8], { before: false, after: false }, "fits but for rounding"],
    [[0, 600, 871], { before: false, after: true }, "at the start"],
    [[120, 600, 871], { before: true, after: true }, "in the middle"],
    [[270.5, 600, 871], { before: true, after: false }, "at the end, on a fractional pixel"],
    [[NaN, undefined, 871], { before: false, after: true }, "nothing measured yet"],
  ];
  for (const [[left, width, scroll], want, what] of cases) assert.deepEqual(hiddenEdges(left, width, scroll), want, what);
});

test("a press scrolls most of a view, never less than a button's width", () => {
  assert.equal(edgeStep(600), 420);
  assert.equal(edgeStep(20), 40);
});
