// The page build: every rail of the active page from the registry, the chrome above the pages,
// the leftovers rail, then the packing and the passes of the modules drawn over the rails.

import { registerAfterWrite, replayWrites } from "../bridge/params.js";
import { defsById } from "../bridge/registry.js";
import { knobElsById } from "../kit/control-registry.js";
import { sourceLabelRefreshers, tuningModeLabelRefreshers } from "../kit/label-refreshers.js";
import { takeConsoleState } from "../page/console-state.js";
import { $, el, setTextIfChanged } from "../page/dom.js";
import { hooks, provideHooks } from "../page/hooks.js";
import { isPageKey, pageToDraw } from "../vocab/pages.js";
import { GROUPS } from "../vocab/rails.js";
import { distributeBand } from "./band.js";
import { builtControl, builtCtlById, moduleEls } from "./built.js";
import { OTHER_RAIL, leftoverIds, resolveAllRails } from "./coverage.js";
import { buildMasterRail, installOutbLed, seatVcaEnvInputs } from "./master-rail.js";
import { buildModule } from "./module.js";
import { installOverlayToggles } from "./overlay-toggles.js";
import { packColumns, packPanes, prearrangeColumns, prearrangePanes, watchPaneWidth } from "./pack-pane.js";
import { pageState, setActivePage } from "./page-state.js";
import { renderPageTabs } from "./page-tabs.js";
import { drawWarmthArc } from "./warmth-arc.js";

export const NO_REGISTRY_TEXT = "No parameters reported by the engine.";

// Elements that live for the whole page and are only shown inside a rail: back to their parks
// before the page is emptied, so emptying never destroys them.
const PARKED = [["scope-host", "scope-park"], ["console-prefs", "prefs-park"]];

function parkAll() {
  for (const [id, parkId] of PARKED) {
    const node = $(id);
    const park = $(parkId);
    if (node && park && node.parentElement !== park) park.append(node);
  }
}

// The scope panel while the scope's own module has not drawn it: its heading and the parked
// canvases.
function scopeFallback(group) {
  const panel = buildModule(group, [], [], []);
  const host = $("scope-host");
  if (host) panel.append(host);
  return panel;
}

function buildRail(group, resolved, parent) {
  if (group.render) {
    const own = hooks[group.render]?.(group, resolved);
    if (own instanceof Element) return own;
    if (group.render === "buildScopePanel") return scopeFallback(group);
  }
  return buildModule(group, resolved.ids, resolved.toggles, resolved.head, { sub: Boolean(parent), inline: Boolean(parent && group.inline) });
}

// The placement hints the packer reads, written on the rail's element.
function recordHints(node, group, gridIndex) {
  const ds = node.dataset;
  ds.rail = group.key;
  if (group.colSpan) ds.colSpan = String(group.colSpan);
  if (group.fullWidthBelow) ds.fullWidthBelow = String(group.fullWidthBelow);
  if (group.corner) ds.pin = "corner";
  if (group.pinBefore) ds.pinBefore = group.pinBefore;
  if (group.columnStart) ds.colStart = String(group.columnStart);
  if (group.after) {
    ds.after = group.after[0];
    ds.afterCols = String(group.after[1]);
  }
  if (group.grid) {
    ds.grid = group.grid;
    ds.gridIndex = String(gridIndex);
  }
}

function placeSub(node, group, parent) {
  const cell = group.inlineAfter ? builtCtlById.get(group.inlineAfter) : null;
  if (group.inline && cell && parent.contains(cell)) cell.after(node);
  else parent.append(node);
}

const HOSTS = ["sections", "sections-wide", "sections-fx", "sections-fx-strip", "vca-stacks"];

function emptyHosts() {
  for (const id of HOSTS) $(id)?.replaceChildren();
  knobElsById.clear();
  builtCtlById.clear();
  sourceLabelRefreshers.clear();
  tuningModeLabelRefreshers.clear();
  moduleEls.clear();
  hooks.notePageRebuild();
}

// The page the hosts hold, as built, and its count of leftover parameters.
let builtPage = null;
let builtLeftovers = 0;

// The Voice console a switch to another page put aside, detached, for the next switch back: the
// hosts' children, what the modules held of it, where the parked elements stood in it, the ids
// written since and what its layout was made for. Nothing of it is repainted or drawn while it is
// aside; any build that is not a page switch drops it. null when there is none.
let kept = null;

registerAfterWrite("keptConsole", (id) => kept?.written.add(id));

// What the packing and the pictures of a built console depend on besides the values and routes.
function layoutKey() {
  const root = document.documentElement;
  return [root.dataset.theme, root.style.getPropertyValue("--ui-scale"), innerWidth, innerHeight, $("controls-pane")?.offsetWidth,
    document.body.classList.contains("mode-cables")].join("|");
}

