// Stars, banks and the browser's filter: which rows the browser and the header's arrows walk.
// Every operation refuses with a plain sentence rather than throwing. DOM-free.

import { readFlag } from "../page/storage.js";
import { BANK_FACTORY, BANK_MINE, isBuiltInBank, isValidBankName, reservedBankName } from "./bank-names.js";
import { presetCategoryCanon, presetCategoryOf, presetTagsShown } from "./categories.js";
import { INIT_ID } from "./factory-adopt.js";
import { requestPatchFile } from "./file-store.js";
import { lib, libraryView } from "./library-state.js";
import { isStarColor } from "./library-maps.js";
import { presetAll, presetRowById } from "./library-rows.js";
import { isFactoryId } from "./patch-format.js";
import { activeStore } from "./store-state.js";

export const SOUND_DESIGNER_KEY = "velorin.soundDesigner";

// Read from this machine's storage once; the settings' switch changes it for the page's life
// (and stores it, unless told not to).
let designerMode = null;

export function soundDesignerOn() {
  if (designerMode === null) designerMode = readFlag(SOUND_DESIGNER_KEY, false);
  return designerMode;
}

// null forgets the mode, so the next read takes it from storage again.
export function setSoundDesignerMode(on) {
  designerMode = on === null ? null : on === true;
}

// ---- banks ---------------------------------------------------------------------------------

export function presetBankOf(row) {
  if (isValidBankName(row?.bank)) return reservedBankName(row.bank) || row.bank;
  return row?.factory || isFactoryId(row?.id) ? BANK_FACTORY : BANK_MINE;
}

export function presetBankShips(name) {
  if (name === BANK_FACTORY) return true;
  if (name === BANK_MINE) return false;
  return lib.bankFlags.get(name)?.ships === true;
}

// A player's file that is meant to ship: filed in a shipping bank, or tagged "factory".
export function presetFileShips(row) {
  if (!row || row.factory) return false;
  return presetBankShips(presetBankOf(row)) || (Array.isArray(row.tags) && row.tags.some((t) => String(t).toLowerCase() === "factory"));
}

// The ids of shipped rows that a shipping file of the player's stands for; they are not listed.
// Kept until the shipped rows or what links the player's rows to them change.
let shadowMemo = { key: null, ids: new Set() };

function shadowKey() {
  const parts = [lib.factoryStore.length, lib.factoryStore[0]?.id ?? ""];
  for (const row of lib.presetStore) parts.push(row.id, row.factoryId ?? "", row.bank ?? "", presetFileShips(row) ? 1 : 0);
  return JSON.stringify(parts);
}

export function presetShadowedShipped() {
  const key = shadowKey();
  if (shadowMemo.key !== key) shadowMemo = { key, ids: shadowedNow() };
  return new Set(shadowMemo.ids);
}

function shadowedNow() {
  const shipped = new Map(lib.factoryStore.map((p) => [p.id, p]));
  const bySource = new Map();
  for (const p of lib.factoryStore) if (typeof p.source?.id === "string") bySource.set(p.source.id, p.id);
  const out = new Set();
  for (const row of lib.presetStore) {
    if (!presetFileShips(row)) continue;
    if (row.factoryId && shipped.has(row.factoryId)) out.add(row.factoryId);
    else if (bySource.has(row.id)) out.add(bySource.get(row.id));
  }
  return out;
}

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

