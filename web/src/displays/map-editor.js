// The mapping generator's draw surface in its rail: bipolar bars of the map's values, painted by
// dragging (a stroke is one undo step, "map"); a double click sets a step to 0.

import { registerAfterWrite, setParam } from "../bridge/params.js";
import { defsById, state } from "../bridge/registry.js";
import { el } from "../page/dom.js";
import { hooks, provideHooks, quietly } from "../page/hooks.js";
import { context2d, cssVar, fitCanvas, watchCanvas } from "./canvas.js";
import { MAP_BAR_SCALE, mapStepAt, mapStepCount, mapStrokeWrites, mapValueAt, mapValueId } from "./map-model.js";

let mapEditorCanvas = null;
let mapEditorDrag = null;

function steps() {
  return mapStepCount(state.values.map_steps ?? 128);
}

// A write of the surface: one "map" undo point, the value's own write kept out of the history.
function writeStep(step, value) {
  const d = defsById.get(mapValueId(step));
  if (!d) return;
  hooks.noteUndoPoint("map");
  quietly(() => setParam(d, Math.max(-1, Math.min(1, value))));
}

function pointerWrites(e) {
  const r = mapEditorCanvas.getBoundingClientRect();
  const n = steps();
  const step = mapStepAt(e.clientX - r.left, r.width, n);
  const value = mapValueAt(e.clientY - r.top, r.height, e.shiftKey);
  for (const [s, v] of mapStrokeWrites(mapEditorDrag, step, value)) writeStep(s, v);
  mapEditorDrag = { lastStep: step, lastVal: value };
}

export function installMapEditor() {
  if (mapEditorCanvas) mapEditorCanvas.remove();
  mapEditorCanvas = null;
  const rail = globalThis.document?.querySelector('[data-rail="mapgen"]');
  if (!rail || !defsById.has("map_v1")) return null;
  const canvas = el("canvas", { class: "map-editor", "aria-label": "Mapping generator values: drag to draw" });
  canvas.addEventListener("pointerdown", (e) => {
    canvas.setPointerCapture(e.pointerId);
    mapEditorDrag = null;
    pointerWrites(e);
  });
  canvas.addEventListener("pointermove", (e) => {
    if (mapEditorDrag && canvas.hasPointerCapture(e.pointerId)) pointerWrites(e);
  });
  const end = () => {
    mapEditorDrag = null;
  };
  canvas.addEventListener("pointerup", end);
  canvas.addEventListener("pointercancel", end);
  canvas.addEventListener("dblclick", (e) => {
    const r = canvas.getBoundingClientRect();
    writeStep(mapStepAt(e.clientX - r.left, r.width, steps()), 0);
  });
  rail.append(canvas);
  mapEditorCanvas = canvas;
  watchCanvas(canvas, drawMapEditor);
  drawMapEditor();
  return canvas;
}

export function drawMapEditor() {
  const size = fitCanvas(mapEditorCanvas);
  const ctx = size && context2d(mapEditorCanvas);
  if (!ctx) return false;
  const { w, h } = size;
  const n = steps();
  const half = h / 2;
  ctx.clearRect(0, 0, w, h);
  ctx.strokeStyle = "rgba(148, 163, 178, 0.25)";
  ctx.beginPath();
  ctx.moveTo(0, half);
  ctx.lineTo(w, half);
  ctx.stroke();
  ctx.fillStyle = cssVar("--fam-util", "#57d18b");
  const bw = w / n;
  for (let i = 0; i < n; i++) {
    const v = Math.max(-1, Math.min(1, Number(state.values[mapValueId(i)]) || 0));
    const bar = v * MAP_BAR_SCALE * half;
    ctx.fillRect(i * bw + (bw > 3 ? 0.5 : 0), Math.min(half, half - bar), Math.max(1, bw - (bw > 3 ? 1 : 0)), Math.abs(bar));
  }
  return true;
}

registerAfterWrite("mapEditor", (id) => {
  if (id === "map_steps" || id.startsWith("map_v")) drawMapEditor();
});

provideHooks({ installMapEditor });
