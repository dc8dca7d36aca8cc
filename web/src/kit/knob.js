// The rotary knob: every continuous or unnamed-integer parameter on the page.

import { noteParamWritten } from "../bridge/params.js";
import { state } from "../bridge/registry.js";
import { postToEngine } from "../bridge/transport.js";
import { arcPath, el, setAttrIfChanged, setTextIfChanged, svgEl } from "../page/dom.js";
import { hooks } from "../page/hooks.js";
import { captionOf } from "../vocab/labels.js";
import { hasMarks, markedRuler } from "../vocab/marks.js";
import { fmt } from "../vocab/readouts.js";
import { controlTitle, withModelGate } from "../vocab/tooltips.js";
import { registerControl } from "./control-registry.js";
import { modRingCanvas, showModRing } from "./knob-mod-ring.js";
import {
  ARC_END, ARC_START, CAP_R, KNOB_CENTRE as C, KNOB_HINT, MOD_RING_R, NEEDLE_TIP_Y,
  SAT_KNOB_MOD_RING_R, TRACK_R, TRACK_WIDTH,
  angleOfNorm, dragValue, fillStartAngle, keyValue, knobWriteValue, normOf, wheelValue,
} from "./knob-model.js";
import { knobWheelEditsState } from "./wheel-pref.js";

