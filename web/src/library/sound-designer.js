// Sound-designer mode: the patch folder as the working copy of the factory bank. Shipped patches
// come into the folder as files linked to their entries, and each shipping file shows where it
// stands for the next release. The mode changes nothing about how a patch sounds. DOM-free.

import { defsById, hostInfo } from "../bridge/registry.js";
import { autoTagsFor } from "./auto-tags.js";
import { BANK_FACTORY, BANK_MINE } from "./bank-names.js";
import { presetBankOf, presetFileShips, presetShadowedShipped, soundDesignerOn } from "./banks.js";
import { PRESET_CATEGORIES, presetCategoryCanon } from "./categories.js";
import { INIT_ID } from "./factory-adopt.js";
import { identity } from "./identity.js";
import { isPlainObject, lib, libraryView } from "./library-state.js";
import { mirrorStars } from "./library-maps.js";
import { presetRowById } from "./library-rows.js";
import { presetMigrate } from "./migrations.js";
import { isValidFactoryId, PRESET_FORMAT } from "./patch-format.js";
import { presetSourceHash } from "./patch-hash.js";
import { registryKnown } from "./patch-reading.js";
import { isLoadedRow, presetRelabel, presetSave } from "./save.js";
import { depthIdOf, presetExpand, snapshotsAgree } from "./snapshot.js";
import { activeStore } from "./store-state.js";

export const RELEASE_WORDS = Object.freeze({
  queued: "queued", released: "released", changed: "changed since release", leaving: "removed at next release",
});

const lower = (t) => String(t).trim().toLowerCase();
const text = (v) => (typeof v === "string" ? v : "");

let idSeq = 0;

// "p", the time, a sequence number and a random number, all in base 36.
export function presetNewId() {
  idSeq = (idSeq + 1) % 1296;
  return "p" + Date.now().toString(36) + idSeq.toString(36).padStart(2, "0") + Math.floor(Math.random() * 1e6).toString(36);
}

// The shipped entry a file stands for: by its factory link, else by the entry's source.
export function presetLinkedShipped(row) {
  if (!row || row.factory) return null;
  return (row.factoryId && lib.factoryStore.find((s) => s.id === row.factoryId)) ||
    lib.factoryStore.find((s) => isPlainObject(s.source) && s.source.id === row.id) || null;
}

// The player's file for a shipped entry, or undefined.
function linkedFile(shipped) {
  const sourceId = isPlainObject(shipped.source) ? shipped.source.id : undefined;
  return lib.presetStore.find((r) => r.factoryId === shipped.id) ||
    (typeof sourceId === "string" ? lib.presetStore.find((r) => r.id === sourceId) : undefined);
}

export function presetFolderMirrors() {
  return lib.presetStore.some((r) => isValidFactoryId(r.factoryId));
}

export function presetFactoryFolderState() {
  const total = lib.factoryStore.length;
  const linked = presetShadowedShipped().size;
  return { total, linked, missing: total - linked, mirrors: presetFolderMirrors() };
}

// A patch file standing for a shipped row.
export function presetFactoryFile(shipped) {
  const given = isPlainObject(shipped.values) ? shipped.values : {};
  // Keys come from the bank: entries, not assignments, so every key stays a plain own key.
  const values = Object.fromEntries(Object.entries(given).filter(([key]) => !/^mod[0-9]+_depth$/.test(key)));
  const routes = (Array.isArray(shipped.routes) ? shipped.routes : []).filter(isPlainObject).map((r) => {
    const slotDepth = Number.isInteger(r.slot) ? given[depthIdOf(r.slot)] : undefined;
    const depth = typeof r.depth === "number" ? r.depth : typeof slotDepth === "number" ? slotDepth : 0;
    return { slot: r.slot, source: r.source, destination: r.destination, depth };
  });
  const bank = presetBankOf(shipped);
  const file = {
    id: presetNewId(),
    name: shipped.name,
    author: typeof shipped.author === "string" && shipped.author !== "" ? shipped.author : "Velorin",
    tags: [],
    factory: false,
    format: PRESET_FORMAT,
    values,
    routes,
    bank: bank === BANK_MINE ? "" : bank,
    category: text(shipped.category),
    teaches: text(shipped.teaches),
    factoryId: shipped.id,
    basedOn: null,
    madeWith: hostInfo.version || "",
    bankVersion: lib.factoryBankVersion,
    favorite: false,
    favoriteColor: "",
  };
  file.tags = autoTagsFor(file);
  return file;
}

// New files in front of the player's rows, written, with their shipped rows' stars.
function addFiles(pairs) {
  lib.presetStore.unshift(...pairs.map(([, file]) => file));
  let starred = "";
  for (const [shipped, file] of pairs) {
    activeStore()?.write(file);
    if (lib.favOverlay.has(shipped.id)) {
      lib.favOverlay.set(file.id, lib.favOverlay.get(shipped.id));
      starred = file.id;
    }
  }
  if (starred) {
    mirrorStars();
    activeStore()?.writeFavorites(starred);
  }
}

let importNote = null; // the last import's report, shown once in the folder line

export function presetImportFactoryBank() {
  const total = lib.factoryStore.length;
  if (!soundDesignerOn() || !registryKnown()) return { added: 0, already: 0, total };
  const shadowed = presetShadowedShipped();
  const pairs = [];
  let already = 0;
  for (const shipped of lib.factoryStore) {
    if (shadowed.has(shipped.id)) already++;
    else pairs.push([shipped, presetFactoryFile(shipped)]);
  }
  addFiles(pairs);
  importNote = { added: pairs.length, already, total };
  libraryView.redrawBrowser();
  return { ...importNote };
}

export function presetImportNote() {
  return importNote ? { ...importNote } : null;
}

