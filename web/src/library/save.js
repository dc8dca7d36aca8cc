// Saving, renaming and deleting the player's patches. A save is synchronous here: the row changes
// at once and the active store persists it (a file store's answer arrives later). DOM-free.

import { hostInfo } from "../bridge/registry.js";
import { autoTagsFor, presetMergeTags } from "./auto-tags.js";
import { BANK_FACTORY, BANK_MINE, isValidBankName, reservedBankName } from "./bank-names.js";
import { presetBankOf, presetSelectRows, presetSelectionState, presetTargetBank, soundDesignerOn } from "./banks.js";
import { presetCategoryCanon } from "./categories.js";
import { identity, notePatchLoaded, PATCH_UNNAMED, presetLoadedEntry, refreshPatchChip } from "./identity.js";
import { isPlainObject, lib, libraryView } from "./library-state.js";
import { isWritableOwn, presetAll, sameName } from "./library-rows.js";
import { charCount, collapseSpace, cutChars, isFactoryId, PRESET_FORMAT, validBasedOn } from "./patch-format.js";
import { presetEntryHash } from "./patch-hash.js";
import { depthIdOf, presetCapture } from "./snapshot.js";
import { activeStore, files } from "./store-state.js";
import { isHiddenTag, presetTagIsCategoryWord } from "./tag-colors.js";

export const NAME_MAX = 120;
export const AUTHOR_MAX = 80;
export const TEACHES_MAX = 2000;
export const TAG_MAX = 40;

const saved = { last: null, seq: 0 }; // last {id, name, replaced, seq}: the last save, for the list's mark

export function presetLastSave() {
  return saved.last ? { ...saved.last } : null;
}

export function forgetLastSave() {
  saved.last = null;
}

const lower = (t) => String(t).trim().toLowerCase();

// The panel as a stored patch: every parameter but the routed slots' depths, which ride on their
// routes.
export function capturedEntry() {
  const snapshot = presetCapture();
  const values = { ...snapshot.values };
  const routes = snapshot.routes.map((r) => {
    const key = depthIdOf(r.slot);
    const depth = typeof values[key] === "number" && Number.isFinite(values[key]) ? values[key] : 0;
    delete values[key];
    return { slot: r.slot, source: r.source, destination: r.destination, depth };
  });
  return { snapshot, values, routes };
}

// The row's tags without those its sound and name give it (a re-save derives those again).
export function storedOwnTags(row) {
  const derived = new Set(autoTagsFor(row).map(lower));
  return (Array.isArray(row?.tags) ? row.tags : []).map(String).filter((t) => !derived.has(lower(t)));
}

// The tags the player gave the row, as the browser shows them with a remove button.
export function presetOwnTags(row) {
  return storedOwnTags(row).filter((t) => t.trim() !== "" && !isHiddenTag(t) && !presetTagIsCategoryWord(t));
}

function newSaveId() {
  return "p" + Date.now().toString(36) + Math.floor(Math.random() * 1e6).toString(36);
}

// The loaded library patch as a parent {id, name, hash}, or null.
function parentOfLoaded() {
  if (identity.loadedPatchName === null || identity.loadedPatchName === PATCH_UNNAMED) return null;
  const row = presetLoadedEntry();
  if (!row || row.stub) return null;
  return { id: row.id, name: row.name, hash: typeof row.hash === "string" ? row.hash : presetEntryHash(row) };
}

export function isLoadedRow(row) {
  if (!row || identity.loadedPatchName === null || identity.loadedPatchName === PATCH_UNNAMED) return false;
  return identity.loadedPatchId ? row.id === identity.loadedPatchId : sameName(row.name, identity.loadedPatchName);
}

function copyOf(row) {
  return structuredClone(row);
}

