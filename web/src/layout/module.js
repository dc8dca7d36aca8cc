// One rail (module panel) built from its row of the rail table: the title row, the displays
// other modules draw, the waveform row of an oscillator or LFO, and the control grid with its
// bracketed clusters and modulation slots.

import { setParam } from "../bridge/params.js";
import { DISCRETE_LABELS, defsById, state } from "../bridge/registry.js";
import { openEnumChoiceMenu } from "../kit/choice-menu.js";
import { SOURCE_UNDER_LABEL, controlKindFor, tuneModeDefFor } from "../kit/control-kind.js";
import { choiceRows } from "../kit/enum-control.js";
import { makeControl, makeParamToggle } from "../kit/make-control.js";
import { makeResponseSlot } from "../kit/model-gates.js";
import { el } from "../page/dom.js";
import { hooks } from "../page/hooks.js";
import { responseIdsFor, variantIdsFor } from "../vocab/gates.js";
import { lfoId } from "../vocab/rails.js";
import { builtCtlById } from "./built.js";

const ENV_STAGE = /^(env|env2|env3)_[adsr]$/;
const ENV_SHAPE = /^((env|env2|env3)_(punch|hold)|vel_env[123]_(level|rate))$/;

const SOURCE_DEPTH_BY_SRC = new Map([...SOURCE_UNDER_LABEL].map(([depth, row]) => [row.src, depth]));

// The one path every rail control is built through (also for the builders that draw a rail
// themselves): the kit's control, recorded for repaints and anchored for modulation.
export function railControl(id) {
  const d = defsById.get(id);
  const ctl = makeControl(d);
  if (ENV_STAGE.test(id)) ctl.classList.add("knob--env-stage");
  else if (ENV_SHAPE.test(id)) ctl.classList.add("knob--env-shape");
  builtCtlById.set(id, ctl);
  hooks.registerDestAnchor(id, ctl);
  return ctl;
}

export function railToggle(id) {
  const ctl = makeParamToggle(defsById.get(id));
  ctl.classList.add("ctl--toggle");
  builtCtlById.set(id, ctl);
  hooks.registerDestAnchor(id, ctl);
  return ctl;
}

// Ids that get no cell of their own: a source selector printed as the caption of its depth knob,
// and a tune mode printed as the caption of its amount knob, when that knob is on the rail.
export function foldedIds(ids) {
  const present = new Set(ids);
  const folded = new Set();
  for (const id of ids) {
    const depth = SOURCE_DEPTH_BY_SRC.get(id);
    if (depth && present.has(depth) && defsById.has(depth) && controlKindFor(defsById.get(depth)) === "sourced") folded.add(id);
    if (id.endsWith("_tune_mode")) {
      const amount = id.replace(/_tune_mode$/, "_tune_amt");
      const d = defsById.get(amount);
      if (present.has(amount) && d && tuneModeDefFor(amount) && controlKindFor(d) === "tuning") folded.add(id);
    }
  }
  return folded;
}

// The ids of the waveform row: the wave or shape selector, then the tuning cluster's ids and
// what stands beside it.
function waveRowPlan(group, ids) {
  const present = new Set(ids);
  if (group.wave) {
    const o = (s) => `osc${group.wave}_${s}`;
    return { selector: o("wave"), cluster: "Tune", clusterIds: [o("oct"), o("semi"), o("fine")], before: [o("core")], after: [], present };
  }
  if (group.lfoWave) {
    const l = (s) => lfoId(group.lfoWave, s);
    return { selector: l("shape"), cluster: "Rate", clusterIds: [l("tune_mode"), l("tune_amt")], before: [], after: [l("key_track")], present };
  }
  return null;
}

// A click, Enter or Space on a drawn waveform opens the list of its selector (for an oscillator
// playing a wavetable, the wavetable list).
function wirePicture(picture, group, name, title) {
  picture.setAttribute("role", "button");
  picture.tabIndex = 0;
  picture.setAttribute("aria-label", name);
  picture.title = title;
  const open = () => {
    let id = group.wave ? `osc${group.wave}_wave` : lfoId(group.lfoWave, "shape");
    if (group.wave && Math.round(Number(state.values[`osc${group.wave}_model`])) === 1 && defsById.has(`osc${group.wave}_wt_wave`)) {
      id = `osc${group.wave}_wt_wave`;
    }
    const d = defsById.get(id);
    const labels = DISCRETE_LABELS.get(id);
    if (!d || !labels) return;
    const index = Math.round(Number(state.values[id])) || 0;
    const repaint = () => builtCtlById.get(id)?.refresh?.();
    openEnumChoiceMenu(picture, choiceRows(labels), index, (i) => {
      setParam(d, i);
      repaint();
    }, repaint, name);
  };
  picture.addEventListener("click", open);
  picture.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    open();
  });
}

function clusterBox(label, index) {
  return el("div", { class: "knob-cluster", "data-cluster": index }, el("span", { class: "cluster-label", text: label }));
}

// groups the rail's modulation slots by the id they are anchored on
function slotsByAnchor(key) {
  const rows = hooks.modSlotsForRail(key);
  const byAnchor = new Map();
  if (!Array.isArray(rows)) return byAnchor;
  for (const row of rows) {
    const list = byAnchor.get(row.anchor) || [];
    list.push(row);
    byAnchor.set(row.anchor, list);
  }
  return byAnchor;
}