export function presetBanks() {
  const shadowed = presetShadowedShipped();
  const banks = new Map([[BANK_FACTORY, { count: 0, shipped: true }], [BANK_MINE, { count: 0, shipped: false }]]);
  for (const row of presetAll()) {
    if (row.factory && shadowed.has(row.id)) continue;
    const name = presetBankOf(row);
    const b = banks.get(name) ?? { count: 0, shipped: false };
    b.count++;
    if (row.factory) b.shipped = true;
    banks.set(name, b);
  }
  for (const name of lib.bankFlags.keys()) if (!banks.has(name)) banks.set(name, { count: 0, shipped: false });
  const others = [...banks.keys()].filter((n) => n !== BANK_FACTORY && n !== BANK_MINE).sort(collator.compare);
  const order = [BANK_FACTORY, ...others.filter((n) => banks.get(n).shipped), BANK_MINE, ...others.filter((n) => !banks.get(n).shipped)];
  return order.map((name) => ({ name, count: banks.get(name).count, shipped: banks.get(name).shipped, ships: presetBankShips(name) }));
}

export function presetSetBankShips(name, ships) {
  if (!soundDesignerOn() || !isValidBankName(name) || isBuiltInBank(name)) return false;
  lib.bankFlags.set(name, { ships: ships === true });
  activeStore()?.writeFavorites("");
  libraryView.redrawBrowser();
  return true;
}

// ---- stars ---------------------------------------------------------------------------------

export function presetFavoriteState(id) {
  if (!presetRowById(id)) return null;
  return { favorite: lib.favOverlay.has(id), color: lib.favOverlay.get(id) ?? "" };
}

export function presetSetFavorite(id, on, color) {
  const row = presetRowById(id);
  if (!row) return false;
  if (on) {
    const c = isStarColor(color) ? color : lib.favOverlay.get(id) ?? (isStarColor(row.favoriteColor) ? row.favoriteColor : "");
    lib.favOverlay.set(id, c);
    row.favorite = true;
    row.favoriteColor = c;
  } else {
    lib.favOverlay.delete(id);
    row.favorite = false;
  }
  activeStore()?.writeFavorites(id);
  if (presetFilter.favoritesOnly) libraryView.redrawBrowser();
  else libraryView.repaintRow(id);
  return presetFavoriteState(id);
}

export function presetToggleFavorite(id) {
  const state = presetFavoriteState(id);
  return state ? presetSetFavorite(id, !state.favorite) : false;
}

export function presetSetFavoriteColor(id, color) {
  if (!isStarColor(color) || !presetSetFavorite(id, true, color)) return null;
  return color;
}

// ---- filter --------------------------------------------------------------------------------

const presetFilter = { text: "", tags: [], categories: [], favoritesOnly: false, bank: "" };

function normTags(list) {
  const out = [];
  for (const t of Array.isArray(list) ? list : []) {
    const tag = String(t).trim().toLowerCase();
    if (tag !== "" && !out.includes(tag)) out.push(tag);
  }
  return out;
}

function normCategories(list) {
  const out = [];
  for (const c of Array.isArray(list) ? list : []) {
    const canon = c === "" ? "" : presetCategoryCanon(c);
    if ((c === "" || canon !== "") && !out.includes(canon)) out.push(canon);
  }
  return out;
}

function normalized(base, next) {
  const f = { ...base, tags: base.tags.slice(), categories: base.categories.slice() };
  if (!next || typeof next !== "object") return f;
  if (Object.hasOwn(next, "text")) f.text = typeof next.text === "string" ? next.text : "";
  if (Object.hasOwn(next, "tags")) f.tags = normTags(next.tags);
  if (Object.hasOwn(next, "tag")) f.tags = normTags([next.tag]);
  if (Object.hasOwn(next, "categories")) f.categories = normCategories(next.categories);
  if (Object.hasOwn(next, "favoritesOnly")) f.favoritesOnly = next.favoritesOnly === true;
  if (Object.hasOwn(next, "bank")) f.bank = typeof next.bank === "string" ? next.bank : "";
  return f;
}

export function presetFilterState() {
  return normalized(presetFilter, null);
}

export function presetSetFilter(next) {
  Object.assign(presetFilter, normalized(presetFilter, next));
  libraryView.redrawBrowser();
  return presetFilterState();
}

