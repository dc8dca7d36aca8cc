// The browser's two saves: a press either acts or says what the next press will do.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { setParam } from "../../../../web/src/bridge/params.js";
import { defsById } from "../../../../web/src/bridge/registry.js";
import { presetSetFavorite, setSoundDesignerMode } from "../../../../web/src/library/banks.js";
import { identifyLoadedPatch, identity } from "../../../../web/src/library/identity.js";
import { lib } from "../../../../web/src/library/library-state.js";
import { presetLoad } from "../../../../web/src/library/loading.js";
import {
  openNameEditor, presetSaveAsCopy, presetSaveLoadedSound, saveButtonState, saveForm,
} from "../../../../web/src/library/save-form.js";
import { setActiveStore } from "../../../../web/src/library/store-state.js";
import { fileStore } from "../../../../web/src/library/file-store.js";
import { bank, freshLibrary, shipped } from "../support/library.mjs";

let posted;
beforeEach(() => {
  posted = freshLibrary({ bank: bank([shipped("warm-pad", { cutoff: 900, env_a: 1 }, { name: "Warm Pad", category: "Pad", teaches: "A slow pad." })]) });
  setActiveStore(fileStore);
});

const own = (id, name, extra = {}) => ({
  id, name, author: "", tags: [], factory: false, format: 12, values: {}, routes: [], bank: "", category: "", teaches: "",
  factoryId: "", basedOn: null, favorite: false, favoriteColor: "", ...extra,
});
const names = () => lib.presetStore.map((r) => r.name);
const press = () => presetSaveLoadedSound();
const line = () => saveForm.message?.text;

test("a shipped patch: the first press names the copy, the next saves it; a third save takes the next free name", () => {
  presetLoad("factory:warm-pad");
  assert.equal(saveButtonState().text, "Save as my patch");
  assert.equal(press(), null);
  assert.match(line(), /^"Warm Pad" is a shipped patch and cannot be overwritten. Your copy will be saved as "Warm Pad 2"/);
  assert.deepEqual(saveForm.nameEditor, { text: "Warm Pad 2", saveAs: true, select: true });
  const entry = press();
  assert.deepEqual([entry.name, entry.category, entry.teaches, entry.basedOn.id], ["Warm Pad 2", "Pad", "A slow pad.", "factory:warm-pad"]);
  assert.equal(line(), 'Saved "Warm Pad 2" as a new patch.');
  presetLoad("factory:warm-pad");
  press();
  press();
  assert.deepEqual(names(), ["Warm Pad 3", "Warm Pad 2"]);
});

test("the loaded patch of the player's: asked once, then written over with its own labels", () => {
  lib.presetStore = [own("a", "Lead A", { author: "Kim", bank: "Live", category: "Lead", tags: ["gig"] })];
  presetLoad("a");
  setParam(defsById.get("cutoff"), 4321);
  assert.deepEqual(saveButtonState(), { text: "Save patch", title: 'Write the sound you hear into "Lead A"' });
  assert.equal(press(), null);
  assert.equal(line(), '"Lead A" is the patch you have loaded. Saving OVERWRITES it — press Save again to replace it, or change the name to keep both.');
  assert.equal(saveButtonState().text, "Replace sound");
  const entry = press();
  assert.deepEqual([entry.id, entry.author, entry.bank, entry.category, entry.tags[0], entry.values.cutoff], ["a", "Kim", "Live", "Lead", "gig", 4321]);
  assert.equal(line(), 'Updated "Lead A" — the saved patch now holds what you have.');
  assert.equal(lib.presetStore.length, 1);
});

test("without Ask Before Overwrite the first press writes", () => {
  globalThis.velorinStorage.setItem("velorin.askBeforeOverwrite", "0");
  lib.presetStore = [own("a", "Lead A")];
  presetLoad("a");
  assert.equal(press().id, "a");
});

test("save-as onto another of the player's patches asks, then writes into it (same id, star)", () => {
  lib.presetStore = [own("a", "Lead A"), own("b", "Bass B")];
  presetSetFavorite("b", true, "green");
  presetLoad("a");
  openNameEditor("bass b", true);
  assert.equal(press(), null);
  assert.match(line(), /^"Bass B" is another patch you saved/);
  const entry = press();
  assert.deepEqual([entry.id, entry.name, entry.favoriteColor], ["b", "Bass B", "green"]);
  assert.deepEqual(names(), ["Lead A", "Bass B"]);
});

test("an unnamed panel saves as a new patch and opens its name for editing", () => {
  setParam(defsById.get("env_a"), 2);
  identifyLoadedPatch();
  assert.equal(identity.loadedPatchName, "Unsaved");
  const entry = press();
  assert.deepEqual([entry.name, entry.category], ["Untitled", "Pad"]);
  assert.equal(lib.presetStore[0].suggestedCategory, "Pad");
  assert.deepEqual(saveForm.nameEditor, { text: "Untitled", saveAs: false, select: true });
  // Enter in the name editor now renames the new patch.
  saveForm.nameEditor.text = "Night Pad";
  press();
  assert.deepEqual(names(), ["Night Pad"]);
});

test("a copy takes the player's source's tags and bank; pending tags for a shipped source", () => {
  lib.presetStore = [own("a", "Lead A", { bank: "Live", tags: ["gig"] })];
  presetLoad("a");
  assert.deepEqual([presetSaveAsCopy("").name, lib.presetStore[0].bank, lib.presetStore[0].tags[0]], ["Lead A 2", "Live", "gig"]);
  presetLoad("factory:warm-pad");
  saveForm.pendingTags = ["dreamy"];
  const entry = presetSaveAsCopy("Dream");
  assert.deepEqual([entry.bank, entry.tags[0], saveForm.nameEditor], ["", "dreamy", null]);
});

test("sound-designer mode: a shipped Factory patch asks, then saves into its file in the folder", () => {
  setSoundDesignerMode(true);
  presetLoad("factory:warm-pad");
  assert.deepEqual(saveButtonState(), { text: "Save factory patch", title: 'Write the sound you hear into the Factory patch "Warm Pad" for the next release' });
  assert.equal(press(), null);
  assert.equal(line(), 'Saving will replace "Warm Pad" for the next release. Press Replace factory sound to confirm.');
  assert.equal(saveButtonState().text, "Replace factory sound");
  const result = press();
  assert.equal(result.ok, true);
  assert.equal(line(), 'Saved "Warm Pad" to the Factory patch folder for the next release.');
  const file = lib.presetStore.find((r) => r.factoryId === "factory:warm-pad");
  assert.deepEqual([file.name, file.bank, identity.loadedPatchId], ["Warm Pad", "Factory", file.id]);
  assert.ok(posted.some((m) => m.type === "writePatch" && m.patch.factoryId === "factory:warm-pad"));
});
