// The patch menus as lists of items {label, family, source, destination, enabled, reason}, and what
// choosing one does. DOM-free: the floating panel draws the model and calls choosePatchMenuItem.

import { setParam } from "../bridge/params.js";
import { MOD_SOURCES, defsById } from "../bridge/registry.js";
import { slotRoutes } from "../bridge/routes.js";
import { jackMenuOrder } from "../kit/choices.js";
import { jackSourceInfo, patchValidity } from "./jack-keys.js";
import { MOD_DESTINATIONS, MOD_DEST_JACKS, MOD_SOURCE_JACKS } from "./mod-tables.js";
import { addModRoute, removeModRoute } from "./route-mirror.js";
import { destName, sourceName } from "./route-texts.js";

export const NONE_LABEL = "NONE";
export const NOTHING_PATCHED = "nothing patched here";

function sourceItems(destIdx, replacing) {
  const items = [];
  for (let s = 0; s < MOD_SOURCES.length; s++) {
    if (!MOD_SOURCE_JACKS[s]) continue;
    const reason = patchValidity(`src:${s}`, `dst:${destIdx}`, replacing);
    items.push({ label: sourceName(s), family: MOD_SOURCE_JACKS[s].family, source: s, destination: destIdx, enabled: !reason, reason });
  }
  return items;
}

export function sourceMenuModel(destIdx) {
  return { kind: "source", title: `Modulate ${destName(destIdx)} with…`, destination: destIdx, slot: null, items: sourceItems(destIdx, null) };
}

// The menu of one input: NONE, then the sources; choosing replaces the route the input holds.
export function slotMenuModel(destIdx, slot) {
  const held = slot !== null && slot >= 0 && slotRoutes[slot]?.destIdx === destIdx ? slot : null;
  const none = {
    label: NONE_LABEL, family: null, source: null, destination: destIdx, none: true,
    enabled: held !== null, reason: held !== null ? "" : NOTHING_PATCHED,
  };
  return { kind: "slot", title: `Modulate ${destName(destIdx)} with…`, destination: destIdx, slot: held, items: [none, ...sourceItems(destIdx, held)] };
}

export function destMenuModel(sourceIdx) {
  const items = [];
  MOD_DEST_JACKS.forEach((row, d) => {
    if (!row.rail || d >= MOD_DESTINATIONS.length) return;
    const reason = patchValidity(`src:${sourceIdx}`, `dst:${d}`, null);
    items.push({ label: destName(d), family: row.family, source: sourceIdx, destination: d, enabled: !reason, reason });
  });
  return { kind: "dest", title: `Send ${sourceName(sourceIdx)} to…`, source: sourceIdx, slot: null, items };
}

// A selector that names sources, grouped like the page's source lists. caption.off: what entry 0
// really means, printed in brackets after its label.
export function choiceMenuModel(paramId, labels, title, caption = {}) {
  const lead = labels.length - MOD_SOURCES.length;
  const rows = jackMenuOrder(labels, MOD_SOURCES.length, (s) => jackSourceInfo(s));
  const items = rows.map((row) => {
    if (row.heading !== undefined) return { heading: row.heading };
    const s = row.index - lead;
    const named = s >= 0 && s < MOD_SOURCES.length && MOD_SOURCE_JACKS[s];
    const label = row.index === 0 && caption.off ? `${row.text} (${caption.off})` : row.text;
    return { label, family: named ? MOD_SOURCE_JACKS[s].family : null, value: row.index, param: paramId, enabled: true, reason: "" };
  });
  return { kind: "choice", title: `${title}…`, param: paramId, items };
}

// Runs a chosen item. Returns {reason} when it was refused, {openSlot} when a new route should
// open its amount panel, else {}.
export function choosePatchMenuItem(menu, i) {
  const item = menu?.items?.[i];
  if (!item || item.heading !== undefined) return { reason: "no such item" };
  if (!item.enabled) return { reason: item.reason };
  if (menu.kind === "choice") {
    const d = defsById.get(menu.param);
    if (d) setParam(d, item.value);
    return {};
  }
  if (menu.kind === "slot") {
    const held = menu.slot;
    if (held !== null && !item.none && slotRoutes[held]?.sourceIdx === item.source) return {};
    if (held !== null) removeModRoute(held);
    if (item.none) return {};
    return addModRoute(item.source, item.destination) < 0 ? { reason: "matrix full" } : {};
  }
  const slot = addModRoute(item.source, item.destination);
  return slot < 0 ? { reason: "matrix full" } : { openSlot: slot };
}
