// The player's own module order: with the custom layout on, each page's rails follow the stored
// order and can be dragged by their title rows onto another rail.

import { $ } from "../page/dom.js";
import { hooks } from "../page/hooks.js";
import { readFlag, readStored, removeStored, writeFlag, writeStored } from "../page/storage.js";
import { CUSTOM_LAYOUT_KEY, CUSTOM_ORDER_PREFIX, ORDER_PAGES, moveRailKey, orderByStored, parseStoredOrder } from "./prefs-model.js";

let customLayoutEnabled = readFlag(CUSTOM_LAYOUT_KEY, false);

const DROP_MARKS = ["drop-target-above", "drop-target-below"];

export function customLayoutState() {
  return customLayoutEnabled;
}

function rebuildPage() {
  if (!$("controls-pane")) return;
  hooks.buildSections();
  hooks.packColumns();
  hooks.renderCables();
}

export function setCustomLayout(on) {
  customLayoutEnabled = Boolean(on);
  writeFlag(CUSTOM_LAYOUT_KEY, customLayoutEnabled);
  const box = $("settings-drag-modules");
  if (box) box.checked = customLayoutEnabled;
  rebuildPage();
  return customLayoutEnabled;
}

// Forgets the four pages' orders; the switch itself stays as it is.
export function resetCustomLayout() {
  for (const page of ORDER_PAGES) removeStored(CUSTOM_ORDER_PREFIX + page);
  rebuildPage();
}

function modulesOf(container) {
  return [...container.children].filter((c) => c.classList.contains("control-module"));
}

// After this the packer moves the modules into columns; drags find them there.
function packedModulesOf(container) {
  return [...container.querySelectorAll(".control-module")];
}

function isBelowMiddle(node, clientY) {
  const box = node.getBoundingClientRect();
  return clientY > box.top + box.height / 2;
}

function clearMarks(node) {
  node.classList.remove(...DROP_MARKS);
}

export function applyCustomOrderAndDrag(container, pageKey) {
  if (!customLayoutEnabled || !container) return;
  const storageKey = CUSTOM_ORDER_PREFIX + pageKey;
  const stored = parseStoredOrder(readStored(storageKey));
  const modules = modulesOf(container);
  const ordered = stored && stored.length ? orderByStored(modules, stored, (m) => m.dataset.rail) : modules;
  if (ordered !== modules) for (const m of ordered) container.append(m);
  // The order the packer receives, which a drop rearranges.
  const railKeys = ordered.map((m) => m.dataset.rail);

  for (const module of ordered) {
    const head = module.querySelector(".module-head");
    if (!head) continue;
    module.classList.add("is-draggable");
    head.draggable = true;
    head.addEventListener("dragstart", (e) => {
      e.dataTransfer.effectAllowed = "move";
      e.dataTransfer.setData("text/plain", module.dataset.rail || "");
      module.classList.add("is-dragging");
    });
    head.addEventListener("dragend", () => {
      for (const m of packedModulesOf(container)) {
        m.classList.remove("is-dragging");
        clearMarks(m);
      }
    });
    module.addEventListener("dragover", (e) => {
      e.preventDefault();
      e.dataTransfer.dropEffect = "move";
      const below = isBelowMiddle(module, e.clientY);
      module.classList.toggle("drop-target-above", !below);
      module.classList.toggle("drop-target-below", below);
    });
    module.addEventListener("dragleave", () => clearMarks(module));
    module.addEventListener("drop", (e) => {
      e.preventDefault();
      clearMarks(module);
      const dragged = e.dataTransfer.getData("text/plain");
      const next = moveRailKey(railKeys, dragged, module.dataset.rail, isBelowMiddle(module, e.clientY));
      if (!next) return;
      writeStored(storageKey, JSON.stringify(next));
      rebuildPage();
    });
  }
}
