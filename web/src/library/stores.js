// The choice of the active patch store and the page's entry points into it. DOM-free.

import { MOD_SOURCES } from "../bridge/registry.js";
import { browserStore, loadBrowserStore } from "./browser-store.js";
import { factoryAdoptedBlind, lastAdoptedBank, presetAdoptFactoryBank } from "./factory-adopt.js";
import { fileStore, folderInUse } from "./file-store.js";
import { lib } from "./library-state.js";
import { REPLY_HANDLERS } from "./store-replies.js";
import { activeStore, files, HOST_KEEPS_PATCHES, setActiveStore } from "./store-state.js";

// At script start: the file store in the plug-in, the browser store elsewhere.
export function presetStoreInit() {
  setActiveStore(HOST_KEEPS_PATCHES ? fileStore : browserStore);
  activeStore().load();
}

// The store every save, delete and star goes through.
export function patchStore() {
  return activeStore();
}

// Asks the host for the folder's status and list; only while the folder's library is in use.
export function presetStoreRequestList() {
  if (folderInUse()) fileStore.requestList();
}

export function presetStoreReveal(id) {
  return folderInUse() ? fileStore.reveal(id) : false;
}

// The eight reply handlers, by the names the plug-in calls.
export function presetStoreHostHandlers() {
  return { ...REPLY_HANDLERS };
}

// Once the modulation source names are known: migrations that look sources up by name run again.
export function presetReadBlindAgain() {
  if (MOD_SOURCES.length === 0) return;
  if (factoryAdoptedBlind()) presetAdoptFactoryBank(lastAdoptedBank());
  if (files.browserLoadedBlind && activeStore() === browserStore) loadBrowserStore();
}

function copy(x) {
  return x === null || x === undefined ? x : structuredClone(x);
}

export function patchStoreState() {
  return {
    kind: activeStore()?.kind ?? "",
    folder: { ...files.folder },
    fallback: files.fallback,
    pending: files.pending,
    listRequests: files.listRequests,
    lastWrite: copy(files.lastWrite),
    lastGeneration: files.lastGeneration,
    gathering: files.gathering ? { generation: files.gathering.generation, entries: files.gathering.entries.length } : null,
    fingerprint: files.fingerprint,
    refusedFiles: copy(files.refusedFiles),
    refusedTotal: files.refusedTotal,
    lastError: files.lastError,
    writesInFlight: [...files.writesInFlight.keys()],
    keptWaiting: [...files.keptWaiting.keys()],
    deletesInFlight: [...files.deletesInFlight],
    pendingLoadId: files.pendingLoadId,
    migration: copy(files.migration),
    migrationPosted: files.migrationPosted,
    factoryExportPosted: files.factoryExportPosted,
    factoryExport: copy(files.factoryExport),
    factoryExported: files.factoryExported,
    userRefused: lib.userRefused,
  };
}
