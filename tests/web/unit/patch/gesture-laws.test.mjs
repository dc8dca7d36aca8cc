// The numbers behind the patch gestures, the cable curve and where floating panels open.
import assert from "node:assert/strict";
import { test } from "node:test";

import { cableHitPath, cablePath } from "../../../../web/src/patch/cable-path.js";
import { floatingHorizontalPlacement, floatingVerticalPlacement } from "../../../../web/src/patch/floating-placement.js";
import { attenDragStarted, attenDragValue, attenNudgeValue, isYank } from "../../../../web/src/patch/gesture-laws.js";

const depth = { id: "mod1_depth", min: -15, max: 15 };
const close = (a, b) => Math.abs(a - b) < 1e-9;

test("a pressed cable is pulled off at 8 pixels; a shorter move is a tap", () => {
  for (const [dx, dy, yank] of [[5, 0, false], [0, -5, false], [3, 4, false], [8, 0, true], [6, 6, true], [0, 7.9, false]]) {
    assert.equal(isYank(dx, dy), yank, `${dx},${dy}`);
  }
});

test("the attenuator: 3 pixels make a drag, 150 pixels the whole range, Shift ten times finer", () => {
  assert.equal(attenDragStarted(2), false);
  assert.equal(attenDragStarted(-3), true);
  assert.ok(close(attenDragValue(depth, 0.5, 30, false), 6));
  assert.ok(close(attenDragValue(depth, 0.5, 30, true), 0.6));
  assert.equal(attenDragValue(depth, 0.5, 500, false), 15);
  assert.ok(close(attenNudgeValue(depth, 0, 1, false), 0.6));
  assert.ok(close(attenNudgeValue(depth, 0, -1, true), -0.15));
  assert.equal(attenNudgeValue(depth, 15, 1, false), 15);
});

test("a cable sags with its length up to a limit and leaves both jacks downward", () => {
  assert.equal(cablePath(0, 0, 100, 0), "M0.0 0.0 C0.0 36.0 100.0 36.0 100.0 0.0");
  assert.equal(cablePath(0, 0, 1000, 0), "M0.0 0.0 C0.0 90.0 1000.0 90.0 1000.0 0.0");
  assert.equal(cablePath(10, 20, 10.04, 20), "M10.0 20.0 C10.0 34.0 10.0 34.0 10.0 20.0");
  assert.equal(cablePath(0, 0, 100, 0, { x: 1, y: 0 }), "M0.0 0.0 C0.0 36.0 136.0 0.0 100.0 0.0");
  // The grabbable part leaves the jacks under both ends free.
  const [x0, y0, , , , , x1, y1] = cableHitPath(0, 0, 100, 0).match(/-?\d+\.\d/g).map(Number);
  assert.ok(Math.hypot(x0, y0) > 6 && Math.hypot(x0, y0) < 14, `start ${x0},${y0}`);
  assert.ok(Math.hypot(x1 - 100, y1) > 6 && Math.hypot(x1 - 100, y1) < 14, `end ${x1},${y1}`);
});

test("a floating panel opens above its opener only when it does not fit below and above has more room", () => {
  const bounds = { top: 0, bottom: 800 };
  assert.deepEqual(floatingVerticalPlacement({ top: 700, bottom: 720 }, bounds, 200), { top: 494, height: 200, above: true });
  assert.deepEqual(floatingVerticalPlacement({ top: 100, bottom: 120 }, bounds, 200), { top: 126, height: 200, above: false });
  assert.deepEqual(floatingVerticalPlacement({ top: 300, bottom: 320 }, bounds, 600), { top: 326, height: 474, above: false });
  assert.deepEqual(floatingHorizontalPlacement({ left: 900 }, { left: 0, right: 1000 }, 300), { left: 694, width: 300 });
  assert.deepEqual(floatingHorizontalPlacement({ left: 10 }, { left: 0, right: 200 }, 300), { left: 6, width: 188 });
});