function putAside() {
  const layout = layoutKey();
  const restore = takeConsoleState();
  // The audio sockets leave the rails' heads while the rails are in the document; they come back
  // with the cables.
  hooks.notePageRebuild();
  const seats = PARKED.map(([id]) => $(id)).filter(Boolean).map((node) => ({ node, parent: node.parentElement, next: node.nextSibling }));
  parkAll();
  const hosts = HOSTS.map((id) => $(id)).filter(Boolean).map((host) => {
    const nodes = [...host.childNodes];
    host.replaceChildren();
    return [host, nodes];
  });
  kept = { restore, seats, hosts, leftovers: builtLeftovers, defs: defsById, layout, written: new Set() };
}

// The kept console in its hosts again, brought up to the values and routes written meanwhile.
function bringBack(k) {
  parkAll();
  emptyHosts();
  k.restore();
  for (const [host, nodes] of k.hosts) host.append(...nodes);
  for (const { node, parent, next } of k.seats) parent?.insertBefore(node, next && next.parentNode === parent ? next : null);
  buildMasterRail();
  renderPageTabs(k.leftovers);
  builtLeftovers = k.leftovers;
  hooks.installMapEditor();
  hooks.installTuningPicker();
  for (const id of k.written) knobElsById.get(id)?.refresh?.();
  replayWrites(k.written);
  hooks.applyResponseSlots();
  // Routes, jack rings, gates, the audio sockets and the cables; the cables measure the page last.
  hooks.patchChanged();
  hooks.applySignalFlow();
  hooks.applyModDisplay(true);
  distributeBand();
}

// The effects rails of the Voice page still to be built, when a switch to that page left them for
// after its first picture (they stand below the window); null when there are none.
let later = null;

// Builds a rail and puts it in its host (or under its parent rail). built: the rails of this build
// by key and the last flow rail of each host.
function placeRail(group, r, gridIndex, built, hosts) {
  const parent = group.stackUnder ? built.panels.get(group.stackUnder) : undefined;
  const node = buildRail(group, r, parent);
  recordHints(node, group, gridIndex);
  moduleEls.set(group.key, node);
  if (parent) {
    placeSub(node, group, parent);
    return;
  }
  built.panels.set(group.key, node);
  if (group.strip) {
    node.classList.remove("panel");
    hosts.stacks?.append(node);
    return;
  }
  const host = group.fxStrip ? hosts.fxStrip : group.page === "fx" ? hosts.fxPane : group.wide ? hosts.wide : hosts.sections;
  if (group.after) node.dataset.wroteAfter = built.lastFlow.get(host) || "";
  host.append(node);
  if (!group.corner && !group.pinBefore) built.lastFlow.set(host, group.key);
}

