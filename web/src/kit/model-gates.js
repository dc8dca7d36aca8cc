// Painting the model gates and the filter response slots on the built controls: an inert control is
// dimmed and its tooltip ends with the gate line; each filter rail's response slot shows only the
// control its selected model reads.

import { registerAfterWrite } from "../bridge/params.js";
import { valueOf } from "../bridge/registry.js";
import { keepCollectionsWithConsole } from "../page/console-state.js";
import { el, setAttrIfChanged } from "../page/dom.js";
import { provideHooks } from "../page/hooks.js";
import {
  MODEL_GATES, MODEL_GATE_SELECTORS, RESPONSE_SLOT_SELECTORS, modelGateLive, normLabelFor,
  responseIdAt, responseIdsFor, variantIdAt, variantIdsFor, withModelGate, withoutModelGate,
} from "../vocab/gates.js";
import { controlFor } from "./control-registry.js";

export const INERT_CLASS = "gate-inert";
export const SLOT_SHOWN_CLASS = "slot-shown";

// The own tooltip of a control that cannot recompose its tooltip itself, keyed by the element so a
// rebuilt control brings its own.
const ownTitles = new WeakMap();

function paintTitle(id, node) {
  if (typeof node.refreshTitle === "function") {
    node.refreshTitle();
    return;
  }
  if (!ownTitles.has(node)) ownTitles.set(node, withoutModelGate(node.getAttribute("title")));
  const title = withModelGate(id, ownTitles.get(node));
  if (title) node.setAttribute("title", title);
  else node.removeAttribute("title");
}

export function applyModelGates() {
  for (const [id, record] of MODEL_GATES) {
    const node = controlFor(id);
    if (!node) continue;
    // A response slot shows or hides its members itself; their tooltips still follow the model.
    if (!record.bySlot) node.classList.toggle(INERT_CLASS, !modelGateLive(id));
    paintTitle(id, node);
  }
}

// prefix -> {prefix, by, members: [{id, el}], variants: [{id, el}], showing, variantShowing}, for
// the slots of the current page build; a new slot of the same prefix replaces the old one.
export const responseSlots = new Map();
keepCollectionsWithConsole(responseSlots);

function showOnly(list, want) {
  let showing = null;
  for (const { id, el: node } of list) {
    const shown = id === want;
    node.classList.toggle(SLOT_SHOWN_CLASS, shown);
    // Written only when they change: the slots are applied again on every patch load.
    if (node.inert !== !shown) node.inert = !shown;
    if (shown) {
      if (node.hasAttribute("aria-hidden")) node.removeAttribute("aria-hidden");
      showing = id;
    } else {
      setAttrIfChanged(node, "aria-hidden", "true");
    }
  }
  return showing;
}

export function applyResponseSlot(s) {
  const v = valueOf(s.by);
  const model = Number.isFinite(v) ? Math.round(v) : null;
  s.showing = showOnly(s.members, model === null ? null : responseIdAt(s.prefix, model));
  s.variantShowing = showOnly(s.variants, model === null ? null : variantIdAt(s.prefix, model));
}

export function applyResponseSlots() {
  for (const s of responseSlots.values()) applyResponseSlot(s);
}

export function registerResponseSlot(prefix, members, variants) {
  const s = { prefix, by: `${prefix}model`, members, variants, showing: null, variantShowing: null };
  responseSlots.set(prefix, s);
  applyResponseSlot(s);
  return s;
}

// The response cell of a filter rail: the response controls in its first row and the build
// selectors in its second, each row one grid cell whose members overlap, so the slot keeps the size
// of its largest member. buildControl(id) returns the control element, or null for an id the
// registry lacks (that member is left out).
export function makeResponseSlot(prefix, buildControl) {
  const built = (ids) => ids.map((id) => ({ id, el: buildControl(id) })).filter((m) => m.el);
  const members = built(responseIdsFor(prefix));
  const variants = built(variantIdsFor(prefix));
  const row = (list) => el("div", { class: "response-row" }, ...list.map((m) => m.el));
  const cell = el("div", { class: "response-slot", "data-prefix": prefix }, row(members), row(variants));
  registerResponseSlot(prefix, members, variants);
  return cell;
}

registerAfterWrite("modelGates", (id) => {
  if (MODEL_GATE_SELECTORS.has(id)) applyModelGates();
});
registerAfterWrite("responseSlots", (id) => {
  if (RESPONSE_SLOT_SELECTORS.has(id)) applyResponseSlots();
});

provideHooks({ applyModelGates, applyResponseSlots, normLabelFor });
