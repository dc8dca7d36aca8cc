// The machine preferences saving and loading read: Ask Before Overwrite, Warn On Unsaved Changes
// and the default author. The settings own them; until their module is on the page, the values
// stored on this machine stand in. DOM-free.

import { hooks } from "../page/hooks.js";
import { readFlag, readStored, writeFlag, writeStored } from "../page/storage.js";

const ASK_OVERWRITE_KEY = "velorin.askBeforeOverwrite";
const PRESET_CONFIRM_KEY = "velorin-preset-confirm-switch";
const AUTHOR_KEY = "velorin.author";

function asked(name, fallback) {
  const v = hooks[name]();
  return v === undefined ? fallback() : v;
}

export function askBeforeOverwrite() {
  return Boolean(asked("askBeforeOverwriteState", () => readFlag(ASK_OVERWRITE_KEY, true)));
}

export function confirmBeforeLeaving() {
  return Boolean(asked("presetConfirmState", () => readFlag(PRESET_CONFIRM_KEY, false)));
}

export function defaultAuthor() {
  const v = asked("defaultAuthorState", () => readStored(AUTHOR_KEY) ?? "");
  return typeof v === "string" ? v : "";
}

export function setConfirmBeforeLeaving(on) {
  if (hooks.setPresetConfirm(on === true) === undefined) writeFlag(PRESET_CONFIRM_KEY, on === true);
}

// A non-empty author the player commits in the browser becomes the default.
export function adoptDefaultAuthor(name) {
  if (typeof name !== "string" || name === "") return;
  if (hooks.setDefaultAuthor(name, true) === undefined) writeStored(AUTHOR_KEY, name);
}
