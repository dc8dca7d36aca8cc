// The library's replies as the page takes them: folder status, the pushed patch list (gathered
// over its chunks), and the answers to reads, writes, deletes, stars, the move out of the browser
// store and the factory export. Every handler takes a malformed message without throwing.
// DOM-free.

import { defsById, hostInfo } from "../bridge/registry.js";
import { postToEngine } from "../bridge/transport.js";
import { hooks } from "../page/hooks.js";
import { readStored, writeStored } from "../page/storage.js";
import {
  browserStore, FAVORITES_KEY, loadBrowserStore, MIGRATED_KEY, readBrowserAcknowledged, readBrowserBankFlags,
  readBrowserEntries, readBrowserOverlay, readBrowserRows, readJson, refreshShadowed,
} from "./browser-store.js";
import { presetFactoryState, initPreset } from "./factory-adopt.js";
import { fileStore, requestPatchFile } from "./file-store.js";
import { adoptPatchIdentity, identifyLoadedPatch, identity, PATCH_UNNAMED, refreshPatchChip } from "./identity.js";
import { isPlainObject, lib, libraryView } from "./library-state.js";
import { isStarColor, mirrorStars, validAcknowledged, validBankFlags, validFavorites } from "./library-maps.js";
import { presetLoad } from "./loading.js";
import { presetMigrate } from "./migrations.js";
import { isFactoryId, isValidPatchId, PATCH_FILE_SCHEMA, PRESET_FORMAT, presetFileBody, rowFromStored } from "./patch-format.js";
import { activeStore, countAnswered, files, setActiveStore } from "./store-state.js";
import { presetBackfillAutoTags } from "./tag-backfill.js";

const str = (v) => (typeof v === "string" ? v : "");
const count = (v) => (Number.isFinite(v) ? v : 0);
const errorText = (v) => (typeof v === "string" && v !== "" ? v : "unknown error");

// ---- folder status -------------------------------------------------------------------------

export function onFolderStatus(msg) {
  const m = isPlainObject(msg) ? msg : {};
  files.folder = {
    path: str(m.path),
    exists: m.exists === true,
    writable: typeof m.writable === "boolean" ? m.writable : null,
    source: m.source === "browser" ? "browser" : "files",
    error: str(m.error),
  };
  const wasFallback = files.fallback;
  const unwritable = files.folder.writable === false || files.folder.source === "browser";
  if (unwritable && activeStore() === fileStore) {
    files.fallback = true;
    setActiveStore(browserStore);
    loadBrowserStore();
  } else if (files.fallback && files.folder.writable === true && files.folder.source === "files") {
    // The list that follows replaces the rows, and what was saved in the browser store
    // meanwhile is offered to the folder again.
    files.fallback = false;
    files.migrationPosted = false;
    setActiveStore(fileStore);
  }
  // The storage notice says whether saved patches are kept where the settings are.
  if (files.fallback !== wasFallback) hooks.refreshStorageNotice();
  libraryView.redrawBrowser();
}

// ---- the pushed list -----------------------------------------------------------------------

function rowFromListed(entry) {
  const migrated = presetMigrate(entry);
  if (!migrated) return null;
  const row = rowFromStored(migrated);
  row.id = entry.id;
  row.readOnly = entry.readOnly === true;
  row.stub = entry.stub === true;
  row.file = str(entry.file);
  // The file's size and time tell a file rewritten behind the library's back from the one listed before.
  row.size = count(entry.size);
  row.mtime = count(entry.mtime);
  row.unsynced = false;
  return row;
}

function fingerprint() {
  return JSON.stringify([
    lib.presetStore.map((r) => [r.id, r.name, r.file ?? "", Boolean(r.readOnly), Boolean(r.stub), r.basedOn ?? null, r.size ?? 0, r.mtime ?? 0]),
    [...lib.favOverlay], [...lib.acknowledged], files.refusedFiles, files.refusedTotal,
  ]);
}

export function onPatchesListed(msg) {
  if (!isPlainObject(msg)) return;
  const generation = Number.isFinite(msg.generation) ? msg.generation : 0;
  const chunks = Number.isFinite(msg.chunks) ? Math.max(1, Math.floor(msg.chunks)) : 1;
  const chunk = Number.isFinite(msg.chunk) ? msg.chunk : 0;
  if (!files.gathering || files.gathering.generation !== generation) {
    files.gathering = { generation, entries: [], refused: [] };
  }
  const g = files.gathering;
  if (Array.isArray(msg.entries)) g.entries.push(...msg.entries);
  // What belongs to the whole list comes once, with the last chunk; should a chunk repeat it, the
  // last one stands.
  if (Array.isArray(msg.refused)) g.refused = msg.refused;
  for (const key of ["favorites", "acknowledged", "banks", "factoryExported", "refusedTotal"]) {
    if (Object.hasOwn(msg, key)) g[key] = msg[key];
  }
  if (chunk !== chunks - 1) return;
  files.gathering = null;
  files.listRequests = Math.max(0, files.listRequests - 1);
  countAnswered();
  adoptList(g);
}

