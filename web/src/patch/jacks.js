// The jacks on the page: source outputs on the rails' title rows and the performance bar, the
// inputs on every control a destination moves (a row of three under the dial, or plugs on a header
// knob's ring), the attenuator ring around each input, and the registries through which the cables,
// the drags and the floating panels find them. Their gestures are patch-gestures.js's.

import { defsById, state } from "../bridge/registry.js";
import { slotRoutes } from "../bridge/routes.js";
import { MOD_RING_R, PLUG_ANGLES } from "../kit/knob-model.js";
import { keepCollectionsWithConsole } from "../page/console-state.js";
import { arcPath, el, polar, setAttrIfChanged, svgEl } from "../page/dom.js";
import { knobNorm } from "../vocab/taper.js";
import { ATTEN_ARC_END, ATTEN_ARC_START, JACK_ATTEN_DOT_R, JACK_ATTEN_R, attenAngle } from "./gesture-laws.js";
import { DEST_BY_ANCHOR, destSocketCount, jackInfo, jacksForRail } from "./jack-keys.js";
import { inputSlot, inputTitle, jackAccessibleName, sourceJackTitle } from "./jack-titles.js";
import { MOD_DEST_JACKS, MOD_SOURCE_JACKS } from "./mod-tables.js";
import { depthIdOf, destRoutes, routesForSource } from "./route-mirror.js";
import { modDepthReadout, patchAnnotation, sourceName } from "./route-texts.js";
import { wiring } from "./surface-wiring.js";

// Jack key -> its element, for the jacks of the current page build.
export const jackEls = new Map();
// Anchor parameter id -> the control that takes dropped cables.
export const destAnchorEls = new Map();
// Destination index -> {inputs: [jack elements], plugs: bool, triple, knob}.
const destInputs = new Map();
keepCollectionsWithConsole(jackEls, destAnchorEls, destInputs);

const FAMILIES = new Set(["osc", "lfo", "vcf", "env", "shaper", "fx", "util", "perf"]);
const famClass = (family) => `fam-${FAMILIES.has(family) ? family : "util"}`;
const C = 20; // the ring's box is 40 by 40

// Merged jacks (a source that is also its module's audio output) say so in their tooltip.
const mergedSources = new Set();
export function markMergedSource(sourceIdx, merged) {
  if (merged) mergedSources.add(sourceIdx);
  else mergedSources.delete(sourceIdx);
}

// The track always shows; the depth's arc and dot exist only while a route holds the input, so the
// hundreds of idle inputs on a console cost the browser two elements fewer each to style and lay out.
function ringParts() {
  const track = svgEl("path", { class: "jack-ring-track", d: arcPath(C, C, JACK_ATTEN_R, ATTEN_ARC_START, ATTEN_ARC_END) });
  const svg = svgEl("svg", { class: "jack-ring", viewBox: "0 0 40 40", "aria-hidden": "true" }, track);
  return { svg, fill: null, dot: null };
}

// One jack (a button) for a key; registered so cables find it.
export function makeJack(key, options = {}) {
  const info = jackInfo(key);
  if (!info) return null;
  const classes = ["jack", info.kind === "src" ? "jack--src" : "jack--dst", famClass(info.family)];
  if (!options.labelled) classes.push("jack--bare");
  if (info.kind === "src" && info.audioSrc !== null) classes.push("jack--audiorate");
  if (options.plug) classes.push("jack--plug");
  // Born showing whether a route starts here: a build paints each input as it seats it, no source.
  if (info.kind === "src" && routesForSource(info.idx).length > 0) classes.push("jack--driving");
  const jack = el("button", { type: "button", class: classes.join(" "), "data-jack": info.key, "aria-label": jackAccessibleName(info.key) });
  jack.append(el("span", { class: "jack-hole", "aria-hidden": "true" }));
  if (info.kind === "dst") {
    // A plug never shows its ring.
    if (!options.plug) {
      const ring = ringParts();
      jack.prepend(ring.svg);
      jack.ring = ring;
    }
    jack.setAttribute("role", "slider");
    jack.setAttribute("aria-valuemin", "-15");
    jack.setAttribute("aria-valuemax", "15");
    if (options.plug) jack.hidden = true;
  }
  if (options.labelled) jack.append(el("span", { class: "jack-label", text: options.label || info.panel }));
  wiring.jack(jack, info);
  jackEls.set(info.key, jack);
  return jack;
}

