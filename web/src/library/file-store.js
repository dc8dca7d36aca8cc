// The file store: the player's patches as files in the plug-in's patch folder, kept through the
// library's requests; every answer arrives later as a reply (store-replies.js). DOM-free.

import { postToEngine } from "../bridge/transport.js";
import { lib } from "./library-state.js";
import { bankFlagsToObject, mapToObject } from "./library-maps.js";
import { presetFileBody } from "./patch-format.js";
import { activeStore, files, reinstallHandlers } from "./store-state.js";

function ask(msg) {
  files.pending++;
  postToEngine(msg);
}

export const fileStore = {
  kind: "files",
  load() {},
  requestList() {
    reinstallHandlers();
    files.listRequests++;
    ask({ type: "listPatches" });
  },
  write(entry) {
    files.writesInFlight.set(entry.id, entry);
    ask({ type: "writePatch", patch: presetFileBody(entry) });
  },
  remove(id) {
    files.deletesInFlight.add(id);
    ask({ type: "deletePatch", id });
  },
  writeFavorites() {
    ask({
      type: "writeFavorites",
      favorites: mapToObject(lib.favOverlay),
      acknowledged: mapToObject(lib.acknowledged),
      banks: bankFlagsToObject(lib.bankFlags),
    });
  },
  read(id) {
    ask({ type: "readPatch", id });
    return true;
  },
  reveal(id) {
    postToEngine(typeof id === "string" && id !== "" ? { type: "revealFolder", id } : { type: "revealFolder" });
    return true;
  },
};

// Whether the folder's library is in use (the file store, or its fallback for saves).
export function folderInUse() {
  return activeStore() === fileStore || files.fallback;
}

// Asks for a listed row's file once (a stub row is listed without its values).
export function requestPatchFile(row) {
  if (!row || row.readRequested || !folderInUse()) return false;
  row.readRequested = true;
  return fileStore.read(row.id);
}
