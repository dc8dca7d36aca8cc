// The patch as the page keeps it: constants of the format, the id rules, the file body the library
// stores, and the row built back from a stored body. DOM-free.

import { hostInfo } from "../bridge/registry.js";
import { BANK_MINE, isValidBankName, reservedBankName } from "./bank-names.js";
import { isPlainObject, lib } from "./library-state.js";

export const PRESET_FORMAT = 12;
export const FACTORY_ID_PREFIX = "factory:";
export const PATCH_FILE_SCHEMA = "velorin.patch";
export const PATCH_ID_RULE = /^[A-Za-z0-9_.-]{1,64}$/;
export const FACTORY_SCHEMA_VERSION = 1;
export const PRESET_BUS_HEADROOM_F5 = 0.199526;
export const PRESET_MASTER_MAX_F5 = 1.0 / 0.199526;

// 1 to 64 characters of A-Z, a-z, 0-9, "_", "." and "-", not all dots.
export function isValidPatchId(id) {
  return typeof id === "string" && PATCH_ID_RULE.test(id) && /[^.]/.test(id);
}

export function isFactoryId(id) {
  return typeof id === "string" && id.startsWith(FACTORY_ID_PREFIX);
}

export function isValidFactoryId(id) {
  return isFactoryId(id) && isValidPatchId(id.slice(FACTORY_ID_PREFIX.length));
}

// {id, name, hash} of the patch a save was based on, or null.
export function validBasedOn(b) {
  if (!isPlainObject(b) || typeof b.id !== "string" || b.id === "") return null;
  if (typeof b.name !== "string" || typeof b.hash !== "string") return null;
  return { id: b.id, name: b.name, hash: b.hash };
}

// The first n characters (code points, as the library counts them).
// A text's length in characters (code points), as the plug-in counts them.
export function charCount(text) {
  return Array.from(text).length;
}

export function cutChars(text, n) {
  const chars = Array.from(text);
  return chars.length <= n ? text : chars.slice(0, n).join("");
}

export function collapseSpace(text) {
  return String(text).replace(/\s+/g, " ").trim();
}

function routeOf(r) {
  return { slot: r.slot, source: r.source, destination: r.destination, depth: r.depth };
}

// The file body of one patch, keys in the order the library keeps. madeWith and bankVersion are
// the entry's own when it has them, else this build's version and the adopted bank's.
export function presetFileBody(entry) {
  const e = isPlainObject(entry) ? entry : {};
  const body = {
    schema: PATCH_FILE_SCHEMA,
    format: PRESET_FORMAT,
    id: String(e.id),
    name: String(e.name),
    author: typeof e.author === "string" ? e.author : "",
    tags: Array.isArray(e.tags) ? e.tags.map(String) : [],
    madeWith: typeof e.madeWith === "string" ? e.madeWith : hostInfo.version || "",
    bankVersion: Number.isFinite(e.bankVersion) ? e.bankVersion : lib.factoryBankVersion,
    basedOn: validBasedOn(e.basedOn),
  };
  if (isValidFactoryId(e.factoryId)) body.factoryId = e.factoryId;
  if (isValidBankName(e.bank) && reservedBankName(e.bank) !== BANK_MINE) body.bank = e.bank;
  if (typeof e.category === "string" && e.category.trim() !== "") body.category = cutChars(e.category.trim(), 40);
  if (typeof e.teaches === "string" && e.teaches.trim() !== "") body.teaches = cutChars(collapseSpace(e.teaches), 2000);
  body.values = isPlainObject(e.values) ? { ...e.values } : {};
  body.routes = (Array.isArray(e.routes) ? e.routes : []).filter(isPlainObject).map(routeOf);
  return body;
}

const text = (v) => (typeof v === "string" ? v : "");

// A row of the player's own patches from a stored body already migrated to the current format.
export function rowFromStored(body) {
  const row = {
    id: body.id,
    name: body.name,
    author: text(body.author),
    tags: Array.isArray(body.tags) ? body.tags.map(String) : [],
    factory: false,
    format: PRESET_FORMAT,
    values: isPlainObject(body.values) ? body.values : {},
    routes: Array.isArray(body.routes) ? body.routes : [],
    basedOn: validBasedOn(body.basedOn),
    madeWith: text(body.madeWith),
    bankVersion: Number.isFinite(body.bankVersion) ? body.bankVersion : 0,
    bank: isValidBankName(body.bank) ? body.bank : "",
    factoryId: isValidFactoryId(body.factoryId) ? body.factoryId : "",
    category: text(body.category),
    teaches: text(body.teaches),
    favorite: false,
    favoriteColor: "",
  };
  if (Array.isArray(body.migrationWarnings) && body.migrationWarnings.length) {
    row.migrationWarnings = body.migrationWarnings.slice();
  }
  return row;
}

// The fields a browser-store entry keeps of a row (the file-store marks are left out).
const BROWSER_FIELDS = [
  "id", "name", "author", "tags", "factory", "format", "values", "routes", "basedOn", "madeWith",
  "bankVersion", "bank", "category", "teaches", "factoryId", "favorite", "favoriteColor",
];

export function browserEntryOf(row) {
  const out = {};
  for (const key of BROWSER_FIELDS) if (row[key] !== undefined) out[key] = row[key];
  return out;
}
