// The single redraw pass of every live display that rides the modulation and arpeggiator frames:
// filter curves, wave pictures, LFO and envelope curves, the arpeggiator display, the sustain cell,
// the keyboard's lit keys, the rings around modulated knobs, the rails' motion and the
// performance bar. It does work only when a frame arrived (or a rebuild forces it).

import { MOD_SOURCES, defsById, state } from "../bridge/registry.js";
import { MOD_DEST_JACKS, MOD_DESTINATIONS, MOD_SOURCE_JACKS } from "../patch/mod-tables.js";
import { knobElsById } from "../kit/control-registry.js";
import { keepCollectionsWithConsole } from "../page/console-state.js";
import { $, el, setAttrIfChanged } from "../page/dom.js";
import { hooks, provideHooks } from "../page/hooks.js";
import { afterNextFrame, isOnScreen, onDisplayFrame, requestDisplayFrame, watchOnScreen } from "./canvas.js";
import { drawFilterCurves, refreshFilterCurvesLive } from "./filter-curve.js";
import { drawFxVizPending, notePicturesResized as noteFxPicturesResized } from "./fx-viz.js";
import { recheckFxMeters } from "./fx-wanted.js";
import {
  adoptArpFrame, adoptModFrame, modFrames, modRingModel, perfBarModel, sustainIndicatorModel,
} from "./mod-frames.js";
import { drawArpDisplay, drawEnvelopeCurves, drawLfoCurves, refreshVoiceCanvasesLive } from "./perf-canvases.js";
import { perfReading, showPerfReading } from "./perf-reading.js";
import { forceAnalysisRedraw } from "./scope-panel.js";
import { drawWaveCurves, refreshWaveCurvesLive } from "./wave-pictures.js";

const display = { modSeq: -1, arpSeq: -1 };
const ringShown = new Map(); // anchor id -> {key, ctl}: what its ring shows now
const railNodes = new Map(); // rail key -> its section, the first in the document
let perfCellEls = [];
let sustainCellEl = null;
keepCollectionsWithConsole(ringShown, railNodes);

export function adoptModSnapshot(flat) {
  requestDisplayFrame();
  return adoptModFrame(flat, MOD_SOURCES.length, MOD_DESTINATIONS.length);
}

export function adoptArpState(flat) {
  requestDisplayFrame();
  return adoptArpFrame(flat);
}

export function modRingModelNow() {
  return modRingModel(MOD_DEST_JACKS, MOD_DESTINATIONS, defsById, state.values);
}

export function perfBarModelNow() {
  return perfBarModel(MOD_SOURCE_JACKS, MOD_SOURCES);
}

export function sustainIndicatorNow() {
  return sustainIndicatorModel(MOD_SOURCE_JACKS);
}

// The performance bar, in the dock's "perf-jacks" element; rebuilt with the dock.
export function buildPerfBar() {
  const host = $("perf-jacks");
  if (!host) return;
  perfCellEls = [];
  sustainCellEl = null;
  const strip = el("div", { class: "perf-strip" });
  for (const row of perfBarModelNow()) {
    const cell = el("div", { class: `perf-cell fam-${row.family}` });
    const jack = row.rail === "perf" ? hooks.makeSourceJack(row.source, row.label) : null;
    if (jack instanceof Element) cell.append(jack);
    else cell.append(el("span", { class: "perf-name", text: row.label, title: `${row.name} — live value here; its patch jack is on its own module's rail` }));
    const reading = perfReading(row);
    cell.append(reading);
    if (row.pedal) {
      cell.classList.add("perf-cell--switch");
      sustainCellEl = { cell, reading };
    } else {
      perfCellEls.push({ source: row.source, cell, reading });
    }
    strip.append(cell);
  }
  host.replaceChildren(strip);
  updateSustainCell();
  applyPerfCells(perfBarModelNow());
}

export function updateSustainCell() {
  if (!sustainCellEl) return;
  const s = sustainIndicatorNow();
  const text = s.down ? "DOWN" : "UP";
  showPerfReading(sustainCellEl.reading, 0, s.down ? 1 : 0, text, text);
  setAttrIfChanged(sustainCellEl.cell, "data-down", s.down ? "1" : "0");
}

function applyPerfCells(rows) {
  let n = 0;
  const bySource = new Map(rows.map((r) => [r.source, r]));
  for (const c of perfCellEls) {
    const row = bySource.get(c.source);
    if (!row) continue;
    const left = row.bipolar ? Math.min(row.norm, row.zero) : 0;
    const width = row.bipolar ? Math.abs(row.norm - row.zero) : row.norm;
    const text = row.value.toFixed(2);
    showPerfReading(c.reading, left, width, text, text);
    n++;
  }
  return n;
}

