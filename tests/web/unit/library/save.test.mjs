// Saving, renaming and deleting the player's patches, and what saving under a typed name would do.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { setParam } from "../../../../web/src/bridge/params.js";
import { defsById, state } from "../../../../web/src/bridge/registry.js";
import { adoptRoutes } from "../../../../web/src/bridge/routes.js";
import { presetSetFavorite, setSoundDesignerMode } from "../../../../web/src/library/banks.js";
import { browserStore } from "../../../../web/src/library/browser-store.js";
import { identity } from "../../../../web/src/library/identity.js";
import { lib } from "../../../../web/src/library/library-state.js";
import { presetLoad } from "../../../../web/src/library/loading.js";
import {
  presetDelete, presetFreeName, presetRelabel, presetRemoveTag, presetSave, presetSaveIntent,
} from "../../../../web/src/library/save.js";
import { setActiveStore } from "../../../../web/src/library/store-state.js";
import { fileStore } from "../../../../web/src/library/file-store.js";
import { bank, freshLibrary, shipped } from "../support/library.mjs";

let posted;
beforeEach(() => {
  posted = freshLibrary({ bank: bank([shipped("warm-pad", { cutoff: 900 }, { name: "Warm Pad", category: "Pad" })]) });
  setActiveStore(fileStore);
});

const own = (id, name, extra = {}) => ({
  id, name, author: "", tags: [], factory: false, format: 12, values: {}, routes: [], bank: "", category: "", teaches: "",
  factoryId: "", basedOn: null, favorite: false, favoriteColor: "", ...extra,
});
const writes = () => posted.filter((m) => m.type === "writePatch").map((m) => m.patch);

test("a save moves each routed slot's depth onto its route and keeps every other value", () => {
  adoptRoutes([{ slot: 5, source: 0, destination: 0 }]);
  setParam(defsById.get("mod6_depth"), 2);
  const entry = presetSave({ name: "  Swell  " });
  assert.equal(entry.name, "Swell");
  assert.deepEqual(entry.routes, [{ slot: 5, source: 0, destination: 0, depth: 2 }]);
  assert.equal(Object.hasOwn(entry.values, "mod6_depth"), false);
  assert.equal(Object.keys(entry.values).length, defsById.size - 1);
  assert.equal(entry.replaced, false);
  assert.equal(writes()[0].routes[0].depth, 2);
  assert.deepEqual([identity.loadedPatchName, identity.loadedPatchId], ["Swell", entry.id]);
  assert.equal(presetSave({ name: "   " }).name, "Untitled");
});

test("a save after loading a shipped patch remembers it with its hash; the row goes in front", () => {
  lib.presetStore = [own("old", "Old")];
  presetLoad("factory:warm-pad");
  const entry = presetSave({ name: "My Pad" });
  assert.deepEqual(entry.basedOn, { id: "factory:warm-pad", name: "Warm Pad", hash: lib.factoryStore[0].hash });
  assert.deepEqual(lib.presetStore.map((r) => r.name), ["My Pad", "Old"]);
});

test("saving under an own patch's name in another letter case writes into that patch: same id, place and star", () => {
  lib.presetStore = [own("a", "First"), own("b", "Bass One", { bank: "Drums", basedOn: { id: "x", name: "X", hash: "00000000" } }), own("c", "Third")];
  presetSetFavorite("b", true, "blue");
  setParam(defsById.get("cutoff"), 1234);
  const entry = presetSave({ name: "BASS ONE" });
  assert.equal(entry.replaced, true);
  assert.deepEqual(lib.presetStore.map((r) => r.id), ["a", "b", "c"]);
  const row = lib.presetStore[1];
  assert.deepEqual([row.name, row.favorite, row.favoriteColor, row.bank, row.basedOn.id, row.values.cutoff], ["BASS ONE", true, "blue", "Drums", "x", 1234]);
});

test("a save files into a typed bank; Factory only in sound-designer mode", () => {
  const cases = [
    [false, "Drums", "Drums"], [false, " my PATCHES ", ""], [false, "factory", ""], [true, "FACTORY", "Factory"], [false, "bad\tname", ""],
  ];
  for (const [designer, typed, stored] of cases) {
    setSoundDesignerMode(designer);
    lib.presetStore = [];
    assert.equal(presetSave({ name: "P", bank: typed }).bank, stored, `${typed} (designer ${designer})`);
  }
});

test("tags: the given ones without category words, then the derived ones; a capitalised own tag is kept once", () => {
  setParam(defsById.get("fx_on"), 1);
  setParam(defsById.get("tape_on"), 1);
  const entry = presetSave({ name: "Echo Keys", tags: [" Delay ", "", "pad", "mine"] });
  assert.deepEqual(entry.tags.slice(0, 2), ["Delay", "mine"]);
  assert.equal(entry.tags.filter((t) => t.toLowerCase() === "delay").length, 1);
  assert.ok(entry.tags.includes("dub"), "the name's echo gives dub");
  assert.ok(!entry.tags.includes("pad"));
});

