// Loading with a question while the panel holds unsaved edits, and stepping through the list.
import assert from "node:assert/strict";
import { afterEach, beforeEach, mock, test } from "node:test";

import { setParam } from "../../../../web/src/bridge/params.js";
import { defsById } from "../../../../web/src/bridge/registry.js";
import { provideHooks } from "../../../../web/src/page/hooks.js";
import { presetSetFilter } from "../../../../web/src/library/banks.js";
import {
  presetConfirmAnswer, presetLoadGuarded, presetPendingLoadState, presetStep,
} from "../../../../web/src/library/guarded-load.js";
import { identifyLoadedPatch, identity, notePatchMaybeEdited } from "../../../../web/src/library/identity.js";
import { setLibraryView } from "../../../../web/src/library/library-state.js";
import { presetLoad } from "../../../../web/src/library/loading.js";
import { bank, freshLibrary, shipped } from "../support/library.mjs";

let opened;
beforeEach(() => {
  freshLibrary({ bank: bank([shipped("one", { cutoff: 300 }), shipped("two", { cutoff: 400 }), shipped("three", { cutoff: 500 })]) });
  provideHooks({ notePatchMaybeEdited });
  opened = 0;
  setLibraryView({ openBrowser: () => opened++ });
  mock.timers.enable({ apis: ["setTimeout"] });
});
afterEach(() => mock.timers.reset());

const loaded = () => identity.loadedPatchName;

test("stepping: forward from an unnamed panel loads the first row; backward from the first wraps to the last", () => {
  setParam(defsById.get("reso"), 3.3);
  identifyLoadedPatch();
  assert.equal(loaded(), "Unsaved");
  presetStep(1);
  assert.equal(loaded(), "Init");
  presetStep(-1);
  assert.equal(loaded(), "three");
  presetStep(1);
  assert.equal(loaded(), "Init");
  // The loaded patch outside the filtered list: forward takes its first row.
  presetSetFilter({ text: "thr" });
  presetStep(1);
  assert.equal(loaded(), "three");
  presetSetFilter({ text: "nothing matches" });
  assert.equal(presetStep(1), null);
});

test("with Warn On Unsaved Changes on, leaving an edited patch asks; only discard loads", () => {
  globalThis.velorinStorage.setItem("velorin-preset-confirm-switch", "1");
  presetLoad("factory:one");
  setParam(defsById.get("cutoff"), 999);
  mock.timers.tick(180);
  assert.equal(identity.patchEdited, true);
  assert.deepEqual(presetLoadGuarded("factory:two"), { pending: "factory:two" });
  assert.equal(opened, 1);
  assert.equal(presetPendingLoadState().text, '"one" has unsaved edits. Load "two" and discard them?');
  assert.equal(presetConfirmAnswer(false), null);
  assert.equal(loaded(), "one");
  presetLoadGuarded("factory:two");
  presetConfirmAnswer(true);
  assert.deepEqual([loaded(), presetPendingLoadState()], ["two", null]);
  // Reloading the patch itself never asks.
  setParam(defsById.get("cutoff"), 999);
  mock.timers.tick(180);
  assert.equal(presetLoadGuarded("factory:two").name, "two");
});

test("with the switch off an edited panel loads at once", () => {
  presetLoad("factory:one");
  setParam(defsById.get("cutoff"), 999);
  mock.timers.tick(180);
  assert.equal(presetLoadGuarded("factory:two").name, "two");
  assert.equal(opened, 0);
});
