// Loading with a question first while the panel holds unsaved edits, and stepping through the
// browser's list. DOM-free.

import { presetQuery } from "./banks.js";
import { identity } from "./identity.js";
import { libraryView } from "./library-state.js";
import { presetRowById } from "./library-rows.js";
import { presetLoad } from "./loading.js";
import { confirmBeforeLeaving } from "./save-prefs.js";

const pending = { id: "" };

function isAnotherPatch(row) {
  return identity.loadedPatchId ? row.id !== identity.loadedPatchId : row.name !== identity.loadedPatchName;
}

// Loads the row, or, with Warn On Unsaved Changes on and the panel edited, asks first.
export function presetLoadGuarded(id) {
  const row = presetRowById(id);
  if (!row) return null;
  if (confirmBeforeLeaving() && identity.patchEdited && isAnotherPatch(row)) {
    pending.id = row.id;
    libraryView.openBrowser();
    libraryView.paintLoadedLine();
    return { pending: row.id };
  }
  pending.id = "";
  return presetLoad(row.id);
}

// The answer to the question: only "discard" loads the waiting patch.
export function presetConfirmAnswer(discard) {
  const id = pending.id;
  pending.id = "";
  if (discard === true && id) return presetLoad(id);
  libraryView.paintLoadedLine();
  return null;
}

export function presetPendingLoadState() {
  const row = pending.id ? presetRowById(pending.id) : undefined;
  if (!row) return null;
  return { id: row.id, name: row.name, text: `"${identity.loadedPatchName}" has unsaved edits. Load "${row.name}" and discard them?` };
}

export function forgetPendingLoad() {
  pending.id = "";
}

// Steps through the filtered list, wrapping at both ends.
export function presetStep(delta) {
  const rows = presetQuery();
  if (rows.length === 0) return null;
  const d = Math.trunc(Number(delta)) || 0;
  let at = identity.loadedPatchId ? rows.findIndex((r) => r.id === identity.loadedPatchId) : -1;
  if (at < 0 && identity.loadedPatchName !== null) at = rows.findIndex((r) => r.name === identity.loadedPatchName);
  if (at < 0) at = d > 0 ? -1 : 0;
  const next = (((at + d) % rows.length) + rows.length) % rows.length;
  return presetLoadGuarded(rows[next].id);
}
