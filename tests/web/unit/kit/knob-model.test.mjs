import assert from "node:assert/strict";
import { test } from "node:test";

import { adoptRegistry, defsById } from "../../../../web/src/bridge/registry.js";
import {
  ARC_START, angleOfNorm, dragValue, fillStartAngle, keyValue, knobWriteValue, normOf, wheelValue,
} from "../../../../web/src/kit/knob-model.js";
import { isLogTaper, knobNorm, knobValueAt } from "../../../../web/src/vocab/taper.js";
import { registryFixture } from "../support/fixtures.mjs";

adoptRegistry(registryFixture());
const def = (id) => defsById.get(id);
const unit = { id: "t_unit", min: 0, max: 1, def: 0.5 };
const close = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps * Math.max(1, Math.abs(b)), `${a} vs ${b}`);

test("the taper: log for a wide positive range, linear otherwise, and its inverse", () => {
  const cases = [
    [{ min: 20, max: 20000 }, true],
    [{ min: 1, max: 100 }, false],
    [{ min: 1, max: 100.5 }, true],
    [{ min: 0, max: 20000 }, false],
    [{ min: -1, max: 1 }, false],
  ];
  for (const [d, log] of cases) {
    assert.equal(isLogTaper(d), log, JSON.stringify(d));
    for (const t of [0, 0.3, 1]) close(knobNorm(d, knobValueAt(d, t)), t);
  }
  close(knobValueAt({ min: 20, max: 20000 }, 0.5), Math.sqrt(20 * 20000));
});

test("dragging a log cutoff 75 px up from its minimum lands at its geometric midpoint", () => {
  const d = def("cutoff");
  assert.ok(isLogTaper(d));
  close(dragValue(d, 0, 75, false), Math.sqrt(d.min * d.max));
  close(dragValue(d, 0, 750, true), Math.sqrt(d.min * d.max));
  assert.equal(dragValue(d, 0.9, 300, false), d.max);
  assert.equal(dragValue(d, 0.1, -300, false), d.min);
});

test("arrow keys: whole units on a discrete knob, 1/50 and 1/200 of the travel otherwise", () => {
  const poly = def("poly");
  assert.equal(keyValue(poly, 8, "ArrowUp", false), 9);
  assert.equal(keyValue(poly, 8, "ArrowLeft", true), 7);
  close(keyValue(unit, 0.5, "ArrowRight", false), 0.52);
  close(keyValue(unit, 0.5, "ArrowDown", true), 0.495);
  assert.equal(keyValue(unit, 0.99, "ArrowUp", false), 1);
  assert.equal(keyValue(unit, 0.3, "Home", false), 0);
  assert.equal(keyValue(unit, 0.3, "End", false), 1);
  assert.equal(keyValue(unit, 0.3, "a", false), undefined);
});

test("the wheel: one unit per notch on a discrete knob, 1/200 (1/1000 with Shift) otherwise", () => {
  assert.equal(wheelValue(def("poly"), 8, -100, false), 9);
  assert.equal(wheelValue(def("poly"), 8, 100, false), 7);
  close(wheelValue(unit, 0.5, -1, false), 0.505);
  close(wheelValue(unit, 0.5, 1, true), 0.499);
});

test("writes clamp and round whole-unit parameters", () => {
  const poly = def("poly");
  assert.equal(knobWriteValue(poly, 7.6), 8);
  assert.equal(knobWriteValue(poly, 1000), poly.max);
  close(knobWriteValue(unit, 0.37), 0.37);
});

test("the needle sweeps 270 degrees; a bipolar knob fills from value 0", () => {
  assert.equal(angleOfNorm(0), -135);
  assert.equal(angleOfNorm(0.5), 0);
  assert.equal(angleOfNorm(1), 135);
  assert.equal(normOf(unit, 7), 1);
  assert.equal(normOf({ min: 1, max: 1000 }, -3), 0);
  assert.equal(fillStartAngle(def("mod1_depth")), 0);
  assert.equal(fillStartAngle(def("volume")), ARC_START);
});
