// The effects chain editor, drawn as the FX Out rail in the strip above the effect columns: the
// chain's master switch, one chip per effect slot in the order the engine walks them (its place,
// its name, its switch as a lamp that a click toggles, its bus), and the output trim. Dragging a
// chip to another place writes the ten positions as one permutation in one undo step; while it
// is dragged, the strip is not rebuilt under it and the audio cables wait for the drop.

import { registerAfterWrite, setParam } from "../bridge/params.js";
import { defsById, valueOf } from "../bridge/registry.js";
import { noteFxMetersDirty } from "../displays/fx-slot-meters.js";
import { refreshControl } from "../kit/control-registry.js";
import { moduleEls } from "../layout/built.js";
import { buildModule, railToggle } from "../layout/module.js";
import { keepWithConsole } from "../page/console-state.js";
import { el, setAttrIfChanged, setTextIfChanged } from "../page/dom.js";
import { hooks, provideHooks, quietly } from "../page/hooks.js";
import { CHAIN_BUS_IDS, CHAIN_MASTER_ID, CHAIN_ON_IDS, CHAIN_POS_IDS, CHAIN_SLOTS } from "../vocab/chain-slots.js";
import { UI_GLOSS } from "../vocab/glosses.js";
import { chainSlotsInOrder, movedOrder, positionWrites } from "./chain-order.js";

// A press that travels further than this (CSS pixels) is a drag, not a click.
const DRAG_START_PX = 5;

const editor = { root: null, list: null, chips: new Map() }; // chips: rail -> {slot, item, chip, place, bus}
let drag = null; // {slot, item, pointerId, x0, y0, moved, centres, to}
let swallowClick = false;
let chainSeq = 0;
keepWithConsole(() => {
  const kept = { ...editor };
  Object.assign(editor, { root: null, list: null, chips: new Map() });
  return () => Object.assign(editor, kept);
});

const isOn = (id) => !(valueOf(id) < 0.5);

// True while a chip is being dragged (from the first move past the threshold to the end of the
// drop's writes).
export function chainDragging() {
  return Boolean(drag && drag.moved);
}

// The slots on the page, in chain order.
function orderShown() {
  return chainSlotsInOrder(valueOf).filter((s) => editor.chips.has(s.rail));
}

// Moves one slot to index `to` of the chain: the changed positions in one undo step. Returns the
// number of positions written.
export function dropChainSlot(rail, to) {
  const next = movedOrder(orderShown(), rail, to);
  const writes = positionWrites(next, valueOf).filter((w) => defsById.has(w.id));
  if (!writes.length) return 0;
  hooks.noteUndoPoint(`chain:${++chainSeq}`);
  quietly(() => {
    for (const w of writes) setParam(defsById.get(w.id), w.value);
  });
  return writes.length;
}

function chipTitle(slot, place, count, on, bus, masterOn) {
  const state = !masterOn ? "resting: the whole chain is switched off" : on ? "on" : "off";
  const lines = [`${slot.name} — ${place} of ${count} in the chain, bus ${bus}, ${state}`,
    `Click to switch it ${on ? "off" : "on"}; drag it to another place (or Alt+arrow keys) to move it in the chain`];
  const gloss = UI_GLOSS.get(slot.pos);
  if (gloss) lines.push(gloss);
  return lines.join("\n");
}

// Lights the chips, their places and buses, the master, and puts the rails of switched-off
// effects at rest.
function repaintChainState() {
  const masterOn = isOn(CHAIN_MASTER_ID);
  if (editor.root && editor.root.isConnected) {
    editor.root.classList.toggle("chain-editor--bypassed", !masterOn);
    const order = orderShown();
    order.forEach((slot, i) => {
      const c = editor.chips.get(slot.rail);
      const on = isOn(slot.on);
      const bus = valueOf(slot.bus) >= 0.5 ? "B" : "A";
      c.chip.classList.toggle("lit", on);
      setAttrIfChanged(c.chip, "aria-pressed", String(on));
      setTextIfChanged(c.place, i + 1);
      setTextIfChanged(c.bus, bus);
      c.bus.classList.toggle("chain-chip-bus--b", bus === "B");
      setAttrIfChanged(c.chip, "title", chipTitle(slot, i + 1, order.length, on, bus, masterOn));
    });
    refreshControl(CHAIN_MASTER_ID);
  }
  for (const slot of CHAIN_SLOTS) {
    const rail = moduleEls.get(slot.rail);
    if (!rail || !rail.isConnected) continue;
    const rest = !masterOn || !isOn(slot.on);
    if (rest !== rail.hasAttribute("data-fx-rest")) rail.toggleAttribute("data-fx-rest", rest);
  }
  noteFxMetersDirty();
}

// Puts the chips in the current chain order (not while one is dragged), then repaints them.
function renderChainEditor() {
  if (!editor.list || !editor.list.isConnected || chainDragging()) return;
  const order = orderShown();
  const items = order.map((s) => editor.chips.get(s.rail).item);
  if (items.some((item, i) => editor.list.children[i] !== item)) editor.list.append(...items);
  repaintChainState();
}

function toggleSlot(slot) {
  const d = defsById.get(slot.on);
  if (!d) return;
  setParam(d, isOn(slot.on) ? 0 : 1);
  refreshControl(slot.on);
}

