// The file store and the browser store against the library's replies.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { loadBrowserStore } from "../../../../web/src/library/browser-store.js";
import { lib, setLibraryView } from "../../../../web/src/library/library-state.js";
import { presetLoad } from "../../../../web/src/library/loading.js";
import { REPLY_HANDLERS } from "../../../../web/src/library/store-replies.js";
import { patchStore, patchStoreState, presetStoreInit, presetStoreRequestList } from "../../../../web/src/library/stores.js";
import { bank, freshLibrary, memoryStorage, shipped } from "../support/library.mjs";

const h = REPLY_HANDLERS;
let posted;
let redraws;
let warnings;
beforeEach(() => {
  posted = freshLibrary({ bank: bank([shipped("warm-pad", { volume: 0.3 })]) });
  redraws = 0;
  warnings = [];
  setLibraryView({ redrawBrowser: () => redraws++, saveFormWarning: (t) => warnings.push(t) });
  presetStoreInit();
});

const file = (id, extra = {}) => ({ id, name: `Patch ${id}`, format: 12, values: { volume: 2 }, routes: [], file: `patch.${id}.json`, ...extra });
const list = (entries, extra = {}) => ({ generation: 1, chunk: 0, chunks: 1, entries, favorites: {}, acknowledged: {}, banks: {}, factoryExported: 1, refused: [], ...extra });
const ids = () => lib.presetStore.map((r) => r.id);
const types = () => posted.map((m) => m.type);
const stored = (data, key) => JSON.parse(data.get(key));

test("a list in three chunks changes nothing until the third, and lists each refused file once", () => {
  presetStoreRequestList();
  const refused = [{ file: "bad.json", reason: "not JSON: x" }, { file: "big.json", reason: "larger than 4 MB" }];
  h.patchesListed(list([file("a")], { chunks: 3, chunk: 0, refused }));
  h.patchesListed(list([file("b")], { chunks: 3, chunk: 1, refused }));
  assert.deepEqual(ids(), []);
  assert.equal(patchStoreState().listRequests, 1);
  h.patchesListed(list([file("c")], { chunks: 3, chunk: 2, refused }));
  assert.deepEqual(ids(), ["a", "b", "c"]);
  assert.deepEqual(patchStoreState().refusedFiles, refused);
  assert.deepEqual([patchStoreState().listRequests, patchStoreState().pending], [0, 0]);
  const before = redraws;
  h.patchesListed(list([file("a"), file("b"), file("c")], { generation: 2, refused }));
  assert.equal(redraws, before, "an unchanged list does not redraw");
  h.patchesListed(list([file("a", { mtime: 5, values: { volume: 3 } }), file("b"), file("c")], { generation: 3, refused }));
  assert.equal(redraws, before + 1, "a file rewritten behind the library's back redraws");
});

test("what belongs to the whole list may come with its last chunk only", () => {
  const whole = { favorites: { a: "red" }, acknowledged: {}, banks: {}, factoryExported: 4, refused: [{ file: "x.json", reason: "not JSON" }], refusedTotal: 300 };
  const bare = { generation: 7, chunks: 2, chunk: 0, entries: [file("a")] };
  h.patchesListed(bare);
  h.patchesListed({ ...bare, chunk: 1, entries: [file("b")], ...whole });
  assert.deepEqual(ids(), ["a", "b"]);
  assert.deepEqual([lib.favOverlay.get("a"), patchStoreState().factoryExported], ["red", 4]);
  assert.deepEqual([patchStoreState().refusedFiles.length, patchStoreState().refusedTotal], [1, 300]);
});

test("a chunk of another generation starts the gathering over", () => {
  h.patchesListed(list([file("old")], { chunks: 2, chunk: 0 }));
  h.patchesListed(list([file("new")], { generation: 2, chunks: 2, chunk: 0 }));
  h.patchesListed(list([file("new2")], { generation: 2, chunks: 2, chunk: 1 }));
  assert.deepEqual(ids(), ["new", "new2"]);
});

test("a list between a save and its answer keeps the saved row; a deleted row stays gone", () => {
  h.patchesListed(list([file("a"), file("b")]));
  const saved = { ...lib.presetStore[0], name: "Renamed" };
  lib.presetStore[0] = saved;
  patchStore().write(saved);
  patchStore().remove("b");
  lib.presetStore.splice(1, 1);
  const fresh = { ...saved, id: "n1", name: "New" };
  lib.presetStore.unshift(fresh);
  patchStore().write(fresh);
  h.patchesListed(list([file("a"), file("b")], { generation: 2 }));
  assert.deepEqual(lib.presetStore.map((r) => r.name), ["Renamed", "New"]);
  assert.deepEqual(posted.find((m) => m.type === "writePatch").patch.name, "Renamed");
  h.patchWritten({ ok: true, id: "a", path: "/x/renamed.a.json", error: null });
  h.patchWritten({ ok: false, id: "n1", path: null, error: "disk full" });
  h.patchDeleted({ ok: true, id: "b", error: null });
  assert.equal(lib.presetStore.find((r) => r.id === "n1").unsynced, true);
  assert.deepEqual(warnings, ['"New" could not be written to the patch folder: disk full. It stays in the list for this session only.']);
  assert.deepEqual(patchStoreState().writesInFlight, []);
});

