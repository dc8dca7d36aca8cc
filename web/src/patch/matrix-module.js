// The modulation-matrix module: the routes listed by source, beside the cables, through the same
// route writer.

import { defsById } from "../bridge/registry.js";
import { routeView } from "../bridge/routes.js";
import { makeControl } from "../kit/make-control.js";
import { el } from "../page/dom.js";
import { matrixModel } from "./matrix-model.js";
import { addModRoute, removeModRoute } from "./route-mirror.js";

function render(body) {
  const model = matrixModel(routeView.selectedSourceIdx);
  const tabs = el("div", { class: "matrix-tabs", role: "tablist" });
  for (const tab of model.tabs) {
    const b = el("button", {
      type: "button", role: "tab", class: `matrix-tab${tab.selected ? " active" : ""}`, "aria-selected": String(tab.selected), title: tab.title,
    }, el("span", { class: "matrix-tab-label", text: tab.label }), el("span", { class: "matrix-tab-count", text: tab.count }));
    b.addEventListener("click", () => {
      routeView.selectedSourceIdx = tab.source;
      renderModMatrixModules();
    });
    tabs.append(b);
  }
  const list = el("div", { class: "matrix-body" });
  if (model.empty) list.append(el("div", { class: "matrix-empty", text: model.empty }));
  for (const row of model.rows) {
    const d = defsById.get(row.depthId);
    const remove = el("button", { type: "button", class: "matrix-remove", "aria-label": row.removeName, text: "×" });
    remove.addEventListener("click", () => removeModRoute(row.slot));
    list.append(el("div", { class: "matrix-row" }, el("span", { class: "matrix-dest", title: row.title, text: row.name }), d ? makeControl(d, row.controlName) : null, remove));
  }
  if (model.full) list.append(el("div", { class: "matrix-full", text: model.full }));
  else if (model.chips.length) {
    const chips = el("div", { class: "matrix-chips" });
    for (const chip of model.chips) {
      const b = el("button", { type: "button", class: "matrix-chip", title: chip.title, text: chip.text });
      b.addEventListener("click", () => addModRoute(routeView.selectedSourceIdx, chip.destIdx));
      chips.append(b);
    }
    list.append(chips);
  }
  body.replaceChildren(el("div", { class: "matrix-count", text: model.countLine }), tabs, list);
}

export function buildModMatrixModule(group) {
  const body = el("div", { class: "matrix-content" });
  const section = el("section", { class: "control-module control-module--matrix panel", "data-rail": group?.key || "matrix", "data-family": group?.family || "util" },
    el("div", { class: "module-head" }, el("h3", { class: "module-title", text: group?.title || "Modulation Matrix" })), body);
  render(body);
  return section;
}

// Every route change re-renders the modules of the page shown. They are found in the document
// rather than kept in a list, which would hold the modules of every rebuilt page.
export function renderModMatrixModules() {
  for (const body of globalThis.document?.querySelectorAll(".matrix-content") || []) render(body);
}
