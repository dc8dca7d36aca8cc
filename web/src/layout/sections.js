// The page build: every rail of the active page from the registry, the chrome above the pages,
// the leftovers rail, then the packing and the passes of the modules drawn over the rails.

import { defsById } from "../bridge/registry.js";
import { knobElsById } from "../kit/control-registry.js";
import { sourceLabelRefreshers, tuningModeLabelRefreshers } from "../kit/label-refreshers.js";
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
import { packColumns, prearrangeColumns, watchPaneWidth } from "./pack-pane.js";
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

function emptyHosts() {
  for (const id of ["sections", "sections-wide", "sections-fx", "sections-fx-strip", "vca-stacks"]) $(id)?.replaceChildren();
  knobElsById.clear();
  builtCtlById.clear();
  sourceLabelRefreshers.clear();
  tuningModeLabelRefreshers.clear();
  moduleEls.clear();
  hooks.notePageRebuild();
}

export function buildSections() {
  const page = pageState.activePage;
  const onVoice = page === "voice";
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
  const panels = new Map(); // top-level rails built in this pass, by key
  const lastFlow = new Map(); // host -> key of the last flow rail appended to it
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
    const parent = group.stackUnder ? panels.get(group.stackUnder) : undefined;
    const node = buildRail(group, r, parent);
    recordHints(node, group, gridIndex);
    moduleEls.set(group.key, node);
    if (parent) {
      placeSub(node, group, parent);
      continue;
    }
    panels.set(group.key, node);
    if (group.strip) {
      node.classList.remove("panel");
      stacks?.append(node);
      continue;
    }
    const host = group.fxStrip ? fxStrip : group.page === "fx" ? fxPane : group.wide ? wide : sections;
    if (group.after) node.dataset.wroteAfter = lastFlow.get(host) || "";
    host.append(node);
    if (!group.corner && !group.pinBefore) lastFlow.set(host, group.key);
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
  installOutbLed();
  seatVcaEnvInputs();
  hooks.installMapEditor();
  hooks.installCombinerFormula();
  installOverlayToggles();
  hooks.installTuningPicker();
  hooks.applyCustomOrderAndDrag(sections, page);
  if (onVoice && fxPane !== sections) hooks.applyCustomOrderAndDrag(fxPane, "fx");
  prearrangeColumns();
  // The audio sockets go into the rails' heads before the rails are measured: one packing, one
  // layout of the page, instead of two.
  hooks.installAudioPatchSurface();
  packColumns();
  hooks.renderCables();
  hooks.applySignalFlow();
  hooks.applyModDisplay(true);
  distributeBand();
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

provideHooks({ buildSections, refreshSections, renderPageTabs, builtControl, setVoiceCount, packColumns, drawWarmthArc });
