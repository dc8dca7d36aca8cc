// The oscillator rails' wave pictures: one cycle of each oscillator's current shape, redrawn when
// one of its shape parameters is written and on each new modulation frame (the width's live
// modulation squeezes the pulse).

import { registerAfterWrite } from "../bridge/params.js";
import { state } from "../bridge/registry.js";
import { keepCollectionsWithConsole } from "../page/console-state.js";
import { el } from "../page/dom.js";
import { done, onceAfterWrites } from "../page/after-writes.js";
import { provideHooks } from "../page/hooks.js";
import { context2d, fitCanvas, watchCanvas } from "./canvas.js";
import { modFrames } from "./mod-frames.js";
import { isWavePictureId, waveCurveShape, waveCurveValue } from "./wave-model.js";

const POINTS = 96;
const HEADROOM = 0.12;
const wavePictures = new Map(); // oscillator number -> canvas
const drawnWidthMod = new Map(); // oscillator number -> the live width modulation drawn
keepCollectionsWithConsole(wavePictures, drawnWidthMod);

export function makeWaveCurve(n) {
  const canvas = el("canvas", { "aria-label": `Osc ${n} waveform` });
  const host = el("div", { class: "wave-curve" }, canvas);
  wavePictures.set(n, canvas);
  watchCanvas(canvas, () => drawWaveCurve(n));
  drawWaveCurve(n);
  return host;
}

// Destinations 1 to 4 are the oscillators' widths, in the width's own unit.
function pwModulation(n) {
  const frame = modFrames.modSnapshot;
  return frame ? Number(frame.amount[n]) || 0 : 0;
}

export function drawWaveCurve(n) {
  const canvas = wavePictures.get(n);
  const size = fitCanvas(canvas);
  const ctx = size && context2d(canvas);
  if (!ctx) return false;
  const { w, h, dpr } = size;
  drawnWidthMod.set(n, pwModulation(n));
  const shape = waveCurveShape(n, state.values, drawnWidthMod.get(n));
  ctx.clearRect(0, 0, w, h);
  ctx.strokeStyle = "rgba(148, 163, 178, 0.25)";
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(0, h / 2);
  ctx.lineTo(w, h / 2);
  ctx.stroke();
  ctx.strokeStyle = "rgba(245, 178, 74, 0.9)";
  ctx.lineWidth = Math.max(1, 1.4 * dpr);
  ctx.beginPath();
  for (let i = 0; i <= POINTS; i++) {
    const t = i / POINTS;
    const y = h / 2 - waveCurveValue(t, shape) * (h / 2) * (1 - HEADROOM);
    if (i === 0) ctx.moveTo(t * w, y);
    else ctx.lineTo(t * w, y);
  }
  ctx.stroke();
  return true;
}

export function drawWaveCurves() {
  done(drawWaveCurves);
  for (const n of wavePictures.keys()) drawWaveCurve(n);
}

// On a new frame: only a picture whose width modulation moved is drawn again.
export function refreshWaveCurvesLive() {
  for (const n of wavePictures.keys()) if (drawnWidthMod.get(n) !== pwModulation(n)) drawWaveCurve(n);
}

registerAfterWrite("waveCurves", (id) => {
  if (isWavePictureId(id)) onceAfterWrites(drawWaveCurves);
});

provideHooks({ buildWavePicture: (n) => makeWaveCurve(Number(n)) });
