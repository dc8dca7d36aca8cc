// Calls that run from the page's foundation (the bridge, the boot, the parameter hook, the control
// kit) into the panels built on it. Each panel module installs its own functions with
// provideHooks() while it evaluates; until then a hook does nothing and returns undefined, so the
// page keeps working without a panel and the foundation never imports the panels it serves.

const installed = new Map();

function noop() {
  return undefined;
}

// The hooks the foundation calls, by name. Calling one that no module provided is harmless.
const HOOK_NAMES = [
  // undo and redo
  "noteUndoPoint",
  "undoQuiet",
  // page build and layout
  "buildSections",
  "refreshSections",
  "finishSections",
  "renderPageTabs",
  "builtControl",
  "setVoiceCount",
  "packColumns",
  "drawWarmthArc",
  "notePageRebuild",
  // rails drawn by their own builders instead of the control grid
  "buildScopePanel",
  "buildChainEditor",
  "buildStepSequencer",
  "buildReverbConsole",
  "buildDisplayModule",
  // what other modules draw inside rails and the chrome
  "buildRailJackStrip",
  "modSlotsForRail",
  "makeModSlot",
  "socketTripleOf",
  "applyModelGates",
  "applyResponseSlots",
  "installMapEditor",
  "installCombinerFormula",
  "installTuningPicker",
  "buildPerfBar",
  // delay rail
  "refreshTapeModeUi",
  // patch surface
  "patchChanged",
  "renderCables",
  "redrawAudioFlow",
  "repositionFloatingPanels",
  "setAudioPatchRejected",
  "initPatchMode",
  "initUndoButtons",
  "handleHistoryKey",
  "cancelPatchDrag",
  "closePatchMenu",
  "closeAttenuverter",
  "movePatchDrag",
  "endPatchDragAt",
  "patchDragActive",
  "patchMenuOpen",
  "attenuverterOpen",
  "openChoiceMenu",
  "positionFloating",
  "normLabelFor",
  "isModInJack",
  "isAudioInJack",
  "jackSourceInfo",
  "registerDestAnchor",
  "installAudioPatchSurface",
  "applySignalFlow",
  "setSignalFlow",
  "signalFlowState",
  "setHardwiredCables",
  "hardwiredCablesState",
  "makeSourceJack",
  "railMotionModel",
  "buildModMatrixModule",
  // the chain editor's drag, which holds back the audio cables' redraw
  "chainDragging",
  // live displays
  "adoptModSnapshot",
  "adoptArpState",
  "adoptFilterResponse",
  "adoptFxMeters",
  "adoptOutputPeaks",
  "adoptAnalysis",
  "setMeterSoftClip",
  "pushAnalysisView",
  "startDisplayLoops",
  "applyModDisplay",
  "buildFxMeter",
  "makeFxViz",
  "buildReverbPicture",
  "notePicturesResized",
  "fxHeadLevels",
  "drawAurelVizPending",
  "buildFilterCurve",
  "buildEnvelopeCurve",
  "buildArpStepRow",
  "buildWavePicture",
  "buildLfoPicture",
  "buildOutputMeter",
  // keyboard
  "adoptHostHeldNotes",
  "keyboardFollowPage",
  "updateKeyboardIllumination",
  // tuning
  "noteTuningResult",
  // settings and update notice
  "adoptUpdateInfo",
  "scheduleAutomaticUpdateCheck",
  "initPagePreferences",
  "fromClientPx",
  "applyCustomOrderAndDrag",
  "setAskBeforeOverwrite",
  "askBeforeOverwriteState",
  "presetConfirmState",
  "setPresetConfirm",
  "defaultAuthorState",
  "setDefaultAuthor",
  "toggleSettingsModal",
  "refreshStorageNotice",
  // patch library
  "presetStoreHostHandlers",
  "presetStoreRequestList",
  "presetStoreInit",
  "presetAdoptFactoryBank",
  "presetReadBlindAgain",
  "adoptPatchIdentity",
  "identifyLoadedPatch",
  "noteRegistryCount",
  "adoptRegistryForTags",
  "notePatchMaybeEdited",
  "refreshPatchChip",
  "captureLoadedPatch",
  "restoreLoadedPatch",
  "initHeaderPatchControls",
  "headerSaveDisarm",
  "setPresetBrowser",
  "presetBrowserOpen",
  "setSoundDesigner",
  "soundDesignerState",
  "patchStoreFallback",
];

export const hooks = Object.freeze(
  Object.fromEntries(HOOK_NAMES.map((name) => [name, (...args) => (installed.get(name) || noop)(...args)])),
);

// Runs fn with the undo seam silenced: its writes join the undo point noted before them. Without an
// undo module the writes simply run.
export function quietly(fn) {
  let ran = false;
  hooks.undoQuiet(() => {
    ran = true;
    fn();
  });
  if (!ran) fn();
}

// Installs the given functions by hook name. A later install of the same name replaces the
// earlier one (tests install fakes this way).
export function provideHooks(functions) {
  for (const [name, fn] of Object.entries(functions)) {
    if (!HOOK_NAMES.includes(name)) throw new Error(`unknown page hook: ${name}`);
    if (typeof fn !== "function") throw new Error(`page hook ${name} is not a function`);
    installed.set(name, fn);
  }
}

// For tests: forget every installed hook.
export function resetHooks() {
  installed.clear();
}
