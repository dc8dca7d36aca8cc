// Which control a registry entry gets, from the entry alone. DOM-free.

import { DISCRETE_LABELS, defsById } from "../bridge/registry.js";
import { SEGMENTED_MAX_CHOICES } from "./choices.js";

// Depth knobs whose caption is the menu of their source selector.
export const SOURCE_UNDER_LABEL = new Map([
  ["env_to_cutoff", { src: "filter_env_src", tail: "Cut", off: "Env 2" }],
  ["filter2_env_to_cutoff", { src: "filter2_env_src", tail: "Cut", off: "Env 2" }],
  ["master_pitch_depth", { src: "master_pitch_src", tail: "Pitch" }],
]);

const TUNE_AMT = /^(osc[1-4]|lfo|lfo2|lfo3)_tune_amt$/;

// The tune-mode selector of a tuning-amount id, when the registry has it.
export function tuneModeDefFor(id) {
  const m = TUNE_AMT.exec(id);
  return m ? defsById.get(`${m[1]}_tune_mode`) : undefined;
}

// "tuning", "sourced", "knob", "socket", "segmented" or "select". isModInJack(id) tells the
// modulation-input selectors drawn as sockets.
export function controlKindFor(d, isModInJack = () => false) {
  const labels = DISCRETE_LABELS.get(d.id);
  if (!labels) {
    if (tuneModeDefFor(d.id)) return "tuning";
    const source = SOURCE_UNDER_LABEL.get(d.id);
    if (source && defsById.has(source.src)) return "sourced";
    return "knob";
  }
  if (isModInJack(d.id)) return "socket";
  return labels.length <= SEGMENTED_MAX_CHOICES ? "segmented" : "select";
}
