// The voice's audio path as edges between module rails, derived from the live values every time it
// is asked: the audio cables are drawn from it. DOM-free.

import { valueOf } from "../bridge/registry.js";
import { chainSlotsInOrder } from "../effects/chain-order.js";
import { normSrcFor } from "../vocab/gates.js";
import {
  AUDIO_IN_BY_ID, AUDIO_SRC, audioJackValue, audioSourceLabel, filterStageModel, noiseOutPatched,
} from "./audio-jacks.js";

const rounded = (id) => Math.round(valueOf(id));
const FILTER_RAIL = { 1: "filter", 2: "filter2" };

// Shape 2 is the pre node while it is engaged and placed PRE.
function shape2Pre() {
  return valueOf("shape2_mix") > 0 && rounded("shape2_pos") === 0;
}

// The rails a source index is drawn from, each {rail, dim}. Nodes without a panel are contracted
// to what feeds them: F.MIX to the live filter outputs, PRE to the end of the pre-filter chain,
// SHAPE 2 (the tap after the filters) to Shape 2 when it is post, else to the filter outputs.
export function sourceRails(src) {
  const filters = () => {
    const stage = filterStageModel();
    return stage.mix.map((n) => ({ rail: FILTER_RAIL[n], dim: n === 2 && !stage.slot2 }));
  };
  switch (src) {
    case AUDIO_SRC.MIX: return [{ rail: "mix", dim: false }];
    case AUDIO_SRC.RING: return [{ rail: "ring", dim: false }];
    case AUDIO_SRC.SHAPE_1: return [{ rail: "shape", dim: false }];
    case AUDIO_SRC.PRE: return [{ rail: shape2Pre() ? "shape2" : "shape", dim: false }];
    case AUDIO_SRC.FILT_1: return [{ rail: "filter", dim: false }];
    case AUDIO_SRC.FILT_2: return [{ rail: "filter2", dim: !filterStageModel().slot2 }];
    case AUDIO_SRC.F_MIX: return filters();
    case AUDIO_SRC.SHAPE_2: return rounded("shape2_pos") === 1 ? [{ rail: "shape2", dim: false }] : filters();
    case AUDIO_SRC.NOISE: return [{ rail: "noise", dim: false }];
    case AUDIO_SRC.EXT: return [{ rail: "extin", dim: false }];
    default:
      if (src >= AUDIO_SRC.OSC_1 && src <= AUDIO_SRC.OSC_4) return [{ rail: `osc${src - 8}`, dim: false }];
      if (src >= AUDIO_SRC.LFO_1 && src <= AUDIO_SRC.LFO_3) return [{ rail: `lfo${src - 14}`, dim: false }];
      return [];
  }
}

function edge(fields) {
  return {
    from: "", to: "", port: 0, kind: "fixed", jack: null, norm: false, patched: false, refused: false, dim: false,
    delay: false, far: false, internal: false, chain: false, label: "", ...fields,
  };
}

// The enabled effect slots in chain order (the engine's order), each with its bus letter.
export function chainOrder() {
  return chainSlotsInOrder(valueOf)
    .filter((s) => valueOf(s.on) >= 0.5)
    .map((s) => ({ rail: s.rail, name: s.name, bus: valueOf(s.bus) >= 0.5 ? "B" : "A" }));
}

function chainEdges(out) {
  const slots = chainOrder();
  const vcaBOpen = valueOf("outb_level") !== 0;
  const busOf = (id) => (valueOf(id) >= 0.5 ? "B" : "A");
  const ext = rounded("ext_route") === 2 || rounded("ext_route") === 3;
  const split = busOf("outa_fx_bus") === "B" || (vcaBOpen && busOf("outb_fx_bus") === "B") || slots.some((s) => s.bus === "B");
  const chainEdge = (from, to, label, dim = false) => out.push(edge({ from, to, kind: "chain", chain: true, label, dim }));
  const path = (list) => {
    for (let i = 0; i + 1 < list.length; i++) chainEdge(list[i].rail, list[i + 1].rail, `${list[i].name} → ${list[i + 1].name}`);
  };
  if (!split) {
    const head = slots[0] || { rail: "fxout", name: "FX Out" };
    chainEdge("outa", head.rail, `VCA 1 → ${head.name}`);
    chainEdge("outb", head.rail, `VCA 2 → ${head.name}`, !vcaBOpen);
    if (ext) chainEdge("extin", head.rail, `Ext In → ${head.name}`);
    path(slots);
    if (slots.length) chainEdge(slots[slots.length - 1].rail, "fxout", `${slots[slots.length - 1].name} → FX Out`);
    return;
  }
  for (const bus of ["A", "B"]) {
    const list = slots.filter((s) => s.bus === bus);
    const head = list[0] || { rail: "fxout", name: "FX Out" };
    if (busOf("outa_fx_bus") === bus) chainEdge("outa", head.rail, `VCA 1 → Bus ${bus}`);
    if (busOf("outb_fx_bus") === bus) chainEdge("outb", head.rail, `VCA 2 → Bus ${bus}`, !vcaBOpen);
    if (ext && bus === "A") chainEdge("extin", head.rail, "Ext In → Bus A");
    path(list);
    if (list.length) chainEdge(list[list.length - 1].rail, "fxout", `Bus ${bus} → FX Out`);
  }
}