test("what saving under a typed name would do", () => {
  lib.presetStore = [own("a", "Loaded One"), own("b", "Other One"), own("r", "Folder Lead", { readOnly: true })];
  presetLoad("a");
  const cases = [
    ["  ", "none", ""],
    ["loaded one", "overwrite", '"Loaded One" is the patch you have loaded. Saving OVERWRITES it — press Save again to replace it, or change the name to keep both.'],
    ["OTHER ONE", "overwrite-other", '"Other One" is another patch you saved. Saving OVERWRITES it — press Save again to replace it, or change the name to keep both.'],
    ["warm pad", "factory", '"Warm Pad" is a shipped patch and cannot be overwritten. Your copy will be saved as "warm pad 2" — press Save to keep that name, or type one of your own.'],
    ["Folder Lead", "readonly", '"Folder Lead" is a patch file this window cannot write over. Your copy will be saved as "Folder Lead 2" — press Save to keep that name, or type one of your own.'],
    ["Brand New", "none", ""],
  ];
  for (const [typed, kind, message] of cases) {
    const intent = presetSaveIntent(typed);
    assert.deepEqual([intent.kind, intent.message], [kind, message], typed);
  }
});

test("free names count up past the names in use, ignoring case", () => {
  assert.equal(presetFreeName("Warm Pad"), "Warm Pad 2");
  lib.presetStore = [own("a", "warm pad 2")];
  assert.equal(presetFreeName("Warm Pad"), "Warm Pad 3");
});

test("relabelling refuses in order and changes nothing of the sound", () => {
  lib.presetStore = [
    own("a", "Alpha", { factoryId: "factory:warm-pad", values: { cutoff: 100 } }), own("b", "Beta"),
    own("r", "Ro", { readOnly: true }), own("s", "Stub", { stub: true }),
  ];
  const cases = [
    ["zz", { name: "X" }, "That patch cannot be changed here."],
    ["r", { name: "X" }, "That patch cannot be changed here."],
    ["factory:warm-pad", { name: "X" }, "That patch cannot be changed here."],
    ["s", { name: "X" }, "That patch is still being read from the folder; try again in a moment."],
    ["b", { name: " \n " }, "A patch needs a name."],
    ["b", { name: "x".repeat(121) }, "A name is at most 120 characters."],
    ["b", { name: "\u{1F3B9}".repeat(121) }, "A name is at most 120 characters."],
    ["b", { name: "alpha" }, 'You already have a patch called "alpha". Choose another name.'],
    ["b", { name: "WARM PAD" }, '"WARM PAD" is a factory patch\'s name. Choose another name.'],
    ["b", { name: "init" }, '"init" is a factory patch\'s name. Choose another name.'],
    ["b", { bank: "Factory" }, "Only Sound Designer Mode files patches into Factory."],
  ];
  for (const [id, changes, error] of cases) assert.deepEqual(presetRelabel(id, changes), { ok: false, error }, JSON.stringify(changes));
  // Characters are counted as the plug-in counts them, one for each emoji (two UTF-16 units).
  assert.equal(presetRelabel("b", { name: "\u{1F3B9}".repeat(120) }).ok, true);
  presetRelabel("b", { name: "Beta" });
  // The file linked to a shipped patch may carry its name.
  const linked = presetRelabel("a", { name: "  Warm   Pad ", author: "k".repeat(90), category: "keyboard", teaches: " a \n b ", tags: ["Big  Room", "pad", "factory", "BIG ROOM"] });
  assert.equal(linked.ok, true);
  const row = lib.presetStore[0];
  assert.deepEqual([row.name, row.author.length, row.category, row.teaches, row.values.cutoff], ["Warm Pad", 80, "Keys", "a b", 100]);
  assert.equal(row.tags[0], "big room");
  assert.ok(!row.tags.includes("pad") && !row.tags.includes("factory"));
  assert.deepEqual(presetRemoveTag("a", "Big Room").entry.tags.includes("big room"), false);
});

test("a renamed loaded patch renames the chip", () => {
  lib.presetStore = [own("a", "Alpha")];
  presetLoad("a");
  presetRelabel("a", { name: "Omega" });
  assert.equal(identity.loadedPatchName, "Omega");
});

test("deleting: shipped and read-only rows stay; the loaded patch keeps its name without an id", () => {
  lib.presetStore = [own("a", "Alpha"), own("r", "Ro", { readOnly: true })];
  assert.equal(presetDelete("factory:warm-pad"), 0);
  assert.equal(presetDelete("r"), 0);
  assert.equal(presetDelete("missing"), 0);
  presetLoad("a");
  assert.equal(presetDelete("a"), 1);
  assert.deepEqual([identity.loadedPatchName, identity.loadedPatchId], ["Alpha", ""]);
  assert.deepEqual(posted.filter((m) => m.type === "deletePatch").map((m) => m.id), ["a"]);
  assert.deepEqual(lib.presetStore.map((r) => r.id), ["r"]);
});

test("with the browser store, a save lands in local storage at once", () => {
  const data = globalThis.velorinStorage;
  setActiveStore(browserStore);
  state.values.cutoff = 777;
  presetSave({ name: "Kept" });
  assert.equal(JSON.parse(data.getItem("velorin-presets"))[0].values.cutoff, 777);
});
