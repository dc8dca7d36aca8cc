// The cable layer: one drawing over the whole console, repainted whole only when something the
// cables hang on has moved (the layout, the routes, the audio patch, a scroll), never per frame.
// Focus and hover restyle the cables already drawn.

import { defsById, state } from "../bridge/registry.js";
import { slotRoutes } from "../bridge/routes.js";
import { controlFor } from "../kit/control-registry.js";
import { $, svgEl } from "../page/dom.js";
import { audioFlowDrawList, audioFlowModel } from "./audio-flow.js";
import { MOD_IN_JACKS, modInSource } from "./audio-jacks.js";
import { audioInputEl, audioOutputEl, fixedInputEl, installAudioPatchSurface, setAudioInParam } from "./audio-surface.js";
import { cableHitPath, cablePath } from "./cable-path.js";
import { openAttenuverter } from "./floating-panels.js";
import { isYank } from "./gesture-laws.js";
import { destSocketCount } from "./jack-keys.js";
import { routeLine } from "./jack-titles.js";
import { applyJackAttens, destAnchorEls, jackEls } from "./jacks.js";
import { MOD_DEST_JACKS, MOD_SOURCE_JACKS } from "./mod-tables.js";
import { beginPatchDragFromCable, patchDragActive, patchDragState } from "./patch-drag.js";
import { railPage } from "./rail-info.js";
import { depthIdOf, destRoutes, removeModRoute } from "./route-mirror.js";
import { sourceName } from "./route-texts.js";
import { surface } from "./surface-state.js";

const layer = () => $("patch-layer");

// The layer's client box and the console's zoom (layer units are the console's own pixels).
function frame() {
  const svg = layer();
  if (!svg) return null;
  const rect = svg.getBoundingClientRect();
  const scale = svg.clientWidth > 0 ? rect.width / svg.clientWidth : 1;
  return { rect, scale: scale > 0 ? scale : 1 };
}

export function layerPoint(clientX, clientY) {
  const f = frame();
  if (!f) return { x: clientX, y: clientY };
  return { x: (clientX - f.rect.left) / f.scale, y: (clientY - f.rect.top) / f.scale };
}

export function centreOf(node) {
  const r = node.getBoundingClientRect();
  return layerPoint(r.left + r.width / 2, r.top + r.height / 2);
}

const shown = (node) => Boolean(node && node.isConnected && node.getClientRects().length > 0);

// The page tab a rail's page is drawn under, for a cable end that is not on this page.
function tabFor(rail) {
  const page = railPage(rail);
  if (!page) return null;
  const tab = $("page-tabs")?.querySelector(`[data-page="${CSS.escape(page)}"]`);
  return shown(tab) ? tab : null;
}

// The input that shows a route: the n-th input of its destination, or the control itself for a
// route beyond its inputs.
function toKeyOf(slot) {
  const r = slotRoutes[slot];
  const n = destRoutes(r.destIdx).indexOf(slot);
  return n < destSocketCount(r.destIdx) ? `dst:${r.destIdx}:${n}` : `anchor:${MOD_DEST_JACKS[r.destIdx]?.anchor}`;
}

function endElement(key) {
  if (key.startsWith("anchor:")) return destAnchorEls.get(key.slice(7)) || null;
  return jackEls.get(key) || null;
}

// One entry per routed slot.
export function cableModel() {
  const out = [];
  slotRoutes.forEach((r, slot) => {
    if (!r) return;
    const fromKey = `src:${r.sourceIdx}`;
    const toKey = toKeyOf(slot);
    const row = MOD_SOURCE_JACKS[r.sourceIdx];
    out.push({
      slot, source: r.sourceIdx, destination: r.destIdx, fromKey, toKey, family: row?.family || "perf",
      audio: row ? row.audioSrc !== undefined : false, audioRate: Boolean(row?.audioRate),
      fromOnPage: shown(endElement(fromKey)), toOnPage: shown(endElement(toKey)), depthId: depthIdOf(slot),
      label: `${routeLine(slot)} — click for its amount panel; drag it off, or double-click, to unpatch`,
    });
  });
  return out;
}

