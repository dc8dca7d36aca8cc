// The console scale: the app shell zooms by --ui-scale, and with auto-resize on the host window
// follows. Opening the editor restores the scale without resizing the host window.

import { postToEngine } from "../bridge/transport.js";
import { $, el } from "../page/dom.js";
import { hooks } from "../page/hooks.js";
import { readStored, writeFlag, writeStored } from "../page/storage.js";
import {
  AUTO_RESIZE_KEY, UI_SCALE_DEFAULT, UI_SCALE_KEY, UI_SCALE_STOPS,
  autoResizeFromStored, clampUiScale, parseStoredScale, scalePercent, windowSizeFor,
} from "./prefs-model.js";

let uiScale = UI_SCALE_DEFAULT;
let autoResizeWindow = autoResizeFromStored(readStored(AUTO_RESIZE_KEY));

const PICKER_IDS = ["ui-scale", "settings-ui-scale"];

export function uiScaleState() {
  return uiScale;
}

// Client-rectangle pixels (scaled inside the zoomed shell) to the shell's layout pixels.
export function fromClientPx(px) {
  return px / uiScale;
}

function setPickers() {
  const value = String(scalePercent(uiScale));
  for (const id of PICKER_IDS) {
    const picker = $(id);
    if (picker) picker.value = value;
  }
}

export function setUiScale(v, shouldResizeWindow = true) {
  const next = clampUiScale(v);
  const moved = next !== uiScale;
  uiScale = next;
  if (globalThis.document) document.documentElement.style.setProperty("--ui-scale", String(next));
  writeStored(UI_SCALE_KEY, String(next));
  setPickers();
  if (moved && shouldResizeWindow && autoResizeWindow) postToEngine({ type: "setWindowSize", ...windowSizeFor(next) });
  if (moved) hooks.renderCables();
  return uiScale;
}

export function autoResizeWindowState() {
  return autoResizeWindow;
}

export function setAutoResizeWindow(on) {
  autoResizeWindow = Boolean(on);
  writeFlag(AUTO_RESIZE_KEY, autoResizeWindow);
  const box = $("settings-auto-resize");
  if (box) box.checked = autoResizeWindow;
  return autoResizeWindow;
}

export function initUiScale() {
  for (const id of PICKER_IDS) {
    const picker = $(id);
    if (!picker) continue;
    picker.replaceChildren(...UI_SCALE_STOPS.map((p) => el("option", { value: String(p), text: `${p}%` })));
    picker.addEventListener("change", () => setUiScale(Number(picker.value) / 100));
  }
  setUiScale(parseStoredScale(readStored(UI_SCALE_KEY)), false);
}