// Saves the panel into one of the player's rows (meta: id, name, author, tags, bank, category,
// teaches). Returns a copy of the saved row with `replaced`.
export function presetSave(meta) {
  const m = isPlainObject(meta) ? meta : {};
  const { snapshot, values, routes } = capturedEntry();
  const name = (typeof m.name === "string" ? m.name.trim() : "") || "Untitled";
  let row = typeof m.id === "string" ? lib.presetStore.find((r) => r.id === m.id && isWritableOwn(r)) : undefined;
  if (!row) row = lib.presetStore.find((r) => isWritableOwn(r) && sameName(r.name, name));
  const replaced = Boolean(row);
  if (!row) {
    row = {
      id: newSaveId(), favorite: false, favoriteColor: "", bank: "", category: "", teaches: "", factoryId: "",
      tags: [], basedOn: parentOfLoaded(),
    };
  }
  const wasInFactory = replaced && presetBankOf(row) === BANK_FACTORY;
  Object.assign(row, { name, author: typeof m.author === "string" ? m.author : "", factory: false, format: PRESET_FORMAT, values, routes });
  if (Object.hasOwn(m, "bank")) {
    const typed = typeof m.bank === "string" ? m.bank.trim() : "";
    const bank = reservedBankName(typed) || typed;
    if (isValidBankName(bank) && (bank !== BANK_FACTORY || soundDesignerOn() || wasInFactory)) row.bank = bank === BANK_MINE ? "" : bank;
  }
  if (Object.hasOwn(m, "category")) row.category = presetCategoryCanon(m.category);
  if (Object.hasOwn(m, "teaches")) row.teaches = cutChars(collapseSpace(typeof m.teaches === "string" ? m.teaches : ""), TEACHES_MAX);
  const given = Object.hasOwn(m, "tags") ? m.tags : row.tags;
  const own = (Array.isArray(given) ? given : []).map((t) => String(t).trim()).filter((t) => t !== "" && !presetTagIsCategoryWord(t));
  row.tags = presetMergeTags(own, autoTagsFor(row));
  row.basedOn = validBasedOn(row.basedOn);
  row.madeWith = hostInfo.version || "";
  row.bankVersion = lib.factoryBankVersion;
  row.unsynced = false;
  row.stub = false;
  if (!replaced) lib.presetStore.unshift(row);
  activeStore()?.write(row);
  saved.last = { id: row.id, name: row.name, replaced, seq: ++saved.seq };
  notePatchLoaded(row.name, snapshot, { id: row.id });
  libraryView.redrawBrowser();
  return { ...copyOf(row), replaced };
}

// The number of rows removed: 0 for a shipped or read-only row.
export function presetDelete(id) {
  if (typeof id !== "string" || isFactoryId(id)) return 0;
  const index = lib.presetStore.findIndex((r) => r.id === id);
  if (index < 0) return 0;
  const row = lib.presetStore[index];
  if (row.factory || row.readOnly) return 0;
  lib.presetStore.splice(index, 1);
  files.writesInFlight.delete(id);
  activeStore()?.remove(id);
  const selected = presetSelectionState().ids;
  if (selected.includes(id)) presetSelectRows(selected.filter((x) => x !== id));
  if (identity.loadedPatchId === id) {
    // The name stays on the chip; it no longer names a row.
    identity.loadedPatchId = "";
    refreshPatchChip();
  }
  libraryView.redrawBrowser();
  return 1;
}

// "<base> N" for the first N from 2 that no row's name uses.
export function presetFreeName(base) {
  const b = String(base ?? "").trim();
  const used = new Set(presetAll().map((r) => lower(r.name ?? "")));
  for (let n = 2; n <= 999; n++) {
    const candidate = `${b} ${n}`;
    if (!used.has(candidate.toLowerCase())) return candidate;
  }
  return `${b} ${Date.now().toString(36)}`;
}

const OVERWRITE_TAIL = "Saving OVERWRITES it — press Save again to replace it, or change the name to keep both.";

