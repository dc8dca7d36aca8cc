// What the page tells the player about the plug-in's storage of its settings.
import assert from "node:assert/strict";
import { test } from "node:test";

import { adoptStorageEvent, storageBanner } from "../../../../web/src/settings/storage-model.js";

const why = "other users may write to /home/kim/.config/Velorin (its mode is 0770)";

test("the banner says what is not being saved and why, and what was kept aside", () => {
  assert.equal(storageBanner({ saving: true, reason: "", notices: [] }, false), null);
  assert.deepEqual(storageBanner({ saving: false, reason: why, notices: [] }, false), {
    badge: "NOT SAVED", failing: true,
    lines: [`Settings are not being saved: ${why}. What you change now lasts only until the editor closes.`],
  });
  assert.equal(storageBanner({ saving: false, reason: why, notices: [] }, true).lines[0],
    `Settings and the patches saved in this window are not being saved: ${why}. What you change now lasts only until the editor closes.`);
  assert.deepEqual(storageBanner({ saving: true, reason: "", notices: ["Kept as x."] }, false), { badge: "SETTINGS", failing: false, lines: ["Kept as x."] });
});

test("a closed banner comes back for a new failure or notice, not for the same failure again", () => {
  let state = { saving: false, reason: why, notices: [], dismissed: true };
  state = adoptStorageEvent(state, { saving: false, reason: why });
  assert.equal(state.dismissed, true);
  state = adoptStorageEvent(state, { saving: false, reason: "disk full" });
  assert.deepEqual(state, { saving: false, reason: "disk full", notices: [], dismissed: false });
  state = adoptStorageEvent({ ...state, dismissed: true }, { saving: true, reason: "" });
  assert.equal(state.saving, true);
  state = adoptStorageEvent({ ...state, dismissed: true }, { saving: true, reason: "", notice: "Kept as x." });
  assert.deepEqual(state, { saving: true, reason: "", notices: ["Kept as x."], dismissed: false });
  assert.doesNotThrow(() => adoptStorageEvent(state, null));
});
