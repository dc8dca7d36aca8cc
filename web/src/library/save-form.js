// The browser's save block: its warning line, the name editor's text, and the two saves the
// browser offers (save the loaded sound, save a copy). Each press either acts or says what a second
// press would do. DOM-free.

import { BANK_FACTORY, BANK_MINE } from "./bank-names.js";
import { presetBankOf, soundDesignerOn } from "./banks.js";
import { presetCategoryOf, presetSuggestCategory } from "./categories.js";
import { INIT_ID } from "./factory-adopt.js";
import { identity, PATCH_UNNAMED, presetLoadedEntry } from "./identity.js";
import { isPlainObject, lib, libraryView } from "./library-state.js";
import { isWritableOwn, presetAll, sameName } from "./library-rows.js";
import { registryKnown } from "./patch-reading.js";
import {
  capturedEntry, forgetLastSave, presetFreeName, presetRelabel, presetSave, presetSaveIntent, storedOwnTags,
} from "./save.js";
import { askBeforeOverwrite, defaultAuthor } from "./save-prefs.js";
import { writeWaiting } from "./store-state.js";
import { presetSaveShippedFactory } from "./sound-designer.js";

export const saveForm = {
  seededName: "", // the loaded patch's name when it was loaded
  pendingTags: [], // tags typed for a patch that is not saved yet
  warnedFor: "", // presetSaveWarnedFor: what a warning was shown for; the next press acts
  message: null, // {text, kind} on the warning line; {keptId, keptText} while the save waits for its answer
  nameEditor: null, // {text, saveAs, select, closesBrowser} while the name editor is open
};

export function say(text, kind = "ok") {
  saveForm.message = { text, kind };
}

// A save's words once the store has it: a browser-store save is answered later, and until then the
// line says only that it is being saved.
function sayOnceKept(row, text) {
  if (!writeWaiting(row.id)) return say(text);
  saveForm.message = { text: `Saving "${row.name}"…`, kind: "ok", keptId: row.id, keptText: text };
}

// The store answered the save of row id: its words, or nothing (the failure says itself).
export function saveFormNoteKept(id, ok) {
  const m = saveForm.message;
  if (!m || m.keptId !== id) return;
  saveForm.message = ok ? { text: m.keptText, kind: "ok" } : null;
}

function warn(text, key) {
  saveForm.message = { text, kind: "warn" };
  saveForm.warnedFor = key;
}

// After a load: the form starts over from the loaded patch.
export function reseedSaveForm(row) {
  saveForm.seededName = row && typeof row.name === "string" ? row.name : "";
  saveForm.pendingTags = [];
  saveForm.nameEditor = null;
  forgetSaveMessage();
}

export function forgetSaveMessage() {
  saveForm.message = null;
  saveForm.warnedFor = "";
  forgetLastSave();
}

export function isEditable(row) {
  return isWritableOwn(row) && !row.stub;
}

// A shipped Factory patch that sound-designer mode lets the player save into.
export function isShippedFactoryTarget(row) {
  return Boolean(row && row.factory && row.id !== INIT_ID && soundDesignerOn() && presetBankOf(row) === BANK_FACTORY);
}

export function loadedName() {
  const n = identity.loadedPatchName;
  return n === null || n === PATCH_UNNAMED ? "" : n;
}

export function openNameEditor(text, saveAs) {
  saveForm.nameEditor = { text: String(text ?? ""), saveAs: saveAs === true, select: true };
}

export function closeNameEditor() {
  saveForm.nameEditor = null;
}

// The header's Save as: the name editor in save-as mode over the loaded name. The browser was opened
// for this question alone, so Escape there closes the browser, not just the field.
export function openSaveAsEditor() {
  openNameEditor(loadedName(), true);
  saveForm.nameEditor.closesBrowser = true;
}

// Saves the panel as a new patch of the player's (opts: author, tags, bank, category, teaches).
export function presetSaveAsCopy(customName, opts) {
  if (!registryKnown()) return null;
  const o = isPlainObject(opts) ? opts : {};
  const loaded = presetLoadedEntry();
  const source = loaded && loaded.id !== INIT_ID ? loaded : null;
  const mine = Boolean(source && !source.factory);
  const custom = typeof customName === "string" ? customName.trim() : "";
  let name = custom || (source ? source.name : "") || "Untitled";
  if (presetAll().some((r) => sameName(r.name, name))) name = presetFreeName(name);
  let suggestion = "";
  if (!source || !presetCategoryOf(source)) {
    const { values, routes } = capturedEntry();
    suggestion = presetSuggestCategory({ format: 12, name, values, routes }, name).category;
  }
  const pick = (key, fallback) => (typeof o[key] === "string" ? o[key] : fallback);
  const entry = presetSave({
    name,
    author: pick("author", defaultAuthor()),
    tags: Array.isArray(o.tags) ? o.tags : saveForm.pendingTags.length ? saveForm.pendingTags.slice() : mine ? storedOwnTags(source) : [],
    bank: pick("bank", mine ? presetBankOf(source) : BANK_MINE),
    category: pick("category", (source && source.category) || suggestion),
    teaches: pick("teaches", (source && source.teaches) || ""),
  });
  const row = lib.presetStore.find((r) => r.id === entry.id);
  if (row && suggestion) row.suggestedCategory = suggestion;
  saveForm.pendingTags = [];
  saveForm.warnedFor = "";
  saveForm.nameEditor = custom ? null : { text: entry.name, saveAs: false, select: true };
  sayOnceKept(entry, `Saved "${entry.name}" as a new patch.`);
  return entry;
}

