// The Display rail of the Circuit page: the overlay and preference switches, and the console
// preferences moved in from their park.

import { knobWheelEditsState, setKnobWheelEdits } from "../kit/wheel-pref.js";
import { $, el } from "../page/dom.js";
import { hooks } from "../page/hooks.js";
import { moduleEls } from "./built.js";

function ledButton(id, text, onClick) {
  const b = el("button", { type: "button", id, class: "btn small param-toggle overlay-toggle", "aria-pressed": "false" },
    el("span", { class: "led" }), el("span", { class: "toggle-label", text }));
  b.addEventListener("click", onClick);
  return b;
}

export function installOverlayToggles() {
  const rail = moduleEls.get("display");
  if (!rail) return;
  const row = el("div", { class: "module-toggles overlay-toggles" },
    ledButton("flow-toggle", "Flow", () => hooks.setSignalFlow(!hooks.signalFlowState())),
    ledButton("knob-wheel-toggle", "Wheel Edits", () => setKnobWheelEdits(!knobWheelEditsState(), true)),
    ledButton("hardwired-toggle", "Hardwired", () => hooks.setHardwiredCables(!hooks.hardwiredCablesState())),
    ledButton("overwrite-ask-toggle", "Ask Before Overwrite", () => hooks.setAskBeforeOverwrite(!hooks.askBeforeOverwriteState())),
    ledButton("display-settings-toggle", "Settings ⚙", () => hooks.toggleSettingsModal()));
  rail.append(row);
  // In the document first: the setters find their buttons by id. Nothing is stored here.
  const flow = $("flow-toggle");
  const flowOn = Boolean(hooks.signalFlowState());
  flow.classList.toggle("active", flowOn);
  flow.setAttribute("aria-pressed", String(flowOn));
  setKnobWheelEdits(knobWheelEditsState(), false);
  hooks.setHardwiredCables(Boolean(hooks.hardwiredCablesState()), false);
  hooks.setAskBeforeOverwrite(Boolean(hooks.askBeforeOverwriteState()), false);
  const prefs = $("console-prefs");
  if (prefs) rail.append(prefs);
}
