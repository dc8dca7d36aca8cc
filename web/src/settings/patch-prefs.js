// The saving preferences the patch header and browser read: Ask Before Overwrite, Warn On Unsaved
// Changes and the default author.

import { $ } from "../page/dom.js";
import { hooks, provideHooks } from "../page/hooks.js";
import { readFlag, readStored, removeStored, writeFlag, writeStored } from "../page/storage.js";
import { ASK_OVERWRITE_KEY, AUTHOR_KEY, PRESET_CONFIRM_KEY, trimAuthor } from "./prefs-model.js";

let defaultAuthor = trimAuthor(readStored(AUTHOR_KEY));
let askBeforeOverwriteOn = readFlag(ASK_OVERWRITE_KEY, true);
let presetConfirmSwitch = readFlag(PRESET_CONFIRM_KEY, false);

const OVERWRITE_TITLE_ON = "SAVE asks first when it would replace one of your own patches: the button reads OVERWRITE? and a second press confirms. The preset browser asks the same way about a name you type over an existing patch.";
const OVERWRITE_TITLE_OFF = "SAVE replaces your own patch on one press, and the preset browser saves over a name you type without asking first.";

export function askBeforeOverwriteState() {
  return askBeforeOverwriteOn;
}

export function setAskBeforeOverwrite(on, persist = true) {
  askBeforeOverwriteOn = Boolean(on);
  const toggle = $("overwrite-ask-toggle");
  if (toggle) {
    toggle.classList.toggle("active", askBeforeOverwriteOn);
    toggle.setAttribute("aria-pressed", String(askBeforeOverwriteOn));
    toggle.title = askBeforeOverwriteOn ? OVERWRITE_TITLE_ON : OVERWRITE_TITLE_OFF;
  }
  const box = $("settings-confirm-overwrite");
  if (box) box.checked = askBeforeOverwriteOn;
  if (persist) writeFlag(ASK_OVERWRITE_KEY, askBeforeOverwriteOn);
  // A question that is up belongs to the setting that raised it.
  hooks.headerSaveDisarm();
  return askBeforeOverwriteOn;
}

export function presetConfirmState() {
  return presetConfirmSwitch;
}

export function setPresetConfirm(on) {
  presetConfirmSwitch = Boolean(on);
  writeFlag(PRESET_CONFIRM_KEY, presetConfirmSwitch);
  for (const id of ["preset-confirm-switch", "settings-confirm-leave"]) {
    const box = $(id);
    if (box) box.checked = presetConfirmSwitch;
  }
  return presetConfirmSwitch;
}

export function defaultAuthorState() {
  return defaultAuthor;
}

export function setDefaultAuthor(name, persist = true) {
  defaultAuthor = trimAuthor(name);
  const box = $("settings-author");
  // While the player types there, the box keeps the text as typed (spaces between words included).
  if (box && globalThis.document && document.activeElement !== box) box.value = defaultAuthor;
  if (persist) {
    if (defaultAuthor) writeStored(AUTHOR_KEY, defaultAuthor);
    else removeStored(AUTHOR_KEY);
  }
  return defaultAuthor;
}

provideHooks({ askBeforeOverwriteState, setAskBeforeOverwrite, presetConfirmState, setPresetConfirm, defaultAuthorState, setDefaultAuthor });
