// Where every registry parameter lives: on a rail, in the header, in the chain editor, in the
// mapping generator's editor, as a route's depth ring, or in the retired set that is never drawn.
// Anything else is a leftover, drawn on the Circuit page's "Other" rail. DOM-free.

import { DEPRECATED_PARAMS } from "../vocab/deprecated.js";
import { UI_LABELS } from "../vocab/labels.js";
import { resolveMaster } from "../vocab/master.js";
import { PAGES } from "../vocab/pages.js";
import { CHAIN_MASTER_ID, CHAIN_POS_IDS, GROUPS, MOD_MATRIX_ID_SET, isMapValueId } from "../vocab/rails.js";
import { resolveRail } from "../vocab/resolve-rail.js";

export const OTHER_RAIL = Object.freeze({ key: "other", title: "Other", family: "util", page: "circuit", ids: [] });

function registryView(registryIds) {
  const order = [...registryIds].map(String);
  const set = new Set(order);
  return { order, has: (id) => set.has(id) };
}

// Every rail resolved against the registry, by key, in table order.
export function resolveAllRails(order, has, groups = GROUPS) {
  const out = new Map();
  for (const g of groups) out.set(g.key, resolveRail(g, order, has));
  return out;
}

function ownedByAnEditor(id) {
  return CHAIN_POS_IDS.has(id) || id === CHAIN_MASTER_ID || isMapValueId(id);
}

// Registry ids that no rail and not the header owns, and that are not drawn by an editor, not a
// route depth and not retired.
export function leftoverIds(order, has, resolved = resolveAllRails(order, has)) {
  const claimed = new Set(resolveMaster(order, has));
  for (const r of resolved.values()) {
    for (const id of r.ids) claimed.add(id);
    for (const id of r.toggles) claimed.add(id);
  }
  return order.filter((id) =>
    !claimed.has(id) && !ownedByAnEditor(id) && !MOD_MATRIX_ID_SET.has(id) && !DEPRECATED_PARAMS.has(id));
}

// The page a drawn control of each owner stands on: a rail's own page (the effects are drawn with
// the voice page), the header on every page, the chain editor with the effects, the mapping
// generator's editor on its rail's page.
function pageOfOwner(owner, groupsByKey) {
  if (owner === "header") return "*";
  if (owner === "chain") return "voice";
  if (owner === "mapper") return groupsByKey.get("mapgen")?.page || "arp";
  const g = groupsByKey.get(owner.slice("rail:".length));
  if (!g) return "";
  if (g.strip) return "*";
  return g.page === "fx" ? "voice" : g.page;
}

// The membership audit over a registry's ids (registry order). modSources is the number of
// modulation source names the page knows, modSourceInfo the number of their tooltip paragraphs.
// carried(id, page), when given, tells whether a drawn control on that page carries the id ("*":
// any page); an owner counts only for an id that one carries, and an owned id that none carries is
// listed in undrawn (and so is an orphan). placed maps every counted id to its owner and page.
export function uiCoverage(registryIds, { groups = GROUPS, modSources = 0, modSourceInfo = 0, carried = null } = {}) {
  const { order, has } = registryView(registryIds);
  const groupsByKey = new Map(groups.map((g) => [g.key, g]));
  const owners = new Map(); // id -> owner names
  const placed = new Map(); // id -> {owner, page}
  const undrawn = [];
  const own = (id, owner) => {
    const page = pageOfOwner(owner, groupsByKey);
    if (carried && !carried(id, page)) {
      if (!undrawn.includes(id)) undrawn.push(id);
      return false;
    }
    const list = owners.get(id);
    if (list) list.push(owner);
    else owners.set(id, [owner]);
    if (!placed.has(id)) placed.set(id, { owner, page });
    return true;
  };
  const pages = Object.fromEntries(PAGES.map((p) => [p.key, 0]));
  const ghosts = [];
  let rails = 0;
  for (const g of groups) {
    const r = resolveRail(g, order, has);
    for (const id of [...r.ids, ...r.toggles]) {
      if (!own(id, `rail:${g.key}`)) continue;
      rails++;
      if (Object.hasOwn(pages, g.page)) pages[g.page]++;
    }
    for (const id of [...(g.ids || []), ...(g.toggles || [])]) {
      if (!has(id) && !ghosts.includes(id)) ghosts.push(id);
    }
  }
  const masterIds = resolveMaster(order, has).filter((id) => own(id, "header"));
  let chain = 0;
  let mapper = 0;
  let depths = 0;
  let deprecated = 0;
  for (const id of order) {
    if (CHAIN_POS_IDS.has(id) || id === CHAIN_MASTER_ID) {
      if (own(id, "chain")) chain++;
    } else if (isMapValueId(id)) {
      if (own(id, "mapper")) mapper++;
    }
    if (MOD_MATRIX_ID_SET.has(id)) depths++;
    if (DEPRECATED_PARAMS.has(id)) deprecated++;
  }
  const orphans = order.filter((id) => !owners.has(id) && !DEPRECATED_PARAMS.has(id) && !MOD_MATRIX_ID_SET.has(id));
  const duplicates = order.filter((id) => (owners.get(id) || []).length > 1);
  const drawn = order.filter((id) => owners.has(id));
  return {
    total: order.length,
    orphans,
    deprecated,
    duplicates,
    ghosts,
    labelled: drawn.filter((id) => UI_LABELS.has(id)).length,
    modSources,
    modSourceInfo,
    rails,
    chain,
    mapper,
    depths,
    drawn: drawn.length,
    pages,
    master: masterIds.length,
    masterIds,
    undrawn,
    placed,
  };
}
