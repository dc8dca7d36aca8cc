// Live readings drawn on canvases: the output meter's bars, the performance bar's cells, the
// effect rails' meters and a modulated knob's ring. A canvas changes without the browser painting
// the page again or placing its layers again, which a box resized, moved or retexted on every
// frame makes it do: for a page of this size many times the reading's own cost. Each canvas keeps
// what it shows and is drawn only when that changed.

import { context2d, cssVar, fitCanvas, onThemeChange, watchCanvas } from "./canvas.js";

// A theme change redraws the reading canvases in the document. They are found there rather than
// kept in a list: a list would hold every canvas of every rebuilt console, and its rail with it.
onThemeChange(() => {
  for (const canvas of document.querySelectorAll("canvas")) if (canvas.reading) redraw(canvas);
});

function redraw(canvas) {
  canvas.reading.look = null;
  canvas.reading.key = "";
  canvas.reading.draw(canvas);
}

// Makes a reading canvas whose draw(canvas) paints canvas.reading's fields; it is drawn again
// when its box changes or it comes back on screen. The custom properties named in fields.cssVars
// are read with its look.
export function readingCanvas(attrs, fields, draw) {
  const canvas = document.createElement("canvas");
  for (const [k, v] of Object.entries(attrs)) canvas.setAttribute(k, String(v));
  canvas.reading = { ...fields, key: "", look: null, draw };
  watchCanvas(canvas, () => redraw(canvas));
  return canvas;
}

// The canvas's backing store and 2D context, with the style it reads (its font and the values of
// its cssVars, read once per size, theme or rebuild: reading a computed style on every frame
// would make the browser bring the page's style up to date each time); null when there is
// nothing to draw into, or when key is what it shows.
export function readingFrame(canvas, keyOf) {
  const fit = fitCanvas(canvas);
  if (!fit) return null;
  const r = canvas.reading;
  if (!r.look) {
    const cs = getComputedStyle(canvas);
    r.look = {
      font: `${cs.fontStyle} ${cs.fontWeight} ${Math.round(parseFloat(cs.fontSize) * fit.dpr)}px ${cs.fontFamily}`,
      vars: Object.fromEntries((r.cssVars || []).map((name) => [name, cs.getPropertyValue(name).trim()])),
    };
  }
  const key = `${fit.w}x${fit.h}:${keyOf(fit)}`;
  if (key === r.key) return null;
  r.key = key;
  const ctx = context2d(canvas);
  if (!ctx) return null;
  ctx.clearRect(0, 0, fit.w, fit.h);
  return { ...fit, ctx, look: r.look };
}

// A rounded bar at (x, y) of w by h device pixels: the track, then each span [x0, x1) in its
// colour (fills and markers), all inside the bar's rounded corners (fully round ends by default).
export function drawBar(ctx, x, y, w, h, spans, radius = h / 2) {
  if (w <= 0 || h <= 0) return;
  ctx.save();
  ctx.beginPath();
  if (typeof ctx.roundRect === "function") ctx.roundRect(x, y, w, h, radius);
  else ctx.rect(x, y, w, h);
  ctx.clip();
  ctx.fillStyle = cssVar("--inset", "#091017");
  ctx.fillRect(x, y, w, h);
  for (const s of spans) {
    if (s.x1 <= s.x0) continue;
    ctx.fillStyle = s.colour;
    ctx.fillRect(x + s.x0, y, s.x1 - s.x0, h);
  }
  ctx.restore();
}
