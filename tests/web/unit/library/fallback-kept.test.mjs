// The fallback patch store while the patch folder cannot be written: the plug-in keeps that
// storage on disk and answers each write later, so a save is told as saved only once the answer
// says it is kept, and one it could not keep is marked and explained.
import assert from "node:assert/strict";
import { afterEach, beforeEach, mock, test } from "node:test";

import { presetSetFavorite } from "../../../../web/src/library/banks.js";
import { headerClusterTexts, headerNoteKept, patchSaveFromHeader } from "../../../../web/src/library/header-save.js";
import { lib, setLibraryView } from "../../../../web/src/library/library-state.js";
import { presetLoad } from "../../../../web/src/library/loading.js";
import { presetDelete } from "../../../../web/src/library/save.js";
import { presetSaveAsCopy, saveForm, saveFormNoteKept } from "../../../../web/src/library/save-form.js";
import { REPLY_HANDLERS } from "../../../../web/src/library/store-replies.js";
import { patchStore, patchStoreState, presetStoreInit, presetStoreRequestList } from "../../../../web/src/library/stores.js";
import { bank, freshLibrary, shipped } from "../support/library.mjs";

// The plug-in's storage as the bridge gives it: a change reads back at once, its answer comes when
// the test says.
function answeringStorage() {
  const data = new Map();
  const waiting = [];
  globalThis.velorinStorage = {
    getItem: (k) => (data.has(k) ? data.get(k) : null),
    setItem: (k, v) => data.set(k, String(v)),
    removeItem: (k) => data.delete(k),
    whenKept: () => new Promise((resolve) => waiting.push(resolve)),
  };
  return {
    data,
    async answer(outcome) {
      for (const resolve of waiting.splice(0)) resolve(outcome);
      await new Promise((resolve) => setImmediate(resolve));
    },
  };
}

let storage;
let warnings;
beforeEach(() => {
  freshLibrary({ bank: bank([shipped("warm-pad", { cutoff: 900 }, { name: "Warm Pad" })]) });
  storage = answeringStorage();
  warnings = [];
  setLibraryView({
    writeKept: (id, ok) => {
      headerNoteKept(id, ok);
      saveFormNoteKept(id, ok);
    },
    saveFormWarning: (t) => {
      warnings.push(t);
      saveForm.message = { text: t, kind: "error" };
    },
  });
  mock.timers.enable({ apis: ["setTimeout"] });
  presetStoreInit();
  presetStoreRequestList();
  REPLY_HANDLERS.folderStatus({ path: "/p", exists: true, writable: false, source: "browser", error: "could not write inside /p" });
  assert.equal(patchStore().kind, "browser");
});
afterEach(() => mock.timers.reset());

const refusal = "/home/kim/.config/Velorin/page-storage.json could not be written (No space left on device)";

test("a save the storage could not keep is never told as saved: the row is marked and the reason shown", async () => {
  presetLoad("factory:warm-pad");
  const entry = presetSaveAsCopy("Kept Here");
  assert.equal(saveForm.message.text, 'Saving "Kept Here"…');
  assert.deepEqual([patchStoreState().keptWaiting, patchStoreState().lastWrite], [[entry.id], null]);
  await storage.answer({ ok: false, error: refusal });
  const row = lib.presetStore.find((r) => r.id === entry.id);
  assert.equal(row.unsynced, true);
  assert.deepEqual(patchStoreState().lastWrite, { ok: false, id: entry.id, path: "", error: refusal });
  assert.deepEqual(patchStoreState().keptWaiting, []);
  assert.deepEqual(warnings, [`"Kept Here" could not be kept in this plug-in window's storage: ${refusal}. It stays in the list for this session only.`]);
  assert.equal(saveForm.message.kind, "error");

  // Saved over from the header: no SAVED until the answer, none at all for a refusal.
  presetLoad(entry.id);
  patchSaveFromHeader();
  assert.equal(patchSaveFromHeader(), "saved");
  assert.equal(headerClusterTexts().save.justSaved, false);
  await storage.answer({ ok: false, error: refusal });
  assert.equal(headerClusterTexts().save.justSaved, false);
});

test("a kept save is told once the storage says so, and clears an earlier failure", async () => {
  presetLoad("factory:warm-pad");
  const first = presetSaveAsCopy("First");
  await storage.answer({ ok: false, error: refusal });
  presetLoad("factory:warm-pad");
  const second = presetSaveAsCopy("Second");
  assert.equal(saveForm.message.text, 'Saving "Second"…');
  await storage.answer({ ok: true, error: "" });
  assert.equal(saveForm.message.text, 'Saved "Second" as a new patch.');
  assert.deepEqual(lib.presetStore.filter((r) => [first.id, second.id].includes(r.id)).map((r) => r.unsynced), [false, false],
    "each write holds every row, so the one that failed before is kept too");
  assert.deepEqual(JSON.parse(storage.data.get("velorin-presets")).map((e) => e.name), ["Second", "First"]);

  presetLoad(second.id);
  patchSaveFromHeader();
  patchSaveFromHeader();
  assert.equal(headerClusterTexts().save.justSaved, false);
  await storage.answer({ ok: true, error: "" });
  assert.equal(headerClusterTexts().save.justSaved, true);
});

test("a delete or a star the storage could not keep is said in the store line", async () => {
  presetLoad("factory:warm-pad");
  const entry = presetSaveAsCopy("Gone");
  await storage.answer({ ok: true, error: "" });
  presetDelete(entry.id);
  await storage.answer({ ok: false, error: refusal });
  assert.equal(patchStoreState().lastError,
    `A deleted patch could not be removed from this plug-in window's storage (${refusal}); it comes back when the editor opens again.`);
  presetSetFavorite("factory:warm-pad", true);
  await storage.answer({ ok: false, error: "disk full" });
  assert.equal(patchStoreState().lastError, "The stars could not be written: disk full");
});
