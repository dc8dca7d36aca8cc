// The delay rail follows its mode: the nine knobs take the mode's captions, tooltips and readouts,
// the Wow/Flutter cluster its legend, and the note division's tooltip says what it is worth now.

import { registerAfterWrite } from "../bridge/params.js";
import { provideHooks } from "../page/hooks.js";
import {
  TAPE_MODE_KNOBS, TAPE_READOUT_DEPS, applyTapeModeWords, refreshTapeNoteGloss, tapeClusterLegend,
} from "../vocab/tape-modes.js";
import { controlFor } from "./control-registry.js";

// The legend of the built cluster that holds the Wow knob, when the rail draws one.
function paintClusterLegend() {
  const cluster = controlFor("tape_wow")?.closest?.(".knob-cluster");
  const legend = cluster?.querySelector(".cluster-label");
  if (legend) legend.textContent = tapeClusterLegend();
}

export function refreshTapeReadouts() {
  refreshTapeNoteGloss();
  controlFor("tape_note")?.refreshTitle?.();
  controlFor("tape_flutter")?.refresh?.();
}

export function refreshTapeModeUi() {
  applyTapeModeWords();
  for (const id of TAPE_MODE_KNOBS) {
    const node = controlFor(id);
    if (!node) continue;
    node.refreshLabel?.();
    node.refresh?.();
  }
  paintClusterLegend();
  refreshTapeReadouts();
}

registerAfterWrite("tapeMode", (id) => {
  if (id === "tape_mode") refreshTapeModeUi();
});
registerAfterWrite("tapeReadouts", (id) => {
  if (TAPE_READOUT_DEPS.has(id)) refreshTapeReadouts();
});

provideHooks({ refreshTapeModeUi });
