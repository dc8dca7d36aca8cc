// Which library patch is loaded and whether the panel still holds it. "Edited" is never a flag
// the writers set: it is the answer of comparing the panel with the snapshot the patch was loaded
// from, once per burst of writes. The identity is reported to the plug-in ("notePatch"), which
// keeps it with the host's saved state and sends it back when the editor opens. DOM-free.

import { packValues, unpackValues } from "../bridge/packed-values.js";
import { defsById } from "../bridge/registry.js";
import { postToEngine } from "../bridge/transport.js";
import { isPlainObject, lib, libraryView } from "./library-state.js";
import { isWritableOwn, presetAll, rowExpansion, sameName } from "./library-rows.js";
import { presetCapture, snapshotsAgree } from "./snapshot.js";

export const PATCH_EDIT_SETTLE_MS = 180;
export const PATCH_UNNAMED = "Unsaved";

export const identity = {
  loadedPatchName: null, // null until the registry arrives
  loadedPatchId: "",
  loadedPatchBaseline: null,
  patchEdited: false,
  patchEditTimer: null,
  loadedPatchUnresolved: false,
  registryCount: null,
  patchIdentitySuppress: false,
  lastPostedPatchIdentity: null,
};

function cancelPendingCompare() {
  if (identity.patchEditTimer !== null) clearTimeout(identity.patchEditTimer);
  identity.patchEditTimer = null;
}

// The library rows the comparisons walk: browser order, stubs skipped.
function comparableRows() {
  return presetAll().filter((p) => !p.stub);
}

export function notePatchLoaded(name, snapshot, meta) {
  const n = typeof name === "string" && name !== "" ? name : PATCH_UNNAMED;
  identity.loadedPatchName = n;
  identity.loadedPatchId = n !== PATCH_UNNAMED && meta && typeof meta.id === "string" ? meta.id : "";
  identity.loadedPatchUnresolved = false;
  identity.loadedPatchBaseline = isPlainObject(snapshot) ? snapshot : presetCapture();
  identity.patchEdited = false;
  cancelPendingCompare();
  refreshPatchChip();
}

// Runs the comparison a burst of writes scheduled.
export function comparePanelWithBaseline() {
  identity.patchEditTimer = null;
  if (!identity.loadedPatchBaseline) return;
  const panel = presetCapture();
  const edited = !snapshotsAgree(identity.loadedPatchBaseline, panel);
  if (edited === identity.patchEdited) return;
  if (edited) {
    // A host state restored into an open editor shows up as a panel that holds another patch.
    const match = comparableRows().find((p) => p.id !== identity.loadedPatchId && snapshotsAgree(rowExpansion(p), panel));
    if (match) {
      notePatchLoaded(match.name, panel, { id: match.id });
      return;
    }
  }
  identity.patchEdited = edited;
  refreshPatchChip();
}

// The hook after every parameter write and route edit.
export function notePatchMaybeEdited() {
  if (!identity.loadedPatchBaseline || identity.patchEditTimer !== null) return;
  identity.patchEditTimer = setTimeout(comparePanelWithBaseline, PATCH_EDIT_SETTLE_MS);
}

// The first library patch in browser order that the panel holds, else "Unsaved".
export function identifyLoadedPatch() {
  if (defsById.size === 0) return null;
  const panel = presetCapture();
  const match = comparableRows().find((p) => snapshotsAgree(rowExpansion(p), panel));
  if (match) notePatchLoaded(match.name, panel, { id: match.id });
  else notePatchLoaded(PATCH_UNNAMED, panel, {});
  return identity.loadedPatchName;
}

function findIdentityRow(id, name) {
  const rows = presetAll();
  if (typeof id === "string" && id !== "") {
    const byId = rows.find((p) => p.id === id && !p.stub);
    if (byId) return byId;
  }
  return lib.presetStore.find((p) => isWritableOwn(p) && sameName(p.name, name)) ||
    rows.find((p) => !p.stub && p.name === name);
}

// Takes {id, name, edited} from the host; false when it names no patch.
export function adoptPatchIdentity(patch) {
  const name = isPlainObject(patch) && typeof patch.name === "string" ? patch.name.trim() : "";
  if (name === "") return false;
  const id = typeof patch.id === "string" ? patch.id : "";
  identity.patchIdentitySuppress = true;
  try {
    const row = findIdentityRow(id, name);
    const panel = presetCapture();
    if (row) {
      const baseline = rowExpansion(row);
      notePatchLoaded(row.name, baseline, { id: row.id });
      // The host's edited flag is not trusted when the patch itself can be compared.
      identity.patchEdited = !snapshotsAgree(baseline, panel);
    } else {
      notePatchLoaded(name, panel, { id });
      identity.loadedPatchUnresolved = true;
      identity.patchEdited = patch.edited === true;
    }
    refreshPatchChip();
  } finally {
    identity.patchIdentitySuppress = false;
  }
  return true;
}

// Each baseline packed once, however many steps of the history it stands beside.
const packedBaselines = new WeakMap();

function packedBaseline(baseline) {
  if (!isPlainObject(baseline)) return null;
  let packed = packedBaselines.get(baseline);
  if (!packed) {
    packed = { format: baseline.format, values: packValues(isPlainObject(baseline.values) ? baseline.values : {}), routes: baseline.routes };
    packedBaselines.set(baseline, packed);
  }
  return packed;
}