function adoptList(g) {
  const before = new Map(lib.presetStore.map((r) => [r.id, r]));
  const listed = [];
  let refused = 0;
  for (const entry of g.entries) {
    if (!isPlainObject(entry) || typeof entry.id !== "string" || typeof entry.name !== "string") continue;
    if (files.deletesInFlight.has(entry.id)) continue;
    if (files.writesInFlight.has(entry.id)) {
      listed.push(files.writesInFlight.get(entry.id));
      continue;
    }
    const row = rowFromListed(entry);
    if (!row) {
      refused++;
      continue;
    }
    // A stub already asked for keeps waiting for that answer.
    if (row.stub && before.get(row.id)?.stub && before.get(row.id).readRequested) row.readRequested = true;
    listed.push(row);
  }
  const listedIds = new Set(listed.map((r) => r.id));
  for (const [id, entry] of files.writesInFlight) if (!listedIds.has(id)) listed.push(entry);

  let favorites = validFavorites(g.favorites);
  let acknowledged = validAcknowledged(g.acknowledged);
  let bankFlags = validBankFlags(g.banks);
  if (files.fallback) {
    for (const row of listed) if (!files.writesInFlight.has(row.id)) row.readOnly = true;
    const own = [...lib.presetStore.filter((r) => !r.readOnly), ...files.folderShadowedRows];
    lib.presetStore = [...listed, ...own.filter((r) => !listedIds.has(r.id))];
    files.folderShadowedRows = own.filter((r) => listedIds.has(r.id));
    refreshShadowed();
    // New stars and flags are written to the browser store while the folder cannot be.
    favorites = new Map([...favorites, ...readBrowserOverlay(readBrowserRows().rows)]);
    acknowledged = new Map([...acknowledged, ...readBrowserAcknowledged()]);
    bankFlags = new Map([...bankFlags, ...readBrowserBankFlags()]);
    lib.userRefused = refused + files.browserRefused;
  } else {
    lib.presetStore = listed;
    lib.userRefused = refused;
  }
  lib.favOverlay = favorites;
  lib.acknowledged = acknowledged;
  lib.bankFlags = bankFlags;
  mirrorStars();
  if (Object.hasOwn(g, "factoryExported")) files.factoryExported = count(g.factoryExported);
  files.refusedFiles = (Array.isArray(g.refused) ? g.refused : [])
    .filter(isPlainObject)
    .map((r) => ({ file: str(r.file), reason: str(r.reason) }));
  // The library names only so many of them.
  files.refusedTotal = Math.max(files.refusedFiles.length, count(g.refusedTotal));
  files.lastGeneration = g.generation;

  if (defsById.size > 0 && identity.loadedPatchName !== null) {
    if (identity.loadedPatchUnresolved) {
      adoptPatchIdentity({ id: identity.loadedPatchId, name: identity.loadedPatchName, edited: identity.patchEdited });
    } else if (identity.loadedPatchName === PATCH_UNNAMED && !identity.patchEdited) {
      identifyLoadedPatch();
    }
  }
  for (const row of lib.presetStore) if (row.stub && !row.readRequested) requestPatchFile(row);

  const print = fingerprint();
  if (print !== files.fingerprint) {
    files.fingerprint = print;
    libraryView.redrawBrowser();
  }
  refreshPatchChip();

  offerFirstRunMove();
  offerFactoryExport();
  presetBackfillAutoTags();
}

// ---- single answers ------------------------------------------------------------------------

export function onPatchRead(msg) {
  countAnswered();
  const m = isPlainObject(msg) ? msg : {};
  const index = lib.presetStore.findIndex((r) => r.id === m.id);
  if (index < 0) return;
  const row = lib.presetStore[index];
  if (m.ok !== true || !isPlainObject(m.patch)) {
    row.readRequested = false;
    files.lastError = `"${row.name}" could not be read: ${errorText(m.error)}`;
    libraryView.redrawBrowser();
    return;
  }
  const name = typeof m.patch.name === "string" ? m.patch.name : row.name;
  const rebuilt = rowFromListed({ ...m.patch, id: row.id, name, readOnly: row.readOnly, file: row.file });
  if (!rebuilt) {
    lib.presetStore.splice(index, 1);
    lib.userRefused++;
  } else {
    lib.presetStore[index] = rebuilt;
    mirrorStars();
  }
  libraryView.redrawBrowser();
  if (rebuilt && files.pendingLoadId === row.id) presetLoad(row.id);
  presetBackfillAutoTags();
}

export function onPatchWritten(msg) {
  countAnswered();
  const m = isPlainObject(msg) ? msg : {};
  const id = str(m.id);
  files.lastWrite = { ok: m.ok === true, id, path: str(m.path), error: str(m.error) };
  const entry = files.writesInFlight.get(id);
  files.writesInFlight.delete(id);
  const row = lib.presetStore.find((r) => r.id === id) ?? entry;
  if (!row) return;
  row.unsynced = m.ok !== true;
  libraryView.repaintRow(id);
  if (m.ok !== true) {
    libraryView.saveFormWarning(`"${row.name}" could not be written to the patch folder: ${errorText(m.error)}. It stays in the list for this session only.`);
  }
}

