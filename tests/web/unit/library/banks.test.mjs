// Stars, banks, the selection and the browser's filter.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import {
  presetBankOf, presetBanks, presetDeleteBank, presetFilterState, presetMovePatches, presetQuery, presetRenameBank,
  presetSelectionClick, presetSelectionState, presetSetFavorite, presetSetFavoriteColor, presetSetFilter, presetTags,
  presetToggleCategoryFilter, presetToggleTagFilter,
} from "../../../../web/src/library/banks.js";
import { lib, setLibraryView } from "../../../../web/src/library/library-state.js";
import { presetStoreInit } from "../../../../web/src/library/stores.js";
import { setActiveStore } from "../../../../web/src/library/store-state.js";
import { browserStore, loadBrowserStore } from "../../../../web/src/library/browser-store.js";
import { bank, freshLibrary, memoryStorage, shipped } from "../support/library.mjs";

let posted;
let redraws;
beforeEach(() => {
  posted = freshLibrary({ bank: bank([
    shipped("warm-pad", {}, { category: "Pad", tags: ["factory", "pad", "lush"] }),
    shipped("iron-bass", {}, { category: "Bass", bank: "Legends" }),
  ]) });
  redraws = 0;
  setLibraryView({ redrawBrowser: () => redraws++ });
  presetStoreInit();
  lib.presetStore = [
    own("a", "Alpha", { bank: "Drums" }),
    own("b", "Beta", { bank: "Drums", readOnly: true }),
    own("c", "Gamma", { author: "Kim", teaches: "A slow swell", category: "keyboard", tags: ["Glassy"] }),
    own("d", "Delta", { bank: "bank 10" }),
    own("e", "Eps", { bank: "Bank 2" }),
  ];
});

function own(id, name, extra = {}) {
  return { id, name, author: "", tags: [], factory: false, format: 12, values: {}, routes: [], bank: "", category: "", teaches: "", favorite: false, favoriteColor: "", ...extra };
}
const names = (rows) => rows.map((r) => r.name);
const row = (id) => lib.presetStore.find((r) => r.id === id);

test("a star on a shipped patch lands in the overlay, never in the player's patches", () => {
  assert.deepEqual(presetSetFavorite("factory:warm-pad", true), { favorite: true, color: "" });
  assert.deepEqual(posted.map((m) => m.type), ["writeFavorites"]);
  assert.deepEqual(posted[0].favorites, { "factory:warm-pad": "" });
  const data = memoryStorage();
  setActiveStore(browserStore);
  presetSetFavorite("factory:iron-bass", true, "blue");
  assert.deepEqual(JSON.parse(data.get("velorin-preset-favorites")), { "factory:warm-pad": "", "factory:iron-bass": "blue" });
  assert.equal(data.has("velorin-presets"), false);
  assert.equal(presetSetFavorite("nope", true), false);
});

test("a star without a valid colour keeps the colour chosen before", () => {
  assert.equal(presetSetFavoriteColor("a", "red"), "red");
  presetSetFavorite("a", false);
  assert.deepEqual(presetSetFavorite("a", true, "pink"), { favorite: true, color: "red" });
  assert.equal(presetSetFavoriteColor("a", "pink"), null);
  assert.equal(row("a").favoriteColor, "red");
});

test("with favourites only, unstarring removes the row at once", () => {
  presetSetFavorite("a", true);
  presetSetFilter({ favoritesOnly: true });
  assert.deepEqual(names(presetQuery()), ["Alpha"]);
  const before = redraws;
  presetSetFavorite("a", false);
  assert.equal(redraws, before + 1);
  assert.deepEqual(names(presetQuery()), []);
});

test("banks in display order: Factory, other shipped banks, My patches, the rest by natural name", () => {
  lib.bankFlags.set("Empty", { ships: true });
  assert.deepEqual(presetBanks().map((b) => [b.name, b.count, b.shipped, b.ships]), [
    ["Factory", 2, true, true], ["Legends", 1, true, false], ["My patches", 1, false, false],
    ["Bank 2", 1, false, false], ["bank 10", 1, false, false], ["Drums", 2, false, false], ["Empty", 0, false, true],
  ]);
  assert.equal(presetBankOf({ bank: "FACTORY" }), "Factory");
  assert.equal(presetBankOf({ bank: " x" }), "My patches");
});

