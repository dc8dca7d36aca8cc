// The boot's release check against a fake transport: at most one per page, never without a
// version, and a failed answer postpones the next one.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { setHostInfo } from "../../../../web/src/bridge/registry.js";
import { setEngineTransport } from "../../../../web/src/bridge/transport.js";
import { adoptUpdateInfo, scheduleAutomaticUpdateCheck } from "../../../../web/src/settings/update-notice.js";
import { openUpdateDownload, setUpdateCheckEnabled, updateState } from "../../../../web/src/settings/update-state.js";

let data;
let posted;
beforeEach(() => {
  data = new Map();
  globalThis.velorinStorage = { getItem: (k) => (data.has(k) ? data.get(k) : null), setItem: (k, v) => data.set(k, String(v)), removeItem: (k) => data.delete(k) };
  posted = [];
  setEngineTransport((m) => posted.push(m));
  updateState.automaticUpdateCheckStarted = false;
  updateState.lastUpdateInfo = null;
});

test("four boots in one page start one check; none before the host names its version", () => {
  setHostInfo({ version: "", format: "" });
  assert.equal(scheduleAutomaticUpdateCheck(), false);
  setHostInfo({ version: "0.5.0", format: "VST3" });
  const started = [1, 2, 3, 4].map(() => scheduleAutomaticUpdateCheck());
  assert.deepEqual(started, [true, false, false, false]);
  assert.deepEqual(posted, [{ type: "checkForUpdate" }]);
});

test("a failed answer is stamped, so the next page's boot waits a day", () => {
  setHostInfo({ version: "0.5.0", format: "VST3" });
  const now = 1_700_000_000_000;
  adoptUpdateInfo({ ok: false, current: "0.5.0", error: "network" }, now);
  assert.equal(data.get("velorin-update-last"), String(now));
  assert.equal(scheduleAutomaticUpdateCheck(now + 60_000), false);
  assert.equal(scheduleAutomaticUpdateCheck(now + 86_400_001), true);
});

test("the preference off starts no boot check, and is stored as \"0\"", () => {
  setHostInfo({ version: "0.5.0", format: "VST3" });
  setUpdateCheckEnabled(false);
  assert.equal(data.get("velorin-update-check"), "0");
  assert.equal(scheduleAutomaticUpdateCheck(), false);
  setUpdateCheckEnabled(true);
  assert.equal(scheduleAutomaticUpdateCheck(), true);
});

test("only an https download address from an ok answer reaches the plug-in", () => {
  setHostInfo({ version: "0.5.0", format: "VST3" });
  updateState.lastUpdateInfo = { ok: true, downloadUrl: "http://x.example/d" };
  openUpdateDownload();
  updateState.lastUpdateInfo = { ok: false, downloadUrl: "https://x.example/d" };
  openUpdateDownload();
  assert.deepEqual(posted, []);
  adoptUpdateInfo({ ok: true, current: "0.5.0", version: "0.5.0", downloadUrl: "https://x.example/d" });
  openUpdateDownload();
  assert.deepEqual(posted, [{ type: "openUrl", url: "https://x.example/d" }]);
});
