// A performance cell's live reading on one canvas: its meter (filled from the left, or from the
// centre line for a bipolar source) and its value beside it, right-aligned.

import { setAttrIfChanged } from "../page/dom.js";
import { cssVar } from "./canvas.js";
import { drawBar, readingCanvas, readingFrame } from "./reading-bars.js";

const GAP_PX = 5; // between the meter and the value
const METER_H_PX = 6;

function drawPerfReading(canvas) {
  const r = canvas.reading;
  let meterW = 0;
  const f = readingFrame(canvas, ({ w, dpr }) => {
    const valueW = parseFloat(r.look.vars["--perf-value-w"]) || 30;
    meterW = Math.max(0, w - Math.round((valueW + GAP_PX) * dpr));
    return `${Math.round(r.left * meterW)}:${Math.round((r.left + r.width) * meterW)}:${r.text}`;
  });
  if (!f) return;
  const { ctx, w, h, dpr, look } = f;
  const mh = Math.round(METER_H_PX * dpr);
  const spans = [{ x0: Math.round(r.left * meterW), x1: Math.round((r.left + r.width) * meterW), colour: look.vars["--jack-color"] || cssVar("--accent", "#66f2dd") }];
  if (r.bipolar) {
    const mid = Math.round(meterW / 2 - dpr / 2);
    spans.push({ x0: mid, x1: mid + Math.max(1, Math.round(dpr)), colour: cssVar("--line-strong", "#34434f") });
  }
  drawBar(ctx, 0, Math.round((h - mh) / 2), meterW, mh, spans);
  ctx.font = look.font;
  ctx.fillStyle = cssVar("--text", "#edf5f7");
  ctx.textAlign = "right";
  ctx.textBaseline = "middle";
  ctx.fillText(r.text, w, h / 2);
}

export function perfReading(row) {
  return readingCanvas({
    class: "perf-reading", role: "meter", "aria-label": `${row.name} live value`,
    "aria-valuemin": row.lo, "aria-valuemax": row.hi, "aria-valuenow": row.value,
  }, { bipolar: Boolean(row.bipolar), left: 0, width: 0, text: "", cssVars: ["--jack-color", "--perf-value-w"] }, drawPerfReading);
}

// Shows a reading: the fill from left to left + width (shares of the meter), the value's text, and
// the value the meter's accessible reading gives.
export function showPerfReading(canvas, left, width, text, value) {
  Object.assign(canvas.reading, { left, width, text });
  setAttrIfChanged(canvas, "aria-valuenow", value);
  drawPerfReading(canvas);
}
