// The patch surface as the rest of the page sees it: the one redraw after any route change, the
// patch mode and the hardwired-cable preference, the parameter writes it follows, and the hooks
// through which the page shell and the rails reach it.

import { registerAfterWrite } from "../bridge/params.js";
import { DISCRETE_LABELS } from "../bridge/registry.js";
import { slotRoutes } from "../bridge/routes.js";
import { modSnapshotState } from "../displays/mod-frames.js";
import { done, onceAfterWrites } from "../page/after-writes.js";
import { $ } from "../page/dom.js";
import { hooks, provideHooks } from "../page/hooks.js";
import { MODEL_GATE_SELECTORS, NORM_LABEL_DEPS } from "../vocab/gates.js";
import { AUDIO_IN_IDS, FLOW_REDRAW_IDS, MOD_IN_BY_ID, jackSelectorIds } from "./audio-jacks.js";
import { refreshAudioInControls, uninstallAudioPatchSurface } from "./audio-surface.js";
import {
  installSurfaceNow, markCablesDirty, markSurfaceDirty, paintCableLayer, refreshCableTitle, renderCables, scheduleRenderCables,
} from "./cable-layer.js";
import { applySignalFlow, setSignalFlow, signalFlowState } from "./flow-overlay.js";
import {
  attenuverterSlot, closeAttenuverter, closePatchMenu, openChoiceMenu, patchMenuModel, positionFloating, refreshAttenuverter,
  repositionFloatingPanels,
} from "./floating-panels.js";
import { jackSourceInfo } from "./jack-keys.js";
import {
  applyJackAtten, applyJackAttens, buildRailJackStrip, clearJackRegistries, makeSourceJack, registerDestAnchor, socketTripleOf,
} from "./jacks.js";
import { buildModMatrixModule, renderModMatrixModules } from "./matrix-module.js";
import { MOD_DEST_JACKS } from "./mod-tables.js";
import { cancelPatchDrag, endPatchDragAt, movePatchDrag, patchDragActive } from "./patch-drag.js";
import { installPatchGestures } from "./patch-gestures.js";
import { hardwiredTitle, normalisePatchMode, patchModeTitle, storeHardwired, storePatchMode } from "./patch-prefs.js";
import { railMotionModel } from "./rail-motion.js";
import { ANNOTATION_IDS } from "./route-texts.js";
import { MOD_DEPTH_IDS } from "./route-mirror.js";
import { surface } from "./surface-state.js";

// The one redraw after any route change, whoever made it. A caller about to rebuild the page
// passes rebuilding: the old page's cables, jacks and gates would be laid out only to be thrown
// away, and the build draws them all anew.
export function patchChanged({ rebuilding = false } = {}) {
  refreshAttenuverter();
  if (rebuilding) {
    markSurfaceDirty();
    hooks.notePatchMaybeEdited();
    return;
  }
  renderModMatrixModules();
  repaintJacks(); // the pass the writes before it queued
  hooks.notePatchMaybeEdited();
  hooks.applyModelGates();
  // The cables measure the page: after every write above, so it is laid out once.
  markSurfaceDirty();
  renderCables();
  if (surface.signalFlowOn) applySignalFlow();
}

export function setShowAllCables(on) {
  surface.showAllCables = Boolean(on);
  paintCableLayer();
}

export function setPatchMode(mode) {
  const m = normalisePatchMode(mode);
  surface.patchMode = m;
  storePatchMode(m);
  surface.showAllCables = m === "cables";
  surface.hover = null;
  document.body.classList.toggle("mode-cables", m === "cables");
  const button = $("patch-mode-toggle");
  if (button) {
    button.classList.toggle("active", m === "cables");
    button.setAttribute("aria-pressed", String(m === "cables"));
    button.setAttribute("title", patchModeTitle(m));
  }
  hooks.packColumns();
  markCablesDirty();
  renderCables();
  return m;
}

let modeWired = false;
export function initPatchMode() {
  const button = $("patch-mode-toggle");
  if (button && !modeWired) {
    modeWired = true;
    button.addEventListener("click", () => setPatchMode(surface.patchMode === "cables" ? "prog" : "cables"));
  }
  setPatchMode(surface.patchMode);
}

export function hardwiredCablesState() {
  return surface.hardwired;
}

export function setHardwiredCables(on, persist = true) {
  const next = Boolean(on);
  const changed = next !== surface.hardwired;
  surface.hardwired = next;
  if (persist) storeHardwired(next);
  const toggle = $("hardwired-toggle");
  if (toggle) {
    toggle.classList.toggle("active", next);
    toggle.setAttribute("aria-pressed", String(next));
    toggle.setAttribute("title", hardwiredTitle(next));
  }
  if (changed) paintCableLayer();
  return next;
}

