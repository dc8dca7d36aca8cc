// The saturation ring round the Warmth knob: the chain head's input level under the knob's own
// warmth, and the squash over it, redrawn for every effect-meter frame.

import { defsById, state } from "../bridge/registry.js";
import { ARC_END, ARC_START, KNOB_CENTRE as C, SAT_RING_R } from "../kit/knob-model.js";
import { arcPath, setAttrIfChanged, svgEl } from "../page/dom.js";
import { hooks } from "../page/hooks.js";
import { knobNorm } from "../vocab/taper.js";
import { WARMTH_ARC_MIN, warmthRing } from "./chrome-laws.js";

export const WARMTH_ID = "character_warmth";
const SAT_STROKE = 2.6;

let warmthArcEl = null; // {knob, track, level, fill}

export function forgetWarmthArc() {
  warmthArcEl = null;
}

export function installWarmthArc(knob) {
  const dial = knob.querySelector("svg.knob-dial");
  const valueTrack = dial && dial.querySelector(".knob-track");
  if (!valueTrack) return;
  const arc = (cls, d) => svgEl("path", { class: cls, d, "stroke-width": SAT_STROKE, fill: "none" });
  const track = arc("sat-track", arcPath(C, C, SAT_RING_R, ARC_START, ARC_END));
  const level = arc("sat-level", "");
  const fill = arc("sat-fill", "");
  dial.insertBefore(track, valueTrack);
  dial.insertBefore(level, valueTrack);
  dial.insertBefore(fill, valueTrack);
  warmthArcEl = { knob, track, level, fill };
  drawWarmthArc();
}

function extentPath(extent, live) {
  if (!live || !(extent > WARMTH_ARC_MIN)) return "";
  return arcPath(C, C, SAT_RING_R, ARC_START, ARC_START + extent * (ARC_END - ARC_START));
}

export function drawWarmthArc() {
  if (!warmthArcEl || !warmthArcEl.knob.isConnected) return;
  const d = defsById.get(WARMTH_ID);
  const norm = d ? knobNorm(d, Number(state.values[WARMTH_ID])) : 0;
  const ring = warmthRing(hooks.fxHeadLevels(), norm);
  // Unchanged paths are left alone: a rewrite lays the knob out and paints it again.
  setAttrIfChanged(warmthArcEl.level, "d", extentPath(ring.underlay, ring.live));
  setAttrIfChanged(warmthArcEl.fill, "d", extentPath(ring.heat, ring.live));
}
