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
// The browser's observers, reported by hand.
const intersections = [];
globalThis.IntersectionObserver = class {
  constructor(cb) {
    this.cb = cb;
    intersections.push(this);
  }
  observe() {}
};
const resizes = [];
globalThis.ResizeObserver = class {
  constructor(cb) {
    this.cb = cb;
    resizes.push(this);
  }
  observe() {}
};

const {
  MIN_FRAME_GAP_MS, afterNextFrame, fitCanvas, isOnScreen, onDisplayFrame, requestDisplayFrame, watchCanvas,
} = await import("../../../../web/src/displays/canvas.js");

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

  // The host sends something new on every 33 ms tick: each gets a frame of its own, and what
  // arrives within less than that after a frame waits for the next one.
  assert.ok(MIN_FRAME_GAP_MS < 33, "a frame for every tick of the host");
  advance(10);
  requestDisplayFrame();
  assert.equal(rafs.length, 0, "10 ms after a frame the next one waits");
  advance(MIN_FRAME_GAP_MS - 10);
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

test("a canvas off screen is not drawn, and is drawn again once it comes back", () => {
  const canvas = { isConnected: true, width: 0, height: 0 };
  let draws = 0;
  const draw = () => {
    if (fitCanvas(canvas)) draws++;
  };
  watchCanvas(canvas, draw);
  const [visibility] = intersections;
  const [resize] = resizes;
  resize.cb([{ target: canvas, contentRect: { width: 100, height: 40 } }]);
  advance(100);
  runFrames();
  assert.equal(draws, 1, "laid out: drawn");
  assert.deepEqual([canvas.width, canvas.height], [100, 40]);

  visibility.cb([{ target: canvas, isIntersecting: false }]);
  assert.equal(isOnScreen(canvas), false);
  assert.equal(fitCanvas(canvas), null, "off screen: nothing to draw into");
  draw();
  assert.equal(draws, 1);

  visibility.cb([{ target: canvas, isIntersecting: true }]);
  assert.equal(isOnScreen(canvas), true);
  advance(100);
  runFrames();
  assert.equal(draws, 2, "back on screen: drawn in the next frame");
  visibility.cb([{ target: canvas, isIntersecting: true }]);
  advance(100);
  runFrames();
  assert.equal(draws, 2, "still on screen: nothing more");
});