export function forgetImportNote() {
  importNote = null;
}

// What a patch lacks before it can ship, in order.
export function presetReleaseMissing(p) {
  const out = [];
  const name = text(p?.name).trim();
  const description = text(p?.teaches).trim();
  const category = text(p?.category).trim();
  if (Array.from(description).length <= 20) out.push("a description of more than 20 characters");
  if (category === "") out.push("a category");
  else if (presetCategoryCanon(category) === "") out.push(`a category from the list (${PRESET_CATEGORIES.join(", ")}) instead of ${category}`);
  if (Array.from(name).length > 22) out.push("a name of 22 characters or fewer");
  if (/[^\x20-\x7e]/.test(name + description)) out.push("plain ASCII in the name and description");
  return out;
}

// Two entries hold the same sound: each migrated and expanded, then compared.
export function presetSoundsAgree(a, b) {
  if (!registryKnown()) return false;
  const ma = presetMigrate(a);
  const mb = presetMigrate(b);
  if (!ma || !mb) return false;
  return snapshotsAgree(presetExpand(ma), presetExpand(mb));
}

const agreement = new WeakMap(); // own row -> {key, same}

function soundOfReleaseAgrees(row, shipped, hash) {
  if (isPlainObject(shipped.source) && shipped.source.id === row.id && shipped.source.hash === hash) return true;
  const key = `${hash}\u0000${shipped.id}\u0000${shipped.hash}`;
  const memo = agreement.get(row);
  if (memo && memo.key === key && memo.defs === defsById) return memo.same;
  const same = presetSoundsAgree(row, shipped);
  agreement.set(row, { key, defs: defsById, same });
  return same;
}

const standIn = (mine, theirs) => text(mine).trim() || text(theirs).trim();

function releasedAsIs(row, shipped, bank, hash) {
  return text(row.name).trim() === text(shipped.name).trim() &&
    standIn(row.author, shipped.author) === text(shipped.author).trim() &&
    standIn(row.category, shipped.category) === text(shipped.category).trim() &&
    standIn(row.teaches, shipped.teaches) === text(shipped.teaches).trim() &&
    bank === presetBankOf(shipped) &&
    soundOfReleaseAgrees(row, shipped, hash);
}

// Where a row stands for the next release, or null.
export function presetReleaseState(p) {
  if (!soundDesignerOn() || !p) return null;
  if (p.factory) {
    if (p.id === INIT_ID || !presetFolderMirrors() || presetShadowedShipped().has(p.id)) return null;
    const bank = presetBankOf(p);
    return { bank, state: "leaving", hash: "", missing: [], ownTags: [], shippedId: p.id, shippedName: p.name, shippedBank: bank };
  }
  if (!presetFileShips(p)) return null;
  const filed = presetBankOf(p);
  const bank = filed === BANK_MINE ? BANK_FACTORY : filed;
  const hash = presetSourceHash(p);
  let ownTags = [];
  if (registryKnown()) {
    const derived = new Set(autoTagsFor(p).map(lower));
    ownTags = (Array.isArray(p.tags) ? p.tags : []).map(String).filter((t) => lower(t) !== "factory" && !derived.has(lower(t)));
  }
  const shipped = presetLinkedShipped(p);
  const state = !shipped ? "queued" : releasedAsIs(p, shipped, bank, hash) ? "released" : "changed";
  return {
    bank, state, hash, missing: presetReleaseMissing(p), ownTags,
    shippedId: shipped ? shipped.id : "", shippedName: shipped ? shipped.name : "", shippedBank: shipped ? presetBankOf(shipped) : "",
  };
}

function failed(error) {
  return { ok: false, error };
}

const NOT_WRITABLE = "The linked patch file is not writable yet. Check the patch folder and try again.";

// Saves the panel into the file that stands for a shipped Factory patch, bringing the bank into
// the folder first when it is not there yet.
export function presetSaveShippedFactory(shipped) {
  const s = typeof shipped === "string" ? presetRowById(shipped) : shipped;
  if (!soundDesignerOn() || !s || !s.factory || s.id === INIT_ID || presetBankOf(s) !== BANK_FACTORY) {
    return failed("This is not a Factory patch that can be prepared for release.");
  }
  if (!registryKnown()) return failed("Wait for the engine's patch parameters before saving.");
  let file = linkedFile(s);
  if (file && (file.readOnly || file.stub)) return failed(NOT_WRITABLE);
  let importedBank = false;
  if (!presetFolderMirrors()) {
    presetImportFactoryBank();
    importedBank = true;
    file = linkedFile(s);
    if (file && (file.readOnly || file.stub)) return failed(NOT_WRITABLE);
  }
  if (!file) {
    file = presetFactoryFile(s);
    addFiles([[s, file]]);
  }
  const derived = new Set(autoTagsFor(file).map(lower));
  const ownTags = file.tags.filter((t) => lower(t) !== "factory" && !derived.has(lower(t)));
  const entry = presetSave({
    id: file.id, name: file.name, author: file.author, tags: ownTags, bank: BANK_FACTORY,
    category: file.category, teaches: file.teaches,
  });
  if (!entry || entry.id !== file.id) return failed("The Factory patch could not be saved.");
  return { ok: true, entry, importedBank };
}

// Files a saved patch of the player's into Factory for the next release.
export function presetQueueForFactory(id) {
  const result = presetRelabel(id, { bank: BANK_FACTORY });
  if (!result.ok) return result;
  const row = lib.presetStore.find((r) => r.id === id);
  const unsavedEdits = isLoadedRow(row) && identity.patchEdited;
  return {
    ...result,
    message: unsavedEdits ? "Queued the saved patch for Factory. Save patch to include your current sound edits."
      : "Queued for Factory. The next release adds this saved patch.",
  };
}
