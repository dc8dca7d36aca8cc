// The browser store: the player's patches in the web view's local storage, for a page without the
// plug-in's library and as the fallback while the patch folder cannot be written. The plug-in keeps
// that storage on disk and answers each write later: a save counts as kept only once it has
// answered, and one it could not keep leaves the row unsynced and says why. DOM-free.

import { MOD_SOURCES } from "../bridge/registry.js";
import { readStored, removeStored, writeStoredKept } from "../page/storage.js";
import { isPlainObject, lib, libraryView } from "./library-state.js";
import {
  bankFlagsToObject, isStarColor, mapToObject, mirrorStars, validAcknowledged, validBankFlags, validFavorites,
} from "./library-maps.js";
import { presetMigrate } from "./migrations.js";
import { browserEntryOf, isFactoryId, rowFromStored } from "./patch-format.js";
import { activeStore, files } from "./store-state.js";

export const PRESETS_KEY = "velorin-presets";
export const FAVORITES_KEY = "velorin-preset-favorites";
export const MIGRATED_KEY = "velorin-presets-migrated";
export const ACK_KEY = "velorin-preset-acknowledged";
export const BANKS_KEY = "velorin-preset-banks";

export function readJson(key) {
  try {
    return JSON.parse(readStored(key) ?? "null");
  } catch {
    return null;
  }
}

function writeJson(key, value) {
  return writeStoredKept(key, JSON.stringify(value));
}

// The stored entries as they are; anything but an array (a corrupt store included) is empty.
export function readBrowserEntries() {
  const raw = readJson(PRESETS_KEY);
  return Array.isArray(raw) ? raw : [];
}

// The rows of the stored entries, and the entries kept only to be written back: refused ones
// (newer format) and, defensively, any without a string id.
export function readBrowserRows() {
  const rows = [];
  const kept = [];
  let refused = 0;
  for (const e of readBrowserEntries()) {
    if (!isPlainObject(e) || typeof e.name !== "string") continue;
    const migrated = typeof e.id === "string" ? presetMigrate(e) : null;
    if (!migrated) {
      if (typeof e.id === "string") refused++;
      kept.push(e);
      continue;
    }
    const row = rowFromStored(migrated);
    row.favorite = e.favorite === true;
    row.favoriteColor = isStarColor(e.favoriteColor) ? e.favoriteColor : "";
    rows.push(row);
  }
  return { rows, kept, refused };
}

// The browser store's stars: the shipped ones of the favourites key, then every starred entry.
export function readBrowserOverlay(rows) {
  const overlay = validFavorites(readJson(FAVORITES_KEY));
  for (const row of rows) if (row.favorite) overlay.set(row.id, row.favoriteColor);
  return overlay;
}

export const readBrowserAcknowledged = () => validAcknowledged(readJson(ACK_KEY));
export const readBrowserBankFlags = () => validBankFlags(readJson(BANKS_KEY));

export function refreshShadowed() {
  lib.presetStoreShadowed = [...files.keptEntries, ...files.folderShadowedRows.map(browserEntryOf)];
}

// Reads every key into the library (it never writes: a corrupt store stays as it is).
export function loadBrowserStore() {
  const { rows, kept, refused } = readBrowserRows();
  lib.presetStore = rows;
  files.keptEntries = kept;
  files.folderShadowedRows = [];
  refreshShadowed();
  files.browserRefused = refused;
  lib.userRefused = refused;
  lib.favOverlay = readBrowserOverlay(rows);
  lib.acknowledged = readBrowserAcknowledged();
  lib.bankFlags = readBrowserBankFlags();
  mirrorStars();
  files.browserLoadedBlind = MOD_SOURCES.length === 0;
}

// A promise of the write's outcome {ok, error}; null when the browser store is not the active one.
function persistRows() {
  if (activeStore() !== browserStore) return null;
  const entries = lib.presetStore.filter((r) => !r.readOnly).map(browserEntryOf);
  const kept = writeJson(PRESETS_KEY, [...entries, ...lib.presetStoreShadowed]);
  // What is saved here meanwhile moves into the folder once it can be written again.
  if (files.fallback) removeStored(MIGRATED_KEY);
  return kept;
}

function persistFavoritesKey() {
  const shipped = [...lib.favOverlay].filter(([id]) => isFactoryId(id));
  return writeJson(FAVORITES_KEY, Object.fromEntries(shipped));
}

function settleWrite(id, outcome) {
  const left = (files.keptWaiting.get(id) ?? 1) - 1;
  if (left > 0) files.keptWaiting.set(id, left);
  else files.keptWaiting.delete(id);
  files.lastWrite = { ok: outcome.ok, id, path: "", error: outcome.error };
  const row = lib.presetStore.find((r) => r.id === id);
  // Every row goes into each write, so one kept write keeps them all.
  if (outcome.ok) for (const r of lib.presetStore) r.unsynced = false;
  else if (row) row.unsynced = true;
  libraryView.writeKept(id, outcome.ok);
  libraryView.repaintRow(id);
  if (!outcome.ok && row) {
    libraryView.saveFormWarning(`"${row.name}" could not be kept in this plug-in window's storage: ${outcome.error}. It stays in the list for this session only.`);
  }
}

// sentence: the failure's words, given why.
function noteFailure(kept, sentence) {
  kept?.then((outcome) => {
    if (outcome.ok) return;
    files.lastError = sentence(outcome.error);
    libraryView.redrawBrowser();
  });
}

export const browserStore = {
  kind: "browser",
  load: loadBrowserStore,
  requestList() {},
  write(entry) {
    const kept = persistRows();
    if (!kept) return;
    files.keptWaiting.set(entry.id, (files.keptWaiting.get(entry.id) ?? 0) + 1);
    kept.then((outcome) => settleWrite(entry.id, outcome));
  },
  remove() {
    noteFailure(persistRows(), (why) => `A deleted patch could not be removed from this plug-in window's storage (${why}); it comes back when the editor opens again.`);
  },
  writeFavorites(id) {
    if (activeStore() !== browserStore) return;
    const writes = [isFactoryId(id) ? persistFavoritesKey() : persistRows(), writeJson(ACK_KEY, mapToObject(lib.acknowledged)),
      writeJson(BANKS_KEY, bankFlagsToObject(lib.bankFlags))];
    noteFailure(Promise.all(writes).then((all) => all.find((o) => o && !o.ok) ?? { ok: true }), (why) => `The stars could not be written: ${why}`);
  },
  read() {
    return false;
  },
  reveal() {
    return false;
  },
};
