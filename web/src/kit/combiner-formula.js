// The line under the Combiner rail that prints the arithmetic of the selected mode.

import { registerAfterWrite } from "../bridge/params.js";
import { valueOf } from "../bridge/registry.js";
import { keepWithConsole } from "../page/console-state.js";
import { el } from "../page/dom.js";
import { provideHooks } from "../page/hooks.js";
import { combinerFormulaLine } from "../vocab/tooltips.js";

export const UNKNOWN_FORMULA_CLASS = "module-formula--unknown";

let line = null;
keepWithConsole(() => {
  const kept = line;
  line = null;
  return () => {
    line = kept;
  };
});

export function refreshCombinerFormula() {
  if (!line) return;
  const { text, title } = combinerFormulaLine(valueOf("comb_mode"));
  line.textContent = text;
  line.title = title;
  line.classList.toggle(UNKNOWN_FORMULA_CLASS, text === "—");
}

// Builds the line (a rebuilt rail gets a new one) and paints it.
export function makeCombinerFormula() {
  line = el("div", { class: "module-formula" });
  refreshCombinerFormula();
  return line;
}

// Puts the line under the built Combiner rail, when the page shows it.
export function installCombinerFormula() {
  const rail = globalThis.document?.querySelector(".control-module--combiner");
  if (rail) rail.append(makeCombinerFormula());
}

registerAfterWrite("combinerFormula", (id) => {
  if (id === "comb_mode") refreshCombinerFormula();
});

provideHooks({ installCombinerFormula });