// A row of jacks; one is labelled when it is not bare and the strip asks for labels or holds more
// than one jack of its kind.
export function buildJackStrip(keys, className = "", options = {}) {
  const infos = keys.map(jackInfo).filter(Boolean);
  const kinds = new Map();
  for (const i of infos) kinds.set(i.kind, (kinds.get(i.kind) || 0) + 1);
  const strip = el("div", { class: `jack-strip ${className}`.trim() });
  for (const info of infos) {
    const labelled = !info.bare && (Boolean(options.labels) || kinds.get(info.kind) > 1);
    const jack = makeJack(info.key, { labelled });
    if (jack) strip.append(jack);
  }
  return strip;
}

export function buildRailJackStrip(rail) {
  const keys = jacksForRail(String(rail));
  return keys.length ? buildJackStrip(keys, "jack-strip--rail") : null;
}

// The performance bar's labelled jack of a source whose jack lives there.
export function makeSourceJack(sourceIdx, label) {
  return makeJack(`src:${Number(sourceIdx)}`, { labelled: true, label: label ? String(label) : undefined });
}

// Called for every control the page builds: a control a destination moves gets its inputs.
export function registerDestAnchor(id, element) {
  const destIdx = DEST_BY_ANCHOR.get(id);
  if (destIdx === undefined || !element) return;
  const row = MOD_DEST_JACKS[destIdx];
  destAnchorEls.set(id, element);
  // A control that takes no cable still names itself to a drop, which is then refused.
  element.dataset.destAnchor = id;
  if (row.noPlugs || !row.rail) return;
  const knob = element.querySelector(".knob");
  if (row.rail === "master" && id !== "tuning_semis" && knob) makePlugHost(destIdx, knob);
  else if (!row.slot) makeJackTriple(destIdx, element, id === "tuning_semis");
  wiring.anchor(element, id, destIdx);
  applyJackAtten(destIdx);
}

export function makeJackTriple(destIdx, control, beside = false) {
  const triple = el("div", { class: `jack-triple${beside ? " jack-triple--beside" : ""}` });
  const inputs = [];
  for (let n = 0; n < destSocketCount(destIdx); n++) {
    const jack = makeJack(`dst:${destIdx}:${n}`);
    if (jack) {
      inputs.push(jack);
      triple.append(jack);
    }
  }
  const dial = control.querySelector(".knob");
  if (beside && dial) {
    dial.after(triple);
    control.classList.add("knob-cell--jacks-beside");
  } else {
    control.append(triple);
  }
  destInputs.set(destIdx, { inputs, plugs: false, triple, knob: control });
  return triple;
}

// Plugs on a header knob's ring: hidden until a route occupies them.
export function makePlugHost(destIdx, knob) {
  const inputs = [];
  PLUG_ANGLES.slice(0, destSocketCount(destIdx)).forEach((angle, n) => {
    const jack = makeJack(`dst:${destIdx}:${n}`, { plug: true });
    if (!jack) return;
    const [x, y] = polar(40, 40, MOD_RING_R, angle);
    jack.style.left = `${((x / 80) * 100).toFixed(2)}%`;
    jack.style.top = `${((y / 80) * 100).toFixed(2)}%`;
    jack.plugAngle = angle;
    inputs.push(jack);
    knob.append(jack);
  });
  destInputs.set(destIdx, { inputs, plugs: true, triple: null, knob: knob.closest(".control") || knob });
  return inputs;
}

// The inputs of a destination's control (for the VCA stacks, which seat their opener there).
export function socketTripleOf(anchorId) {
  const destIdx = DEST_BY_ANCHOR.get(anchorId);
  return destIdx === undefined ? null : destInputs.get(destIdx)?.triple || null;
}

export function destInputEls(destIdx) {
  return destInputs.get(destIdx)?.inputs || [];
}

export function clearJackRegistries() {
  jackEls.clear();
  destAnchorEls.clear();
  destInputs.clear();
}