// Commits the open name editor: a copy in save-as mode or for a patch that cannot be renamed,
// else a rename. A refusal keeps the editor open and says why.
export function commitNameEditor() {
  const editor = saveForm.nameEditor;
  if (!editor) return true;
  const row = presetLoadedEntry();
  if (editor.saveAs || !isEditable(row)) {
    const entry = presetSaveAsCopy(editor.text);
    if (!entry) {
      say("The copy could not be saved.", "error");
      return false;
    }
    saveForm.nameEditor = null;
    return true;
  }
  const result = presetRelabel(row.id, { name: editor.text });
  if (!result.ok) {
    say(result.error, "error");
    return false;
  }
  saveForm.nameEditor = null;
  return true;
}

function updatedSay(entry) {
  sayOnceKept(entry, `Updated "${entry.name}" — the saved patch now holds what you have.`);
}

// Saves over one of the player's own rows with what that row says about itself.
function saveOver(row) {
  const entry = presetSave({
    id: row.id, name: row.name, author: row.author || defaultAuthor(), tags: storedOwnTags(row),
    bank: presetBankOf(row), category: row.category, teaches: row.teaches,
  });
  saveForm.warnedFor = "";
  updatedSay(entry);
  return entry;
}

// Saving under a name other than the loaded patch's: asks where the name is taken.
function saveUnder(wanted) {
  const intent = presetSaveIntent(wanted);
  const key = "name:" + wanted.trim().toLowerCase();
  if (intent.kind === "factory" || intent.kind === "readonly") {
    if (saveForm.warnedFor !== key) {
      warn(intent.message, key);
      openNameEditor(intent.suggestion, true);
      return null;
    }
    return presetSaveAsCopy(wanted);
  }
  if (intent.kind === "overwrite" || intent.kind === "overwrite-other") {
    if (askBeforeOverwrite() && saveForm.warnedFor !== key) {
      warn(intent.message, key);
      return null;
    }
    saveForm.nameEditor = null;
    return saveOver(lib.presetStore.find((r) => isWritableOwn(r) && sameName(r.name, wanted)));
  }
  return presetSaveAsCopy(wanted);
}

// The browser's save button.
export function presetSaveLoadedSound() {
  if (!registryKnown()) return null;
  const row = presetLoadedEntry();
  const editable = isEditable(row);
  const editor = saveForm.nameEditor;
  if (editor && (editor.saveAs || !editable)) {
    const typed = editor.text.trim();
    if (typed === "") return presetSaveAsCopy("");
    return saveUnder(typed);
  }
  if (editor && !commitNameEditor()) return null;

  if (isShippedFactoryTarget(row)) {
    const key = "id:" + row.id;
    if (askBeforeOverwrite() && saveForm.warnedFor !== key) {
      warn(`Saving will replace "${row.name}" for the next release. Press Replace factory sound to confirm.`, key);
      return null;
    }
    saveForm.warnedFor = "";
    const result = presetSaveShippedFactory(row);
    if (result.ok) say(`Saved "${row.name}" to the Factory patch folder for the next release.`);
    else say(result.error, "error");
    return result;
  }

  const wanted = loadedName() || saveForm.seededName;
  // Nothing to name the sound by: save it as a new patch and let the player name it.
  if (!wanted) return presetSaveAsCopy("");
  if (!editable) return saveUnder(wanted);

  const key = "id:" + row.id;
  if (askBeforeOverwrite() && saveForm.warnedFor !== key) {
    warn(presetSaveIntent(row.name).message || presetSaveIntent(wanted).message, key);
    return null;
  }
  if (libraryView.commitEditor() === false) return null;
  const fresh = lib.presetStore.find((r) => r.id === row.id) || row;
  return saveOver(fresh);
}

// The save button's words.
export function saveButtonState() {
  const row = registryKnown() ? presetLoadedEntry() : null;
  if (isShippedFactoryTarget(row)) {
    return {
      text: saveForm.warnedFor === "id:" + row.id ? "Replace factory sound" : "Save factory patch",
      title: `Write the sound you hear into the Factory patch "${row.name}" for the next release`,
    };
  }
  if (isEditable(row) && !(saveForm.nameEditor && saveForm.nameEditor.saveAs)) {
    return {
      text: saveForm.warnedFor === "id:" + row.id ? "Replace sound" : "Save patch",
      title: `Write the sound you hear into "${row.name}"`,
    };
  }
  return { text: "Save as my patch", title: "Save what you hear as a patch of your own, then name it" };
}
