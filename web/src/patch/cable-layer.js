// The cable layer: one drawing over the whole console, repainted whole only when something the
// cables hang on has moved (the layout, the routes, the audio patch, a scroll), never per frame.
// Focus and hover restyle the cables already drawn. What the cables are is cable-model.js's; what a
// press on one does is patch-gestures.js's.

import { defsById, state } from "../bridge/registry.js";
import { slotRoutes } from "../bridge/routes.js";
import { controlFor } from "../kit/control-registry.js";
import { $, svgEl } from "../page/dom.js";
import { audioFlowDrawList, audioFlowModel } from "./audio-flow.js";
import { MOD_IN_JACKS, modInSource } from "./audio-jacks.js";
import { audioInputEl, audioOutputEl, fixedInputEl, installAudioPatchSurface, refreshAudioPatchSurface } from "./audio-surface.js";
import { audioEdgeTitle, cableEntries, cableFocused, cableLabel, ghostWanted } from "./cable-model.js";
import { cableHitPath, cablePath } from "./cable-path.js";
import { applyJackAttens, destAnchorEls, jackEls } from "./jacks.js";
import { MOD_DEST_JACKS, MOD_SOURCE_JACKS } from "./mod-tables.js";
import { railPage } from "./rail-info.js";
import { sourceName } from "./route-texts.js";
import { surface } from "./surface-state.js";
import { wiring } from "./surface-wiring.js";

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

function endElement(key) {
  if (key.startsWith("anchor:")) return destAnchorEls.get(key.slice(7)) || null;
  return jackEls.get(key) || null;
}

// One entry per routed slot, with whether each end is on this page.
export function cableModel() {
  return cableEntries((key) => shown(endElement(key)));
}

// Where a cable end sits: its jack (a plug leaves its knob's ring outward), or the tab of its
// page. The reference is kept, so a scroll only moves the ends.
function endRef(key, rail) {
  const node = endElement(key);
  if (shown(node)) return { node, kind: node.classList.contains("jack--plug") ? "plug" : "jack" };
  const tab = tabFor(rail);
  return tab ? { node: tab, kind: "tab" } : null;
}

function pointOf(ref) {
  if (!shown(ref.node)) return null;
  if (ref.kind === "tab") {
    const r = ref.node.getBoundingClientRect();
    return { ...layerPoint(r.left + r.width / 2, r.bottom), end: null, onPage: false };
  }
  const p = centreOf(ref.node);
  if (ref.kind === "plug") {
    const a = ((ref.node.plugAngle || 0) * Math.PI) / 180;
    return { ...p, end: { x: Math.sin(a), y: -Math.cos(a) }, onPage: true };
  }
  return { ...p, end: null, onPage: true };
}

const fixed1 = (v) => v.toFixed(1);

// The regions a cable may be seen in, top to bottom: the chrome (title row, band, master strip, VCA
// stacks), the strip between it and the console (a notice, the signal-flow bar), the console pane,
// and the performance dock. A cable is drawn only inside the regions from its upper end's to its
// lower end's: never over the keyboard dock, past the pane's edges or out of the window.
const CLIP_REGIONS = ["chrome", "between", "console", "perf"];

function regionOf(node) {
  if (!node || typeof node.closest !== "function") return -1;
  if (node.closest(".controls-pane")) return 2;
  if (node.closest(".perf-bar")) return 3;
  if (node.closest(".chrome")) return 0;
  return -1;
}

function layerRect(r) {
  const a = layerPoint(r.left, r.top);
  const b = layerPoint(r.right, r.bottom);
  return { x: a.x, y: a.y, width: Math.max(0, b.x - a.x), height: Math.max(0, b.y - a.y) };
}

// Each region's box in layer units (empty when it is not on screen).
function regionBoxes() {
  const box = (node) => (node && node.getClientRects().length ? node.getBoundingClientRect() : null);
  const chrome = box(document.querySelector(".chrome"));
  const pane = box($("controls-pane"));
  const perf = box(document.querySelector(".perf-bar"));
  const between = chrome && pane && pane.top > chrome.bottom
    ? { left: Math.min(chrome.left, pane.left), right: Math.max(chrome.right, pane.right), top: chrome.bottom, bottom: pane.top }
    : null;
  return [chrome, between, pane, perf].map((r) => (r ? layerRect(r) : { x: 0, y: 0, width: 0, height: 0 }));
}

