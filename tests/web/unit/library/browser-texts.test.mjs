// The patch browser's words: rows, the empty list, the store line, stars and tag suggestions.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { presetAdoptFactoryBank } from "../../../../web/src/library/factory-adopt.js";
import {
  emptyListText, refusedBanner, rowTexts, starTitle, storeLine, tagSuggestions, unsyncedTitle,
} from "../../../../web/src/library/browser-texts.js";
import { lib } from "../../../../web/src/library/library-state.js";
import { files } from "../../../../web/src/library/store-state.js";
import { bank, freshLibrary, shipped } from "../support/library.mjs";

beforeEach(() => freshLibrary({ bank: bank([shipped("warm-pad", { cutoff: 900 }, { name: "Warm Pad", tags: ["factory", "lush"] })]) }));

const own = (id, name, extra = {}) => ({
  id, name, author: "", tags: [], factory: false, format: 12, values: {}, routes: [], bank: "", category: "", teaches: "",
  factoryId: "", basedOn: null, madeWith: "", favorite: false, favoriteColor: "", ...extra,
});

test("the empty list names the filters that left no row", () => {
  const none = { text: "", tags: [], categories: [], favoritesOnly: false, bank: "" };
  const cases = [
    [none, "No patches."],
    [{ ...none, bank: "Drums", categories: ["Pad"] }, "No patches in Drums, in the category Pad."],
    [{ ...none, categories: ["Pad", "", "Keys"], tags: ["warm", "wide"] }, "No patches in the categories Pad, no category or Keys, tagged warm and wide."],
    [{ ...none, favoritesOnly: true, text: " <b>x</b> " }, 'No patches starred, matching "<b>x</b>".'],
  ];
  for (const [filter, text] of cases) assert.equal(emptyListText(filter), text);
});

test("a row says who made it, where it is filed, and what it was saved from", () => {
  lib.presetStore = [
    own("a", "warm pad", { author: "Kim", routes: [{ slot: 0, source: 0, destination: 0, depth: 1 }], basedOn: { id: "factory:warm-pad", name: "Warm Pad", hash: lib.factoryStore[0].hash } }),
    own("b", "B", { basedOn: { id: "factory:warm-pad", name: "Warm Pad", hash: "00000000" }, madeWith: "1.1.0" }),
  ];
  const shippedRow = rowTexts(lib.factoryStore[0]);
  assert.deepEqual([shippedRow.author, shippedRow.bank, shippedRow.twin, shippedRow.routes, shippedRow.tags], ["by Velorin", "Factory", true, "0 routes", ["lush", "warm"]]);
  const a = rowTexts(lib.presetStore[0]);
  assert.deepEqual([a.author, a.bank, a.twin, a.routes, a.based], ["by Kim", "My patches", false, "1 route", { text: "based on Warm Pad", title: 'Saved from "Warm Pad".' }]);
  assert.equal(rowTexts(lib.presetStore[1]).based.text, "based on Warm Pad · factory updated since Velorin 1.1.0");
  assert.equal(rowTexts(own("c", "C")).author, "—");
});

test("the store line: the folder, the fallback with its reason, moves and refused files", () => {
  assert.equal(storeLine(), null);
  files.folder = { path: "/p", exists: true, writable: true, source: "files", error: "" };
  assert.deepEqual([storeLine().text, storeLine().reveal, storeLine().retry], ["Your patches live in /p", true, false]);
  files.fallback = true;
  files.folder = { ...files.folder, writable: false, error: "read-only file system" };
  files.migration = { written: 0, skipped: 0, failed: [{ id: "b1", name: "", error: "disk full" }], refused: 2, posted: 1 };
  files.refusedFiles = [{ file: "x.json", reason: "not JSON" }];
  files.refusedTotal = 1;
  const line = storeLine();
  assert.equal(line.text, "Patches are being kept in this plug-in window's own storage because /p could not be written (read-only file system).");
  assert.deepEqual(line.notes, [
    "1 patch could not be moved from this plug-in window's storage into the folder: b1 (disk full). They stay in this window's storage and the move is tried again next time.",
    "2 stored presets were made by a newer version of Velorin and were left where they are.",
  ]);
  assert.deepEqual([line.retry, line.refused.details], [true, ["x.json: not JSON"]]);
  assert.match(line.refused.text, /^1 patch file could not be read\./);
  // The library names only so many refused files and counts the rest.
  files.refusedTotal = 3;
  assert.match(storeLine().refused.text, /^3 patch files could not be read\./);
  assert.deepEqual(storeLine().refused.details, ["x.json: not JSON", "and 2 more"]);
  files.refusedTotal = 0;
  files.lastWrite = { ok: false, id: "a", path: "", error: "no space" };
  assert.equal(unsyncedTitle({ id: "a", name: "A" }), '"A" could not be kept in this plug-in window\'s storage: no space. It stays in the list for this session only.');
  files.fallback = false;
  assert.equal(unsyncedTitle({ id: "a", name: "A" }), '"A" could not be written to the patch folder: no space. It stays in the list for this session only.');
});

test("star titles and the refused banner", () => {
  assert.equal(starTitle(null), "Save this patch to favourite it.");
  assert.equal(starTitle({ name: "X", favorite: false }), "Click to make X a favourite.");
  assert.equal(starTitle({ name: "X", favorite: true, favoriteColor: "blue" }), "X is a favourite (Blue) — click to unfavourite it. Right-click, or the arrow beside it, for a colour.");
  assert.equal(refusedBanner(0), "");
  assert.equal(refusedBanner(3), "3 saved presets were made by a newer version of Velorin and cannot be opened here. They have not been deleted.");
});

test("tag suggestions: beginning with the typed text first, then containing it; never hidden or category tags", () => {
  lib.presetStore = [own("a", "A", { tags: ["darkwave", "dark", "neon dark", "pad", "factory"] })];
  presetAdoptFactoryBank(bank([]));
  assert.deepEqual(tagSuggestions("dar", []), ["dark", "darkwave", "neon dark"]);
  assert.deepEqual(tagSuggestions("dar", ["Dark"]), ["darkwave", "neon dark"]);
  assert.deepEqual(tagSuggestions("", []), ["dark", "darkwave", "neon dark"]);
});
