// The modulation ring around a modulated knob: a faint collar along the knob's whole travel, the
// band from the knob's own value to the modulated value, and a dot at the modulated value. Drawn
// on a canvas laid over the dial, since a ring that moves on every modulation frame as part of
// the dial's drawing makes the browser lay out and paint the page again each time.

import { readingCanvas, readingFrame } from "../displays/reading-bars.js";
import { polar } from "../page/dom.js";
import { ARC_END, ARC_START, KNOB_CENTRE as C, MOD_RING_DOT_R } from "./knob-model.js";

// The dial's drawing is 80 units square; the canvas reaches this far beyond it on each side, for
// the dot of the outer ring.
const VIEW = 80;
const BLEED = 4;

const rad = (deg) => ((deg - 90) * Math.PI) / 180; // the dial's angles run clockwise from the top

function arc(ctx, r, a0, a1) {
  const lo = Math.min(a0, a1);
  const hi = Math.max(a0, a1);
  if (hi - lo < 0.01) return;
  ctx.beginPath();
  ctx.arc(C, C, r, rad(lo), rad(hi));
  ctx.stroke();
}

function drawModRing(canvas) {
  const { r, a0, a1, shown } = canvas.reading;
  const f = readingFrame(canvas, () => (shown ? `${a0.toFixed(1)}:${a1.toFixed(1)}` : "none"));
  if (!f || !shown) return;
  const { ctx, w } = f;
  const colour = f.look.vars["--ring-color"];
  const s = w / (VIEW + 2 * BLEED);
  ctx.save();
  ctx.setTransform(s, 0, 0, s, BLEED * s, BLEED * s);
  ctx.strokeStyle = colour;
  ctx.fillStyle = colour;
  ctx.globalAlpha = 0.3;
  ctx.lineWidth = 1.5;
  arc(ctx, r, ARC_START, ARC_END);
  ctx.globalAlpha = 1;
  ctx.lineWidth = 3;
  ctx.lineCap = "round";
  arc(ctx, r, a0, a1);
  const [x, y] = polar(C, C, r, a1);
  ctx.beginPath();
  ctx.arc(x, y, MOD_RING_DOT_R, 0, 2 * Math.PI);
  ctx.fill();
  ctx.restore();
}

// The ring's canvas for a knob whose ring has radius r (in the dial's units).
export function modRingCanvas(r) {
  return readingCanvas({ class: "knob-mod-ring", "aria-hidden": "true" },
    { r, a0: 0, a1: 0, shown: false, family: "", cssVars: ["--ring-color"] }, drawModRing);
}

// Shows the band from angle a0 (the knob's own value) to a1 (the modulated value), in degrees, in
// the colour the knob's modulation family gives its ring; or, with no angles, nothing. The canvas
// stays on the page either way: taking it off and putting it back with every note would restyle
// and repaint its module each time.
export function showModRing(canvas, a0 = null, a1 = null, family = "") {
  const r = canvas.reading;
  if (a0 === null) {
    r.shown = false;
  } else {
    if (family !== r.family) {
      r.look = null; // its colour is read again
      r.key = "";
    }
    Object.assign(r, { a0, a1, family, shown: true });
  }
  drawModRing(canvas);
}