let clipDefs = null; // the layer's <defs>: one clip path per run of regions, made as cables need them
const clipRects = new Map(); // "from-to" -> the rect elements of its regions, in region order

function clipIdFor(from, to) {
  const key = `${from}-${to}`;
  if (!clipRects.has(key)) {
    const rects = [];
    const clip = svgEl("clipPath", { id: `cable-clip-${key}` });
    for (let i = from; i <= to; i++) {
      const rect = svgEl("rect", { "data-region": CLIP_REGIONS[i] });
      rects.push({ i, rect });
      clip.append(rect);
    }
    clipDefs.append(clip);
    clipRects.set(key, rects);
  }
  return `cable-clip-${key}`;
}

// Moves every clip path onto the regions' boxes as they stand now.
function placeClips() {
  if (!clipRects.size) return;
  const boxes = regionBoxes();
  for (const rects of clipRects.values()) {
    for (const { i, rect } of rects) {
      const b = boxes[i];
      rect.setAttribute("x", fixed1(b.x));
      rect.setAttribute("y", fixed1(b.y));
      rect.setAttribute("width", fixed1(b.width));
      rect.setAttribute("height", fixed1(b.height));
    }
  }
}

// The clip of a cable between two end nodes, or null when an end lies outside every region.
function clipFor(aNode, bNode) {
  const a = regionOf(aNode);
  const b = regionOf(bNode);
  if (a < 0 || b < 0 || !clipDefs) return null;
  return clipIdFor(Math.min(a, b), Math.max(a, b));
}

// The two end points of a drawn cable, or null when an end is gone.
function measure(rec) {
  const a = pointOf(rec.a);
  const b = pointOf(rec.b);
  return a && b ? [a, b] : null;
}

// Sets a drawn cable's curve, grip and end dots from its measured ends.
function place(rec, [a, b]) {
  rec.line.setAttribute("d", cablePath(a.x, a.y, b.x, b.y, b.end));
  if (rec.hit) rec.hit.setAttribute("d", cableHitPath(a.x, a.y, b.x, b.y, b.end));
  [a, b].forEach((p, i) => {
    const dot = rec.dots[i];
    if (!dot) return;
    dot.setAttribute("cx", fixed1(p.x));
    dot.setAttribute("cy", fixed1(p.y));
  });
}

// A cable between two end references. data: the group's data attributes (what its gestures act on).
function drawCable(into, a, b, classes, label, data) {
  const group = svgEl("g", { class: classes.join(" "), ...data });
  const clip = clipFor(a.node, b.node);
  if (clip) group.setAttribute("clip-path", `url(#${clip})`);
  group.append(svgEl("title", { text: label }));
  const rec = { group, a, b, line: svgEl("path", { class: "cable-line" }), hit: null, dots: [] };
  if (data["data-grip"]) {
    rec.hit = svgEl("path", { class: "cable-hit" });
    group.append(rec.hit);
  }
  group.append(rec.line);
  for (const ref of [a, b]) {
    const dot = ref.kind === "tab" ? null : svgEl("circle", { class: "cable-dot", r: 3 });
    rec.dots.push(dot);
    if (dot) group.append(dot);
  }
  const ends = measure(rec);
  if (!ends) return null;
  place(rec, ends);
  into.append(group);
  drawn.push(rec);
  return rec;
}

const cableEls = new Map(); // slot -> drawn record
const audioCableEls = []; // [{jack, group}]
let drawn = []; // every drawn cable, for moving their ends
let dragBand = null;

function paintRoutes(into) {
  cableEls.clear();
  const cables = surface.patchMode === "cables";
  for (const entry of cableModel()) {
    const ghost = !cables;
    if (ghost && !ghostWanted(entry, surface.hover, surface.drag !== null)) continue;
    if (!entry.fromOnPage && !entry.toOnPage && !surface.showAllCables) continue;
    const a = endRef(entry.fromKey, MOD_SOURCE_JACKS[entry.source]?.rail);
    const b = endRef(entry.toKey, MOD_DEST_JACKS[entry.destination]?.rail);
    if (!a || !b) continue;
    const classes = ["cable", `fam-${entry.family}`];
    if (ghost) classes.push("cable--ghost");
    if (entry.audioRate) classes.push("cable--audiorate");
    if (a.kind === "tab" || b.kind === "tab") classes.push("cable--offpage");
    if (cableFocused(entry, surface.focus)) classes.push("cable--focus");
    const rec = drawCable(into, a, b, classes, entry.label, ghost ? {} : { "data-grip": "1", "data-slot": String(entry.slot) });
    if (rec) cableEls.set(entry.slot, rec);
  }
}

