// The performance rails' editors: the step sequencer's matrix, the tuning-file picker and the empty
// Display rail. Each installer drops its old element first, as every page switch rebuilds the
// rails.

import { defsById } from "../bridge/registry.js";
import { requestTuningLoad } from "../bridge/transport.js";
import { edgeCue, wireEdgeCues } from "../kit/edge-cues.js";
import { railControl } from "../layout/module.js";
import { el } from "../page/dom.js";
import { hooks, provideHooks } from "../page/hooks.js";
import { SEQ_MATRIX_ROWS, SEQ_MATRIX_STEPS, seqStepId, tuningRequestFor, tuningResultStatus } from "./perf-editors-model.js";

function railEl(key) {
  return globalThis.document?.querySelector(`[data-rail="${key}"]`) || null;
}

// A control built the way the rails build theirs; none for an id the registry lacks.
function control(id) {
  return defsById.has(id) ? railControl(id) : null;
}

function moduleHead(group, headIds) {
  const head = el("div", { class: "module-head" }, el("h3", { class: "module-title", text: group.title }));
  for (const id of headIds) {
    const ctl = control(id);
    if (ctl) head.append(ctl);
  }
  const jacks = hooks.buildRailJackStrip(group.key);
  if (jacks instanceof Element) head.append(jacks);
  return head;
}

export function buildSeqMatrixModule(group = { key: "seq", title: "Step Sequencer", family: "util" }) {
  const section = el("section", { class: "control-module control-module--seq panel", "data-family": group.family || "util" });
  section.append(moduleHead(group, ["arp_seq_mode"]));
  const knobs = el("div", { class: "module-knobs" });
  const length = control("arp_seq_length");
  if (length) knobs.append(length);
  section.append(knobs);
  const grid = el("div", { class: "seq-matrix", role: "grid", "aria-label": "Step sequencer matrix" });
  const head = el("div", { class: "seq-row seq-row--head", role: "row" }, el("span", { class: "seq-corner", role: "columnheader", text: "Step" }));
  for (let s = 0; s < SEQ_MATRIX_STEPS; s++) head.append(el("span", { class: `seq-head${s % 4 === 0 ? " seq-col--beat" : ""}`, role: "columnheader", text: String(s + 1) }));
  grid.append(head);
  for (const row of SEQ_MATRIX_ROWS) {
    const line = el("div", { class: "seq-row", role: "row" }, el("span", { class: "seq-label", role: "rowheader", text: row.label }));
    for (let s = 0; s < SEQ_MATRIX_STEPS; s++) {
      const cell = el("div", { class: `seq-cell${s % 4 === 0 ? " seq-col--beat" : ""}`, role: "gridcell" });
      const ctl = control(seqStepId(row.key, s));
      if (ctl) cell.append(ctl);
      line.append(cell);
    }
    grid.append(line);
  }
  // Narrower than its sixteen steps, the matrix scrolls under its row labels, with a cue on each
  // edge that hides steps.
  const before = edgeCue("before");
  const after = edgeCue("after");
  section.append(el("div", { class: "seq-frame" }, grid, before, after));
  wireEdgeCues(grid, before, after);
  return section;
}

const tuningStatus = { text: "12-TET", title: "The tuning the instrument is using now.", bad: false };
let tuningStatusEl = null;
let tuningPickerEl = null;

function paintTuningStatus() {
  if (!tuningStatusEl) return;
  tuningStatusEl.textContent = tuningStatus.text;
  tuningStatusEl.title = tuningStatus.title;
  tuningStatusEl.classList.toggle("file-picker-status--bad", tuningStatus.bad);
}

function setTuningStatus(text, title = tuningStatus.title, bad = false) {
  Object.assign(tuningStatus, { text, title, bad });
  paintTuningStatus();
}

async function chooseTuningFiles(input) {
  const chosen = [...(input.files || [])];
  input.value = "";
  if (!chosen.length) return;
  setTuningStatus("loading…");
  const files = await Promise.all(chosen.map(async (f) => ({ name: f.name, text: await f.text() })));
  const msg = tuningRequestFor(files);
  if (!msg) {
    setTuningStatus("not a .scl/.kbm/.tun");
    return;
  }
  requestTuningLoad(msg);
  setTuningStatus("sent…");
}

export function installTuningPicker() {
  tuningPickerEl?.remove();
  tuningPickerEl = null;
  tuningStatusEl = null;
  const rail = railEl("tuning");
  if (!rail) return null;
  const input = el("input", { type: "file", accept: ".scl,.kbm,.tun", multiple: true, class: "file-picker-input", hidden: true });
  const button = el("button", {
    type: "button", class: "file-picker-button", text: "Load scale…",
    title: "Load a Scala .scl (optionally with a .kbm) or an AnaMark .tun. Select both .scl and .kbm together to use a keyboard mapping.",
  });
  button.addEventListener("click", () => input.click());
  input.addEventListener("change", () => {
    chooseTuningFiles(input).catch(() => setTuningStatus("could not read that file", tuningStatus.title, true));
  });
  tuningStatusEl = el("span", { class: "file-picker-status" });
  tuningPickerEl = el("div", { class: "file-picker" }, button, input, tuningStatusEl);
  rail.append(tuningPickerEl);
  paintTuningStatus();
  return tuningPickerEl;
}

export function noteTuningResult(msg) {
  const s = tuningResultStatus(msg);
  setTuningStatus(s.text, s.title, s.bad);
}

export function tuningPickerState() {
  return { ...tuningStatus };
}

export function buildDisplayModule(group = { title: "Display", family: "util" }) {
  return el("section", { class: "control-module control-module--display panel", "data-family": group.family || "util" },
    el("div", { class: "module-head" }, el("h3", { class: "module-title", text: group.title })));
}

provideHooks({
  buildStepSequencer: (group) => buildSeqMatrixModule(group),
  buildDisplayModule: (group) => buildDisplayModule(group),
  installTuningPicker, noteTuningResult,
});
