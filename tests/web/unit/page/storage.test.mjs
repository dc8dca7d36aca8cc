import assert from "node:assert/strict";
import { afterEach, test } from "node:test";

import { readFlag, readStored, writeFlag, writeStored } from "../../../../web/src/page/storage.js";

afterEach(() => {
  delete globalThis.velorinStorage;
});

test("no storage at all reads as empty and ignores writes", () => {
  assert.equal(readStored("velorin-theme"), null);
  assert.equal(writeStored("velorin-theme", "dark"), false);
  assert.equal(readFlag("velorin.x", true), true);
  assert.equal(readFlag("velorin.x", false), false);
});

test("storage that throws on every access behaves the same", () => {
  Object.defineProperty(globalThis, "velorinStorage", {
    configurable: true,
    get() {
      throw new Error("SecurityError");
    },
  });
  assert.equal(readStored("k"), null);
  assert.equal(writeStored("k", "v"), false);
});

test("flags are strict: a default-on flag is off only for \"0\", a default-off one on only for \"1\"", () => {
  const data = new Map();
  globalThis.velorinStorage = { getItem: (k) => (data.has(k) ? data.get(k) : null), setItem: (k, v) => data.set(k, String(v)), removeItem: (k) => data.delete(k) };
  const cases = [["0", true, false], ["1", true, true], ["yes", true, true], ["1", false, true], ["true", false, false], [null, false, false]];
  for (const [text, defaultOn, on] of cases) {
    if (text === null) data.delete("f");
    else data.set("f", text);
    assert.equal(readFlag("f", defaultOn), on, `${text} ${defaultOn}`);
  }
  writeFlag("f", true);
  assert.equal(data.get("f"), "1");
});

test("the browser's own storage of the page's origin is never read or written", () => {
  // What a program that once held the editor's port could have planted there.
  const planted = new Map([["velorin-presets", '[{"id":"planted","name":"Planted"}]'], ["velorin-theme", "light"]]);
  globalThis.localStorage = { getItem: (k) => planted.get(k) ?? null, setItem: (k, v) => planted.set(k, v), removeItem: (k) => planted.delete(k) };
  try {
    assert.equal(readStored("velorin-presets"), null);
    assert.equal(writeStored("velorin-theme", "dark"), false);
    assert.equal(planted.get("velorin-theme"), "light");
  } finally {
    delete globalThis.localStorage;
  }
});