// options: {caption: a node that replaces the plain caption, warmth: the ring sits further out}
export function makeKnob(d, ariaLabel, options = {}) {
  const ringR = options.warmth ? SAT_KNOB_MOD_RING_R : MOD_RING_R;
  const track = svgEl("path", { class: "knob-track", d: arcPath(C, C, TRACK_R, ARC_START, ARC_END), "stroke-width": TRACK_WIDTH });
  // Made only while the arc has length: a third of a console's knobs rest where it has none.
  let fill = null;
  const needle = svgEl("line", { class: "knob-needle", x1: C, y1: C, x2: C, y2: NEEDLE_TIP_Y });
  const svg = svgEl(
    "svg", { class: "knob-dial", viewBox: "0 0 80 80", "aria-hidden": "true" },
    track, svgEl("circle", { class: "knob-cap", cx: C, cy: C, r: CAP_R }), needle,
  );
  const dial = el("div", { class: "knob", tabindex: 0, role: "slider", "aria-label": ariaLabel || captionOf(d) }, svg);
  const caption = options.caption || el("span", { class: "knob-label" });
  const readout = el("output", { class: "knob-value" });
  const cell = el("div", { class: "control knob-cell", "data-param": d.id }, dial, caption, readout);
  const ruler = hasMarks(d) ? buildRuler(d, (v) => set(v)) : null;
  if (ruler) cell.append(ruler.node);

  let transient = null;
  let ownTitle = "";
  let modTitle = null;

  const value = () => Number(state.values[d.id]);

  function render() {
    const v = value();
    const t = normOf(d, v);
    const angle = angleOfNorm(t);
    setAttrIfChanged(needle, "transform", `rotate(${angle.toFixed(2)} ${C} ${C})`);
    const arc = arcPath(C, C, TRACK_R, fillStartAngle(d), angle);
    if (arc) {
      if (!fill) track.after((fill = svgEl("path", { class: "knob-fill", "stroke-width": TRACK_WIDTH })));
      setAttrIfChanged(fill, "d", arc);
    } else if (fill) {
      fill.remove();
      fill = null;
    }
    cell.pointerAngle = angle;
    const text = fmt(d, v);
    setTextIfChanged(readout, transient ? transient.text : text);
    const colour = transient ? `var(--fam-${transient.family})` : "";
    if (readout.style.color !== colour) readout.style.color = colour;
    transient = null;
    setAttrIfChanged(dial, "aria-valuenow", v);
    setAttrIfChanged(dial, "aria-valuetext", text);
    if (ruler) ruler.follow(d.max === d.min ? 0 : (v - d.min) / (d.max - d.min));
  }

  function refreshTitle() {
    ownTitle = withModelGate(d.id, controlTitle(d));
    setAttrIfChanged(cell, "title", modTitle === null ? ownTitle : withModelGate(d.id, modTitle));
  }

  function refreshLabel() {
    if (!options.caption) caption.textContent = captionOf(d);
    cell.labelText = options.caption ? options.caption.textContent : captionOf(d);
    refreshTitle();
  }

  function set(v) {
    if (Number.isNaN(Number(v))) return;
    hooks.noteUndoPoint("param:" + d.id);
    const nv = knobWriteValue(d, v);
    state.values[d.id] = nv;
    render();
    postToEngine({ type: "setParam", id: d.id, value: nv });
    noteParamWritten(d.id);
  }

  // Drag: up raises; Shift is ten times finer.
  dial.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    dial.focus();
    try {
      dial.setPointerCapture(e.pointerId);
    } catch {
      // A synthetic or already-released pointer has nothing to capture.
    }
    const y0 = e.clientY;
    const t0 = normOf(d, value());
    const move = (m) => set(dragValue(d, t0, y0 - m.clientY, m.shiftKey));
    const end = () => {
      dial.removeEventListener("pointermove", move);
      dial.removeEventListener("pointerup", end);
      dial.removeEventListener("pointercancel", end);
    };
    dial.addEventListener("pointermove", move);
    dial.addEventListener("pointerup", end);
    dial.addEventListener("pointercancel", end);
  });
  cell.addEventListener("dblclick", (e) => {
    if (options.caption && options.caption.contains(e.target)) return;
    set(d.def);
  });
  dial.addEventListener("wheel", (e) => {
    if (!knobWheelEditsState()) return;
    e.preventDefault();
    set(wheelValue(d, value(), e.deltaY, e.shiftKey));
  }, { passive: false });
  dial.addEventListener("keydown", (e) => {
    const v = keyValue(d, value(), e.key, e.shiftKey);
    if (v === undefined) return;
    e.preventDefault();
    set(v);
  });

  cell.refresh = render;
  cell.repaint = render;
  cell.refreshLabel = refreshLabel;
  cell.refreshTitle = refreshTitle;
  cell.set = set;
  cell.showTransient = (text, family) => {
    transient = { text: String(text), family: String(family || "util") };
    readout.textContent = transient.text;
    readout.style.color = `var(--fam-${transient.family})`;
  };
  // The knob's own read-out again, at once.
  cell.clearTransient = () => {
    transient = null;
    render();
  };
  let ringCanvas = null; // made when the knob is first modulated
  cell.setModRing = (ring) => {
    if (!ring || !ring.live) {
      if (ringCanvas) showModRing(ringCanvas);
      delete cell.dataset.modulated;
      modTitle = null;
      refreshTitle();
      return;
    }
    const family = ring.family || "util";
    setAttrIfChanged(cell, "data-modulated", family);
    if (!ringCanvas) dial.append((ringCanvas = modRingCanvas(ringR)));
    showModRing(ringCanvas, angleOfNorm(ring.tBase), angleOfNorm(ring.tMod), family);
    const note = ring.note ? ` ${ring.note}` : "";
    modTitle = `${ring.name}: modulation assigned. The outer band tracks the modulated value.${note} · ${KNOB_HINT}`;
    refreshTitle();
  };
  cell.style.setProperty("--ring-r", String(ringR));

  refreshLabel();
  render();
  registerControl(d.id, cell);
  return cell;
}

function buildRuler(d, write) {
  const marks = markedRuler(d);
  const marker = el("span", { class: "knob-ruler-marker" });
  const node = el("div", { class: "knob-ruler" }, marker);
  for (const m of marks) {
    const b = el("button", { type: "button", class: "knob-ruler-mark", title: m.name, text: m.label });
    b.style.setProperty("--t", String(m.t));
    b.addEventListener("click", () => write(d.min + m.t * (d.max - d.min)));
    node.append(b);
  }
  return { node, follow: (f) => marker.style.setProperty("--t", String(Math.min(1, Math.max(0, f)))) };
}