test("moving reports what stayed and why; Factory is for sound-designer mode only", () => {
  assert.deepEqual(presetMovePatches(["a"], " factory "), { error: "Only Sound Designer Mode files patches into Factory." });
  assert.deepEqual(presetMovePatches(["a"], "\t"), { error: "A bank name is 1 to 40 characters, with no line breaks or tabs." });
  const r = presetMovePatches(["a", "b", "c"], "Keys");
  assert.deepEqual([r.moved, r.report], [2, { text: 'Moved 2 patches to Keys. "Beta" stayed: the folder does not let this window write it.', kind: "warn" }]);
  assert.deepEqual(posted.filter((m) => m.type === "writePatch").map((m) => [m.patch.id, m.patch.bank]), [["a", "Keys"], ["c", "Keys"]]);
  const back = presetMovePatches(["a", "c", "d"], "my patches");
  assert.equal(back.report.text, "Moved 3 patches to My patches.");
  assert.equal(row("a").bank, "");
  assert.equal(presetMovePatches(["e"], "constructor").report.text, "Moved 1 patch to constructor.");
});

test("renaming trims, joins an existing bank and merges the flags", () => {
  lib.bankFlags.set("Drums", { ships: true });
  lib.bankFlags.set("Perc", { ships: false });
  presetSetFilter({ bank: "Drums" });
  assert.deepEqual(presetRenameBank("Factory", "x"), { error: "Factory is a built-in bank and keeps its name." });
  assert.deepEqual(presetRenameBank("Drums", " my patches"), { error: "My patches is one of the built-in banks. Select the patches and move them there instead." });
  lib.presetStore.push(own("f", "Phi", { bank: "Perc" }));
  const r = presetRenameBank("Drums", "  Perc ");
  assert.equal(r.report.text, 'Joined Drums to Perc: 1 patch. "Beta" stayed: the folder does not let this window write it.');
  assert.deepEqual(lib.bankFlags.get("Perc"), { ships: true });
  assert.ok(lib.bankFlags.has("Drums"), "a bank that still holds a row keeps its flag");
  assert.equal(presetFilterState().bank, "Perc");
  assert.equal(presetRenameBank("Bank 2", "Snares").report.text, "Renamed Bank 2 to Snares: 1 patch.");
});

test("deleting a bank files its patches into My patches and drops it once empty", () => {
  lib.bankFlags.set("Legends2", { ships: true });
  lib.presetStore.push(own("g", "G", { bank: "Legends2" }));
  assert.deepEqual(presetDeleteBank("My Patches"), { error: "My Patches is a built-in bank and cannot be deleted." });
  const r = presetDeleteBank("Legends2");
  assert.equal(r.report.text, "Deleted the bank Legends2: 1 patch moved to My patches.");
  assert.ok(!presetBanks().some((b) => b.name === "Legends2"));
});

test("the filter: tags and categories normalised, search over what the row shows", () => {
  presetSetFilter({ tags: [" Lush", "lush", ""], categories: ["pads", "nope", ""] });
  assert.deepEqual([presetFilterState().tags, presetFilterState().categories], [["lush"], ["Pad", ""]]);
  assert.deepEqual(names(presetQuery()), ["warm-pad"]);
  presetSetFilter({ tag: "" });
  assert.deepEqual(names(presetQuery()), ["warm-pad", "Alpha", "Beta", "Delta", "Eps"]);
  presetToggleCategoryFilter("Pad");
  presetToggleCategoryFilter("");
  presetToggleCategoryFilter("piano");
  assert.deepEqual(names(presetQuery()), ["Gamma"]);
  const cases = [["kim", ["Gamma"]], ["SWELL", ["Gamma"]], ["glassy", ["Gamma"]], ["legends", ["iron-bass"]], ["drums", ["Alpha", "Beta"]]];
  for (const [text, expected] of cases) assert.deepEqual(names(presetQuery({ text })), expected, text);
  assert.ok(presetTags().includes("lush") && !presetTags().includes("factory") && !presetTags().includes("pad"));
  presetSetFilter({ categories: [] });
  presetToggleTagFilter("LUSH");
  assert.deepEqual(presetFilterState().tags, ["lush"]);
});

test("selection takes only movable rows; a range runs from the anchor in filtered order", () => {
  presetSelectionClick("a", false);
  presetSelectionClick("e", true);
  assert.deepEqual(presetSelectionState(), { ids: ["a", "c", "d", "e"], anchor: "e" });
  presetSelectionClick("factory:warm-pad", false);
  presetSelectionClick("c", false);
  assert.deepEqual(presetSelectionState().ids, ["a", "d", "e"]);
});

test("the browser store keeps a star of a player's patch with the patch itself", () => {
  const data = memoryStorage({ "velorin-presets": JSON.stringify([own("z", "Zed")]) });
  setActiveStore(browserStore);
  loadBrowserStore();
  presetSetFavorite("z", true, "green");
  assert.deepEqual(JSON.parse(data.get("velorin-presets")).map((e) => [e.id, e.favorite, e.favoriteColor]), [["z", true, "green"]]);
});
