// Once per page load, the player's older patches gain the tags their sound and name imply.
// DOM-free.

import { autoTagsFor, presetMergeTags } from "./auto-tags.js";
import { isPlainObject, lib, libraryView } from "./library-state.js";
import { registryKnown } from "./patch-reading.js";
import { activeStore } from "./store-state.js";

const looked = new Set();

// The number of rows rewritten. Each row is looked at once per page session (a folder that
// refuses the write is asked once). Nothing happens before the registry is known.
export function presetBackfillAutoTags() {
  if (!registryKnown()) return 0;
  let rewritten = 0;
  for (const row of lib.presetStore) {
    if (looked.has(row.id) || row.factory || row.readOnly || row.stub) continue;
    if (!isPlainObject(row.values) || Object.keys(row.values).length === 0) continue;
    looked.add(row.id);
    const merged = presetMergeTags(row.tags, autoTagsFor(row));
    if (merged.length <= presetMergeTags(row.tags, []).length) continue;
    row.tags = merged;
    activeStore()?.write(row);
    rewritten++;
  }
  if (rewritten) libraryView.redrawBrowser();
  return rewritten;
}

export function autoTagBackfillReset() {
  looked.clear();
}

// Called once the registry is known.
export function adoptRegistryForTags() {
  libraryView.redrawBrowser();
  presetBackfillAutoTags();
}