// The model of input n of a destination, or null when it shows no route.
export function jackAttenModel(destIdx, socket) {
  const slot = inputSlot(destIdx, socket);
  if (slot < 0) return null;
  const depthId = depthIdOf(slot);
  const d = defsById.get(depthId) || { min: -15, max: 15 };
  const v = Number(state.values[depthId]) || 0;
  const t = Math.min(1, Math.max(0, knobNorm(d, v)));
  const tZero = Math.min(1, Math.max(0, knobNorm(d, 0)));
  const r = slotRoutes[slot];
  return {
    slot, depthId, v, t, tZero, angle: attenAngle(t), zeroAngle: attenAngle(tZero), source: r.sourceIdx,
    readout: modDepthReadout(destIdx, v).text, slots: destRoutes(destIdx),
  };
}

// Only what changed is written: a patch load repaints every ring several times over, and each
// write of an attribute, even of the same text, makes the browser style and paint the ring again.
function paintRing(jack, model) {
  const ring = jack.ring;
  if (!ring) return;
  if (!model) {
    if (ring.fill) {
      ring.fill.remove();
      ring.dot.remove();
      ring.fill = ring.dot = null;
    }
    return;
  }
  if (!ring.fill) {
    ring.fill = svgEl("path", { class: "jack-ring-fill" });
    ring.dot = svgEl("circle", { class: "jack-ring-dot", r: JACK_ATTEN_DOT_R });
    ring.svg.append(ring.fill, ring.dot);
  }
  const { fill, dot } = ring;
  const d = arcPath(C, C, JACK_ATTEN_R, model.zeroAngle, model.angle);
  if (d) setAttrIfChanged(fill, "d", d);
  else if (fill.hasAttribute("d")) fill.removeAttribute("d");
  const [x, y] = polar(C, C, JACK_ATTEN_R, model.angle);
  setAttrIfChanged(dot, "cx", x.toFixed(2));
  setAttrIfChanged(dot, "cy", y.toFixed(2));
}

function setFamily(jack, family) {
  for (const f of FAMILIES) jack.classList.toggle(`fam-${f}`, f === family);
}

export function applyJackAtten(destIdx) {
  const entry = destInputs.get(destIdx);
  if (!entry) return;
  const inert = patchAnnotation(destIdx) !== "";
  entry.inputs.forEach((jack, n) => {
    const model = jackAttenModel(destIdx, n);
    const family = model ? MOD_SOURCE_JACKS[model.source]?.family || "perf" : MOD_DEST_JACKS[destIdx].family;
    setFamily(jack, family);
    jack.classList.toggle("jack--patched", Boolean(model));
    jack.classList.toggle("jack--negative", Boolean(model) && model.v < 0);
    jack.classList.toggle("jack--inert", inert);
    if (entry.plugs && jack.hidden !== !model) jack.hidden = !model;
    paintRing(jack, model);
    if (model) {
      setAttrIfChanged(jack, "aria-valuenow", model.v);
      setAttrIfChanged(jack, "aria-valuetext", `${sourceName(model.source)} depth ${model.readout}`);
    } else {
      setAttrIfChanged(jack, "aria-valuenow", "0");
      setAttrIfChanged(jack, "aria-valuetext", "unpatched");
    }
    if (!jack.classList.contains("jack--refused")) setAttrIfChanged(jack, "title", inputTitle(destIdx, n));
  });
}

// Every input ring and every source jack's state.
export function applyJackAttens() {
  for (const destIdx of destInputs.keys()) applyJackAtten(destIdx);
  for (const [key, jack] of jackEls) {
    if (!key.startsWith("src:")) continue;
    const s = Number(key.slice(4));
    jack.classList.toggle("jack--driving", routesForSource(s).length > 0);
    if (!jack.classList.contains("jack--refused")) setAttrIfChanged(jack, "title", sourceJackTitle(s, mergedSources.has(s)));
  }
}

// The knob's own read-out comes back once the depth stops turning.
export function endTurning(destIdx) {
  const knob = destAnchorEls.get(MOD_DEST_JACKS[destIdx].anchor);
  if (typeof knob?.clearTransient === "function") knob.clearTransient();
  else knob?.refresh?.();
}

// While a depth turns, the destination's knob shows the read-out in the source's colour.
export function showTurning(destIdx, slot) {
  const knob = destAnchorEls.get(MOD_DEST_JACKS[destIdx].anchor);
  const r = slotRoutes[slot];
  if (!knob || !r || typeof knob.showTransient !== "function") return;
  knob.showTransient(modDepthReadout(destIdx, state.values[depthIdOf(slot)]).text, MOD_SOURCE_JACKS[r.sourceIdx]?.family);
}
