// The settings dialog: every machine preference in one place. The markup is part of the document;
// this shows and hides it and binds each control to its setter. No apply step: every change
// takes effect and is stored at once.

import { postToEngine } from "../bridge/transport.js";
import { knobWheelEditsState, setKnobWheelEdits } from "../kit/wheel-pref.js";
import { $ } from "../page/dom.js";
import { hooks } from "../page/hooks.js";
import { autoResizeWindowState, setAutoResizeWindow, setUiScale, uiScaleState } from "./console-scale.js";
import { customLayoutState, resetCustomLayout, setCustomLayout } from "./custom-layout.js";
import {
  askBeforeOverwriteState, defaultAuthorState, presetConfirmState,
  setAskBeforeOverwrite, setDefaultAuthor, setPresetConfirm,
} from "./patch-prefs.js";
import { BASE_WINDOW_HEIGHT, BASE_WINDOW_WIDTH, scalePercent } from "./prefs-model.js";
import { setUpdateCheckEnabled, updateCheckEnabled } from "./update-state.js";

// Check box id -> [the state in force, its setter].
const CHECK_BOXES = [
  ["settings-auto-resize", autoResizeWindowState, (on) => setAutoResizeWindow(on)],
  ["settings-drag-modules", customLayoutState, (on) => setCustomLayout(on)],
  ["settings-knob-wheel", knobWheelEditsState, (on) => setKnobWheelEdits(on, true)],
  ["settings-hardwired", () => hooks.hardwiredCablesState(), (on) => hooks.setHardwiredCables(on, true)],
  ["settings-flow", () => hooks.signalFlowState(), (on) => hooks.setSignalFlow(on)],
  ["settings-confirm-overwrite", askBeforeOverwriteState, (on) => setAskBeforeOverwrite(on)],
  ["settings-confirm-leave", presetConfirmState, (on) => setPresetConfirm(on)],
  ["settings-sound-designer", () => hooks.soundDesignerState(), (on) => hooks.setSoundDesigner(on, true)],
  ["settings-update-check", updateCheckEnabled, (on) => setUpdateCheckEnabled(on)],
];

export function settingsModalOpen() {
  const modal = $("settings-modal");
  return Boolean(modal) && !modal.classList.contains("hidden");
}

function markToggle(open) {
  const button = $("settings-toggle");
  if (!button) return;
  button.classList.toggle("active", open);
  button.setAttribute("aria-pressed", String(open));
}

function showStateInForce() {
  const scale = $("settings-ui-scale");
  if (scale) scale.value = String(scalePercent(uiScaleState()));
  for (const [id, state] of CHECK_BOXES) {
    const box = $(id);
    if (box) box.checked = Boolean(state());
  }
  const author = $("settings-author");
  if (author) author.value = defaultAuthorState();
}

export function openSettingsModal() {
  const modal = $("settings-modal");
  if (!modal) return;
  modal.classList.remove("hidden");
  markToggle(true);
  showStateInForce();
}

export function closeSettingsModal() {
  const modal = $("settings-modal");
  if (modal) modal.classList.add("hidden");
  markToggle(false);
}

export function toggleSettingsModal() {
  if (settingsModalOpen()) closeSettingsModal();
  else openSettingsModal();
}

function on(id, type, fn) {
  const node = $(id);
  if (node) node.addEventListener(type, fn);
}

export function initSettingsModal() {
  on("settings-toggle", "click", toggleSettingsModal);
  on("settings-close-btn", "click", closeSettingsModal);
  on("settings-done-btn", "click", closeSettingsModal);
  on("settings-backdrop", "click", closeSettingsModal);
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && settingsModalOpen()) closeSettingsModal();
  });

  // The scale picker is bound with the console's own picker (initUiScale).
  on("settings-reset-window", "click", () => {
    setUiScale(1, false);
    postToEngine({ type: "setWindowSize", width: BASE_WINDOW_WIDTH, height: BASE_WINDOW_HEIGHT });
  });
  on("settings-theme-btn", "click", () => $("theme-toggle")?.click());
  on("settings-reset-layout", "click", resetCustomLayout);
  for (const [id, , set] of CHECK_BOXES) on(id, "change", (e) => set(e.target.checked));
  on("settings-author", "input", (e) => setDefaultAuthor(e.target.value));

  showStateInForce();
}
