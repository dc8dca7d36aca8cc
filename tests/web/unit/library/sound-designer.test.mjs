// Sound-designer mode: shipped patches brought into the folder, and where each file stands for
// the next release.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { presetQuery, presetSetFavorite, setSoundDesignerMode } from "../../../../web/src/library/banks.js";
import { folderLine, releasePanel } from "../../../../web/src/library/browser-texts.js";
import { lib } from "../../../../web/src/library/library-state.js";
import { presetLoad } from "../../../../web/src/library/loading.js";
import { presetDelete, presetRelabel, presetSave } from "../../../../web/src/library/save.js";
import {
  presetFactoryFolderState, presetImportFactoryBank, presetNewId, presetQueueForFactory, presetReleaseMissing, presetReleaseState,
} from "../../../../web/src/library/sound-designer.js";
import { setActiveStore } from "../../../../web/src/library/store-state.js";
import { fileStore } from "../../../../web/src/library/file-store.js";
import { bank, freshLibrary, shipped } from "../support/library.mjs";

const TEACHES = "A pad that breathes slowly under the hands.";
let posted;
beforeEach(() => {
  posted = freshLibrary({ bank: bank([
    shipped("warm-pad", { cutoff: 0.3, mod1_depth: 2 }, { name: "Warm Pad", category: "Pad", teaches: TEACHES, routes: [{ slot: 0, source: 0, destination: 0 }] }),
    shipped("iron-bass", { cutoff: 300 }, { name: "Iron Bass", category: "Bass", teaches: TEACHES }),
  ]) });
  setActiveStore(fileStore);
  setSoundDesignerMode(true);
});

const own = (id, name, extra = {}) => ({
  id, name, author: "", tags: [], factory: false, format: 12, values: {}, routes: [], bank: "", category: "Pad",
  teaches: TEACHES, factoryId: "", basedOn: null, favorite: false, favoriteColor: "", ...extra,
});
const fileFor = (id) => lib.presetStore.find((r) => r.factoryId === id);

test("importing brings each shipped patch in once, linked, with its star; a second import adds nothing", () => {
  presetSetFavorite("factory:iron-bass", true, "red");
  assert.equal(folderLine().state, "offer");
  assert.equal(folderLine().button, "Bring the factory bank into my patches");
  assert.deepEqual(presetImportFactoryBank(), { added: 2, already: 0, total: 2 });
  const pad = fileFor("factory:warm-pad");
  assert.deepEqual([pad.name, pad.bank, pad.author, pad.factoryId, pad.values.mod1_depth], ["Warm Pad", "Factory", "Velorin", "factory:warm-pad", undefined]);
  assert.deepEqual(pad.routes, [{ slot: 0, source: 0, destination: 0, depth: 2 }]);
  assert.equal(fileFor("factory:iron-bass").favoriteColor, "red");
  assert.deepEqual(lib.presetStore.map((r) => r.name), ["Warm Pad", "Iron Bass"]);
  assert.deepEqual(presetFactoryFolderState(), { total: 2, linked: 2, missing: 0, mirrors: true });
  assert.deepEqual(presetQuery().map((r) => r.id).filter((id) => id.startsWith("factory:")), ["factory:init"], "the files stand for the shipped rows");
  assert.equal(folderLine().text, "Factory ships from your folder: all 2 shipped patches have a file.");
  assert.equal(folderLine().note, "Brought 2 patches into your folder, in their banks.");
  assert.deepEqual(presetImportFactoryBank(), { added: 0, already: 2, total: 2 });
  assert.equal(folderLine().note, "Every shipped patch already has a file.");
  assert.equal(posted.filter((m) => m.type === "writePatch").length, 2);
});

test("deleting a linked file brings its shipped row back, leaving at the next release", () => {
  presetImportFactoryBank();
  presetDelete(fileFor("factory:iron-bass").id);
  const shippedRow = lib.factoryStore.find((r) => r.id === "factory:iron-bass");
  assert.ok(presetQuery().includes(shippedRow));
  assert.equal(presetReleaseState(shippedRow).state, "leaving");
  const line = folderLine();
  assert.deepEqual([line.state, line.button], ["missing", "Bring back the missing patch"]);
  assert.equal(line.text, "Factory ships from your folder: 1 of 2 shipped patches have a file. The next release removes the other one.");
  assert.deepEqual(releasePanel(shippedRow, false).lines, ["No file in your folder stands for this patch, so the next release removes it from Factory. To keep it, press Bring back at the foot of the list."]);
});