// Where a cable end sits: its jack's centre, a plug's outward direction, or the tab of its page.
function endPoint(key, rail) {
  const node = endElement(key);
  if (shown(node)) {
    const p = centreOf(node);
    if (node.classList.contains("jack--plug")) {
      const a = ((node.plugAngle || 0) * Math.PI) / 180;
      return { ...p, end: { x: Math.sin(a), y: -Math.cos(a) }, onPage: true };
    }
    return { ...p, end: null, onPage: true };
  }
  const tab = tabFor(rail);
  if (!tab) return null;
  const r = tab.getBoundingClientRect();
  return { ...layerPoint(r.left + r.width / 2, r.bottom), end: null, onPage: false };
}

function titled(node, text) {
  node.append(svgEl("title", { text }));
  return node;
}

function ends(group, a, b) {
  for (const p of [a, b]) if (p.onPage) group.append(svgEl("circle", { class: "cable-dot", cx: p.x.toFixed(1), cy: p.y.toFixed(1), r: 3 }));
}

// A cable: {from point, to point, classes, label, hit: gestures or null}.
function drawCable(into, a, b, classes, label, gestures) {
  const d = cablePath(a.x, a.y, b.x, b.y, b.end);
  const group = svgEl("g", { class: classes.join(" ") });
  if (gestures) {
    const hit = svgEl("path", { class: "cable-hit", d: cableHitPath(a.x, a.y, b.x, b.y, b.end) });
    titled(hit, label);
    gestures(hit, group);
    group.append(hit);
  }
  group.append(titled(svgEl("path", { class: "cable-line", d }), label));
  ends(group, a, b);
  into.append(group);
  return group;
}

// Press and pull: a move of 8 pixels pulls the cable off, a shorter press is a tap.
function yankable(hit, onYank, onTap, onAlt) {
  hit.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    if (e.altKey && onAlt) {
      onAlt(e);
      return;
    }
    const x0 = e.clientX;
    const y0 = e.clientY;
    let done = false;
    try {
      hit.setPointerCapture(e.pointerId);
    } catch {
      // A synthetic pointer has nothing to capture.
    }
    const move = (m) => {
      if (done || !isYank(m.clientX - x0, m.clientY - y0)) return;
      done = true;
      stop();
      setFocus(null);
      onYank();
    };
    const up = () => {
      stop();
      if (!done && onTap) onTap();
    };
    const stop = () => {
      hit.removeEventListener("pointermove", move);
      hit.removeEventListener("pointerup", up);
      hit.removeEventListener("pointercancel", stop);
    };
    hit.addEventListener("pointermove", move);
    hit.addEventListener("pointerup", up);
    hit.addEventListener("pointercancel", stop);
  });
}

const cableEls = new Map(); // slot -> group
const audioCableEls = []; // [{jack, group}]
let dragBand = null;

function isFocused(entry) {
  const f = surface.focus;
  if (!f) return false;
  if (Number.isInteger(f.slot)) return f.slot === entry.slot;
  if (f.jack) return f.jack === entry.fromKey || f.jack === entry.toKey || f.jack === `dst:${entry.destination}`;
  return false;
}

// Menus mode draws only the cables of the jack under the pointer, as ghosts.
function ghostWanted(entry) {
  const h = surface.hover;
  if (!h || patchDragActive()) return false;
  if (h.startsWith("anchor:")) return MOD_DEST_JACKS[entry.destination]?.anchor === h.slice(7);
  return h === entry.fromKey || h === entry.toKey;
}

