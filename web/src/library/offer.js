// The factory-update offer: a patch of the player's saved from a shipped one hears, once, that the
// shipped patch has changed since. Nothing is replaced unless the player loads the new version.
// DOM-free.

import { lib, libraryView } from "./library-state.js";
import { presetRowById } from "./library-rows.js";
import { presetLoad } from "./loading.js";
import { isFactoryId, validBasedOn } from "./patch-format.js";
import { activeStore } from "./store-state.js";

let offer = null; // {id, name, factoryId, factoryName, factoryHash, basedOnHash, madeWith} while shown

// The shipped parent of a player's row and whether it changed since the row was saved.
export function presetParentState(row) {
  const based = row && !row.factory ? validBasedOn(row.basedOn) : null;
  if (!based) return null;
  const parent = isFactoryId(based.id) ? presetRowById(based.id) : undefined;
  const shipped = Boolean(parent && parent.factory);
  return { based, parent: shipped ? parent : null, changed: shipped && parent.hash !== based.hash };
}

// The offer for the player's row with that id, or null.
export function presetFactoryUpdate(id) {
  const row = lib.presetStore.find((r) => r.id === id);
  const p = presetParentState(row);
  if (!p || !p.changed || lib.acknowledged.get(row.id) === p.parent.hash) return null;
  return {
    id: row.id, name: row.name, factoryId: p.parent.id, factoryName: p.parent.name, factoryHash: p.parent.hash,
    basedOnHash: p.based.hash, madeWith: typeof row.madeWith === "string" ? row.madeWith : "",
  };
}

export function offerText(o) {
  return `"${o.name}" is based on "${o.factoryName}", and the factory version has changed${o.madeWith ? ` since Velorin ${o.madeWith}` : ""}.`;
}

// After every load: shown for a player's row whose shipped parent changed, else taken down.
export function noteOfferAfterLoad(row) {
  offer = row && !row.factory ? presetFactoryUpdate(row.id) : null;
}

export function presetOfferState() {
  return offer ? { ...offer, text: offerText(offer) } : null;
}

// "factory" loads the shipped version; anything else keeps the player's. Either way the answer is
// remembered against the shipped patch's current hash, and the player's file is left as it is.
export function presetOfferAnswer(which) {
  if (!offer) return false;
  const o = offer;
  offer = null;
  lib.acknowledged.set(o.id, o.factoryHash);
  activeStore()?.writeFavorites(o.id);
  if (which === "factory") presetLoad(o.factoryId);
  else libraryView.paintLoadedLine();
  return true;
}