// A depth write changes only the cable's tooltip.
export function refreshCableTitle(slot) {
  const rec = cableEls.get(slot);
  const title = rec && rec.group.querySelector("title");
  if (title && slotRoutes[slot]) title.textContent = cableLabel(slot);
}

function paintModInCables(into) {
  for (const jack of MOD_IN_JACKS) {
    if (!defsById.has(jack.id)) continue;
    const s = modInSource(jack.id, state.values[jack.id]);
    const from = s >= 0 ? jackEls.get(`src:${s}`) : null;
    const socket = controlFor(jack.id)?.querySelector?.(".mod-socket");
    if (!shown(from) || !shown(socket)) continue;
    const family = MOD_SOURCE_JACKS[s]?.family || "perf";
    drawCable(into, { node: from, kind: "jack" }, { node: socket, kind: "jack" },
      ["cable", `fam-${family}`, "cable--modin"], `${sourceName(s)} → ${jack.name}`, {});
  }
}

function edgeEnds(e) {
  const from = audioOutputEl(e.from);
  const to = e.kind === "selectable" ? audioInputEl(e.jack) : fixedInputEl(e.to, e.port);
  return shown(from) && shown(to) ? [from, to] : null;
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
    const data = selectable ? { "data-grip": "1", "data-audio-jack": e.jack || "", "data-yank": e.kind === "selectable" && !e.norm ? "1" : "0" } : {};
    const rec = drawCable(into, { node: fromEl, kind: "jack" }, { node: toEl, kind: "jack" }, classes, audioEdgeTitle(e), data);
    if (rec) audioCableEls.push({ jack: e.jack, group: rec.group });
  }
}

let surfaceDirty = true;
let cablesDirty = true;

// The audio sockets and footers are rebuilt, and the cables drawn anew, before the next paint.
export function markSurfaceDirty() {
  surfaceDirty = true;
  cablesDirty = true;
}

// The cables are drawn anew at the next paint (what they show changed, not where they hang).
export function markCablesDirty() {
  cablesDirty = true;
}

// A burst of parameter writes (a patch load, a drag) redraws once, on the next frame.
let renderQueued = false;
export function scheduleRenderCables() {
  markSurfaceDirty();
  if (renderQueued) return;
  renderQueued = true;
  const next = globalThis.requestAnimationFrame || ((fn) => setTimeout(fn, 0));
  next(() => {
    renderQueued = false;
    renderCables();
  });
}

// The page build installs the surface itself, before it packs the columns again.
export function installSurfaceNow() {
  surfaceDirty = false;
  cablesDirty = true;
  installAudioPatchSurface();
}

export function paintCableLayer() {
  const svg = layer();
  if (!svg) return;
  wiring.cableLayer(svg);
  cablesDirty = false;
  drawn = [];
  const frag = document.createDocumentFragment();
  clipDefs = svgEl("defs");
  clipRects.clear();
  frag.append(clipDefs);
  paintRoutes(frag);
  paintAudio(frag);
  placeClips();
  svg.replaceChildren(frag);
  svg.classList.toggle("patch-layer--all", surface.showAllCables);
  svg.classList.toggle("patch-layer--focus", Boolean(surface.focus));
  if (surface.drag) drawDragBand(surface.drag);
}

// Everything drawn again when anything the cables show has changed; otherwise (a scroll, a
// resize) only their ends move.
export function renderCables() {
  if (!layer()) return;
  if (surfaceDirty) {
    surfaceDirty = false;
    refreshAudioPatchSurface();
  }
  if (!cablesDirty) {
    // Every end is measured before any cable moves, so the page is laid out once.
    const ends = drawn.map(measure);
    if (ends.every(Boolean)) {
      drawn.forEach((rec, i) => place(rec, ends[i]));
      placeClips();
      return;
    }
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
  for (const [slot, rec] of cableEls) {
    const entry = entries.get(slot);
    rec.group.classList.toggle("cable--focus", Boolean(entry) && cableFocused(entry, surface.focus));
  }
  for (const { jack, group } of audioCableEls) group.classList.toggle("cable--focus", Boolean(surface.focus && surface.focus.audio === jack && jack));
}

export function setFocus(focus) {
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