// A module's rings and its rail's motion are left alone while it is off screen (restyling what
// nobody sees is wasted), and brought up to date when it comes back.
const watchedModules = new WeakSet();
function onScreenModule(m) {
  if (!watchedModules.has(m)) {
    watchedModules.add(m);
    watchOnScreen(m, () => {
      for (const [anchor, shown] of ringShown) if (m.contains(shown.ctl)) ringShown.delete(anchor);
      applyRings();
      applyRailMotion();
    });
  }
  return isOnScreen(m);
}

// The module a knob sits in.
const knobModule = new WeakMap(); // knob -> its module, or null
function moduleOf(ctl) {
  let m = knobModule.get(ctl);
  if (m === undefined) {
    m = typeof ctl.closest === "function" ? ctl.closest(".control-module") : null;
    knobModule.set(ctl, m);
  }
  return m;
}

function applyRings() {
  let n = 0;
  for (const ring of modRingModelNow()) {
    const ctl = knobElsById.get(ring.anchor);
    if (!ctl || typeof ctl.setModRing !== "function") continue;
    const module = moduleOf(ctl);
    if (module && !onScreenModule(module)) continue;
    const key = ring.live ? `${ring.tBase.toFixed(4)}:${ring.tMod.toFixed(4)}:${ring.family}` : `off:${ring.tBase.toFixed(4)}`;
    const shown = ringShown.get(ring.anchor);
    if (shown && shown.key === key && shown.ctl === ctl) continue;
    ringShown.set(ring.anchor, { key, ctl });
    ctl.setModRing(ring);
    n++;
  }
  return n;
}

// The rails' sections, indexed again in one pass only after a rebuild replaced one, and for a
// rail not in the document (another page's) at most once a second: an attribute query
// over the whole console for every rail on every frame costs more than the rest of the pass.
const RAIL_MISS_MS = 1000;
let railsIndexedAt = -Infinity;
function railNode(rail) {
  const known = railNodes.get(rail);
  if (known && known.isConnected && known.dataset.rail === rail) return known;
  const now = performance.now();
  if (!known && now - railsIndexedAt < RAIL_MISS_MS) return null;
  railsIndexedAt = now;
  railNodes.clear();
  for (const node of globalThis.document?.querySelectorAll("[data-rail]") || []) {
    if (!railNodes.has(node.dataset.rail)) railNodes.set(node.dataset.rail, node);
  }
  return railNodes.get(rail) || null;
}

// The rail's strip of motion follows the row furthest from rest.
function applyRailMotion() {
  const model = hooks.railMotionModel();
  if (!model || typeof model !== "object") return 0;
  const rails = model instanceof Map ? [...model] : Object.entries(model);
  let n = 0;
  for (const [rail, rows] of rails) {
    if (!Array.isArray(rows) || !rows.length) continue;
    const node = railNode(String(rail));
    if (!node || !onScreenModule(node)) continue;
    let best = rows[0];
    const away = (r) => (r.bipolar ? Math.abs(r.norm - 0.5) : Math.abs(r.norm));
    for (const r of rows) if (away(r) > away(best)) best = r;
    const motion = best.norm.toFixed(3);
    if (node.style.getPropertyValue("--motion") !== motion) node.style.setProperty("--motion", motion);
    setAttrIfChanged(node, "data-bipolar", best.bipolar ? "1" : "0");
    n++;
  }
  return n;
}

export function applyModDisplay(force = false) {
  drawFxVizPending();
  hooks.drawAurelVizPending();
  const arpChanged = display.arpSeq !== modFrames.arpStateSeq;
  if (!force && display.modSeq === modFrames.modSnapshotSeq && !arpChanged) return 0;
  display.modSeq = modFrames.modSnapshotSeq;
  display.arpSeq = modFrames.arpStateSeq;
  if (force) {
    // After a rebuild: a ring shown on a control of the old console would hold its rail.
    for (const [anchor, shown] of ringShown) if (!shown.ctl.isConnected) ringShown.delete(anchor);
    drawFilterCurves();
    drawWaveCurves();
    drawLfoCurves();
    drawEnvelopeCurves();
    drawArpDisplay();
  } else {
    // A canvas whose part of the frame did not move keeps its picture.
    refreshFilterCurvesLive();
    refreshWaveCurvesLive();
    refreshVoiceCanvasesLive(arpChanged);
  }
  updateSustainCell();
  hooks.updateKeyboardIllumination();
  return applyRings() + applyRailMotion() + applyPerfCells(perfBarModelNow());
}

export function startModDisplayLoop() {
  onDisplayFrame(() => {
    applyModDisplay(false);
  });
}

// After the page's columns were packed: every picture measures its box again.
export function notePicturesResized() {
  railsIndexedAt = -Infinity;
  afterNextFrame(recheckFxMeters);
  noteFxPicturesResized();
  forceAnalysisRedraw();
  applyModDisplay(true);
}

provideHooks({ adoptModSnapshot, adoptArpState, applyModDisplay, buildPerfBar, notePicturesResized });