function endDrag(dropped) {
  const d = drag;
  drag = null;
  if (!d) return;
  d.item.classList.remove("chain-item--dragging");
  d.item.style.transform = "";
  editor.list?.classList.remove("chain-chips--dragging");
  for (const c of editor.chips.values()) c.item.classList.remove("chain-item--before", "chain-item--after");
  if (!d.moved) return;
  // The click that may follow the release belongs to the drag; one that does not come is not
  // waited for.
  swallowClick = true;
  setTimeout(() => {
    swallowClick = false;
  }, 0);
  renderChainEditor();
  if (dropped) hooks.redrawAudioFlow();
}

// The index the dragged chip would take: that of the chip whose middle is nearest the pointer.
function targetIndex(centres, x, y) {
  let best = 0;
  let bestDist = Infinity;
  centres.forEach((c, i) => {
    const dist = (c.x - x) ** 2 + ((c.y - y) * 2) ** 2;
    if (dist < bestDist) {
      bestDist = dist;
      best = i;
    }
  });
  return best;
}

function markTarget(d) {
  const order = orderShown();
  const from = order.findIndex((s) => s.rail === d.slot.rail);
  order.forEach((s, i) => {
    const item = editor.chips.get(s.rail).item;
    item.classList.toggle("chain-item--before", i === d.to && d.to < from);
    item.classList.toggle("chain-item--after", i === d.to && d.to > from);
  });
}

function wireChip(slot, item, chip) {
  chip.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || drag) return;
    drag = { slot, item, pointerId: e.pointerId, x0: e.clientX, y0: e.clientY, moved: false, centres: [], to: -1 };
    try {
      chip.setPointerCapture(e.pointerId);
    } catch {
      // A pointer the browser does not track (a synthetic one) is followed without capture.
    }
  });
  chip.addEventListener("pointermove", (e) => {
    const d = drag;
    if (!d || d.pointerId !== e.pointerId || d.slot !== slot) return;
    const dx = e.clientX - d.x0;
    const dy = e.clientY - d.y0;
    if (!d.moved) {
      if (Math.hypot(dx, dy) < DRAG_START_PX) return;
      d.moved = true;
      d.centres = orderShown().map((s) => {
        const r = editor.chips.get(s.rail).item.getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      });
      item.classList.add("chain-item--dragging");
      editor.list.classList.add("chain-chips--dragging");
    }
    item.style.transform = `translate(${dx.toFixed(1)}px, ${dy.toFixed(1)}px)`;
    const to = targetIndex(d.centres, e.clientX, e.clientY);
    if (to !== d.to) {
      d.to = to;
      markTarget(d);
    }
  });
  chip.addEventListener("pointerup", (e) => {
    const d = drag;
    if (!d || d.pointerId !== e.pointerId) return;
    if (d.moved && d.to >= 0) dropChainSlot(slot.rail, d.to);
    endDrag(d.moved);
  });
  chip.addEventListener("pointercancel", () => endDrag(false));
  chip.addEventListener("lostpointercapture", () => {
    if (drag && drag.slot === slot) endDrag(false);
  });
  chip.addEventListener("click", () => {
    if (swallowClick) {
      swallowClick = false;
      return;
    }
    toggleSlot(slot);
  });
  chip.addEventListener("keydown", (e) => {
    if (!e.altKey || !["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"].includes(e.key)) return;
    e.preventDefault();
    const order = orderShown();
    const from = order.findIndex((s) => s.rail === slot.rail);
    const to = from + (e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 1);
    if (to < 0 || to >= order.length) return;
    dropChainSlot(slot.rail, to);
    chip.focus();
  });
}

function buildChip(slot) {
  const place = el("span", { class: "chain-chip-place" });
  const bus = el("span", { class: "chain-chip-bus" });
  const chip = el("button", { type: "button", class: "chain-chip", "data-param": slot.pos, "data-slot": slot.rail, "aria-pressed": "false" },
    place, el("span", { class: "chain-chip-lamp", "aria-hidden": "true" }), el("span", { class: "chain-chip-name", text: slot.name }), bus);
  const item = el("li", { class: "chain-item" }, chip);
  wireChip(slot, item, chip);
  return { slot, item, chip, place, bus };
}

// The FX Out rail: its title row with the master switch, the chips, then the trim.
export function buildChainEditor(group, resolved) {
  if (drag) endDrag(false);
  const root = buildModule(group, resolved.ids, resolved.toggles, resolved.head);
  root.classList.add("chain-editor");
  const head = root.querySelector(":scope > .module-head");
  if (head && defsById.has(CHAIN_MASTER_ID)) {
    const master = railToggle(CHAIN_MASTER_ID);
    master.classList.add("chain-master");
    head.querySelector(".module-title")?.after(master);
  }
  const list = el("ol", { class: "chain-chips", "aria-label": "Effects chain, in the order the signal runs" });
  editor.root = root;
  editor.list = list;
  editor.chips = new Map();
  for (const slot of CHAIN_SLOTS) {
    if (!defsById.has(slot.pos)) continue;
    const c = buildChip(slot);
    editor.chips.set(slot.rail, c);
  }
  const body = el("div", { class: "chain-body" }, list);
  const grid = root.querySelector(":scope > .module-knobs");
  if (grid) body.append(grid);
  head ? head.after(body) : root.prepend(body);
  list.append(...orderShown().map((s) => editor.chips.get(s.rail).item));
  // The effect rails are built after this one in the same pass; they are put at rest once it ends.
  queueMicrotask(repaintChainState);
  return root;
}

registerAfterWrite("chainPositions", (id) => {
  if (CHAIN_POS_IDS.has(id)) renderChainEditor();
});
registerAfterWrite("chainState", (id) => {
  if (CHAIN_ON_IDS.has(id) || CHAIN_BUS_IDS.has(id)) repaintChainState();
});

provideHooks({ buildChainEditor, chainDragging });
