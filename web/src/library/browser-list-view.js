// The browse column of the patch browser: bank tabs, tag rows, the category list and the patch
// list. Everything here depends on the filter and is refilled whenever it changes.

import { $, el } from "../page/dom.js";
import { isBuiltInBank } from "./bank-names.js";
import {
  presetBanks, presetClearSelection, presetFilterState, presetQuery, presetSelectionClick, presetSelectionState,
  presetSetFilter, presetShadowedShipped, presetTags, presetToggleCategoryFilter, presetToggleTagFilter, soundDesignerOn,
} from "./banks.js";
import { openBankMenu } from "./bank-menu.js";
import { emptyListText, READ_ONLY_TITLE, rowTexts, TWIN_TITLE, unsyncedTitle } from "./browser-texts.js";
import { view } from "./browser-view-state.js";
import { PRESET_CATEGORIES, presetCategoryOf } from "./categories.js";
import { INIT_ID } from "./factory-adopt.js";
import { presetLoadGuarded } from "./guarded-load.js";
import { identity } from "./identity.js";
import { presetAll, presetRowById } from "./library-rows.js";
import { presetDelete, presetLastSave } from "./save.js";
import { makeStarUnit } from "./star-unit.js";
import { openTagColorMenu } from "./tag-color-menu.js";
import { PRESET_TAG_ROWS, presetTagColor, presetTagRow } from "./tag-colors.js";

function tab(text, count, active, onClick) {
  const b = el("button", { type: "button", class: "bank-tab", role: "tab", "aria-selected": String(active) },
    el("span", { class: "bank-tab-name", text }), count === null ? null : el("span", { class: "bank-tab-count", text: String(count) }));
  b.addEventListener("click", onClick);
  return b;
}

export function fillBankTabs(host) {
  const filter = presetFilterState();
  const designer = soundDesignerOn();
  const shadowed = presetShadowedShipped();
  const all = presetAll().filter((r) => !(r.factory && shadowed.has(r.id))).length;
  const tabs = [tab("All banks", all, filter.bank === "", () => presetSetFilter({ bank: "" }))];
  for (const b of presetBanks()) {
    if (b.count === 0 && !(designer && b.ships) && filter.bank !== b.name) continue;
    const named = !isBuiltInBank(b.name);
    const t = tab(b.name + (designer && named && b.ships ? " (ships)" : ""), b.count, filter.bank === b.name, () => presetSetFilter({ bank: b.name }));
    t.dataset.bank = b.name;
    if (named) {
      t.title = "Right-click to rename or delete this bank.";
      t.addEventListener("contextmenu", (e) => {
        e.preventDefault();
        openBankMenu(b.name, t);
      });
    }
    tabs.push(t);
  }
  host.replaceChildren(...tabs);
}

function tagChip(tag, chosen) {
  const chip = el("button", {
    type: "button", class: "tag-chip", "data-tag-color": presetTagColor(tag), "aria-pressed": String(chosen), text: tag,
    title: `${chosen ? "Stop showing" : "Show"} only the patches tagged ${tag}. Right-click to choose the tag's colour.`,
  });
  chip.addEventListener("click", () => presetToggleTagFilter(tag));
  chip.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    openTagColorMenu(tag, chip);
  });
  return chip;
}

export function fillTagBar(host) {
  const filter = presetFilterState();
  const every = presetTags();
  const rows = [];
  let engineTags = 0;
  for (const [key, label] of PRESET_TAG_ROWS) {
    const tags = every.filter((t) => presetTagRow(t) === key);
    if (key === "engine") engineTags = tags.length;
    const chosen = filter.tags.filter((t) => presetTagRow(t) === key);
    const rest = tags.filter((t) => !chosen.includes(t));
    const shown = key === "engine" && !view.engineExpanded ? chosen : [...chosen, ...rest];
    // A row with no tag to show is left out (Character stays): the folded Engine row is reached
    // through "More tags", not shown as an empty label.
    if (shown.length === 0 && key !== "character") continue;
    rows.push(el("div", { class: "tag-row", "data-row": key },
      el("span", { class: "tag-row-label", text: label }),
      el("div", { class: "tag-row-chips" }, ...shown.map((t) => tagChip(t, chosen.includes(t))))));
  }
  const more = el("button", { type: "button", class: "btn small tags-more hidden", text: view.engineExpanded ? "Fewer tags" : "More tags" });
  more.addEventListener("click", () => presetTagsExpand(!view.engineExpanded));
  if (view.engineExpanded || engineTags > 0) more.classList.remove("hidden");
  const fav = el("button", {
    type: "button", class: "btn small fav-only", "aria-pressed": String(filter.favoritesOnly),
    text: filter.favoritesOnly ? "★ Favorites" : "☆ Favorites",
  });
  fav.addEventListener("click", () => presetSetFilter({ favoritesOnly: !presetFilterState().favoritesOnly }));
  host.classList.toggle("expanded", view.engineExpanded);
  host.replaceChildren(el("div", { class: "tag-rows" }, ...rows), el("div", { class: "tag-bar-tools" }, more, fav));
  if (view.engineExpanded) return;
  // A folded row shows only the chips that fit on its line whole, and says how many more it holds;
  // such a row offers the button too.
  let folded = false;
  for (const row of rows) folded = markFoldedChips(row) || folded;
  if (folded) more.classList.remove("hidden");
}

