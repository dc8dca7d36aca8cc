// The header's patch cluster: the arrows, the chip's click and menu, Save and Save as, painted on
// every chip repaint and wired once at module start.

import { closeEnumChoiceMenu, openEnumChoiceMenu } from "../kit/choice-menu.js";
import { $, setAttrIfChanged } from "../page/dom.js";
import { presetBrowserKey, presetBrowserOpen, setPresetBrowser } from "./browser-view.js";
import { INIT_ID } from "./factory-adopt.js";
import { presetLoadGuarded, presetStep } from "./guarded-load.js";
import {
  HEADER_SAVE_CONFIRM_WORD, headerClusterTexts, headerSaveConfirmState, headerSaveDisarm, noteHeaderRestingWord,
  patchSaveAsFromHeader, patchSaveFromHeader,
} from "./header-save.js";

export const PATCH_CHIP_MENU = Object.freeze([{ label: "Initialize patch", run: () => presetLoadGuarded(INIT_ID) }]);

export function patchChipMenuLabels() {
  return PATCH_CHIP_MENU.map((row) => row.label);
}

export function patchChipMenuRun(i) {
  const row = PATCH_CHIP_MENU[i];
  return row ? row.run() : null;
}

export function openPatchChipMenu(opener) {
  return openEnumChoiceMenu(opener, patchChipMenuLabels(), -1, (i) => {
    closeEnumChoiceMenu(false);
    patchChipMenuRun(i);
  }, () => {}, "Patch");
}

function paintArrow(node, t) {
  if (!node) return;
  node.disabled = t.disabled;
  setAttrIfChanged(node, "aria-label", t.label);
  setAttrIfChanged(node, "title", t.title);
}

export function paintHeaderCluster() {
  const t = headerClusterTexts();
  paintArrow($("patch-prev"), t.prev);
  paintArrow($("patch-next"), t.next);
  const saveAs = $("patch-save-as");
  if (saveAs) {
    setAttrIfChanged(saveAs, "title", t.saveAs.title);
    setAttrIfChanged(saveAs, "aria-label", t.saveAs.title);
  }
  const save = $("patch-save");
  if (save) {
    setAttrIfChanged(save, "data-ghost", HEADER_SAVE_CONFIRM_WORD);
    if (save.textContent !== t.save.text) save.textContent = t.save.text;
    setAttrIfChanged(save, "title", t.save.title);
    setAttrIfChanged(save, "aria-pressed", String(t.save.asking));
    setAttrIfChanged(save, "data-saved", t.save.justSaved ? "1" : "0");
  }
  const chip = $("patch-chip");
  if (chip) setAttrIfChanged(chip, "data-overwrite", t.save.asking ? "1" : "0");
}

function on(id, type, fn) {
  const node = $(id);
  if (node) node.addEventListener(type, fn);
  return node;
}

// Module start: the header's patch controls, the ways to drop Save's question, and the keys of the
// open browser.
export function initHeaderPatchControls() {
  noteHeaderRestingWord($("patch-save")?.textContent ?? "");
  on("patch-chip", "click", () => setPresetBrowser(!presetBrowserOpen()));
  on("patch-chip", "contextmenu", (e) => {
    e.preventDefault();
    openPatchChipMenu(e.currentTarget);
  });
  on("patch-prev", "click", () => presetStep(-1));
  on("patch-next", "click", () => presetStep(1));
  on("patch-save", "click", () => patchSaveFromHeader());
  on("patch-save-as", "click", () => patchSaveAsFromHeader());
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape") headerSaveDisarm();
  });
  document.addEventListener("click", (e) => {
    if (!headerSaveConfirmState().asking) return;
    const save = $("patch-save");
    if (!save || !save.contains(e.target)) headerSaveDisarm();
  }, true);
  document.addEventListener("keydown", presetBrowserKey);
  paintHeaderCluster();
}
