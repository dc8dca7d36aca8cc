// The header's Save: a question armed for a few seconds, a second press confirms; and the words
// of the cluster.
import assert from "node:assert/strict";
import { afterEach, beforeEach, mock, test } from "node:test";

import { setParam } from "../../../../web/src/bridge/params.js";
import { defsById } from "../../../../web/src/bridge/registry.js";
import { presetSetFilter } from "../../../../web/src/library/banks.js";
import { patchChipTexts } from "../../../../web/src/library/identity.js";
import { lib, setLibraryView } from "../../../../web/src/library/library-state.js";
import { presetLoad } from "../../../../web/src/library/loading.js";
import {
  headerClusterTexts, headerSaveConfirmState, headerSaveDisarm, patchSaveAsFromHeader, patchSaveFromHeader, setHeaderSaveConfirmMs,
} from "../../../../web/src/library/header-save.js";
import { saveForm } from "../../../../web/src/library/save-form.js";
import { setActiveStore } from "../../../../web/src/library/store-state.js";
import { fileStore } from "../../../../web/src/library/file-store.js";
import { bank, freshLibrary, shipped } from "../support/library.mjs";

let posted;
let opened;
beforeEach(() => {
  posted = freshLibrary({ bank: bank([shipped("warm-pad", { cutoff: 900 }, { name: "Warm Pad" })]) });
  setActiveStore(fileStore);
  opened = 0;
  setLibraryView({ openBrowser: () => opened++ });
  lib.presetStore = [{ id: "a", name: "Lead A", author: "Kim", tags: ["gig"], factory: false, format: 12, values: {}, routes: [], bank: "", category: "", teaches: "" }];
  mock.timers.enable({ apis: ["setTimeout"] });
  setHeaderSaveConfirmMs(4000);
});
afterEach(() => mock.timers.reset());

const writes = () => posted.filter((m) => m.type === "writePatch");

test("two presses within four seconds overwrite; waiting longer arms the question again", () => {
  presetLoad("a");
  setParam(defsById.get("cutoff"), 2222);
  assert.equal(patchSaveFromHeader(), "asking");
  const t = headerClusterTexts().save;
  assert.deepEqual([t.text, t.title, t.asking], ["OVERWRITE?", 'Press SAVE again to overwrite "Lead A" — Escape cancels', true]);
  assert.match(patchChipTexts(true).title, /^"Lead A" will be OVERWRITTEN by the patch you have\./);
  mock.timers.tick(3999);
  assert.equal(patchSaveFromHeader(), "saved");
  assert.equal(writes().at(-1).patch.values.cutoff, 2222);
  assert.deepEqual([writes().at(-1).patch.author, writes().at(-1).patch.tags[0]], ["Kim", "gig"]);
  assert.equal(headerClusterTexts().save.justSaved, true);
  mock.timers.tick(1200);
  assert.equal(headerClusterTexts().save.justSaved, false);

  const before = writes().length;
  assert.equal(patchSaveFromHeader(), "asking");
  mock.timers.tick(4000);
  assert.equal(headerSaveConfirmState().asking, false);
  assert.equal(headerClusterTexts().save.text, "SAVE");
  assert.equal(patchSaveFromHeader(), "asking");
  assert.equal(writes().length, before);
});

test("a disarmed question writes nothing; a question armed for another patch does not carry over", () => {
  presetLoad("a");
  patchSaveFromHeader();
  assert.equal(headerSaveDisarm(), true);
  assert.equal(headerSaveDisarm(), false);
  patchSaveFromHeader();
  presetLoad("factory:warm-pad");
  assert.equal(headerSaveConfirmState().asking, false);
  assert.equal(writes().length, 0);
});

test("without a patch of the player's, Save and Save as open the browser's save-as form", () => {
  presetLoad("factory:warm-pad");
  assert.equal(patchSaveFromHeader(), "save-as");
  // Opened for this question alone: Escape in it closes the browser.
  assert.deepEqual(saveForm.nameEditor, { text: "Warm Pad", saveAs: true, select: true, closesBrowser: true });
  assert.equal(patchSaveAsFromHeader(), true);
  assert.equal(opened, 2);
  assert.equal(writes().length, 0);
});

test("the cluster's words follow the loaded patch and the favourites switch", () => {
  const cases = [
    ["a", "Save over \"Lead A\"", 'Save a copy of "Lead A" under a new name — the original is left alone'],
    ["factory:warm-pad", 'Save as… — "Warm Pad" is a shipped patch', 'Save as… — name your own copy of the shipped patch "Warm Pad"'],
  ];
  for (const [id, save, saveAs] of cases) {
    presetLoad(id);
    const t = headerClusterTexts();
    assert.deepEqual([t.save.title, t.saveAs.title], [save, saveAs]);
  }
  assert.deepEqual(headerClusterTexts().next, { label: "Next patch", title: "Next patch — 3 in the list", disabled: false });
  presetSetFilter({ favoritesOnly: true });
  assert.deepEqual(headerClusterTexts().prev, { label: "Previous favourite", title: "Previous favourite — 0 in the list", disabled: true });
});
