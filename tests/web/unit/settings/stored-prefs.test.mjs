// Each machine preference as a fresh page load reads it from storage: absent, each stored text,
// and storage that throws.
import assert from "node:assert/strict";
import { afterEach, test } from "node:test";

const SETTINGS = new URL("../../../../web/src/settings/", import.meta.url);
let loads = 0;

// A fresh copy of the module, evaluated against the given storage.
async function loadWith(storage, file) {
  if (storage === "throws") {
    Object.defineProperty(globalThis, "velorinStorage", { configurable: true, get() { throw new Error("SecurityError"); } });
  } else {
    const data = new Map(Object.entries(storage));
    Object.defineProperty(globalThis, "velorinStorage", {
      configurable: true, writable: true,
      value: { getItem: (k) => (data.has(k) ? data.get(k) : null), setItem: (k, v) => data.set(k, String(v)), removeItem: (k) => data.delete(k) },
    });
  }
  return import(new URL(`${file}?load=${++loads}`, SETTINGS).href);
}

afterEach(() => {
  delete globalThis.velorinStorage;
});

const ABSENT = Symbol("absent");

// [module, key, state getter, [stored text (or ABSENT, "throws"), state]...]
const PREFERENCES = [
  ["console-scale.js", "velorin-auto-resize-window", "autoResizeWindowState",
    [[ABSENT, true], ["1", true], ["0", false], ["true", false], ["", false], ["throws", true]]],
  ["custom-layout.js", "velorin-custom-layout-enabled", "customLayoutState",
    [[ABSENT, false], ["1", true], ["0", false], ["true", false], ["throws", false]]],
  ["patch-prefs.js", "velorin.askBeforeOverwrite", "askBeforeOverwriteState",
    [[ABSENT, true], ["1", true], ["true", true], ["0", false], ["throws", true]]],
  ["patch-prefs.js", "velorin-preset-confirm-switch", "presetConfirmState",
    [[ABSENT, false], ["true", false], ["0", false], ["1", true], ["throws", false]]],
  ["patch-prefs.js", "velorin.author", "defaultAuthorState",
    [[ABSENT, ""], ["  Ada  ", "Ada"], ["x".repeat(100), "x".repeat(80)], ["throws", ""]]],
  ["update-state.js", "velorin-update-check", "updateCheckEnabled",
    [[ABSENT, true], ["1", true], ["no", true], ["0", false], ["throws", true]]],
];

test("each preference reads its stored text strictly, and unreadable storage as its default", async () => {
  for (const [file, key, getter, cases] of PREFERENCES) {
    for (const [stored, want] of cases) {
      const storage = stored === "throws" ? "throws" : stored === ABSENT ? {} : { [key]: stored };
      const mod = await loadWith(storage, file);
      assert.equal(mod[getter](), want, `${key} ${stored === ABSENT ? "absent" : JSON.stringify(stored)}`);
    }
  }
});

test("the wheel preference is on only for a stored \"1\"", async () => {
  const wheel = new URL("../kit/wheel-pref.js", SETTINGS).href;
  for (const [stored, want] of [[ABSENT, false], ["1", true], ["true", false], ["0", false], ["throws", false]]) {
    const storage = stored === "throws" ? "throws" : stored === ABSENT ? {} : { "velorin.knobWheelEdits": stored };
    const mod = await loadWith(storage, wheel);
    assert.equal(mod.loadKnobWheelEdits(), want, String(stored === ABSENT ? "absent" : stored));
  }
});
