// A/B compare: two captured panels.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { setParam } from "../../../../web/src/bridge/params.js";
import { defsById, state } from "../../../../web/src/bridge/registry.js";
import { presetAbCapture, presetAbCopy, presetAbSelect, presetAbState, presetAbToggle } from "../../../../web/src/library/ab-compare.js";
import { freshLibrary } from "../support/library.mjs";

beforeEach(() => freshLibrary());

test("capture, select, toggle and copy", () => {
  assert.equal(presetAbSelect("A"), false);
  setParam(defsById.get("cutoff"), 300);
  presetAbCapture("A");
  setParam(defsById.get("cutoff"), 3000);
  presetAbCapture("B");
  assert.deepEqual(presetAbState(), { live: "B", hasA: true, hasB: true });
  presetAbToggle();
  assert.deepEqual([state.values.cutoff, presetAbState().live], [300, "A"]);
  presetAbToggle();
  assert.equal(state.values.cutoff, 3000);
  presetAbCopy("A", "B");
  presetAbSelect("B");
  assert.equal(state.values.cutoff, 300);
  assert.equal(presetAbCopy("A", "A"), false);
});
