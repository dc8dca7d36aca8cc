import assert from "node:assert/strict";
import { test } from "node:test";

import {
  clampUiScale, moveRailKey, orderByStored, parseStoredOrder, parseStoredScale, trimAuthor,
  wheelDeltaPx, wheelLeftNative, windowSizeFor,
} from "../../../../web/src/settings/prefs-model.js";

test("a stored scale reads strictly: out of range clamps, anything not a number reads 1", () => {
  const cases = [["0.5", 0.7], ["3", 2], ["text", 1], [null, 1], ["", 1], ["1.25", 1.25], ["1.33", 1.33], ["-2", 1], ["0", 1], ["Infinity", 1], ["NaN", 1]];
  for (const [text, scale] of cases) assert.equal(parseStoredScale(text), scale, String(text));
  assert.equal(clampUiScale(undefined), 1);
  assert.equal(clampUiScale(0.1), 0.7);
});

test("the host window follows the scale from 1360 x 860", () => {
  const cases = [[1.5, 2040, 1290], [0.7, 952, 602], [1, 1360, 860], [2, 2720, 1720]];
  for (const [scale, width, height] of cases) assert.deepEqual(windowSizeFor(scale), { width, height }, String(scale));
});

test("the default author is trimmed and cut to 80 characters", () => {
  assert.equal(trimAuthor("  Ada Lovelace  "), "Ada Lovelace");
  assert.equal(trimAuthor("x".repeat(100)), "x".repeat(80));
  assert.equal(trimAuthor(null), "");
  assert.equal(trimAuthor("   "), "");
});

test("a stored module order puts the named rails first and the rest after them in factory order", () => {
  const factory = ["osc1", "osc2", "filter", "env", "lfo"];
  assert.deepEqual(orderByStored(factory, ["env", "osc2"]), ["env", "osc2", "osc1", "filter", "lfo"]);
  assert.deepEqual(orderByStored(factory, ["gone", "lfo"]), ["lfo", "osc1", "osc2", "filter", "env"]);
  assert.deepEqual(orderByStored(factory, []), factory);
  const cases = [['["a","b"]', ["a", "b"]], ['{"a":1}', null], ["not json", null], [null, null], ['["a",3]', ["a"]]];
  for (const [text, order] of cases) assert.deepEqual(parseStoredOrder(text), order, String(text));
});

test("a drop moves the dragged rail before or after the target; on itself nothing moves", () => {
  const keys = ["a", "b", "c", "d"];
  assert.deepEqual(moveRailKey(keys, "a", "c", true), ["b", "c", "a", "d"]);
  assert.deepEqual(moveRailKey(keys, "d", "b", false), ["a", "d", "b", "c"]);
  assert.equal(moveRailKey(keys, "b", "b", true), null);
  assert.equal(moveRailKey(keys, "", "b", true), null);
  assert.equal(moveRailKey(keys, "x", "b", true), null);
});

test("the wheel's pixels by mode, and which wheels keep their native behaviour", () => {
  assert.equal(wheelDeltaPx(3, 1, 500), 48);
  assert.equal(wheelDeltaPx(-40, 0, 500), -40);
  assert.equal(wheelDeltaPx(1, 2, 500), 500);
  const cases = [
    [{ ctrlKey: true, deltaY: 10 }, true], [{ metaKey: true, deltaY: 10 }, true], [{ deltaY: 0, deltaX: 5 }, true],
    [{ deltaY: 10, deltaX: 11 }, true], [{ deltaY: 10, deltaX: 10 }, false], [{ deltaY: -3 }, false],
  ];
  for (const [e, native] of cases) assert.equal(wheelLeftNative(e), native, JSON.stringify(e));
});
