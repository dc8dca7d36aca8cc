// The library's maps as they are read from the sidecar or local storage: stars, acknowledgements
// and bank flags, each validated entry by entry (a bad entry is dropped alone). DOM-free.

import { isBuiltInBank, isValidBankName } from "./bank-names.js";
import { isPlainObject, lib } from "./library-state.js";
import { ACK_HASH_RULE } from "./patch-hash.js";

export const PRESET_FAV_COLORS = Object.freeze([
  ["", "No colour"], ["gold", "Gold"], ["red", "Red"], ["orange", "Orange"],
  ["green", "Green"], ["blue", "Blue"], ["purple", "Purple"],
]);

export function isStarColor(c) {
  return typeof c === "string" && PRESET_FAV_COLORS.some(([name]) => name === c);
}

function entriesOf(obj) {
  return isPlainObject(obj) ? Object.entries(obj) : [];
}

export function validFavorites(obj) {
  const out = new Map();
  for (const [id, color] of entriesOf(obj)) if (id !== "" && isStarColor(color)) out.set(id, color);
  return out;
}

export function validAcknowledged(obj) {
  const out = new Map();
  for (const [id, hash] of entriesOf(obj)) if (typeof hash === "string" && ACK_HASH_RULE.test(hash)) out.set(id, hash);
  return out;
}

export function validBankFlags(obj) {
  const out = new Map();
  for (const [name, flags] of entriesOf(obj)) {
    if (isValidBankName(name) && !isBuiltInBank(name)) out.set(name, { ships: isPlainObject(flags) && flags.ships === true });
  }
  return out;
}

// Plain-object copies for messages and storage (own properties, so any key survives).
export const mapToObject = (map) => Object.fromEntries(map);
export const bankFlagsToObject = (map) => Object.fromEntries([...map].map(([name, f]) => [name, { ships: f.ships }]));

// Every row's star follows the overlay. An unstarred row keeps its last colour, which a new star
// without a colour of its own takes again.
export function mirrorStars() {
  for (const row of [...lib.factoryStore, ...lib.presetStore]) {
    row.favorite = lib.favOverlay.has(row.id);
    if (row.favorite) row.favoriteColor = lib.favOverlay.get(row.id);
    else if (typeof row.favoriteColor !== "string") row.favoriteColor = "";
  }
}
