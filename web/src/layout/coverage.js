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

// The membership audit over a registry's ids (registry order). modSources is the number of
// modulation source names the page knows, modSourceInfo the number of their tooltip paragraphs.
export function uiCoverage(registryIds, { groups = GROUPS, modSources = 0, modSourceInfo = 0 } = {}) {
  const { order, has } = registryView(registryIds);
  const owners = new Map(); // id -> owner names
  const own = (id, owner) => {
    const list = owners.get(id);
    if (list) list.push(owner);
    else owners.set(id, [owner]);
  };
  const pages = Object.fromEntries(PAGES.map((p) => [p.key, 0]));
  const ghosts = [];
  let rails = 0;
  for (const g of groups) {
    const r = resolveRail(g, order, has);
    for (const id of [...r.ids, ...r.toggles]) {
      own(id, `rail:${g.key}`);
      rails++;
      if (Object.hasOwn(pages, g.page)) pages[g.page]++;
    }
    for (const id of [...(g.ids || []), ...(g.toggles || [])]) {
      if (!has(id) && !ghosts.includes(id)) ghosts.push(id);
    }
  }
  const masterIds = resolveMaster(order, has);
  for (const id of masterIds) own(id, "header");
  let chain = 0;
  let mapper = 0;
  let depths = 0;
  let deprecated = 0;
  for (const id of order) {
    if (CHAIN_POS_IDS.has(id) || id === CHAIN_MASTER_ID) {
      own(id, "chain");
      chain++;
    } else if (isMapValueId(id)) {
      own(id, "mapper");
      mapper++;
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
  };
}