export function onPatchDeleted(msg) {
  countAnswered();
  const m = isPlainObject(msg) ? msg : {};
  const id = str(m.id);
  files.deletesInFlight.delete(id);
  if (m.ok === true) return;
  // Asking for the list again brings the row back.
  files.lastError = `The file for "${id}" could not be deleted: ${errorText(m.error)}`;
  fileStore.requestList();
}

export function onFavoritesWritten(msg) {
  countAnswered();
  const m = isPlainObject(msg) ? msg : {};
  if (m.ok === true) return;
  files.lastError = `The stars could not be written: ${errorText(m.error)}`;
  libraryView.redrawBrowser();
}

export function onPatchesMigrated(msg) {
  countAnswered();
  const m = isPlainObject(msg) ? msg : {};
  const failed = (Array.isArray(m.failed) ? m.failed : []).map((f) => {
    const x = isPlainObject(f) ? f : {};
    return { id: str(x.id), name: str(x.name), error: str(x.error) };
  });
  const report = files.migration ?? { refused: 0, posted: 0 };
  files.migration = { ...report, written: count(m.written), skipped: count(m.skipped), failed };
  if (failed.length === 0) writeStored(MIGRATED_KEY, JSON.stringify({ at: Date.now(), written: count(m.written) }));
  libraryView.redrawBrowser();
}

export function onFactoryExported(msg) {
  countAnswered();
  const m = isPlainObject(msg) ? msg : {};
  files.factoryExport = { ok: m.ok === true, written: count(m.written), error: str(m.error) };
  if (m.ok === true) files.factoryExported = lib.factoryBankVersion;
}

// ---- offers after a list -------------------------------------------------------------------

// Moves what the browser store holds into the folder, once per page load and until a move has
// completed without a failure.
function offerFirstRunMove() {
  if (activeStore() !== fileStore || files.fallback || files.migrationPosted) return;
  if (readStored(MIGRATED_KEY) !== null) return;
  const favorites = validFavorites(readJson(FAVORITES_KEY));
  const listedIds = new Set(lib.presetStore.map((r) => r.id));
  const patches = [];
  let refused = 0;
  for (const e of readBrowserEntries()) {
    if (!isPlainObject(e) || typeof e.name !== "string") continue;
    if (e.favorite === true && typeof e.id === "string" && e.id !== "") {
      favorites.set(e.id, isStarColor(e.favoriteColor) ? e.favoriteColor : "");
    }
    if (listedIds.has(e.id) || !isValidPatchId(e.id) || isFactoryId(e.id)) continue;
    const migrated = presetMigrate(e);
    if (!migrated) {
      refused++;
      continue;
    }
    patches.push(presetFileBody({ ...migrated, basedOn: null, madeWith: "", bankVersion: 0 }));
  }
  if (patches.length === 0 && favorites.size === 0) return;
  files.migration = { written: 0, skipped: 0, failed: [], refused, posted: patches.length };
  files.migrationPosted = true;
  files.pending++;
  postToEngine({ type: "migrateFromBrowserStore", patches, favorites: Object.fromEntries(favorites) });
}

function exportBody(entry, isInit) {
  const e = isPlainObject(entry) ? entry : {};
  return {
    schema: PATCH_FILE_SCHEMA,
    format: isInit ? PRESET_FORMAT : Number.isFinite(e.format) ? e.format : PRESET_FORMAT,
    id: e.id,
    name: e.name,
    author: typeof e.author === "string" ? e.author : "Velorin",
    tags: Array.isArray(e.tags) ? e.tags.map(String) : [],
    category: str(e.category),
    teaches: str(e.teaches),
    madeWith: hostInfo.version || "",
    bankVersion: lib.factoryBankVersion,
    basedOn: null,
    values: isInit ? {} : isPlainObject(e.values) ? e.values : {},
    routes: isInit ? [] : Array.isArray(e.routes) ? e.routes : [],
  };
}

// Asks the library to write the shipped patches into the Factory folder when the sidecar does not
// record this bank version; once per page load.
function offerFactoryExport() {
  if (activeStore() !== fileStore || files.fallback || files.factoryExportPosted) return;
  const bank = presetFactoryState();
  if (!bank.ok || lib.factoryRaw.length === 0 || files.factoryExported === lib.factoryBankVersion) return;
  const init = initPreset();
  const patches = [{ id: init.id, name: init.name, body: exportBody(init, true) }];
  for (const raw of lib.factoryRaw) patches.push({ id: raw.id, name: raw.name, body: exportBody(raw, false) });
  files.factoryExportPosted = true;
  files.pending++;
  postToEngine({ type: "exportFactory", bankVersion: lib.factoryBankVersion, patches });
}

export const REPLY_HANDLERS = Object.freeze({
  folderStatus: onFolderStatus,
  patchesListed: onPatchesListed,
  patchRead: onPatchRead,
  patchWritten: onPatchWritten,
  patchDeleted: onPatchDeleted,
  favoritesWritten: onFavoritesWritten,
  patchesMigrated: onPatchesMigrated,
  factoryExported: onFactoryExported,
});
