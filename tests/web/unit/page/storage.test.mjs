import assert from "node:assert/strict";
import { afterEach, test } from "node:test";

import { readFlag, readStored, storageStatus, writeFlag, writeStored, writeStoredKept } from "../../../../web/src/page/storage.js";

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

test("a write waits for the plug-in's answer; a refusal at once or later is a failure with its reason", async () => {
  const data = new Map();
  let answer = { ok: true, error: "" };
  globalThis.velorinStorage = {
    getItem: (k) => data.get(k) ?? null,
    setItem(k, v) {
      if (v.length > 3) throw Object.assign(new Error("the editor's storage is full"), { name: "QuotaExceededError" });
      data.set(k, v);
    },
    removeItem: (k) => data.delete(k),
    whenKept: async () => answer,
  };
  assert.deepEqual(await writeStoredKept("velorin-a", "1"), { ok: true, error: "" });
  assert.deepEqual(await writeStoredKept("velorin-a", "long"), { ok: false, error: "the editor's storage is full" });
  answer = { ok: false, error: "page-storage.json could not be written (No space left on device)" };
  assert.deepEqual(await writeStoredKept("velorin-a", "2"), answer);
  globalThis.velorinStorage.whenKept = () => Promise.reject(new Error("gone"));
  assert.deepEqual(await writeStoredKept("velorin-a", "3"), { ok: false, error: "gone" });
  delete globalThis.velorinStorage;
  assert.equal((await writeStoredKept("velorin-a", "1")).ok, false, "no storage keeps nothing");
});

test("the storage's status: saving unless it says otherwise, with only text notices", () => {
  assert.deepEqual(storageStatus(), { saving: true, reason: "", notices: [] });
  globalThis.velorinStorage = { status: () => ({ saving: false, reason: "the folder is shared", notices: ["kept aside", 3, ""] }) };
  assert.deepEqual(storageStatus(), { saving: false, reason: "the folder is shared", notices: ["kept aside"] });
  globalThis.velorinStorage = { status: () => { throw new Error("x"); } };
  assert.deepEqual(storageStatus(), { saving: true, reason: "", notices: [] });
});
