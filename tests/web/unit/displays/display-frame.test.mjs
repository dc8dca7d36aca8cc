import assert from "node:assert/strict";
import { test } from "node:test";

// A page without a browser: animation frames and timers run when the test says so.
const rafs = [];
const timers = [];
let clock = 1000;
const listeners = new Map();
globalThis.performance = { now: () => clock };
globalThis.requestAnimationFrame = (cb) => rafs.push(cb);
globalThis.setTimeout = (fn, ms) => timers.push({ fn, at: clock + ms });
globalThis.document = { hidden: false, addEventListener: (type, fn) => listeners.set(type, fn) };

const { afterNextFrame, onDisplayFrame, requestDisplayFrame } = await import("../../../../web/src/displays/canvas.js");

function runFrames() {
  for (const cb of rafs.splice(0)) cb(clock);
}

function advance(ms) {
  clock += ms;
  for (const t of timers.filter((x) => x.at <= clock)) {
    timers.splice(timers.indexOf(t), 1);
    t.fn();
  }
}

test("displays paint only when asked, once per frame however often they were asked, never while hidden", () => {
  let paints = 0;
  onDisplayFrame(() => {
    paints++;
  });
  runFrames();
  assert.equal(paints, 1, "the first frame after start");
  runFrames();
  advance(1000);
  runFrames();
  assert.equal(paints, 1, "nothing asked, nothing runs");

  for (let i = 0; i < 5; i++) requestDisplayFrame();
  assert.equal(rafs.length, 1, "one frame for five requests");
  runFrames();
  assert.equal(paints, 2);

  advance(30);
  requestDisplayFrame();
  assert.equal(rafs.length, 0, "within 100 ms of the last frame the next one waits");
  advance(70);
  runFrames();
  assert.equal(paints, 3);

  advance(500);
  document.hidden = true;
  requestDisplayFrame();
  runFrames();
  assert.equal(paints, 3, "a hidden document paints nothing");
  document.hidden = false;
  listeners.get("visibilitychange")();
  runFrames();
  assert.equal(paints, 4, "shown again, it paints");

  let once = 0;
  const job = () => once++;
  advance(500);
  afterNextFrame(job);
  afterNextFrame(job);
  runFrames();
  assert.deepEqual([once, paints], [1, 5], "a one-off job runs once in the next frame, with the steps");
});