// The engine's mask of refused jacks arrives with the analysis push; redraw when it changed.
function setAudioPatchRejected(mask) {
  const m = Number(mask) >>> 0;
  if (!Number.isFinite(Number(mask)) || m === surface.rejectedMask) return surface.rejectedMask;
  surface.rejectedMask = m;
  markSurfaceDirty();
  renderCables();
  return m;
}

// A rebuilt page brings its own jacks and controls.
function notePageRebuild() {
  uninstallAudioPatchSurface();
  clearJackRegistries();
  markSurfaceDirty();
}

// Destination rows drawn as a labelled slot in their rail's grid (none of the current table).
function modSlotsForRail(rail) {
  const out = [];
  MOD_DEST_JACKS.forEach((row, dest) => {
    if (row.rail === rail && row.slot) out.push({ dest, legend: row.slot, anchor: row.anchor });
  });
  return out;
}

function redrawAudio() {
  if (!hooks.chainDragging()) scheduleRenderCables();
}

// The overlay follows the values it reads, once per frame at most.
let flowQueued = false;
function scheduleSignalFlow() {
  if (!surface.signalFlowOn || flowQueued) return;
  flowQueued = true;
  const next = globalThis.requestAnimationFrame || ((fn) => setTimeout(fn, 0));
  next(() => {
    flowQueued = false;
    applySignalFlow();
  });
}

registerAfterWrite("normalLabels", (id) => {
  const deps = NORM_LABEL_DEPS.get(id);
  if (deps) refreshAudioInControls(deps);
});
registerAfterWrite("modDepths", (id) => {
  if (MOD_DEPTH_IDS.has(id)) {
    const slot = Number(id.slice(3, -6)) - 1;
    const r = slotRoutes[slot];
    if (r) queueJackAtten(r.destIdx);
    refreshCableTitle(slot);
    refreshAttenuverter();
    scheduleSignalFlow();
  } else if (ANNOTATION_IDS.has(id) || MODEL_GATE_SELECTORS.has(id)) {
    onceAfterWrites(repaintJacks);
  }
});

// A patch load or an undo writes dozens of these ids in one go, and each repaint walks every
// jack: the jacks are repainted once, when the writes of the task are over. So are the inputs of a
// destination whose depths moved, unless every jack was repainted meanwhile.
function repaintJacks() {
  done(repaintJacks);
  done(repaintQueuedDests);
  destsQueued.clear();
  applyJackAttens();
}

const destsQueued = new Set();
function queueJackAtten(destIdx) {
  destsQueued.add(destIdx);
  onceAfterWrites(repaintQueuedDests);
}
function repaintQueuedDests() {
  for (const dest of destsQueued) applyJackAtten(dest);
  destsQueued.clear();
}

registerAfterWrite("audioCables", (id) => {
  if (AUDIO_IN_IDS.has(id) || FLOW_REDRAW_IDS.has(id) || (DISCRETE_LABELS.has(id) && jackSelectorIds().has(id))) redrawAudio();
  if (!MOD_DEPTH_IDS.has(id)) scheduleSignalFlow();
});
registerAfterWrite("modInCables", (id) => {
  if (MOD_IN_BY_ID.has(id)) redrawAudio();
});

// The audio flow changed while its redraws were held back (a chain drop): drawn anew now.
function redrawAudioFlow() {
  markSurfaceDirty();
  renderCables();
}

installPatchGestures();
provideHooks({
  patchChanged,
  renderCables,
  redrawAudioFlow,
  repositionFloatingPanels,
  setAudioPatchRejected,
  initPatchMode,
  cancelPatchDrag,
  closePatchMenu,
  closeAttenuverter,
  movePatchDrag,
  endPatchDragAt,
  patchDragActive,
  patchMenuOpen: () => patchMenuModel() !== null,
  attenuverterOpen: () => attenuverterSlot !== null,
  openChoiceMenu,
  positionFloating,
  isModInJack: (id) => MOD_IN_BY_ID.has(id),
  isAudioInJack: (id) => AUDIO_IN_IDS.has(id),
  jackSourceInfo,
  registerDestAnchor,
  installAudioPatchSurface: installSurfaceNow,
  applySignalFlow,
  setSignalFlow,
  signalFlowState,
  setHardwiredCables,
  hardwiredCablesState,
  buildRailJackStrip,
  modSlotsForRail,
  makeModSlot: () => null,
  socketTripleOf,
  makeSourceJack,
  notePageRebuild,
  railMotionModel: () => railMotionModel(modSnapshotState().frame?.sources),
  buildModMatrixModule,
});