function paintRoutes(into) {
  cableEls.clear();
  const cables = surface.patchMode === "cables";
  for (const entry of cableModel()) {
    const ghost = !cables;
    if (ghost && !ghostWanted(entry)) continue;
    if (!entry.fromOnPage && !entry.toOnPage && !surface.showAllCables) continue;
    const a = endPoint(entry.fromKey, MOD_SOURCE_JACKS[entry.source]?.rail);
    const b = endPoint(entry.toKey, MOD_DEST_JACKS[entry.destination]?.rail);
    if (!a || !b) continue;
    const classes = ["cable", `fam-${entry.family}`];
    if (ghost) classes.push("cable--ghost");
    if (entry.audioRate) classes.push("cable--audiorate");
    if (!a.onPage || !b.onPage) classes.push("cable--offpage");
    if (isFocused(entry)) classes.push("cable--focus");
    const gestures = ghost ? null : (hit) => {
      hit.addEventListener("pointerenter", () => setCableFocus(entry.slot));
      hit.addEventListener("pointerleave", () => {
        if (surface.focus && surface.focus.slot === entry.slot) setCableFocus(null);
      });
      hit.addEventListener("dblclick", () => removeModRoute(entry.slot));
      yankable(hit, () => removeModRoute(entry.slot), () => openAttenuverter(entry.slot),
        (e) => beginPatchDragFromCable(entry.slot, { alt: true, clientX: e.clientX, clientY: e.clientY }));
    };
    cableEls.set(entry.slot, drawCable(into, a, b, classes, entry.label, gestures));
  }
}

function paintModInCables(into) {
  for (const jack of MOD_IN_JACKS) {
    if (!defsById.has(jack.id)) continue;
    const s = modInSource(jack.id, state.values[jack.id]);
    const from = s >= 0 ? jackEls.get(`src:${s}`) : null;
    const socket = controlFor(jack.id)?.querySelector?.(".mod-socket");
    if (!shown(from) || !shown(socket)) continue;
    const family = MOD_SOURCE_JACKS[s]?.family || "perf";
    drawCable(into, { ...centreOf(from), onPage: true }, { ...centreOf(socket), end: null, onPage: true },
      ["cable", `fam-${family}`, "cable--modin"], `${sourceName(s)} → ${jack.name}`, null);
  }
}

function edgeEnds(e) {
  const from = audioOutputEl(e.from);
  const to = e.kind === "selectable" ? audioInputEl(e.jack) : fixedInputEl(e.to, e.port);
  return shown(from) && shown(to) ? [from, to] : null;
}

function edgeTitle(e) {
  let text = e.label;
  if (e.dim) text += " — not carrying: the engine has this stage switched out";
  if (e.refused) text += " — REFUSED by the engine (a loop); running at NORM";
  if (e.chain) text += " — the chain order; change it in the chain editor";
  else if (e.kind === "selectable") text += e.norm ? " — already at its normal; nothing to unplug" : " — drag it off, or double-click, to unpatch";
  return text;
}

function paintAudio(into) {
  audioCableEls.length = 0;
  const cables = surface.patchMode === "cables";
  const hoveredAudio = surface.hover && surface.hover.startsWith("audio:") ? surface.hover.slice(6) : null;
  if (!cables && !hoveredAudio) return;
  if (cables) paintModInCables(into);
  const edges = audioFlowDrawList(audioFlowModel({ pageOf: railPage, rejectedMask: surface.rejectedMask }), surface.hardwired, (e) => edgeEnds(e) !== null);
  for (const e of edges) {
    if (!cables && e.jack !== hoveredAudio) continue;
    const [fromEl, toEl] = edgeEnds(e);
    const classes = ["cable", "cable--audio", `cable--${e.kind}`];
    if (!cables) classes.push("cable--ghost");
    for (const flag of ["norm", "patched", "refused", "dim", "delay", "far"]) if (e[flag]) classes.push(`cable--${flag}`);
    if (e.chain) classes.push("cable--fxpath");
    const f = surface.focus;
    if (f && f.audio && f.audio === e.jack) classes.push("cable--focus");
    const selectable = cables && (e.kind === "selectable" || e.chain);
    const gestures = !selectable ? null : (hit) => {
      hit.addEventListener("pointerenter", () => setAudioCableFocus(e.jack));
      hit.addEventListener("pointerleave", () => setAudioCableFocus(null));
      if (e.kind === "selectable" && !e.norm) {
        hit.addEventListener("dblclick", () => setAudioInParam(e.jack, 0));
        yankable(hit, () => setAudioInParam(e.jack, 0), null, null);
      }
    };
    const group = drawCable(into, { ...centreOf(fromEl), onPage: true }, { ...centreOf(toEl), end: null, onPage: true }, classes, edgeTitle(e), gestures);
    audioCableEls.push({ jack: e.jack, group });
  }
}