// group: the rail's row; ids, toggleIds, headIds: its resolved ids; opts {sub, inline}.
export function buildModule(group, ids, toggleIds, headIds, opts = {}) {
  const key = group.key;
  const sub = Boolean(opts.sub);
  const inline = sub && Boolean(opts.inline);
  const cls = sub ? `module-sub module-sub--${key}${inline ? " module-sub--inline" : ""}` : `control-module control-module--${key} panel`;
  const root = el("section", { class: cls, "data-rail": key, "data-family": group.family });

  const slots = slotsByAnchor(key);
  const emitSlots = (into, anchorIds) => {
    for (const id of anchorIds) {
      for (const row of slots.get(id) || []) {
        const slot = hooks.makeModSlot(row.dest, row.legend);
        if (slot) into.append(slot);
      }
      slots.delete(id);
    }
  };

  const wave = waveRowPlan(group, ids);
  const folded = foldedIds(ids);
  const headSet = new Set(headIds);
  if (wave) headSet.delete(wave.selector);
  const inWaveRow = new Set();

  // title row
  const head = el("div", { class: "module-head" });
  if (inline) root.append(el("span", { class: "cluster-label module-legend", text: group.title }));
  else head.append(el(sub ? "h4" : "h3", { class: "module-title", text: group.title }));
  const meter = hooks.buildFxMeter(key);
  if (meter) head.append(meter);
  for (const id of headIds) {
    if (!headSet.has(id) || folded.has(id)) continue;
    const ctl = railControl(id);
    ctl.classList.add("ctl--head");
    head.append(ctl);
  }
  if (toggleIds.length) head.append(el("div", { class: "module-toggles" }, ...toggleIds.map(railToggle)));
  const jacks = hooks.buildRailJackStrip(key);
  if (jacks) head.append(jacks);
  if (!inline || head.childElementCount) root.append(head);

  // displays above the controls
  const above = [];
  if (group.curve) above.push(hooks.buildFilterCurve(group.curve, key));
  if (group.envelope) above.push(hooks.buildEnvelopeCurve(group.envelope, key));
  if (group.arpDisplay) above.push(hooks.buildArpStepRow(key));
  if (group.reverbViz) above.push(hooks.buildReverbPicture(group.reverbViz, key));
  if (group.fxViz && !group.fxVizBelow) above.push(hooks.makeFxViz(group.fxViz, key));
  for (const node of above) if (node) root.append(node);

  // the waveform row
  if (wave && wave.present.has(wave.selector)) {
    const row = el("div", { class: "wave-row" });
    const col = el("div", { class: "wave-col" });
    col.append(railControl(wave.selector));
    inWaveRow.add(wave.selector);
    const n = group.wave || group.lfoWave;
    const picture = group.wave ? hooks.buildWavePicture(n, key) : hooks.buildLfoPicture(n, key);
    if (picture) {
      if (group.wave) wirePicture(picture, group, `Osc ${n} waveform: click to choose`, "Click to choose the wave");
      else wirePicture(picture, group, `LFO ${n} waveform: click to choose`, "Click to choose the shape");
      col.append(picture);
    }
    row.append(col);
    const rowIds = [wave.selector];
    for (const id of wave.before) {
      if (!wave.present.has(id) || headSet.has(id) || folded.has(id)) continue;
      row.append(railControl(id));
      inWaveRow.add(id);
      rowIds.push(id);
    }
    const members = wave.clusterIds.filter((id) => wave.present.has(id) && !headSet.has(id) && !folded.has(id));
    for (const id of wave.clusterIds) if (wave.present.has(id)) inWaveRow.add(id);
    if (members.length) {
      const box = clusterBox(wave.cluster, "wave");
      for (const id of members) box.append(railControl(id));
      row.append(box);
      rowIds.push(...members);
    }
    for (const id of wave.after) {
      if (!wave.present.has(id) || headSet.has(id) || folded.has(id)) continue;
      row.append(railControl(id));
      inWaveRow.add(id);
      rowIds.push(id);
    }
    emitSlots(row, rowIds);
    root.append(row);
  }

  // the grid
  const gridIds = ids.filter((id) => !headSet.has(id) && !folded.has(id) && !inWaveRow.has(id) && !(wave && id === wave.selector));
  let grid = null;
  if (gridIds.length || slots.size) {
    grid = el("div", { class: "module-knobs" });
    const gridSet = new Set(gridIds);
    // A filter's response and variant controls share one cell, only the selected model's shown.
    const responseIds = group.response
      ? [...responseIdsFor(group.response), ...variantIdsFor(group.response)].filter((id) => gridSet.has(id))
      : [];
    const responseSet = new Set(responseIds);
    let responseDone = false;
    const clusters = (group.clusters || []).map((c, index) => ({ ...c, index, members: c.ids.filter((id) => gridSet.has(id)) }));
    const clusterOf = new Map();
    for (const c of clusters) for (const id of c.members) if (!clusterOf.has(id)) clusterOf.set(id, c);
    for (const id of gridIds) {
      if (responseSet.has(id)) {
        if (responseDone) continue;
        responseDone = true;
        grid.append(makeResponseSlot(group.response, (rid) => (responseSet.has(rid) ? railControl(rid) : null)));
        emitSlots(grid, responseIds);
        continue;
      }
      const c = clusterOf.get(id);
      if (c) {
        if (c.members[0] !== id) continue;
        const box = clusterBox(c.label, c.index);
        for (const mid of c.members) if (!responseSet.has(mid)) box.append(railControl(mid));
        grid.append(box);
        emitSlots(grid, c.members);
        continue;
      }
      grid.append(railControl(id));
      emitSlots(grid, [id]);
    }
    emitSlots(grid, [...slots.keys()]);
    root.append(grid);
  }

  // displays below
  if (group.fxViz && group.fxVizBelow) {
    const viz = hooks.makeFxViz(group.fxViz, key);
    if (viz) root.append(viz);
  }
  if (group.fxVizFoot && grid) {
    const foot = hooks.makeFxViz(group.fxVizFoot, key);
    if (foot) grid.append(foot);
  }
  return root;
}
