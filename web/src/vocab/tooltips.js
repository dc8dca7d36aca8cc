// The tooltip of a control, and the Combiner's printed arithmetic. DOM-free.

import { UI_GLOSS } from "./glosses.js";
import { captionOf } from "./labels.js";

export { UI_GLOSS } from "./glosses.js";
export { withModelGate } from "./gates.js";

// Lines about a display a control carries, apart from the gloss, which describes the parameter.
export const UI_DISPLAY_NOTE = new Map([
  ["character_warmth", "The ring shows how hard the stage is squashing the signal (0-6 dB)."],
]);

// The tooltip lines: "<label> — <name>" when the label differs from the registry name, else the
// name; then the gloss, the display note and the extra line, each when there is one.
export function controlTitle(d, extra) {
  const name = String(d.name ?? d.id);
  const caption = captionOf(d);
  const lines = [caption && caption !== name ? `${caption} — ${name}` : name];
  const gloss = UI_GLOSS.get(d.id);
  if (gloss) lines.push(gloss);
  const note = UI_DISPLAY_NOTE.get(d.id);
  if (note) lines.push(note);
  if (extra) lines.push(String(extra));
  return lines.join("\n");
}

// The arithmetic the combiner performs, one per value of its mode in choice order.
export const COMBINER_FORMULA = Object.freeze([
  "A + B",
  "A - B",
  "A * B",
  "A * clamp(B,0,1)",
  "A <-> B",
  "min(A, B)",
  "max(A, B)",
]);

// The Combiner rail's formula line for a mode value: {text, title}.
export function combinerFormulaLine(mode) {
  const i = Math.round(Number(mode));
  const formula = Number.isInteger(i) ? COMBINER_FORMULA[i] : undefined;
  if (formula === undefined) {
    return { text: "—", title: "This build's combiner has a mode the panel has no formula for." };
  }
  return { text: formula, title: `Out = ${formula}. The operation this module is running, printed rather than inferred.` };
}
