// The browser store: the player's patches in the web view's local storage, for a page without the
// plug-in's library and as the fallback while the patch folder cannot be written. DOM-free.

import { MOD_SOURCES } from "../bridge/registry.js";
import { readStored, removeStored, writeStored } from "../page/storage.js";
import { isPlainObject, lib } from "./library-state.js";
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
  return writeStored(key, JSON.stringify(value));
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

function persistRows() {
  if (activeStore() !== browserStore) return;
  const entries = lib.presetStore.filter((r) => !r.readOnly).map(browserEntryOf);
  writeJson(PRESETS_KEY, [...entries, ...lib.presetStoreShadowed]);
  // What is saved here meanwhile moves into the folder once it can be written again.
  if (files.fallback) removeStored(MIGRATED_KEY);
}

function persistFavoritesKey() {
  const shipped = [...lib.favOverlay].filter(([id]) => isFactoryId(id));
  writeJson(FAVORITES_KEY, Object.fromEntries(shipped));
}

export const browserStore = {
  kind: "browser",
  load: loadBrowserStore,
  requestList() {},
  write() {
    persistRows();
  },
  remove() {
    persistRows();
  },
  writeFavorites(id) {
    if (activeStore() !== browserStore) return;
    if (isFactoryId(id)) persistFavoritesKey();
    else persistRows();
    writeJson(ACK_KEY, mapToObject(lib.acknowledged));
    writeJson(BANKS_KEY, bankFlagsToObject(lib.bankFlags));
  },
  read() {
    return false;
  },
  reveal() {
    return false;
  },
};
