// The header's patch cluster as a model: the Save button's overwrite question (armed for one patch
// for a few seconds, a second press confirms), Save as, and the words the arrows and buttons show.
// DOM-free.

import { presetFilterState, presetQuery } from "./banks.js";
import { identity, presetLoadedEntry, refreshPatchChip } from "./identity.js";
import { libraryView } from "./library-state.js";
import { registryKnown } from "./patch-reading.js";
import { presetSave, storedOwnTags } from "./save.js";
import { isEditable, isShippedFactoryTarget, openSaveAsEditor, say } from "./save-form.js";
import { askBeforeOverwrite } from "./save-prefs.js";
import { writeWaiting } from "./store-state.js";
import { presetSaveShippedFactory } from "./sound-designer.js";

export const HEADER_SAVE_CONFIRM_WORD = "OVERWRITE?";
export const HEADER_SAVED_MS = 1200;

const header = {
  armedId: "",
  armTimer: null,
  confirmMs: 4000,
  restingWord: null, // the Save button's word, taken once from the markup
  justSaved: false,
  savedTimer: null,
  flashWhenKept: "", // the row whose save shows SAVED once the store has it
};

export function noteHeaderRestingWord(text) {
  if (header.restingWord !== null) return;
  const word = typeof text === "string" ? text.trim() : "";
  header.restingWord = word || "SAVE";
}

export function setHeaderSaveConfirmMs(ms) {
  if (typeof ms === "number" && Number.isFinite(ms) && ms > 0) header.confirmMs = ms;
  return header.confirmMs;
}

// What Save writes into: the loaded patch when it is the player's and writable, else a shipped
// Factory patch in sound-designer mode; null otherwise.
export function headerSaveTarget() {
  if (!registryKnown() || identity.loadedPatchName === null) return null;
  const row = presetLoadedEntry();
  if (isEditable(row)) return { kind: "own", row };
  if (isShippedFactoryTarget(row)) return { kind: "factory", row };
  return null;
}

export function headerSaveConfirmState() {
  const target = headerSaveTarget();
  return {
    asking: Boolean(target && header.armedId !== "" && header.armedId === target.row.id),
    armedId: header.armedId,
    ms: header.confirmMs,
    justSaved: header.justSaved,
  };
}

function stopArmTimer() {
  if (header.armTimer !== null) clearTimeout(header.armTimer);
  header.armTimer = null;
}

// Drops a pending question without answering it; true when there was one.
export function headerSaveDisarm() {
  if (header.armedId === "") return false;
  header.armedId = "";
  stopArmTimer();
  refreshPatchChip();
  return true;
}

function arm(id) {
  stopArmTimer();
  header.armedId = id;
  header.armTimer = setTimeout(() => {
    header.armTimer = null;
    headerSaveDisarm();
  }, header.confirmMs);
  refreshPatchChip();
}

function markJustSaved() {
  if (header.savedTimer !== null) clearTimeout(header.savedTimer);
  header.justSaved = true;
  header.savedTimer = setTimeout(() => {
    header.savedTimer = null;
    header.justSaved = false;
    libraryView.paintHeaderCluster();
  }, HEADER_SAVED_MS);
  libraryView.paintHeaderCluster();
}

// Save: asks first (while Ask Before Overwrite is on), then writes into the target; with no
// target it opens the browser's save-as form. Returns what it did.
export function patchSaveFromHeader() {
  if (!registryKnown()) return "waiting";
  const target = headerSaveTarget();
  if (!target) {
    headerSaveDisarm();
    openSaveAs();
    return "save-as";
  }
  if (askBeforeOverwrite() && header.armedId !== target.row.id) {
    arm(target.row.id);
    return "asking";
  }
  headerSaveDisarm();
  const row = target.row;
  if (target.kind === "factory") {
    const result = presetSaveShippedFactory(row);
    if (!result.ok) {
      libraryView.openBrowser();
      say(result.error, "error");
      libraryView.paintLoadedLine();
      return "refused";
    }
  } else {
    presetSave({ id: row.id, name: row.name, author: row.author, tags: storedOwnTags(row) });
  }
  // A browser-store save is answered later: the button says so only once it is kept.
  if (writeWaiting(row.id)) header.flashWhenKept = row.id;
  else markJustSaved();
  return "saved";
}

// The store answered the save of row id.
export function headerNoteKept(id, ok) {
  if (header.flashWhenKept !== id) return;
  header.flashWhenKept = "";
  if (ok) markJustSaved();
}

export function patchSaveAsFromHeader() {
  if (!registryKnown()) return false;
  headerSaveDisarm();
  openSaveAs();
  return true;
}

// The browser open on its name editor in save-as mode (opening the browser discards any other
// inline edit, so it opens first).
function openSaveAs() {
  libraryView.openBrowser();
  openSaveAsEditor();
  libraryView.paintLoadedLine();
}

// The arrows' and buttons' words, tooltips and states.
export function headerClusterTexts() {
  const known = registryKnown() && identity.loadedPatchName !== null;
  const count = presetQuery().length;
  const word = presetFilterState().favoritesOnly ? "favourite" : "patch";
  const arrow = (label) => ({ label, title: `${label} — ${count} in the list`, disabled: count === 0 });
  const row = known ? presetLoadedEntry() : null;
  const name = row ? row.name : identity.loadedPatchName ?? "";

  let saveAsTitle = "Save as… — name this patch and put it in your library";
  if (!known) saveAsTitle = "Save as… — waiting for the engine's registry";
  else if (isEditable(row)) saveAsTitle = `Save a copy of "${name}" under a new name — the original is left alone`;
  else if (row && row.factory) saveAsTitle = `Save as… — name your own copy of the shipped patch "${name}"`;

  const target = headerSaveTarget();
  const { asking, justSaved } = headerSaveConfirmState();
  let saveTitle = "Save as… — this patch is not in your library";
  if (asking) saveTitle = `Press SAVE again to overwrite "${name}" — Escape cancels`;
  else if (target && target.kind === "own") saveTitle = `Save over "${name}"`;
  else if (target) saveTitle = `Save "${name}" to the Factory patch folder for the next release`;
  else if (row && row.factory) saveTitle = `Save as… — "${name}" is a shipped patch`;

  return {
    prev: arrow(`Previous ${word}`),
    next: arrow(`Next ${word}`),
    saveAs: { title: saveAsTitle },
    save: {
      text: asking ? HEADER_SAVE_CONFIRM_WORD : header.restingWord ?? "SAVE",
      title: saveTitle,
      asking,
      justSaved,
    },
  };
}
