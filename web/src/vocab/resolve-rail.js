// Which registry ids a rail draws: its named ids the registry has, then what its claim prefixes
// absorb, in registry order. One implementation serves drawing and the ownership audit, so the
// two cannot disagree. DOM-free.

import { CHAIN_POS_IDS, isMapValueId } from "./rails.js";

// order: the registry's ids in registry order; has(id): whether the registry carries an id.
// Returns {ids, head, toggles}: grid and title-row ids in drawing order, the title-row ids, and
// the LED toggles.
export function resolveRail(group, order, has) {
  const ids = [];
  const taken = new Set();
  const take = (id) => {
    taken.add(id);
    ids.push(id);
  };
  for (const id of group.ids || []) {
    if (has(id) && !taken.has(id) && !CHAIN_POS_IDS.has(id)) take(id);
  }
  const toggleList = group.toggles || [];
  const excludes = new Set(group.claimExcludes || []);
  const excludePrefixes = group.claimExcludePrefixes || [];
  for (const prefix of group.claims || []) {
    for (const id of order) {
      if (!id.startsWith(prefix) || taken.has(id)) continue;
      if (toggleList.includes(id) || excludes.has(id) || CHAIN_POS_IDS.has(id) || isMapValueId(id)) continue;
      if (excludePrefixes.some((p) => id.startsWith(p))) continue;
      take(id);
    }
  }
  const head = (group.head || []).filter((id) => taken.has(id));
  const toggles = [];
  for (const id of toggleList) {
    if (has(id) && !taken.has(id) && !toggles.includes(id)) toggles.push(id);
  }
  return { ids, head, toggles };
}