// What saving under a typed name would do.
export function presetSaveIntent(name) {
  const n = typeof name === "string" ? name.trim() : "";
  const none = { kind: "none", name: n, suggestion: "", message: "" };
  if (n === "") return none;
  const own = lib.presetStore.find((r) => isWritableOwn(r) && sameName(r.name, n));
  if (own) {
    const loaded = isLoadedRow(own);
    return {
      kind: loaded ? "overwrite" : "overwrite-other",
      name: own.name,
      suggestion: "",
      message: `"${own.name}" is ${loaded ? "the patch you have loaded" : "another patch you saved"}. ${OVERWRITE_TAIL}`,
    };
  }
  const first = presetAll().find((r) => sameName(r.name, n));
  if (!first || !(first.factory || first.readOnly)) return none;
  const suggestion = presetFreeName(n);
  const what = first.factory ? "is a shipped patch and cannot be overwritten" : "is a patch file this window cannot write over";
  return {
    kind: first.factory ? "factory" : "readonly",
    name: first.name,
    suggestion,
    message: `"${first.name}" ${what}. Your copy will be saved as "${suggestion}" — press Save to keep that name, or type one of your own.`,
  };
}

function fail(error) {
  return { ok: false, error };
}

// Tags as a player types them: one line, lower case, at most 40 characters; never a category word
// or one of the hidden tags.
export function normaliseOwnTags(list) {
  const out = [];
  for (const raw of Array.isArray(list) ? list : []) {
    const t = cutChars(collapseSpace(String(raw)).toLowerCase(), TAG_MAX);
    if (t === "" || presetTagIsCategoryWord(t) || isHiddenTag(t) || out.includes(t)) continue;
    out.push(t);
  }
  return out;
}

// Edits what the row says about itself without touching its sound.
export function presetRelabel(id, changes) {
  const row = lib.presetStore.find((r) => r.id === id);
  if (!row || row.factory || row.readOnly) return fail("That patch cannot be changed here.");
  if (row.stub) return fail("That patch is still being read from the folder; try again in a moment.");
  const c = isPlainObject(changes) ? changes : {};
  const next = {};
  if (Object.hasOwn(c, "name")) {
    const name = collapseSpace(typeof c.name === "string" ? c.name : "");
    if (name === "") return fail("A patch needs a name.");
    if (charCount(name) > NAME_MAX) return fail(`A name is at most ${NAME_MAX} characters.`);
    if (lib.presetStore.some((r) => r.id !== id && sameName(r.name, name))) {
      return fail(`You already have a patch called "${name}". Choose another name.`);
    }
    if (presetAll().some((r) => r.factory && r.id !== row.factoryId && sameName(r.name, name))) {
      return fail(`"${name}" is a factory patch's name. Choose another name.`);
    }
    next.name = name;
  }
  if (Object.hasOwn(c, "bank")) {
    const typed = typeof c.bank === "string" ? c.bank.trim() : "";
    const staysInFactory = (reservedBankName(typed) || typed) === BANK_FACTORY && presetBankOf(row) === BANK_FACTORY;
    const target = staysInFactory ? { bank: BANK_FACTORY } : presetTargetBank(typed);
    if (target.error) return fail(target.error);
    next.bank = target.bank === BANK_MINE ? "" : target.bank;
  }
  if (Object.hasOwn(c, "author")) next.author = cutChars(collapseSpace(typeof c.author === "string" ? c.author : ""), AUTHOR_MAX);
  if (Object.hasOwn(c, "category")) next.category = presetCategoryCanon(c.category);
  if (Object.hasOwn(c, "teaches")) next.teaches = cutChars(collapseSpace(typeof c.teaches === "string" ? c.teaches : ""), TEACHES_MAX);
  const renamed = Object.hasOwn(next, "name") && next.name !== row.name;
  Object.assign(row, next);
  if (Object.hasOwn(c, "tags")) row.tags = presetMergeTags(normaliseOwnTags(c.tags), autoTagsFor(row));
  row.madeWith = hostInfo.version || "";
  row.bankVersion = lib.factoryBankVersion;
  activeStore()?.write(row);
  if (renamed && identity.loadedPatchId === id) {
    identity.loadedPatchName = row.name;
    refreshPatchChip();
  }
  libraryView.redrawBrowser();
  return { ok: true, entry: copyOf(row) };
}

// Removing one of the player's own tags is a relabel with that tag left out.
export function presetRemoveTag(id, tag) {
  const row = lib.presetStore.find((r) => r.id === id);
  if (!row) return fail("That patch cannot be changed here.");
  return presetRelabel(id, { tags: presetOwnTags(row).filter((t) => lower(t) !== lower(tag)) });
}