// The chips a folded row's line has no room for wrap out of sight: the row ends with their count,
// a button that unfolds the rows. Room taken by the count can push one more chip off the line.
function markFoldedChips(row) {
  const chips = row.querySelector(".tag-row-chips");
  const hidden = () => [...chips.children].filter((c) => c.offsetTop > chips.firstElementChild.offsetTop).length;
  if (!chips.firstElementChild || hidden() === 0) return false;
  const count = el("button", { type: "button", class: "tag-row-more" });
  count.addEventListener("click", () => presetTagsExpand(true));
  row.append(count);
  for (let pass = 0; pass < 2; pass++) {
    const n = hidden();
    count.textContent = `+${n}`;
    count.title = `${n} more ${n === 1 ? "tag" : "tags"} in this row: show every tag`;
  }
  return true;
}

export function presetTagsExpand(on) {
  view.engineExpanded = on === true;
  const host = view.els?.tagBar;
  if (host) fillTagBar(host);
  return view.engineExpanded;
}

export function fillCategories(host) {
  const filter = presetFilterState();
  // "All" counts what the list shows with no category chosen, Init with it; a category never holds Init.
  const shown = presetQuery({ ...filter, categories: [] });
  const others = shown.filter((r) => r.id !== INIT_ID);
  const count = new Map();
  for (const r of others) {
    const c = presetCategoryOf(r);
    count.set(c, (count.get(c) ?? 0) + 1);
  }
  const item = (text, n, chosen, disabled, onClick) => {
    const b = el("button", { type: "button", class: "cat-item", "aria-pressed": String(chosen), disabled },
      el("span", { class: "cat-name", text }), el("span", { class: "cat-count", text: String(n) }));
    b.addEventListener("click", onClick);
    return b;
  };
  const items = [item("All", shown.length, filter.categories.length === 0, false, () => presetSetFilter({ categories: [] }))];
  for (const c of PRESET_CATEGORIES) {
    const chosen = filter.categories.includes(c);
    const n = count.get(c) ?? 0;
    items.push(item(c, n, chosen, n === 0 && !chosen, () => presetToggleCategoryFilter(c)));
  }
  const none = count.get("") ?? 0;
  if (none > 0 || filter.categories.includes("")) {
    items.push(item("No category", none, filter.categories.includes(""), false, () => presetToggleCategoryFilter("")));
  }
  host.replaceChildren(...items);
}

function isLoaded(row) {
  if (identity.loadedPatchName === null) return false;
  return identity.loadedPatchId ? row.id === identity.loadedPatchId : row.name === identity.loadedPatchName;
}

const movable = (row) => !row.factory && !row.readOnly;

