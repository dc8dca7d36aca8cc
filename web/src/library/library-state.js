// The page's patch library in memory: the rows and the maps every library module reads, and the
// seams through which the views that show them are repainted. DOM-free.
//
// The maps are keyed by patch ids and bank names from files and storage, so they are Maps: a
// patch called "__proto__" or "constructor" is a patch like any other.

export const lib = {
  presetStore: [], // the player's own rows, newest first; in the fallback also the folder's, read-only
  factoryStore: [], // the adopted shipped rows, migrated and marked factory
  factoryRaw: [], // the shipped entries as the bank wrote them (exported to the Factory folder)
  factoryBankVersion: 1,
  favOverlay: new Map(), // patch id -> star colour ("" for a star without colour)
  acknowledged: new Map(), // patch id -> the parent hash the player answered "Keep mine" to
  bankFlags: new Map(), // bank name -> {ships}
  userRefused: 0, // the player's patches this build refused (newer format)
  presetStoreShadowed: [], // browser-store entries written back unchanged, not rows
};

// What the views provide. Each is a no-op until a view installs it, so the model runs (and is
// tested) without a document.
const noop = () => {};
export const libraryView = {
  redrawBrowser: noop, // the patch list and everything filter-dependent
  repaintRow: noop, // (id) one row's star and state marks
  paintLoadedLine: noop, // the browser's line naming the loaded patch
  paintHeaderCluster: noop, // the header's arrows and save buttons
  paintChip: noop, // the header's patch chip
  writeKept: noop, // (id, ok) the storage answered a browser-store save of that row
  saveFormWarning: noop, // (text) an error for the save form's warning line, shown only while the form is
  browserMessage: noop, // (text, kind) the browser's message line
  patchLoaded: noop, // (row) after a load: re-seed the save form, forget the last save message, offers
  openBrowser: noop, // opens the patch browser when it is closed (and repaints it)
  closeBrowser: noop, // closes the patch browser
  commitEditor: noop, // commits the browser's open inline editor; false when it refuses
};

export function setLibraryView(parts) {
  for (const [name, fn] of Object.entries(parts)) {
    if (!Object.hasOwn(libraryView, name)) throw new Error(`unknown library view: ${name}`);
    libraryView[name] = typeof fn === "function" ? fn : noop;
  }
}

export function isPlainObject(x) {
  return x !== null && typeof x === "object" && !Array.isArray(x);
}