// A selectable jack's edges: from its patched source, or its normal.
function jackEdges(out, id, to, port, rejectedMask, extra = {}) {
  const jack = AUDIO_IN_BY_ID.get(id);
  const value = audioJackValue(id);
  const refused = Boolean((rejectedMask >>> jack.bit) & 1);
  const src = value > 0 && !refused ? value : normSrcFor(id);
  if (!src) return;
  const norm = value <= 0 || refused;
  const label = `${audioSourceLabel(src)} → ${jack.name}${norm ? " (normalled)" : ""}`;
  for (const leg of sourceRails(src)) {
    out.push(edge({ from: leg.rail, to, port, kind: "selectable", jack: id, norm, patched: value > 0, refused, dim: leg.dim || Boolean(extra.dim), label }));
  }
}

// Every audio edge, in drawing order. pageOf(rail) names a rail's page (for far edges);
// rejectedMask is the engine's refused-jack mask.
export function audioFlowModel({ pageOf = () => "", rejectedMask = 0 } = {}) {
  const out = [];
  for (let n = 1; n <= 4; n++) out.push(edge({ from: `osc${n}`, to: "mix", port: n - 1, label: `Osc ${n} → Mix (its own level knob)` }));
  const noiseShut = noiseOutPatched();
  out.push(edge({
    from: "noise", to: "mix", port: 4, internal: true, dim: noiseShut,
    label: `Noise → Mix${noiseShut ? " (channel shut: the noise output is patched)" : ""}`,
  }));
  const extRoute = rounded("ext_route");
  out.push(edge({ from: "extin", to: "mix", port: 6, dim: extRoute !== 1 && extRoute !== 3, label: "Ext In → Mix" }));

  const shape2Fback = rounded("shape2_pos") === 2 && valueOf("shape2_mix") > 0;
  const feedbackFrom = shape2Fback ? [{ rail: "shape2", dim: false }] : sourceRails(AUDIO_SRC.F_MIX);
  for (const leg of feedbackFrom) {
    out.push(edge({ from: leg.rail, to: "mix", port: 5, delay: true, dim: leg.dim, label: `${leg.rail === "shape2" ? "Shape 2" : leg.rail === "filter" ? "Filter 1" : "Filter 2"} → Mix (one sample late)` }));
  }
  out.push(edge({ from: "mix", to: "ring", label: "Mix → Ring Mod" }));

  jackEdges(out, "shape1_in", "shape", 0, rejectedMask);
  if (shape2Pre()) out.push(edge({ from: "shape", to: "shape2", label: "Shape 1 → Shape 2" }));
  jackEdges(out, "filter1_in", "filter", 0, rejectedMask);
  const stage = filterStageModel();
  jackEdges(out, "filter2_in", "filter2", stage.routing === 1 ? 1 : 0, rejectedMask, stage.slot2 ? {} : { dim: true });
  if (rounded("shape2_pos") === 1) jackEdges(out, "shape2_in", "shape2", 0, rejectedMask);
  jackEdges(out, "vca_in", "outa", 0, rejectedMask);
  jackEdges(out, "outb_in", "outb", 0, rejectedMask, valueOf("outb_level") === 0 ? { dim: true } : {});
  chainEdges(out);
  for (const e of out) e.far = Boolean(pageOf(e.from)) && Boolean(pageOf(e.to)) && pageOf(e.from) !== pageOf(e.to);
  return out;
}

// The edges drawn: hardwired ones only when shown, never the internal ones, and only those whose
// two ends have elements (hasEnds(edge) tells).
export function audioFlowDrawList(edges, hardwiredShown, hasEnds = () => true) {
  return edges.filter((e) => !e.internal && (hardwiredShown || e.chain || e.kind === "selectable") && hasEnds(e));
}
