// Undo and redo across a patch load: the sound comes back under the name it was loaded as, the
// plug-in is told so, and a save afterwards files the sound under that patch, not the one undone.
import assert from "node:assert/strict";
import { afterEach, beforeEach, mock, test } from "node:test";

import { setParam } from "../../../../web/src/bridge/params.js";
import { defsById, state } from "../../../../web/src/bridge/registry.js";
import { provideHooks } from "../../../../web/src/page/hooks.js";
import {
  captureLoadedPatch, identifyLoadedPatch, identity, notePatchMaybeEdited, patchChipState, reinstateLoadedPatch,
} from "../../../../web/src/library/identity.js";
import { lib } from "../../../../web/src/library/library-state.js";
import { presetLoad } from "../../../../web/src/library/loading.js";
import { presetRelabel, presetSave } from "../../../../web/src/library/save.js";
import { presetSaveAsCopy, openSaveAsEditor, saveForm } from "../../../../web/src/library/save-form.js";
import { fileStore } from "../../../../web/src/library/file-store.js";
import { setActiveStore } from "../../../../web/src/library/store-state.js";
import { noteUndoPoint, redo, undo, undoCommitPending, undoQuiet } from "../../../../web/src/undo/page-history.js";
import { bank, freshLibrary, shipped } from "../support/library.mjs";

let posted;
beforeEach(() => {
  mock.timers.enable({ apis: ["setTimeout"] });
  while (undo());
  undoCommitPending();
  posted = freshLibrary({
    bank: bank([shipped("Carillon", { cutoff: 4000, volume: 0.4 }, { category: "Bells", teaches: "Strike it softly." })]),
  });
  setActiveStore(fileStore);
  provideHooks({
    noteUndoPoint, undoQuiet, notePatchMaybeEdited, captureLoadedPatch,
    restoreLoadedPatch: (saved) => Boolean(reinstateLoadedPatch(saved)),
  });
  identifyLoadedPatch();
  posted.length = 0;
});
afterEach(() => {
  undoCommitPending();
  mock.timers.reset();
});

const turn = (id, v) => setParam(defsById.get(id), v);
const lastNote = () => posted.filter((m) => m.type === "notePatch").at(-1);

test("undoing a load brings back the earlier patch's name, edited, and redo the loaded one", () => {
  assert.equal(patchChipState().name, "Init");
  turn("cutoff", 500);
  mock.timers.tick(180);
  presetLoad("factory:Carillon");
  assert.deepEqual(lastNote(), { type: "notePatch", id: "factory:Carillon", name: "Carillon", edited: false });

  assert.equal(undo(), true);
  assert.equal(state.values.cutoff, 500);
  assert.deepEqual(patchChipState(), { name: "Init", id: "factory:init", edited: true, identified: true });
  assert.deepEqual(lastNote(), { type: "notePatch", id: "factory:init", name: "Init", edited: true });

  assert.equal(redo(), true);
  assert.equal(state.values.cutoff, 4000);
  assert.deepEqual(patchChipState(), { name: "Carillon", id: "factory:Carillon", edited: false, identified: true });
  assert.deepEqual(lastNote(), { type: "notePatch", id: "factory:Carillon", name: "Carillon", edited: false });
});

test("after the undo, Save as offers the earlier name and files nothing of the undone patch", () => {
  turn("cutoff", 500);
  presetLoad("factory:Carillon");
  undo();
  openSaveAsEditor();
  assert.equal(saveForm.nameEditor.text, "Init");
  const entry = presetSaveAsCopy("Plucked Bass");
  assert.notEqual(entry.category, "Bells");
  assert.equal(entry.teaches, "");
  assert.equal(entry.basedOn.id, "factory:init");
  assert.equal(entry.values.cutoff, 500);
});

test("undoing an edit made before a save keeps the saved patch, now edited against its file", () => {
  turn("cutoff", 500);
  const mine = presetSave({ name: "Keys" });
  undoCommitPending();
  turn("cutoff", 700);
  presetSave({ id: mine.id, name: "Keys" });
  undo();
  mock.timers.tick(180);
  assert.equal(state.values.cutoff, 500);
  assert.deepEqual(patchChipState(), { name: "Keys", id: mine.id, edited: true, identified: true });
});

test("a patch renamed since keeps its new name when the history brings it back", () => {
  turn("cutoff", 500);
  const mine = presetSave({ name: "Keys" });
  turn("cutoff", 600);
  presetLoad("factory:Carillon");
  assert.equal(presetRelabel(mine.id, { name: "Soft Keys" }).ok, true);
  undo();
  assert.equal(patchChipState().name, "Soft Keys");
  assert.equal(identity.loadedPatchId, mine.id);
  // Deleted since: the name stays, without an id.
  redo();
  lib.presetStore = lib.presetStore.filter((r) => r.id !== mine.id);
  undo();
  assert.deepEqual(patchChipState(), { name: "Soft Keys", id: "", edited: true, identified: true });
});
