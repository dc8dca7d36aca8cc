// The patch stores' shared state: which store is active, the file store's bookkeeping of requests
// in flight and replies, and the seam through which the bridge's reply handlers are put back onto
// the page before each list request. DOM-free.

export const HOST_KEEPS_PATCHES = true;

export const files = {
  folder: { path: "", exists: false, writable: null, source: "files", error: "" },
  fallback: false, // the folder cannot be written: saves go to the browser store
  pending: 0, // requests posted and not yet answered
  listRequests: 0,
  lastWrite: null, // {ok, id, path, error}
  lastGeneration: -1,
  gathering: null, // {generation, entries, refused, refusedTotal, favorites, acknowledged, banks, factoryExported}
  fingerprint: "",
  refusedFiles: [], // [{file, reason}], as many as the library names
  refusedTotal: 0, // the files the library refused, named or not
  lastError: "", // the last read, delete or stars failure, as a sentence
  writesInFlight: new Map(), // id -> the entry being written
  keptWaiting: new Map(), // id -> browser-store saves of that row the storage has not answered yet
  deletesInFlight: new Set(),
  pendingLoadId: "", // the stub row whose load waits for its file
  migration: null, // {written, skipped, failed: [{id, name, error}], refused, posted}
  migrationPosted: false,
  factoryExportPosted: false,
  factoryExport: null, // {ok, written, error}
  factoryExported: 0, // the sidecar's record of the bank version written out
  browserRefused: 0, // refused entries of the browser store
  keptEntries: [], // browser entries written back unchanged: refused ones and any without an id
  folderShadowedRows: [], // in the fallback, browser rows whose ids the folder lists too
  browserLoadedBlind: false, // read before the modulation source names were known
};

const seams = { active: null, reinstallHandlers: () => {} };

export function activeStore() {
  return seams.active;
}

export function setActiveStore(store) {
  seams.active = store;
}

export function setHandlerReinstaller(fn) {
  seams.reinstallHandlers = typeof fn === "function" ? fn : () => {};
}

export function reinstallHandlers() {
  seams.reinstallHandlers();
}

// Whether a browser-store save of the row waits for the storage to say it is on disk.
export function writeWaiting(id) {
  return files.keptWaiting.has(id);
}

export function countAnswered() {
  files.pending = Math.max(0, files.pending - 1);
}
