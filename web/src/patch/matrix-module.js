// The modulation-matrix module: the routes listed by source, beside the cables, through the same
// route writer.

import { defsById } from "../bridge/registry.js";
import { routeView } from "../bridge/routes.js";
import { controlFor, registerControl } from "../kit/control-registry.js";
import { makeControl } from "../kit/make-control.js";
import { el, setAttrIfChanged, setTextIfChanged } from "../page/dom.js";
import { matrixModel } from "./matrix-model.js";
import { addModRoute, removeModRoute } from "./route-mirror.js";

// What a module's body holds between renders: a route change repaints it in place rather than
// building its hundreds of buttons anew, which made the browser lay out the module again on every
// route report.
const views = new WeakMap();

function viewOf(body) {
  let v = views.get(body);
  if (v) return v;
  v = {
    count: el("div", { class: "matrix-count" }),
    tabs: el("div", { class: "matrix-tabs", role: "tablist" }),
    list: el("div", { class: "matrix-body" }),
    empty: el("div", { class: "matrix-empty" }),
    full: el("div", { class: "matrix-full" }),
    chipBox: el("div", { class: "matrix-chips" }),
    tabEls: [],
    rows: new Map(), // slot|destination|source -> {node, dest, remove, control, depthId}
    chips: new Map(), // destination -> button
  };
  body.replaceChildren(v.count, v.tabs, v.list);
  views.set(body, v);
  return v;
}

function makeTab(tab) {
  const label = el("span", { class: "matrix-tab-label" });
  const count = el("span", { class: "matrix-tab-count" });
  const b = el("button", { type: "button", role: "tab" }, label, count);
  b.addEventListener("click", () => {
    routeView.selectedSourceIdx = tab.source;
    renderModMatrixModules();
  });
  return { b, label, count };
}

function makeRow(row) {
  const d = defsById.get(row.depthId);
  const remove = el("button", { type: "button", class: "matrix-remove", text: "×" });
  remove.addEventListener("click", () => removeModRoute(row.slot));
  const dest = el("span", { class: "matrix-dest" });
  const control = d ? makeControl(d, row.controlName) : null;
  // The element the registry holds for the depth: a row kept across renders takes it back, as a
  // row built anew would.
  const registered = control ? controlFor(row.depthId) : null;
  return { node: el("div", { class: "matrix-row" }, dest, control, remove), dest, remove, registered, depthId: row.depthId, fresh: true };
}

function makeChip(destIdx) {
  const b = el("button", { type: "button", class: "matrix-chip" });
  b.addEventListener("click", () => addModRoute(routeView.selectedSourceIdx, destIdx));
  return b;
}

// Puts the children in place only when they differ from those there.
function placeChildren(parent, children) {
  const now = parent.childNodes;
  if (now.length === children.length && children.every((c, i) => now[i] === c)) return;
  parent.replaceChildren(...children);
}

function render(body) {
  const model = matrixModel(routeView.selectedSourceIdx);
  const v = viewOf(body);
  setTextIfChanged(v.count, model.countLine);
  model.tabs.forEach((tab, i) => {
    if (!v.tabEls[i]) {
      v.tabEls[i] = makeTab(tab);
      v.tabs.append(v.tabEls[i].b);
    }
    const { b, label, count } = v.tabEls[i];
    setAttrIfChanged(b, "class", `matrix-tab${tab.selected ? " active" : ""}`);
    setAttrIfChanged(b, "aria-selected", String(tab.selected));
    setAttrIfChanged(b, "title", tab.title);
    setTextIfChanged(label, tab.label);
    setTextIfChanged(count, tab.count);
  });
  for (const extra of v.tabEls.splice(model.tabs.length)) extra.b.remove();

  const children = [];
  if (model.empty) {
    setTextIfChanged(v.empty, model.empty);
    children.push(v.empty);
  }
  const rows = new Map();
  for (const row of model.rows) {
    const key = `${row.slot}|${row.destIdx}|${routeView.selectedSourceIdx}`;
    const r = v.rows.get(key) || makeRow(row);
    rows.set(key, r);
    setTextIfChanged(r.dest, row.name);
    setAttrIfChanged(r.dest, "title", row.title);
    setAttrIfChanged(r.remove, "aria-label", row.removeName);
    if (r.registered && !r.fresh) {
      registerControl(r.depthId, r.registered);
      r.registered.refresh?.();
    }
    r.fresh = false;
    children.push(r.node);
  }
  v.rows = rows;
  if (model.full) {
    setTextIfChanged(v.full, model.full);
    children.push(v.full);
  } else if (model.chips.length) {
    const chips = model.chips.map((chip) => {
      let b = v.chips.get(chip.destIdx);
      if (!b) v.chips.set(chip.destIdx, (b = makeChip(chip.destIdx)));
      setAttrIfChanged(b, "title", chip.title);
      setTextIfChanged(b, chip.text);
      return b;
    });
    placeChildren(v.chipBox, chips);
    children.push(v.chipBox);
  }
  placeChildren(v.list, children);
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