test("failures are answered in sentences, and a failed delete asks for the list again", () => {
  h.patchesListed(list([file("s", { stub: true, values: undefined })]));
  h.patchRead({ ok: false, id: "s", patch: null, error: null });
  assert.equal(patchStoreState().lastError, '"Patch s" could not be read: unknown error');
  h.patchDeleted({ ok: false, id: "q", error: "no patch with that id" });
  assert.equal(patchStoreState().lastError, 'The file for "q" could not be deleted: no patch with that id');
  assert.equal(types().at(-1), "listPatches");
  h.favoritesWritten({ ok: false, error: "favorites: bad id x y" });
  assert.equal(patchStoreState().lastError, "The stars could not be written: favorites: bad id x y");
});

test("a stub row is read once, and a load waiting for it runs when the file arrives", () => {
  h.patchesListed(list([file("s", { stub: true, values: undefined })]));
  h.patchesListed(list([file("s", { stub: true, values: undefined })], { generation: 2 }));
  assert.deepEqual(posted.filter((m) => m.type === "readPatch"), [{ type: "readPatch", id: "s" }]);
  assert.equal(presetLoad("s"), null);
  assert.equal(patchStoreState().pendingLoadId, "s");
  posted.length = 0;
  h.patchRead({ ok: true, id: "s", patch: { id: "s", name: "Stub", format: 12, values: { volume: 4 }, routes: [{ slot: 2, source: 1, destination: 0, depth: 1 }] } });
  const row = lib.presetStore[0];
  assert.deepEqual([row.stub, row.name, row.file, row.values.volume], [false, "Stub", "patch.s.json", 4]);
  assert.deepEqual(posted[2], { type: "setModRoute", slot: 2, source: 1, destination: 0 });
  assert.ok(posted.some((m) => m.type === "setParam" && m.id === "volume" && m.value === 4));
  h.patchRead({ ok: true, id: "s", patch: { format: 99, name: "Future" } });
  assert.deepEqual([ids(), lib.userRefused], [[], 1]);
});

test("every reply takes a malformed message without throwing", () => {
  const junk = [undefined, null, 5, "x", [], {}, { ok: "yes", id: 7, entries: "no", failed: [null, 3], chunk: "a", chunks: -1, refused: [null, "x"] }];
  for (const [name, fn] of Object.entries(h)) for (const msg of junk) assert.doesNotThrow(() => fn(msg), name);
});

test("a folder that cannot be written: saves land in the browser store until it can be again", () => {
  const data = memoryStorage({ "velorin-presets-migrated": '{"at":1,"written":0}' });
  presetStoreInit();
  presetStoreRequestList();
  h.folderStatus({ path: "/p", exists: true, writable: false, source: "browser", error: "could not write inside /p" });
  assert.equal(patchStore().kind, "browser");
  h.patchesListed(list([file("f1", { readOnly: true })]));
  assert.deepEqual([ids(), lib.presetStore[0].readOnly], [["f1"], true]);
  const mine = { id: "m1", name: "Mine", format: 12, values: { volume: 1 }, routes: [], tags: [] };
  lib.presetStore.unshift(mine);
  patchStore().write(mine);
  assert.deepEqual(stored(data, "velorin-presets").map((e) => e.id), ["m1"]);
  assert.equal(data.has("velorin-presets-migrated"), false);
  // A later list in the fallback keeps the browser store's own row beside the folder's.
  h.patchesListed(list([file("f1", { readOnly: true })], { generation: 2 }));
  assert.deepEqual(ids(), ["f1", "m1"]);
  h.folderStatus({ path: "/p", exists: true, writable: true, source: "files", error: null });
  assert.equal(patchStore().kind, "files");
  posted.length = 0;
  h.patchesListed(list([file("f1")], { generation: 3 }));
  const move = posted.find((m) => m.type === "migrateFromBrowserStore");
  assert.deepEqual(move.patches.map((p) => [p.id, p.madeWith, p.bankVersion, p.basedOn]), [["m1", "", 0, null]]);
});