// effectsLater: a switch to the Voice page, opening at its top: the effects rails below the window
// are built just after the page's first picture instead of before it. pageSwitch: a switch between
// pages, which puts the built Voice console aside and brings it back; any other build drops it.
export function buildSections({ effectsLater = false, pageSwitch = false } = {}) {
  const page = pageState.activePage;
  const onVoice = page === "voice";
  if (!pageSwitch) {
    kept = null;
  } else if (builtPage === "voice" && !onVoice && later === null && knobElsById.size > 0 && !kept) {
    putAside();
  } else if (onVoice && kept) {
    const k = kept;
    kept = null;
    if (k.defs === defsById && k.layout === layoutKey()) {
      $("fx-section-head")?.classList.remove("hidden");
      bringBack(k);
      builtPage = page;
      return;
    }
  }
  later = null;
  builtPage = page;
  const sections = $("sections");
  const wide = $("sections-wide") || sections;
  const fxPane = $("sections-fx") || sections;
  const fxStrip = $("sections-fx-strip") || fxPane;
  const stacks = $("vca-stacks");
  $("fx-section-head")?.classList.toggle("hidden", !onVoice);
  parkAll();
  emptyHosts();
  if (!sections) return;
  if (defsById.size === 0) {
    sections.append(el("p", { class: "sections-empty", text: NO_REGISTRY_TEXT }));
    return;
  }
  watchPaneWidth();
  buildMasterRail();

  const order = [...defsById.keys()];
  const has = (id) => defsById.has(id);
  const resolved = resolveAllRails(order, has);
  const hosts = { sections, wide, fxPane, fxStrip, stacks };
  const built = { panels: new Map(), lastFlow: new Map() }; // top-level rails by key; host -> last flow rail's key
  const deferred = [];
  const defer = effectsLater && onVoice && fxPane !== sections && fxStrip !== sections;
  const gridCount = new Map();
  for (const group of GROUPS) {
    let gridIndex = 0;
    if (group.grid) {
      gridIndex = gridCount.get(group.grid) || 0;
      gridCount.set(group.grid, gridIndex + 1);
    }
    const drawn = group.strip || group.page === page || (group.page === "fx" && onVoice);
    if (!drawn) continue;
    const r = resolved.get(group.key);
    if (!group.render && r.ids.length === 0 && r.toggles.length === 0) continue;
    if (defer && group.page === "fx" && !group.strip) deferred.push([group, r, gridIndex]);
    else placeRail(group, r, gridIndex, built, hosts);
  }

  const leftovers = leftoverIds(order, has, resolved);
  if (page === "circuit" && leftovers.length) {
    const other = buildModule(OTHER_RAIL, leftovers, [], []);
    other.dataset.rail = OTHER_RAIL.key;
    moduleEls.set(OTHER_RAIL.key, other);
    sections.append(other);
  }
  hooks.applyModelGates();
  hooks.applyResponseSlots();

  renderPageTabs(leftovers.length);
  builtLeftovers = leftovers.length;
  installOutbLed();
  seatVcaEnvInputs();
  hooks.installMapEditor();
  hooks.installCombinerFormula();
  installOverlayToggles();
  hooks.installTuningPicker();
  hooks.applyCustomOrderAndDrag(sections, page);
  if (onVoice && fxPane !== sections && !deferred.length) hooks.applyCustomOrderAndDrag(fxPane, "fx");
  prearrangeColumns();
  // The audio sockets go into the rails' heads before the rails are measured: one packing, one
  // layout of the page, instead of two.
  hooks.installAudioPatchSurface();
  packColumns();
  hooks.renderCables();
  hooks.applySignalFlow();
  hooks.applyModDisplay(true);
  distributeBand();
  if (!deferred.length) return;
  later = { deferred, built, hosts };
  // Laid out already: on a window tall enough to show the effects at the page's top, no wait.
  if (effectsInView()) finishSections();
  else deferEffects(later);
}

function effectsInView() {
  const head = $("fx-section-head");
  const pane = $("controls-pane");
  if (!head || !pane) return true;
  return head.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop < pane.clientHeight;
}

// The deferred rails go in once the frame with the page's first picture is out, all in one task:
// built a few at a time, the page's display frames in between would hold back the rest.
function deferEffects(job) {
  const frame = globalThis.requestAnimationFrame || ((fn) => setTimeout(fn, 0));
  frame(() => setTimeout(() => {
    if (later === job) finishSections();
  }, 0));
}

// Builds the rails a page switch left for later, now; nothing when there are none.
export function finishSections() {
  const job = later;
  if (!job) return;
  later = null;
  const { fxPane } = job.hosts;
  for (const entry of job.deferred) placeRail(...entry, job.built, job.hosts);
  hooks.applyModelGates();
  hooks.applyResponseSlots();
  hooks.applyCustomOrderAndDrag(fxPane, "fx");
  prearrangePanes([fxPane]);
  hooks.installAudioPatchSurface();
  packPanes([fxPane]);
  hooks.notePicturesResized();
  hooks.renderCables();
  hooks.applySignalFlow();
  hooks.applyModDisplay(true);
}

// The built page brought up to the values after many writes at once (a patch load): the page's
// structure does not depend on the values, so the controls of the ids that moved are repainted in
// place (what else reads them follows each write, as for the plug-in's own changes) and the passes
// over routes and displays run once, instead of building the page anew.
export function refreshSections(movedIds) {
  if (knobElsById.size === 0) {
    buildSections();
    return;
  }
  for (const id of movedIds ?? knobElsById.keys()) knobElsById.get(id)?.refresh?.();
  hooks.applyResponseSlots();
  // Routes, jack rings, gates, cables and the flow overlay; the cables measure the page last.
  hooks.patchChanged();
  hooks.applyModDisplay(true);
}

// Switches to a page and rebuilds; returns the page drawn.
export function renderPage(key) {
  hooks.headerSaveDisarm();
  if (isPageKey(key)) setActivePage(pageToDraw(key));
  pageState.activeTab = pageState.activePage;
  buildSections();
  hooks.keyboardFollowPage(pageState.activePage);
  return pageState.activePage;
}

export function setVoiceCount(n) {
  const out = $("voice-count");
  if (!out) return;
  const count = Number(n);
  const text = `${Number.isFinite(count) ? count : 0} voice${count === 1 ? "" : "s"}`;
  setTextIfChanged(out, text);
}

provideHooks({ buildSections, finishSections, refreshSections, renderPageTabs, builtControl, setVoiceCount, packColumns, drawWarmthArc });