let surfaceDirty = true;

// The audio sockets and footers are rebuilt before the next paint.
export function markSurfaceDirty() {
  surfaceDirty = true;
}

export let paintCount = 0;

export function paintCableLayer() {
  const svg = layer();
  if (!svg) return;
  paintCount++;
  const frag = document.createDocumentFragment();
  paintRoutes(frag);
  paintAudio(frag);
  svg.replaceChildren(frag);
  svg.classList.toggle("patch-layer--all", surface.showAllCables);
  svg.classList.toggle("patch-layer--focus", Boolean(surface.focus));
  const d = patchDragState();
  if (d) drawDragBand(d);
}

export function renderCables() {
  if (!layer()) return;
  if (surfaceDirty) {
    surfaceDirty = false;
    installAudioPatchSurface();
  }
  paintCableLayer();
}

// The rubber band of a drag in progress, the only thing that follows the pointer.
export function drawDragBand(d) {
  const svg = layer();
  if (!svg) return;
  if (!dragBand || dragBand.parentNode !== svg) {
    dragBand = svgEl("path", { class: "cable-band" });
    svg.append(dragBand);
  }
  const family = d.info.family;
  dragBand.setAttribute("class", `cable-band fam-${family}${d.info.audioRate ? " cable-band--audiorate" : ""}${d.valid ? "" : " cable--invalid"}`);
  dragBand.setAttribute("d", cablePath(d.from.x, d.from.y, d.to.x, d.to.y));
}

export function removeDragBand() {
  if (dragBand) dragBand.remove();
  dragBand = null;
}

function restyleFocus() {
  const svg = layer();
  if (!svg) return;
  svg.classList.toggle("patch-layer--focus", Boolean(surface.focus));
  const entries = new Map(cableModel().map((e) => [e.slot, e]));
  for (const [slot, group] of cableEls) {
    const entry = entries.get(slot);
    group.classList.toggle("cable--focus", Boolean(entry) && isFocused(entry));
  }
  for (const { jack, group } of audioCableEls) group.classList.toggle("cable--focus", Boolean(surface.focus && surface.focus.audio === jack && jack));
}

function setFocus(focus) {
  surface.focus = focus;
  restyleFocus();
}

export function setCableFocus(slot) {
  setFocus(Number.isInteger(slot) ? { slot } : null);
  applyJackAttens();
}

// What is under the pointer: in menus mode its cables are drawn as ghosts.
export function setHover(key) {
  const hover = key || null;
  if (surface.hover === hover) return;
  surface.hover = hover;
  if (surface.patchMode !== "cables") paintCableLayer();
}

// Entering a jack focuses its cables and shows them as ghosts in menus mode.
export function setJackFocus(key) {
  setFocus(key ? { jack: key } : null);
  setHover(key);
}

export function setAudioCableFocus(jack) {
  setFocus(jack ? { audio: jack } : null);
}

// Hovering an audio input in menus mode shows its cables as ghosts.
export function setAudioHover(id) {
  setHover(id ? `audio:${id}` : null);
}
