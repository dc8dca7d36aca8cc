// The signal-flow overlay on the page: rails off the audio path fade, the page tabs follow, and
// a bar lists the path. Not stored; off at every load.

import { $, el } from "../page/dom.js";
import { railInfo } from "./rail-info.js";
import { FLOW_CHIP_SEPARATOR, flowChips, signalFlowModel } from "./signal-flow.js";
import { surface } from "./surface-state.js";

function railNodes() {
  return [...document.querySelectorAll(".control-module[data-rail], .module-sub[data-rail]")];
}

export function signalFlowState() {
  return surface.signalFlowOn;
}

export function applySignalFlow() {
  if (!globalThis.document) return;
  const on = surface.signalFlowOn;
  document.body.classList.toggle("flow-mode", on);
  const nodes = railNodes();
  const tabs = [...document.querySelectorAll("#page-tabs [data-page]")];
  const bar = $("signal-flow-bar");
  if (!on) {
    for (const node of nodes) node.classList.remove("flow-lit", "flow-dim");
    for (const tab of tabs) tab.classList.remove("flow-lit", "flow-dim");
    if (bar) {
      bar.classList.add("hidden");
      bar.replaceChildren();
    }
    return;
  }
  const model = signalFlowModel(railInfo, nodes.map((n) => n.dataset.rail));
  const lit = new Set(model.path);
  for (const node of nodes) {
    const isLit = lit.has(node.dataset.rail);
    node.classList.toggle("flow-lit", isLit);
    node.classList.toggle("flow-dim", !isLit);
  }
  const litPages = new Set(model.stages.filter((s) => s.on && s.page).map((s) => s.page));
  for (const tab of tabs) {
    const isLit = litPages.has(tab.dataset.page);
    tab.classList.toggle("flow-lit", isLit);
    tab.classList.toggle("flow-dim", !isLit);
  }
  if (bar) {
    const chips = [];
    flowChips(model).forEach((title, i) => {
      if (i) chips.push(el("span", { class: "flow-sep", "aria-hidden": "true", text: FLOW_CHIP_SEPARATOR }));
      chips.push(el("span", { class: "flow-chip", text: title }));
    });
    bar.replaceChildren(...chips);
    bar.classList.remove("hidden");
  }
}

export function setSignalFlow(on) {
  surface.signalFlowOn = Boolean(on);
  const toggle = $("flow-toggle");
  if (toggle) {
    toggle.classList.toggle("active", surface.signalFlowOn);
    toggle.setAttribute("aria-pressed", String(surface.signalFlowOn));
  }
  applySignalFlow();
  return surface.signalFlowOn;
}
