// makeControl: the one entry point every rail uses. The control's shape comes from the registry
// entry alone; the LED toggle and the two knobs whose caption is a menu live here too.

import { setParam } from "../bridge/params.js";
import { DISCRETE_LABELS, defsById, state } from "../bridge/registry.js";
import { el, setAttrIfChanged } from "../page/dom.js";
import { hooks } from "../page/hooks.js";
import { captionOf } from "../vocab/labels.js";
import { controlTitle, withModelGate } from "../vocab/tooltips.js";
import { openEnumChoiceMenu } from "./choice-menu.js";
import { abbreviateChoice, toggleIsOn, toggleNextValue, tuneModeCaption } from "./choices.js";
import { SOURCE_UNDER_LABEL, controlKindFor, tuneModeDefFor } from "./control-kind.js";
import { registerControl } from "./control-registry.js";
import { choiceRows, makeModInSocket, makeSegmented, makeSelect } from "./enum-control.js";
import { makeKnob } from "./knob.js";
import { sourceLabelRefreshers, tuningModeLabelRefreshers } from "./label-refreshers.js";

export function makeControl(d, ariaLabel) {
  const labels = DISCRETE_LABELS.get(d.id);
  switch (controlKindFor(d, (id) => hooks.isModInJack(id))) {
    case "tuning":
      return makeTuningKnob(d, tuneModeDefFor(d.id), ariaLabel);
    case "sourced": {
      const source = SOURCE_UNDER_LABEL.get(d.id);
      return makeSourcedKnob(d, defsById.get(source.src), source, ariaLabel);
    }
    case "socket":
      return makeModInSocket(d, labels, ariaLabel);
    case "segmented":
      return makeSegmented(d, labels, ariaLabel);
    case "select":
      return makeSelect(d, labels, ariaLabel);
    default:
      return makeKnob(d, ariaLabel);
  }
}

// A caption button that keeps its own gestures away from the knob under it.
function captionButton(label) {
  const b = el("button", { type: "button", class: "knob-label knob-label-menu", "aria-haspopup": "listbox", "aria-label": label });
  for (const type of ["dblclick", "keydown", "pointerdown"]) b.addEventListener(type, (e) => e.stopPropagation());
  return b;
}

export function makeSourcedKnob(d, srcDef, source, ariaLabel) {
  const names = DISCRETE_LABELS.get(srcDef.id) || [];
  if (names.length < 2) return makeKnob(d, ariaLabel);
  const button = captionButton(captionOf(srcDef));
  const paint = () => {
    const i = Math.min(names.length - 1, Math.max(0, Math.round(Number(state.values[srcDef.id])) || 0));
    const name = i === 0 && source.off ? source.off : abbreviateChoice(names[i]);
    // It may break after the ">" when the cell is too narrow for both on one line.
    button.replaceChildren(`${name}>`, el("wbr"), source.tail);
  };
  button.addEventListener("click", (e) => {
    e.stopPropagation();
    const i = Math.round(Number(state.values[srcDef.id])) || 0;
    if (!hooks.openChoiceMenu(srcDef, names, button, captionOf(srcDef))) {
      openEnumChoiceMenu(button, choiceRows(names), i, (v) => setParam(srcDef, v), paint, captionOf(srcDef));
    }
  });
  paint();
  sourceLabelRefreshers.set(srcDef.id, paint);
  const knob = makeKnob(d, ariaLabel, { caption: button });
  knob.labelText = button.textContent;
  return knob;
}

export function makeTuningKnob(d, modeDef, ariaLabel) {
  const names = DISCRETE_LABELS.get(modeDef.id) || [];
  const button = captionButton(captionOf(modeDef));
  const paint = () => {
    button.textContent = tuneModeCaption(state.values[modeDef.id], names);
  };
  button.addEventListener("click", (e) => {
    e.stopPropagation();
    const i = Math.round(Number(state.values[modeDef.id])) || 0;
    openEnumChoiceMenu(button, names, i, (v) => setParam(modeDef, v), paint, captionOf(modeDef));
  });
  paint();
  tuningModeLabelRefreshers.set(modeDef.id, paint);
  const knob = makeKnob(d, ariaLabel, { caption: button });
  knob.labelText = button.textContent;
  return knob;
}

// The LED toggle of a two-state feature on a rail's title row.
export function makeParamToggle(d) {
  const led = el("span", { class: "led" });
  const caption = el("span", { class: "toggle-label", text: captionOf(d) });
  const b = el("button", { type: "button", class: "btn small param-toggle", "data-param": d.id }, led, caption);
  b.labelText = captionOf(d);
  b.refresh = () => {
    const on = toggleIsOn(d.id, state.values[d.id]);
    b.classList.toggle("active", on);
    b.setAttribute("aria-pressed", String(on));
    b.refreshTitle();
  };
  b.refreshTitle = () => setAttrIfChanged(b, "title", withModelGate(d.id, controlTitle(d)));
  b.refreshLabel = () => {
    caption.textContent = captionOf(d);
    b.labelText = caption.textContent;
    b.refresh();
  };
  b.addEventListener("click", () => {
    setParam(d, toggleNextValue(d.id, state.values[d.id]));
    b.refresh();
  });
  b.refresh();
  registerControl(d.id, b);
  return b;
}
