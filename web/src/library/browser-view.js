// The patch browser: a full-window overlay built from the library model. Each render builds it
// from scratch; a change of the filter or the library refills only what depends on them, so the
// search field keeps its focus and caret while the player types.

import { $, el } from "../page/dom.js";
import { presetAbCapture, presetAbCopy, presetAbSelect, presetAbState, presetAbToggle } from "./ab-compare.js";
import { bankMenuOpen, closeBankMenu } from "./bank-menu.js";
import { presetClearBankReport, presetClearSelection, presetFilterState, presetQuery, presetSetFilter } from "./banks.js";
import { fillFoot } from "./browser-foot-view.js";
import { commitOpenEditor, fillDetail, setDetailPainter } from "./browser-detail-view.js";
import {
  fillBankTabs, fillCategories, fillRows, fillTagBar, markLoadedRow, repaintListRow, scrollListToCurrent,
} from "./browser-list-view.js";
import { refusedBanner } from "./browser-texts.js";
import { overlayHost, view } from "./browser-view-state.js";
import { presetStep } from "./guarded-load.js";
import { presetLoadedEntry } from "./identity.js";
import { lib } from "./library-state.js";
import { presetLastSave } from "./save.js";
import { closeNameEditor, forgetSaveMessage } from "./save-form.js";
import { forgetImportNote } from "./sound-designer.js";
import { presetClosePalette, presetPaletteState } from "./star-unit.js";
import { files } from "./store-state.js";
import { closeTagColorMenu, tagColorMenuOpen } from "./tag-color-menu.js";

export function presetBrowserOpen() {
  return view.open;
}

export function presetBrowserState() {
  return { open: view.open, filter: presetFilterState(), shown: presetQuery().length };
}

function abButton(text, title, onClick) {
  const b = el("button", { type: "button", class: "btn small ab-btn", text, title });
  b.addEventListener("click", onClick);
  return b;
}

function paintAb() {
  const els = view.els;
  if (!els) return;
  const s = presetAbState();
  els.abA.disabled = !s.hasA;
  els.abB.disabled = !s.hasB;
  els.abA.setAttribute("aria-pressed", String(s.live === "A"));
  els.abB.setAttribute("aria-pressed", String(s.live === "B"));
  els.abCopy.disabled = !s.hasA;
  els.abCompare.disabled = !(s.hasA && s.hasB);
}

function head() {
  const prev = el("button", { type: "button", class: "btn small preset-step", title: "Previous patch (Up arrow)", "aria-label": "Previous patch (Up arrow)", text: "‹" });
  const next = el("button", { type: "button", class: "btn small preset-step", title: "Next patch (Down arrow)", "aria-label": "Next patch (Down arrow)", text: "›" });
  prev.addEventListener("click", () => presetStep(-1));
  next.addEventListener("click", () => presetStep(1));
  const search = el("input", {
    type: "search", id: "preset-search", class: "preset-search", placeholder: "Search name, author, tag",
    "aria-label": "Search name, author, tag", autocomplete: "off", spellcheck: "false",
  });
  search.value = presetFilterState().text;
  search.addEventListener("input", () => presetSetFilter({ text: search.value }));
  const abA = abButton("A", "Play the sound held in A", () => presetAbSelect("A"));
  const abB = abButton("B", "Play the sound held in B", () => presetAbSelect("B"));
  const abCopy = abButton("A → B", "Copy the sound held in A into B", () => presetAbCopy("A", "B"));
  const abCompare = abButton("Compare", "Switch between the sounds held in A and B", () => presetAbToggle());
  const ab = el("div", { class: "preset-ab", role: "group", "aria-label": "A/B compare" },
    el("span", { class: "ab-label", text: "A/B" }),
    abButton("Hold A", "Hold the sound you hear in A", () => presetAbCapture("A")), abA,
    abButton("Hold B", "Hold the sound you hear in B", () => presetAbCapture("B")), abB, abCopy, abCompare);
  const close = el("button", { type: "button", class: "btn small preset-close", text: "Close" });
  close.addEventListener("click", () => setPresetBrowser(false));
  const node = el("div", { class: "preset-head" }, el("h2", { class: "preset-title", text: "Presets" }), prev, next, search, ab, close);
  return { node, search, abA, abB, abCopy, abCompare };
}

function build(host) {
  const h = head();
  const els = {
    ...h,
    refused: el("p", { class: "preset-refused", role: "status" }),
    bankBar: el("div", { class: "bank-tabs", role: "tablist", "aria-label": "Banks" }),
    tagBar: el("div", { class: "tag-bar" }),
    cats: el("div", { class: "cat-list", role: "group", "aria-label": "Categories" }),
    list: el("div", { class: "preset-list", role: "list", "aria-label": "Patches" }),
    foot: el("div", { class: "preset-foot" }),
    detail: el("div", { class: "preset-detail", role: "region", "aria-label": "Loaded patch" }),
  };
  const browse = el("div", { class: "preset-browse" }, els.bankBar, els.tagBar, el("div", { class: "preset-main" }, els.cats, els.list), els.foot);
  els.panel = el("div", { class: "preset-panel", role: "dialog", "aria-label": "Presets", tabindex: "-1" },
    h.node, els.refused, el("div", { class: "preset-body" }, browse, els.detail));
  host.replaceChildren(els.panel);
  els.panel.addEventListener("pointerdown", () => {
    view.pressed = true;
  });
  view.els = els;
}