test("the move out of the browser store: nothing to move posts nothing; a failure leaves no record", () => {
  let data = memoryStorage({ "velorin-presets": JSON.stringify([{ id: "r", name: "Future", format: 40 }]) });
  presetStoreInit();
  h.patchesListed(list([]));
  assert.ok(!types().includes("migrateFromBrowserStore"));
  assert.equal(data.has("velorin-presets-migrated"), false);

  posted = freshLibrary();
  data = memoryStorage({
    "velorin-presets": JSON.stringify([{ id: "a", name: "A", format: 12, values: {}, routes: [], favorite: true, favoriteColor: "pink" }, { id: "b", name: "B", format: 40 }]),
    "velorin-preset-favorites": JSON.stringify({ "factory:x": "gold", "": "red" }),
  });
  presetStoreInit();
  h.patchesListed(list([]));
  const move = posted.find((m) => m.type === "migrateFromBrowserStore");
  assert.deepEqual(move.favorites, { "factory:x": "gold", a: "" });
  assert.deepEqual(patchStoreState().migration, { written: 0, skipped: 0, failed: [], refused: 1, posted: 1 });
  h.patchesMigrated({ written: 0, skipped: 0, failed: [{ id: "a", name: "A", error: "could not write" }] });
  assert.equal(data.has("velorin-presets-migrated"), false);
  h.patchesMigrated({ written: 1, failed: [] });
  assert.equal(stored(data, "velorin-presets-migrated").written, 1);
  assert.ok(data.has("velorin-presets"), "the browser store's keys are never deleted");
});

test("the factory export is asked for once per page load, and not when the sidecar has the version", () => {
  h.patchesListed(list([], { factoryExported: 0 }));
  h.patchesListed(list([], { factoryExported: 0, generation: 2 }));
  const exports = posted.filter((m) => m.type === "exportFactory");
  assert.equal(exports.length, 1);
  assert.deepEqual(exports[0].patches.map((p) => p.id), ["factory:init", "factory:warm-pad"]);
  assert.deepEqual(Object.keys(exports[0].patches[1].body), [
    "schema", "format", "id", "name", "author", "tags", "category", "teaches", "madeWith", "bankVersion", "basedOn", "values", "routes",
  ]);
  assert.deepEqual(exports[0].patches[0].body.values, {});
  h.factoryExported({ ok: true, written: 2, error: null });
  assert.equal(patchStoreState().factoryExported, 1);

  posted = freshLibrary({ bank: bank([shipped("warm-pad")]) });
  presetStoreInit();
  h.patchesListed(list([], { factoryExported: 1 }));
  assert.ok(!types().includes("exportFactory"));
});

test("the browser store reads every key strictly and leaves a corrupt store as it is", () => {
  freshLibrary();
  const data = memoryStorage({
    "velorin-presets": "{not json",
    "velorin-preset-acknowledged": JSON.stringify({ a: "0123abcd", b: "0123ABCD", c: "123" }),
    "velorin-preset-banks": JSON.stringify({ Drums: { ships: true }, factory: {}, " x": {}, Pads: { ships: "yes" } }),
  });
  loadBrowserStore();
  assert.deepEqual(lib.presetStore, []);
  assert.deepEqual([...lib.acknowledged], [["a", "0123abcd"]]);
  assert.deepEqual([...lib.bankFlags], [["Drums", { ships: true }], ["Pads", { ships: false }]]);
  assert.equal(data.get("velorin-presets"), "{not json");
});

test("patch ids and names like __proto__ and constructor are ordinary", () => {
  const sidecar = JSON.parse('{"__proto__":"gold","constructor":"red"}');
  const acks = JSON.parse('{"__proto__":"0000beef"}');
  const banks = JSON.parse('{"__proto__":{"ships":true},"constructor":{}}');
  h.patchesListed(list([file("__proto__", { name: "constructor", bank: "constructor" }), file("constructor", { name: "__proto__" })], { favorites: sidecar, acknowledged: acks, banks }));
  assert.deepEqual(ids(), ["__proto__", "constructor"]);
  assert.deepEqual(lib.presetStore.map((r) => [r.favorite, r.favoriteColor]), [[true, "gold"], [true, "red"]]);
  assert.deepEqual([...lib.bankFlags.keys()], ["__proto__", "constructor"]);
  assert.equal(lib.acknowledged.get("__proto__"), "0000beef");
  patchStore().writeFavorites("__proto__");
  const msg = posted.at(-1);
  assert.deepEqual(Object.keys(msg.favorites), ["__proto__", "constructor"]);
  assert.equal(Object.getPrototypeOf(msg.favorites), Object.prototype);
  assert.equal(JSON.stringify(msg.banks), '{"__proto__":{"ships":true},"constructor":{"ships":false}}');
  assert.equal(presetLoad("__proto__").name, "constructor");
});