export function presetToggleTagFilter(tag) {
  const t = String(tag ?? "").trim().toLowerCase();
  const tags = presetFilter.tags.includes(t) ? presetFilter.tags.filter((x) => x !== t) : [...presetFilter.tags, t];
  return presetSetFilter({ tags });
}

export function presetToggleCategoryFilter(category) {
  const c = category === "" ? "" : presetCategoryCanon(category);
  if (category !== "" && c === "") return presetFilterState();
  const categories = presetFilter.categories.includes(c) ? presetFilter.categories.filter((x) => x !== c) : [...presetFilter.categories, c];
  return presetSetFilter({ categories });
}

// The rows that pass the filter, in browser order.
export function presetQuery(filter) {
  const f = filter === undefined ? presetFilterState() : normalized({ text: "", tags: [], categories: [], favoritesOnly: false, bank: "" }, filter);
  const shadowed = presetShadowedShipped();
  const text = f.text.trim().toLowerCase();
  return presetAll().filter((row) => {
    if (row.factory && shadowed.has(row.id)) return false;
    if (f.favoritesOnly && !row.favorite) return false;
    const bank = presetBankOf(row);
    if (f.bank && bank !== f.bank) return false;
    if (f.categories.length && (row.id === INIT_ID || !f.categories.includes(presetCategoryOf(row)))) return false;
    if (!f.tags.length && !text) return true;
    const shown = presetTagsShown(row);
    const lower = shown.map((t) => t.toLowerCase());
    if (!f.tags.every((t) => lower.includes(t))) return false;
    if (!text) return true;
    const hay = [row.name, row.author, row.category, row.teaches, bank, ...shown].filter((x) => typeof x === "string").join(" ").toLowerCase();
    return hay.includes(text);
  });
}

// Every tag any row shows, sorted.
export function presetTags() {
  const all = new Set();
  for (const row of presetAll()) for (const t of presetTagsShown(row)) all.add(t.toLowerCase());
  return [...all].sort();
}

// ---- selection -----------------------------------------------------------------------------

const selection = { ids: new Set(), anchor: "" };

const isMovable = (row) => Boolean(row) && !row.factory && !row.readOnly;
const ownRow = (id) => lib.presetStore.find((r) => r.id === id);

export function presetSelectRows(ids) {
  selection.ids = new Set((Array.isArray(ids) ? ids : []).filter((id) => isMovable(ownRow(id))));
  selection.anchor = selection.ids.size ? [...selection.ids].at(-1) : "";
  return presetSelectionState();
}

// A click on a row's selection box; with the range modifier, every movable row from the anchor
// to this one in the current filtered order.
export function presetSelectionClick(id, range) {
  if (!isMovable(ownRow(id))) return presetSelectionState();
  const order = presetQuery().map((r) => r.id);
  const from = order.indexOf(selection.anchor);
  const to = order.indexOf(id);
  if (range && from >= 0 && to >= 0) {
    const [a, b] = from < to ? [from, to] : [to, from];
    for (const rid of order.slice(a, b + 1)) if (isMovable(ownRow(rid))) selection.ids.add(rid);
  } else if (selection.ids.has(id)) {
    selection.ids.delete(id);
  } else {
    selection.ids.add(id);
  }
  selection.anchor = id;
  return presetSelectionState();
}

export function presetClearSelection() {
  selection.ids.clear();
  selection.anchor = "";
}

export function presetSelectionState() {
  return { ids: [...selection.ids], anchor: selection.anchor };
}

// ---- filing rows into banks ----------------------------------------------------------------

let bankReport = null;

export function presetBankReport() {
  return bankReport ? { ...bankReport } : null;
}

export function presetClearBankReport() {
  bankReport = null;
}

const READ_ONLY_WHY = "the folder does not let this window write it";
const STUB_WHY = "it is still being read from the folder; try again in a moment";

