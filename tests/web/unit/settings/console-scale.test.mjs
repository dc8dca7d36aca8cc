// The console scale without a document: what it stores and what it asks of the host window.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { setEngineTransport } from "../../../../web/src/bridge/transport.js";
import { fromClientPx, initUiScale, setAutoResizeWindow, setUiScale, uiScaleState } from "../../../../web/src/settings/console-scale.js";

let data;
let posted;
beforeEach(() => {
  data = new Map();
  globalThis.velorinStorage = { getItem: (k) => (data.has(k) ? data.get(k) : null), setItem: (k, v) => data.set(k, String(v)), removeItem: (k) => data.delete(k) };
  posted = [];
  setEngineTransport((m) => posted.push(m));
  setAutoResizeWindow(true);
  setUiScale(1, false);
});

test("loading restores the stored scale, clamped, and never resizes the host window", () => {
  for (const [stored, scale] of [["0.5", 0.7], ["3", 2], ["text", 1], ["1.5", 1.5]]) {
    data.set("velorin-ui-scale", stored);
    initUiScale();
    assert.equal(uiScaleState(), scale, stored);
    assert.equal(data.get("velorin-ui-scale"), String(scale));
  }
  assert.deepEqual(posted, []);
});

test("with auto-resize on, 150% posts 2040 x 1290 once; off, a scale posts nothing", () => {
  assert.equal(setUiScale(1.5), 1.5);
  setUiScale(1.5);
  assert.deepEqual(posted, [{ type: "setWindowSize", width: 2040, height: 1290 }]);
  setUiScale(0.7);
  assert.deepEqual(posted.at(-1), { type: "setWindowSize", width: 952, height: 602 });
  posted.length = 0;
  setAutoResizeWindow(false);
  assert.equal(data.get("velorin-auto-resize-window"), "0");
  setUiScale(1.25);
  assert.deepEqual(posted, []);
  assert.equal(fromClientPx(250), 200);
});

test("storage that throws still lets the scale work for the page's life", () => {
  Object.defineProperty(globalThis, "velorinStorage", { configurable: true, get() { throw new Error("SecurityError"); } });
  assert.equal(setUiScale(1.75), 1.75);
  assert.equal(uiScaleState(), 1.75);
  initUiScale();
  assert.equal(uiScaleState(), 1);
  delete globalThis.velorinStorage;
});
