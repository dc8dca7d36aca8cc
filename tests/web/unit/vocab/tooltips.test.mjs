import assert from "node:assert/strict";
import { before, test } from "node:test";

import { adoptRegistry, defsById } from "../../../../web/src/bridge/registry.js";
import { UI_LABELS } from "../../../../web/src/vocab/labels.js";
import { COMBINER_FORMULA, UI_GLOSS, combinerFormulaLine, controlTitle } from "../../../../web/src/vocab/tooltips.js";
import { registryFixture } from "../support/fixtures.mjs";

const def = (id) => defsById.get(id);
before(() => {
  adoptRegistry(registryFixture());
  UI_LABELS.set("filter_model", "Model");
  UI_LABELS.set("arp_swing", "Swing");
});

test("the identity line names the label only when it differs from the registry name", () => {
  const lines = (id, extra) => controlTitle(def(id), extra).split("\n");
  assert.equal(lines("filter_model")[0], "Model — Filter Model");
  assert.deepEqual(lines("arp_swing"), ["Swing", "Delays every offbeat step; 0 is straight, 1 is a 3:1 shuffle"]);
  assert.deepEqual(lines("cutoff"), ["Cutoff", UI_GLOSS.get("cutoff")]);
  assert.deepEqual(lines("character_warmth"), [
    "Saturation", UI_GLOSS.get("character_warmth"), "The ring shows how hard the stage is squashing the signal (0-6 dB).",
  ]);
  assert.deepEqual(lines("amp_fx_bus"), ["Amp Bus"]);
  assert.deepEqual(lines("amp_fx_bus", "Drag"), ["Amp Bus", "Drag"]);
  assert.equal(lines("cutoff", "Drag").at(-1), "Drag");
});

test("the combiner prints the arithmetic of its mode, and a dash for a mode it does not know", () => {
  const cases = [
    [0, "A + B"], [1, "A - B"], [2, "A * B"], [3, "A * clamp(B,0,1)"], [4, "A <-> B"], [5, "min(A, B)"], [6, "max(A, B)"],
    [2.6, "A * clamp(B,0,1)"],
  ];
  for (const [mode, text] of cases) {
    assert.deepEqual(combinerFormulaLine(mode), {
      text, title: `Out = ${text}. The operation this module is running, printed rather than inferred.`,
    });
  }
  for (const mode of [7, -1, Number.NaN]) {
    assert.deepEqual(combinerFormulaLine(mode), { text: "—", title: "This build's combiner has a mode the panel has no formula for." });
  }
  assert.equal(COMBINER_FORMULA.length, def("comb_mode").choices.length);
});