function rowElement(row) {
  const t = rowTexts(row);
  const saved = presetLastSave();
  const selected = presetSelectionState().ids.includes(row.id);
  const head = el("div", { class: "preset-row-head" });
  if (movable(row)) {
    const box = el("input", { type: "checkbox", class: "preset-select", "aria-label": `Select ${row.name}` });
    box.checked = selected;
    box.addEventListener("click", (e) => {
      e.stopPropagation();
      presetSelectionClick(row.id, e.shiftKey);
      refreshSelection();
    });
    head.append(box);
  }
  head.append(
    el("span", { class: "preset-name", text: row.name }),
    makeStarUnit(row),
    el("span", { class: "preset-author", text: t.author }),
    el("span", { class: "preset-bank", text: t.bank, "data-twin": t.twin ? "1" : null, title: t.twin ? TWIN_TITLE : null }),
  );
  if (t.readOnly) head.append(el("span", { class: "badge read-only", title: READ_ONLY_TITLE, text: "Read-only" }));
  if (movable(row)) {
    const del = el("button", { type: "button", class: "btn small preset-delete", text: "Delete", "aria-label": `Delete ${row.name}` });
    del.addEventListener("click", (e) => {
      e.stopPropagation();
      presetDelete(row.id);
    });
    head.append(del);
  }
  const line = el("div", { class: "preset-line" });
  const bits = [];
  if (t.category) bits.push(el("span", { class: "preset-category", text: t.category }));
  for (const tag of t.tags) bits.push(el("span", { class: "tag-chip tag-chip-small", "data-tag-color": presetTagColor(tag), text: tag }));
  bits.push(el("span", { class: "preset-routes", text: t.routes }));
  if (t.based) bits.push(el("span", { class: "preset-based", title: t.based.title, text: t.based.text }));
  bits.forEach((b, i) => {
    if (i > 0) line.append(el("span", { class: "sep", text: " · ", "aria-hidden": "true" }));
    line.append(b);
  });
  const node = el("div", {
    class: "preset-row", role: "listitem", tabindex: "0", "data-id": row.id,
    "data-read-only": row.readOnly ? "1" : null, "data-stub": row.stub ? "1" : null,
    "data-unsynced": row.unsynced ? "1" : null, "data-selected": selected ? "1" : null,
    "data-saved": saved && saved.id === row.id ? "1" : null, "data-loaded": isLoaded(row) ? "1" : null,
    title: row.unsynced ? unsyncedTitle(row) : null,
  }, head);
  if (t.description) node.append(el("p", { class: "preset-desc", title: t.description, text: t.description }));
  node.append(line);
  node.addEventListener("click", (e) => {
    if (e.metaKey || e.ctrlKey || e.shiftKey) {
      if (!movable(row)) return;
      presetSelectionClick(row.id, e.shiftKey);
      refreshSelection();
      return;
    }
    presetLoadGuarded(row.id);
  });
  node.addEventListener("keydown", (e) => {
    if (e.target !== node) return;
    if (e.key === " " && (e.metaKey || e.ctrlKey)) {
      e.preventDefault();
      if (movable(row)) {
        presetSelectionClick(row.id, false);
        refreshSelection();
      }
    } else if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      presetLoadGuarded(row.id);
    } else if (e.key === "Escape" && presetSelectionState().ids.length) {
      e.preventDefault();
      e.stopPropagation();
      presetClearSelection();
      refreshSelection();
    }
  });
  return node;
}

// The selection changes the rows' marks and the move bar only.
function refreshSelection() {
  const ids = new Set(presetSelectionState().ids);
  for (const node of view.els?.list.querySelectorAll(".preset-row") ?? []) {
    const on = ids.has(node.dataset.id);
    if (on) node.dataset.selected = "1";
    else delete node.dataset.selected;
    const box = node.querySelector(".preset-select");
    if (box) box.checked = on;
  }
  view.onSelection?.();
}

export function fillRows(host) {
  const rows = presetQuery();
  if (rows.length === 0) {
    const filter = presetFilterState();
    const text = emptyListText(filter);
    const empty = el("div", { class: "preset-empty" }, el("p", { text }));
    if (text !== "No patches.") {
      const clear = el("button", { type: "button", class: "btn small", text: "Clear filters" });
      clear.addEventListener("click", () => {
        const search = $("preset-search");
        if (search) search.value = "";
        presetSetFilter({ text: "", tags: [], categories: [], favoritesOnly: false, bank: "" });
      });
      empty.append(clear);
    }
    host.replaceChildren(empty);
    return;
  }
  host.replaceChildren(...rows.map(rowElement));
}

// One row's star and state marks, in place.
export function repaintListRow(id) {
  const host = view.els?.list;
  const row = presetRowById(id);
  if (!host || !row) return;
  for (const node of host.querySelectorAll(".preset-row")) {
    if (node.dataset.id === id) node.replaceWith(rowElement(row));
  }
}

// Marks the loaded row (the loaded patch changed without the list changing).
export function markLoadedRow() {
  for (const node of view.els?.list.querySelectorAll(".preset-row") ?? []) {
    const row = presetRowById(node.dataset.id);
    const on = Boolean(row && isLoaded(row));
    if (on) node.dataset.loaded = "1";
    else delete node.dataset.loaded;
  }
}

// The just-saved row, else the loaded one, in the middle of the list; measured in the next frame,
// when the list is laid out anyway, rather than forcing a layout now.
export function scrollListToCurrent(host) {
  const target = host.querySelector('.preset-row[data-saved="1"]') || host.querySelector('.preset-row[data-loaded="1"]');
  if (!target) return;
  requestAnimationFrame(() => {
    if (!target.isConnected) return;
    // Rows moved under a held press would lose its click, as a refill would: after the release.
    if (view.pressed) {
      view.scrollTo = true;
      view.refillHeld = true;
      return;
    }
    host.scrollTop = Math.max(0, target.offsetTop - host.offsetTop - (host.clientHeight - target.offsetHeight) / 2);
  });
}