test("a file re-saved without changes, through the host's single precision, stays released; an edit makes it changed", () => {
  presetImportFactoryBank();
  const file = fileFor("factory:warm-pad");
  assert.equal(presetReleaseState(file).state, "released");
  presetLoad(file.id);
  presetSave({ id: file.id, name: file.name, author: file.author, bank: "Factory" });
  const resaved = fileFor("factory:warm-pad");
  resaved.values.cutoff = Math.fround(0.3);
  assert.equal(presetReleaseState(resaved).state, "released");
  assert.deepEqual(releasePanel(resaved, true).lines, ['Released in Factory as "Warm Pad", exactly as saved.']);
  presetRelabel(resaved.id, { teaches: "Now something else entirely, and longer." });
  assert.equal(presetReleaseState(resaved).state, "changed");
});

test("what a queued patch lacks, in order", () => {
  const cases = [
    [own("q", "A Name Of 25 Characters!!"), ["a name of 22 characters or fewer"]],
    [own("q", "Pad", { teaches: "too short", category: "" }), ["a description of more than 20 characters", "a category"]],
    [own("q", "Pad", { category: "Wobbles" }), ["a category from the list (Bass, Lead, Pad, Keys, Pluck, Organ, Bells, Brass, Strings, Guitar, Vox, Chords, Sequence, Texture, Drone, Percussion, SFX) instead of Wobbles"]],
    [own("q", "Café Pad"), ["plain ASCII in the name and description"]],
  ];
  for (const [row, missing] of cases) assert.deepEqual(presetReleaseMissing(row), missing, row.name);
  lib.presetStore = [own("q", "A Name Of 25 Characters!!", { bank: "Factory", tags: ["gig"] })];
  const state = presetReleaseState(lib.presetStore[0]);
  assert.deepEqual([state.state, state.bank, state.ownTags], ["queued", "Factory", ["gig"]]);
  assert.deepEqual(releasePanel(lib.presetStore[0], true).lines, [
    "Queued for Factory. The next release adds it.",
    "Before it can be released it needs a name of 22 characters or fewer.",
    "Your own tags (gig) stay on your file. A shipped patch carries only the tags read from its sound and its name.",
  ]);
});

test("queueing for Factory files the saved patch; with the mode off no release state is computed and Factory refuses", () => {
  lib.presetStore = [own("q", "Soft Keys")];
  assert.equal(presetReleaseState(lib.presetStore[0]), null, "My patches does not ship");
  assert.deepEqual(releasePanel(lib.presetStore[0], true), { lines: [], queue: true });
  assert.equal(presetQueueForFactory("q").message, "Queued for Factory. The next release adds this saved patch.");
  assert.equal(presetReleaseState(lib.presetStore[0]).state, "queued");
  setSoundDesignerMode(false);
  assert.equal(presetReleaseState(lib.presetStore[0]), null);
  assert.equal(folderLine(), null);
  assert.deepEqual(presetImportFactoryBank(), { added: 0, already: 0, total: 2 });
  lib.presetStore.push(own("z", "Other"));
  assert.equal(presetRelabel("z", { bank: "factory" }).error, "Only Sound Designer Mode files patches into Factory.");
});

test("new ids: the time, a two-digit sequence that wraps after 1295, and a random number, in base 36", (t) => {
  t.mock.method(Date, "now", () => 36);
  t.mock.method(Math, "random", () => 0.5);
  const ids = Array.from({ length: 1297 }, () => presetNewId());
  for (const id of ids) assert.match(id, new RegExp(`^p10[0-9a-z]{2}${(500000).toString(36)}$`));
  assert.equal(new Set(ids).size, 1296);
  assert.equal(ids[0], ids[1296]);
});
