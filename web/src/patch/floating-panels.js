// The patch surface's floating panels: the attenuverter (one route's amount), the patch menus and
// the source list of a selector, each placed beside the element that opened it.

import { setParam } from "../bridge/params.js";
import { defsById, state } from "../bridge/registry.js";
import { slotRoutes } from "../bridge/routes.js";
import { openEnumChoiceMenu } from "../kit/choice-menu.js";
import { SOURCE_UNDER_LABEL } from "../kit/control-kind.js";
import { makeControl } from "../kit/make-control.js";
import { $, el } from "../page/dom.js";
import { floatingHorizontalPlacement, floatingVerticalPlacement, floatingWantedHeight } from "./floating-placement.js";
import { destAnchorEls, destInputEls } from "./jacks.js";
import { inputSlot } from "./jack-titles.js";
import { MOD_DEST_JACKS, MOD_SOURCE_JACKS } from "./mod-tables.js";
import { choiceMenuModel, choosePatchMenuItem, destMenuModel, slotMenuModel, sourceMenuModel } from "./patch-menus.js";
import { refusePatch } from "./patch-refusal.js";
import { depthIdOf, destJackSlot, destRoutes, removeModRoute } from "./route-mirror.js";
import { destName, modDepthReadout, patchAnnotation, sourceName } from "./route-texts.js";
import { focusedSlot } from "./surface-state.js";

function appBox() {
  const app = document.querySelector(".app");
  if (!app) return { left: 0, top: 0, right: window.innerWidth, scale: 1 };
  const r = app.getBoundingClientRect();
  const scale = app.clientWidth > 0 ? r.width / app.clientWidth : 1;
  return { left: r.left, top: r.top, right: r.right, scale: scale > 0 ? scale : 1 };
}

// Places a floating panel beside its opener: below it, or above when it does not fit below and
// there is more room above; narrowed to the controls pane when the opener lies inside it.
export function positionFloating(host, near) {
  if (!host || !near || !near.isConnected) return false;
  const box = appBox();
  const r = near.getBoundingClientRect();
  const pane = $("controls-pane");
  let bounds = { top: 0, bottom: window.innerHeight };
  if (pane && pane.contains(near)) {
    const p = pane.getBoundingClientRect();
    bounds = { top: Math.max(0, p.top), bottom: Math.min(window.innerHeight, p.bottom) };
  }
  host.style.maxHeight = "";
  const content = host.firstElementChild ? host.firstElementChild.scrollHeight * box.scale : 0;
  const wanted = floatingWantedHeight(host.getBoundingClientRect().height, content, box.scale);
  const v = floatingVerticalPlacement(r, bounds, wanted, box.scale);
  const span = { left: Math.max(0, box.left), right: Math.min(window.innerWidth, box.right) };
  const h = floatingHorizontalPlacement(r, span, host.getBoundingClientRect().width, box.scale);
  host.style.left = `${(h.left - box.left) / box.scale}px`;
  host.style.top = `${(v.top - box.top) / box.scale}px`;
  host.style.maxHeight = `${v.height / box.scale}px`;
  return true;
}

// ---- the attenuverter -------------------------------------------------------------------------

export let attenuverterSlot = null;
let attenOpener = null;
let attenReadout = null;

export function closeAttenuverter() {
  const host = $("patch-attenuverter");
  attenuverterSlot = null;
  attenOpener = null;
  attenReadout = null;
  if (!host) return;
  host.replaceChildren();
  host.classList.add("hidden");
}

function attenOpenerFor(slot) {
  const r = slotRoutes[slot];
  const anchor = destAnchorEls.get(MOD_DEST_JACKS[r.destIdx]?.anchor);
  if (anchor && anchor.isConnected) return anchor;
  const n = destRoutes(r.destIdx).indexOf(slot);
  const input = destInputEls(r.destIdx)[n];
  return input && input.isConnected ? input : null;
}

export function openAttenuverter(slot) {
  const host = $("patch-attenuverter");
  const r = slotRoutes[slot];
  closeAttenuverter();
  if (!host || !r) return false;
  const d = defsById.get(depthIdOf(slot));
  const title = `${sourceName(r.sourceIdx)} → ${destName(r.destIdx)}`;
  attenReadout = el("div", { class: "atten-readout" });
  const panel = el("div", { class: "atten-panel", role: "dialog", "aria-label": title }, el("div", { class: "atten-title", text: title }), attenReadout);
  panel.classList.add(`fam-${MOD_SOURCE_JACKS[r.sourceIdx]?.family || "perf"}`);
  if (d) panel.append(makeControl(d, `${title} depth`));
  const note = patchAnnotation(r.destIdx);
  if (note) panel.append(el("div", { class: "atten-note", text: note }));
  const unpatch = el("button", { type: "button", class: "btn small atten-unpatch", text: "Unpatch" });
  unpatch.addEventListener("click", () => {
    removeModRoute(slot);
    closeAttenuverter();
  });
  panel.append(unpatch);
  host.replaceChildren(panel);
  host.classList.remove("hidden");
  attenuverterSlot = slot;
  attenOpener = attenOpenerFor(slot);
  refreshAttenuverter();
  positionFloating(host, attenOpener || host);
  return true;
}

