// Which patch is loaded, whether it was edited, and what the plug-in is told.
import assert from "node:assert/strict";
import { afterEach, beforeEach, mock, test } from "node:test";

import { setParam } from "../../../../web/src/bridge/params.js";
import { defsById, state } from "../../../../web/src/bridge/registry.js";
import { provideHooks } from "../../../../web/src/page/hooks.js";
import {
  adoptPatchIdentity, identifyLoadedPatch, identity, notePatchMaybeEdited, noteRegistryCount, patchChipState,
  patchChipTexts, patchLibraryCollisions, presetLoadedEntry,
} from "../../../../web/src/library/identity.js";
import { lib } from "../../../../web/src/library/library-state.js";
import { presetLoad } from "../../../../web/src/library/loading.js";
import { onPatchesListed } from "../../../../web/src/library/store-replies.js";
import { setActiveStore } from "../../../../web/src/library/store-state.js";
import { fileStore } from "../../../../web/src/library/file-store.js";
import { bank, freshLibrary, shipped } from "../support/library.mjs";

let posted;
beforeEach(() => {
  posted = freshLibrary({ bank: bank([shipped("warm-pad", { volume: 0.3 }), shipped("dark-bass", { cutoff: 300 })]) });
  setActiveStore(fileStore);
  provideHooks({ notePatchMaybeEdited });
  mock.timers.enable({ apis: ["setTimeout"] });
});
afterEach(() => mock.timers.reset());

const settle = () => mock.timers.tick(180);
const notes = () => posted.filter((m) => m.type === "notePatch");
const turn = (id, v) => setParam(defsById.get(id), v);

test("turning a knob and back reports unedited, within or after the settle time", () => {
  presetLoad("factory:dark-bass");
  const base = state.values.reso;
  turn("reso", base + 1);
  turn("reso", base);
  settle();
  assert.equal(identity.patchEdited, false);
  turn("reso", base + 1);
  settle();
  assert.deepEqual(patchChipState(), { name: "dark-bass", id: "factory:dark-bass", edited: true, identified: true });
  turn("reso", base);
  settle();
  assert.equal(identity.patchEdited, false);
  // A change of the machine's render quality is no edit.
  turn("render_quality", 2);
  settle();
  assert.equal(identity.patchEdited, false);
});

test("identification by comparison forgives a single-precision round trip", () => {
  state.values.volume = 0.30000001192092896;
  assert.equal(identifyLoadedPatch(), "warm-pad");
  state.values.volume = 0.31;
  assert.equal(identifyLoadedPatch(), "Unsaved");
  assert.equal(identity.loadedPatchId, "");
  freshLibrary({ registry: false });
  assert.equal(identifyLoadedPatch(), null);
});

test("an edited panel that holds another library patch becomes that patch", () => {
  presetLoad("factory:dark-bass");
  turn("cutoff", defsById.get("cutoff").def);
  turn("volume", 0.3);
  settle();
  assert.deepEqual(patchChipState(), { name: "warm-pad", id: "factory:warm-pad", edited: false, identified: true });
});

test("a host identity the library lacks keeps its name and edited flag until the list holds it", () => {
  assert.equal(adoptPatchIdentity({ id: "", name: "  " }), false);
  assert.equal(adoptPatchIdentity(null), false);
  assert.ok(adoptPatchIdentity({ id: "p1", name: "Lead", edited: true }));
  assert.deepEqual(patchChipState(), { name: "Lead", id: "p1", edited: true, identified: true });
  assert.equal(identity.loadedPatchUnresolved, true);
  assert.equal(notes().length, 0, "an adopted identity is not echoed");
  // The list brings the file: the chip is compared against it, not against the host's flag.
  onPatchesListed({ generation: 1, chunk: 0, chunks: 1, entries: [{ id: "p1", name: "Lead", format: 12, values: {}, routes: [] }] });
  assert.equal(identity.loadedPatchUnresolved, false);
  assert.equal(identity.patchEdited, false);
  assert.equal(presetLoadedEntry().id, "p1");
});

test("the identity is posted when it changes, Unsaved as an empty name", () => {
  identifyLoadedPatch();
  identifyLoadedPatch();
  presetLoad("factory:warm-pad");
  presetLoad("factory:warm-pad");
  state.values.cutoff = 999;
  identifyLoadedPatch();
  assert.deepEqual(notes(), [
    { type: "notePatch", id: "factory:init", name: "Init", edited: false },
    { type: "notePatch", id: "factory:warm-pad", name: "warm-pad", edited: false },
    { type: "notePatch", id: "", name: "", edited: false },
  ]);
});

test("the chip's texts before the registry, named, edited and while Save asks to overwrite", () => {
  assert.deepEqual(patchChipTexts(), { name: "…", edited: false, title: "Waiting for the engine's registry.", label: "Patch: waiting for the engine" });
  noteRegistryCount(897);
  presetLoad("factory:warm-pad");
  identity.patchEdited = true;
  assert.equal(patchChipTexts().title, "warm-pad — edited since it was loaded\nClick to open the preset browser.\n897 parameters");
  assert.equal(patchChipTexts().label, "Patch warm-pad, edited. Open the preset browser.");
  assert.equal(patchChipTexts(true).title, '"warm-pad" will be OVERWRITTEN by the patch you have.\nPress SAVE again to confirm; Escape cancels.');
  assert.equal(patchChipTexts(true).label, "Patch warm-pad. Saving will overwrite it — press SAVE again to confirm, or Escape to cancel.");
});

test("patches the comparison cannot tell apart are listed in pairs", () => {
  lib.presetStore.push({ id: "p2", name: "Copy", values: { cutoff: 300 }, routes: [] });
  assert.deepEqual(patchLibraryCollisions(), ["dark-bass|Copy"]);
});