function refile(rows, target) {
  let moved = 0;
  const skipped = [];
  for (const row of rows) {
    if (row.factory || presetBankOf(row) === target) continue;
    if (row.readOnly) {
      skipped.push({ id: row.id, name: row.name, why: READ_ONLY_WHY });
    } else if (row.stub) {
      requestPatchFile(row);
      skipped.push({ id: row.id, name: row.name, why: STUB_WHY });
    } else {
      row.bank = target === BANK_MINE ? "" : target;
      activeStore()?.write(row);
      moved++;
    }
  }
  return { moved, skipped };
}

function skippedWords(skipped) {
  if (skipped.length === 0) return "";
  const first = skipped[0];
  if (skipped.length === 1) return ` "${first.name}" stayed: ${first.why}.`;
  return ` ${skipped.length} stayed, "${first.name}" among them: ${first.why}.`;
}

const patches = (n) => `${n} ${n === 1 ? "patch" : "patches"}`;

function report(result, text) {
  bankReport = { text: text + skippedWords(result.skipped), kind: result.skipped.length ? "warn" : "ok" };
  libraryView.redrawBrowser();
  return { ...result, report: presetBankReport() };
}

// The bank typed text names: {bank} or {error}.
export function presetTargetBank(text) {
  const typed = typeof text === "string" ? text.trim() : "";
  const bank = reservedBankName(typed) || typed;
  if (!isValidBankName(bank)) return { error: "A bank name is 1 to 40 characters, with no line breaks or tabs." };
  if (bank === BANK_FACTORY && !soundDesignerOn()) return { error: "Only Sound Designer Mode files patches into Factory." };
  return { bank };
}

export function presetMovePatches(ids, bankText) {
  const target = presetTargetBank(bankText);
  if (target.error) return { error: target.error };
  const rows = (Array.isArray(ids) ? ids : []).map(ownRow).filter(Boolean);
  const result = refile(rows, target.bank);
  presetClearSelection();
  return report(result, `Moved ${patches(result.moved)} to ${target.bank}.`);
}

export function presetRenameBank(from, toText) {
  if (!isValidBankName(from) || isBuiltInBank(from)) return { error: `${from} is a built-in bank and keeps its name.` };
  const typed = typeof toText === "string" ? toText.trim() : "";
  if (isBuiltInBank(typed)) return { error: `${reservedBankName(typed)} is one of the built-in banks. Select the patches and move them there instead.` };
  if (!isValidBankName(typed)) return { error: "A bank name is 1 to 40 characters, with no line breaks or tabs." };
  if (typed === from) return { moved: 0, skipped: [] };
  const existed = presetBanks().some((b) => b.name === typed);
  const result = refile(lib.presetStore.filter((r) => presetBankOf(r) === from), typed);
  const flag = lib.bankFlags.get(from);
  if (flag) {
    const had = lib.bankFlags.get(typed);
    lib.bankFlags.set(typed, { ships: flag.ships || had?.ships === true });
    if (!lib.presetStore.some((r) => presetBankOf(r) === from)) lib.bankFlags.delete(from);
    activeStore()?.writeFavorites("");
  }
  if (presetFilter.bank === from) presetFilter.bank = typed;
  return report(result, `${existed ? "Joined" : "Renamed"} ${from} to ${typed}: ${patches(result.moved)}.`);
}

export function presetDeleteBank(name) {
  if (!isValidBankName(name) || isBuiltInBank(name)) return { error: `${name} is a built-in bank and cannot be deleted.` };
  const result = refile(lib.presetStore.filter((r) => presetBankOf(r) === name), BANK_MINE);
  if (lib.bankFlags.has(name) && !lib.presetStore.some((r) => presetBankOf(r) === name)) {
    lib.bankFlags.delete(name);
    activeStore()?.writeFavorites("");
  }
  if (presetFilter.bank === name) presetFilter.bank = "";
  return report(result, `Deleted the bank ${name}: ${patches(result.moved)} moved to My patches.`);
}