// The panel's read-out follows its depth; a route change that empties its slot closes it.
export function refreshAttenuverter() {
  if (attenuverterSlot === null) return;
  const r = slotRoutes[attenuverterSlot];
  if (!r) {
    closeAttenuverter();
    return;
  }
  if (attenReadout) attenReadout.textContent = modDepthReadout(r.destIdx, state.values[depthIdOf(attenuverterSlot)]).text;
}

// ---- the patch menus --------------------------------------------------------------------------

let menu = null; // {model, opener}

export function patchMenuModel() {
  return menu ? menu.model : null;
}

export function closePatchMenu() {
  const host = $("patch-menu");
  menu = null;
  if (!host) return;
  host.replaceChildren();
  host.classList.add("hidden");
}

function showMenu(model, near) {
  const host = $("patch-menu");
  if (!host || !near) return false;
  closePatchMenu();
  const list = el("div", { class: "patch-menu", role: "menu", "aria-label": model.title }, el("div", { class: "patch-menu-title", text: model.title }));
  const buttons = [];
  model.items.forEach((item, i) => {
    const b = el("button", {
      type: "button", role: "menuitem", class: `patch-menu-item${item.family ? ` fam-${item.family}` : ""}${item.enabled ? "" : " patch-menu-item--disabled"}`,
      "aria-disabled": item.enabled ? null : "true", title: item.enabled ? null : item.reason,
    }, el("span", { class: "patch-menu-dot", "aria-hidden": "true" }), item.label);
    b.addEventListener("click", () => {
      const current = menu ? menu.model : model;
      closePatchMenu();
      const result = choosePatchMenuItem(current, i);
      if (result.reason) refusePatch("", result.reason);
      else if (result.openSlot !== undefined) openAttenuverter(result.openSlot);
    });
    buttons.push(b);
    list.append(b);
  });
  list.addEventListener("keydown", (e) => {
    const at = buttons.indexOf(document.activeElement);
    const next = e.key === "ArrowDown" ? (at + 1) % buttons.length : e.key === "ArrowUp" ? (at <= 0 ? buttons.length - 1 : at - 1) : -1;
    if (next < 0) return;
    e.preventDefault();
    buttons[next].focus();
  });
  host.replaceChildren(list);
  host.classList.remove("hidden");
  menu = { model, opener: near };
  positionFloating(host, near);
  buttons.find((b) => !b.classList.contains("patch-menu-item--disabled"))?.focus({ preventScroll: true });
  return true;
}

// Opened on an occupied input it is that input's menu (NONE first); otherwise every source.
export function openSourceMenu(destIdx, near, socket = null) {
  if (socket !== null && socket !== undefined && inputSlot(destIdx, socket) >= 0) {
    return showMenu(slotMenuModel(destIdx, inputSlot(destIdx, socket)), near);
  }
  return showMenu(sourceMenuModel(destIdx), near);
}

export function openDestMenu(sourceIdx, near) {
  return showMenu(destMenuModel(sourceIdx), near);
}

export function openModSlotMenu(destIdx, near) {
  const slot = destJackSlot(destIdx, focusedSlot());
  return showMenu(slotMenuModel(destIdx, slot >= 0 ? slot : null), near);
}

// The source list of a selector (a source-under-label caption): grouped like every source list,
// entry 0 with what it really means, each source in its family's colour.
export function openChoiceMenu(d, labels, near, title, caption) {
  if (!d || !Array.isArray(labels) || !near) return false;
  const own = caption || [...SOURCE_UNDER_LABEL.values()].find((s) => s.src === d.id) || {};
  const model = choiceMenuModel(d.id, labels, title || d.name, own);
  const rows = model.items.map((item) => (item.heading !== undefined ? { heading: item.heading } : { index: item.value, text: item.label, family: item.family }));
  const current = Math.round(Number(state.values[d.id])) || 0;
  openEnumChoiceMenu(near, rows, current, (v) => setParam(d, v), null, model.title, { title: model.title });
  return true;
}

export function repositionFloatingPanels() {
  const atten = $("patch-attenuverter");
  if (attenuverterSlot !== null) {
    if (attenOpener && attenOpener.isConnected) positionFloating(atten, attenOpener);
    else closeAttenuverter();
  }
  if (menu) {
    if (menu.opener.isConnected) positionFloating($("patch-menu"), menu.opener);
    else closePatchMenu();
  }
}