// A refill replaces the elements under a held press, and the browser sends no click for a press
// and a release on different elements: a push from the host mid-click would lose the click. So a
// refill waits for the release, and runs after the click it makes.
function holdsRefill() {
  if (!view.pressed) return false;
  view.refillHeld = true;
  return true;
}

function releasePress() {
  if (!view.pressed) return;
  view.pressed = false;
  if (!view.refillHeld) return;
  view.refillHeld = false;
  setTimeout(refreshPresetRows, 0);
}

// Everything the filter, the library and the loaded patch decide.
export function refreshPresetRows() {
  const els = view.els;
  if (!view.open || !els || holdsRefill()) return;
  const banner = refusedBanner(lib.userRefused);
  els.refused.textContent = banner;
  els.refused.classList.toggle("hidden", banner === "");
  fillBankTabs(els.bankBar);
  fillTagBar(els.tagBar);
  fillCategories(els.cats);
  fillRows(els.list);
  fillFoot(els.foot);
  fillDetail(els.detail);
  paintAb();
  // After a full render, a load or a save, the current row is brought into view.
  const save = presetLastSave();
  if (save && save.seq !== view.scrolledSave) {
    view.scrolledSave = save.seq;
    view.scrollTo = true;
  }
  if (view.scrollTo) {
    view.scrollTo = false;
    scrollListToCurrent(els.list);
  }
}

export function renderPresetBrowser() {
  const host = overlayHost();
  if (!host) return;
  presetClosePalette(false);
  closeTagColorMenu(false);
  closeBankMenu(false);
  host.classList.toggle("hidden", !view.open);
  if (!view.open) {
    host.replaceChildren();
    view.els = null;
    return;
  }
  build(host);
  view.scrollTo = true;
  refreshPresetRows();
}

export function setPresetBrowser(open) {
  const want = Boolean(open);
  view.editor = null;
  closeNameEditor();
  forgetSaveMessage();
  if (!want) {
    // Categories, favourites-only and the bank stay, so the header's arrows walk the same list.
    presetSetFilter({ text: "", tags: [] });
    presetClearSelection();
    presetClearBankReport();
    forgetImportNote();
    files.migration = null;
    files.lastError = "";
    view.moveError = "";
  }
  const was = view.open;
  view.open = want;
  document.documentElement.classList.toggle("preset-open", want);
  document.body.classList.toggle("preset-open", want);
  const button = $("preset-open");
  if (button) button.setAttribute("aria-pressed", String(want));
  renderPresetBrowser();
  if (want && !was) view.els?.panel.focus({ preventScroll: true });
  if (!want && was) $("patch-chip")?.focus({ preventScroll: true });
  return want;
}

// Opens the browser when it is closed.
export function openPresetBrowser() {
  if (!view.open) setPresetBrowser(true);
}

// The loaded patch or its edited state changed.
export function paintLoadedLine() {
  if (!view.open || !view.els) return;
  fillDetail(view.els.detail);
  markLoadedRow();
  paintAb();
}

// One row's star and marks changed.
export function repaintRow(id) {
  if (!view.open || !view.els || holdsRefill()) return;
  repaintListRow(id);
  if (presetLoadedEntry()?.id === id) fillDetail(view.els.detail);
}

export function commitBrowserEditor() {
  return commitOpenEditor();
}

const isTextTarget = (t) => t instanceof Element && (t.matches("input, textarea, select") || t.isContentEditable);

// Keys while the browser is open.
export function presetBrowserKey(e) {
  if (!view.open) return;
  if (presetPaletteState().open) {
    if (e.key === "Escape") presetClosePalette(true);
    if (e.key === "Escape" || e.key === "ArrowUp" || e.key === "ArrowDown") e.preventDefault();
    return;
  }
  if (e.key === "Escape") {
    if (e.defaultPrevented || tagColorMenuOpen() || bankMenuOpen()) return;
    setPresetBrowser(false);
    return;
  }
  if ((e.key === "ArrowDown" || e.key === "ArrowUp") && !isTextTarget(e.target)) {
    e.preventDefault();
    presetStep(e.key === "ArrowDown" ? 1 : -1);
  }
}

// A press that starts and ends on the scrim (outside the panel) closes the browser.
export function wireScrim() {
  const host = overlayHost();
  if (!host) return;
  let fromScrim = false;
  host.addEventListener("pointerdown", (e) => {
    fromScrim = e.target === host;
  });
  host.addEventListener("pointerup", (e) => {
    const close = fromScrim && e.target === host;
    fromScrim = false;
    if (close) setPresetBrowser(false);
  });
  globalThis.addEventListener("pointerup", releasePress, true);
  globalThis.addEventListener("pointercancel", releasePress, true);
  globalThis.addEventListener("blur", releasePress);
}

view.redraw = refreshPresetRows;
view.onSelection = () => view.els && fillFoot(view.els.foot);
setDetailPainter(() => {
  if (view.open && view.els) fillDetail(view.els.detail);
});