// The loaded patch as the edit history keeps it beside the values of each step, or null before the
// registry: undoing a patch load must bring back the name the restored sound was loaded under.
export function captureLoadedPatch() {
  if (identity.loadedPatchName === null) return null;
  return {
    name: identity.loadedPatchName,
    id: identity.loadedPatchId,
    baseline: packedBaseline(identity.loadedPatchBaseline),
    unresolved: identity.loadedPatchUnresolved,
  };
}

// Two identities name the same patch: by id when either has one, else by name.
function samePatch(a, b) {
  if (a.id || b.id) return a.id === b.id;
  return a.name === b.name;
}

// Puts back a loaded patch that captureLoadedPatch took, after the history restored the values it
// went with. The same patch stays as it is (its baseline may be newer, after a save); another one
// becomes the loaded patch again under its current name (a rename since is kept), with the panel
// compared against what it was loaded as. Returns the row it names, null when nothing changed.
export function reinstateLoadedPatch(saved) {
  if (!isPlainObject(saved) || typeof saved.name !== "string" || identity.loadedPatchName === null) return null;
  const current = { id: identity.loadedPatchId, name: identity.loadedPatchName };
  if (samePatch(saved, current)) return null;
  const row = saved.id ? presetAll().find((p) => p.id === saved.id && !p.stub) : null;
  // A patch deleted since keeps its name without an id, as a deleted loaded patch does.
  const keepId = Boolean(row) || saved.unresolved === true;
  identity.loadedPatchName = row ? row.name : saved.name;
  identity.loadedPatchId = keepId ? saved.id : "";
  identity.loadedPatchUnresolved = !row && saved.unresolved === true;
  const baseline = isPlainObject(saved.baseline) && saved.baseline.values ? saved.baseline : null;
  identity.loadedPatchBaseline = baseline ? { ...baseline, values: unpackValues(baseline.values) } : presetCapture();
  cancelPendingCompare();
  identity.patchEdited = !snapshotsAgree(identity.loadedPatchBaseline, presetCapture());
  refreshPatchChip();
  return row || { id: identity.loadedPatchId, name: identity.loadedPatchName };
}

export function noteRegistryCount(n) {
  identity.registryCount = Number.isFinite(n) ? n : null;
  refreshPatchChip();
}

export function patchChipState() {
  return {
    name: identity.loadedPatchName,
    id: identity.loadedPatchId,
    edited: identity.patchEdited,
    identified: identity.loadedPatchName !== null,
  };
}

// The loaded row: by id, else the player's own row of that name, else any row of that name.
export function presetLoadedEntry() {
  if (identity.loadedPatchName === null && defsById.size > 0) identifyLoadedPatch();
  const name = identity.loadedPatchName;
  if (name === null || name === PATCH_UNNAMED) return null;
  const rows = presetAll();
  if (identity.loadedPatchId) {
    const byId = rows.find((p) => p.id === identity.loadedPatchId);
    if (byId) return byId;
  }
  return lib.presetStore.find((p) => p.name === name) || rows.find((p) => p.name === name) || null;
}

// Pairs of library patches the comparison cannot tell apart, each "name|name".
export function patchLibraryCollisions() {
  const rows = comparableRows();
  const snaps = rows.map(rowExpansion);
  const out = [];
  for (let i = 0; i < rows.length; i++) {
    for (let j = i + 1; j < rows.length; j++) {
      if (snapshotsAgree(snaps[i], snaps[j])) out.push(`${rows[i].name}|${rows[j].name}`);
    }
  }
  return out;
}

export function postPatchIdentity() {
  if (identity.loadedPatchName === null || identity.patchIdentitySuppress) return;
  const name = identity.loadedPatchName === PATCH_UNNAMED ? "" : identity.loadedPatchName;
  const id = name ? identity.loadedPatchId : "";
  const edited = identity.patchEdited;
  const text = `${id}\u0000${name}\u0000${edited ? 1 : 0}`;
  if (text === identity.lastPostedPatchIdentity) return;
  identity.lastPostedPatchIdentity = text;
  postToEngine({ type: "notePatch", id, name, edited });
}

export function refreshPatchChip() {
  libraryView.paintLoadedLine();
  libraryView.paintHeaderCluster();
  postPatchIdentity();
  libraryView.paintChip();
}

// What the header's patch chip shows. overwrite: the header's Save asks to overwrite.
export function patchChipTexts(overwrite = false) {
  const name = identity.loadedPatchName;
  if (name === null) {
    return { name: "…", edited: false, title: "Waiting for the engine's registry.", label: "Patch: waiting for the engine" };
  }
  const edited = identity.patchEdited;
  if (overwrite) {
    return {
      name,
      edited,
      title: `"${name}" will be OVERWRITTEN by the patch you have.\nPress SAVE again to confirm; Escape cancels.`,
      label: `Patch ${name}. Saving will overwrite it — press SAVE again to confirm, or Escape to cancel.`,
    };
  }
  let title = name + (edited ? " — edited since it was loaded" : "") + "\nClick to open the preset browser.";
  if (identity.registryCount !== null) title += `\n${identity.registryCount} parameters`;
  return { name, edited, title, label: `Patch ${name}${edited ? ", edited" : ", unedited"}. Open the preset browser.` };
}
