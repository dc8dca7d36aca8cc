import assert from "node:assert/strict";
import { test } from "node:test";

import { adoptRegistry, defsById } from "../../../../web/src/bridge/registry.js";
import {
  UPDATE_CHECK_INTERVAL_MS, aboutUpdateRow, automaticCheckDue, bannerDecision, bannerText, compareVersions,
  isValidVersion, normaliseUpdateInfo, polyphonyOf,
} from "../../../../web/src/settings/update-model.js";
import { registryFixture } from "../support/fixtures.mjs";

test("compareVersions reads one to three groups of digits; anything else reads as 0.0.0", () => {
  const cases = [
    ["1.2", "1.2.0", 0], ["1.10.0", "1.9.0", 1], ["0.5.0", "0.6.0", -1], ["0.6.0", "0.5.0", 1], ["2", "1.99.99", 1],
    ["1.2.3.4", "0.0.0", 0], ["v1.2.3", "0.0.0", 0], ["1..3", "0.0.0", 0], ["", "0.0.0", 0], ["1.2.3-beta", "0.0.1", -1],
    ["1234567890.0.0", "0.0.0", 0], ["000000001.0.0", "1.0.0", 0], [undefined, "0.0.1", -1],
  ];
  for (const [a, b, r] of cases) assert.equal(compareVersions(a, b), r, `${a} vs ${b}`);
});

test("isValidVersion takes exactly three dot-separated groups of 1 to 9 digits", () => {
  const cases = [
    ["0.10.0", true], ["000000001.0.0", true], ["01.002.3", true], ["1.2", false], ["1.2.3.4", false], ["1.2.3-beta", false],
    [" 1.2.3", false], ["1.2.3 ", false], ["1234567890.0.0", false], ["1..3", false], ["", false], ["+1.2.3", false],
    ["1.2.x", false], [1, false], [null, false],
  ];
  for (const [s, ok] of cases) assert.equal(isValidVersion(s), ok, String(s));
});

test("an answer is normalised; a bad ok answer becomes a parse failure", () => {
  const ok = normaliseUpdateInfo({ ok: true, current: "0.5.0", version: "0.6.0", downloadUrl: "HTTPS://x.example/v", notes: ["n"], minimumVersion: "" }, "0.5.0", 7);
  assert.deepEqual(ok, { ok: true, current: "0.5.0", version: "0.6.0", downloadUrl: "HTTPS://x.example/v", notes: "", publishedAt: "", minimumVersion: null, error: null, checkedAt: 7 });
  for (const bad of [{ version: "0.6", downloadUrl: "https://x" }, { version: "0.6.0", downloadUrl: "http://x" }, { version: "0.6.0", downloadUrl: "javascript:alert(1)" }]) {
    const n = normaliseUpdateInfo({ ok: true, ...bad }, "0.5.0", 1);
    assert.equal(n.ok, false);
    assert.equal(n.error, "parse");
    assert.equal(n.downloadUrl, "");
  }
  const failed = normaliseUpdateInfo({ ok: false }, "0.5.0", 1);
  assert.deepEqual([failed.current, failed.error, failed.version], ["0.5.0", "network", ""]);
  assert.equal(normaliseUpdateInfo({ ok: false, error: "http 404" }, "", 1).error, "http 404");
  assert.equal(normaliseUpdateInfo(null, "", 1).current, "");
});

const answer = (version, extra = {}) => normaliseUpdateInfo({ ok: true, current: "0.5.0", version, downloadUrl: "https://x.example/d", ...extra }, "0.5.0", 0);

test("the banner: newer shows, same or older hides, skip and later hold back all but a required update", () => {
  const none = { skipped: null, laterDismissed: false };
  const cases = [
    [answer("0.6.0"), none, { action: "show", required: false }],
    [answer("0.5.0"), none, { action: "hide" }],
    [answer("0.4.9"), none, { action: "hide" }],
    [answer("0.6.0"), { skipped: "0.6.0", laterDismissed: false }, { action: "keep" }],
    [answer("0.6.1"), { skipped: "0.6.0", laterDismissed: false }, { action: "show", required: false }],
    [answer("0.6.1"), { skipped: null, laterDismissed: true }, { action: "keep" }],
    [answer("0.6.0", { minimumVersion: "0.6.0" }), { skipped: "0.6.0", laterDismissed: true }, { action: "show", required: true }],
    [answer("0.6.0", { minimumVersion: "0.5.0" }), none, { action: "show", required: false }],
    [normaliseUpdateInfo({ ok: false }, "0.5.0", 0), none, { action: "keep" }],
    [normaliseUpdateInfo({ ok: true, version: "0.6.0", downloadUrl: "https://x" }, "", 0), none, { action: "keep" }],
  ];
  for (const [info, flags, decision] of cases) assert.deepEqual(bannerDecision(info, flags), decision, `${info.version} ${JSON.stringify(flags)}`);
  assert.equal(bannerText(answer("0.6.0"), false), "Velorin 0.6.0 is available — you have 0.5.0.");
  assert.equal(bannerText(answer("0.6.0"), true), "This version is no longer supported; please update. Velorin 0.6.0 is available — you have 0.5.0.");
});

test("the boot check runs a day after the last answer, with the preference on, once per page", () => {
  const now = 1_700_000_000_000;
  const base = { hostVersion: "0.5.0", enabled: true, lastStamp: 0, now, started: false };
  const cases = [
    [{}, true],
    [{ hostVersion: "" }, false],
    [{ enabled: false }, false],
    [{ lastStamp: now - 3_600_000 }, false],
    [{ lastStamp: now - UPDATE_CHECK_INTERVAL_MS }, false],
    [{ lastStamp: now - UPDATE_CHECK_INTERVAL_MS - 1 }, true],
    [{ lastStamp: now + 5 * UPDATE_CHECK_INTERVAL_MS }, false],
    [{ started: true }, false],
  ];
  for (const [change, due] of cases) assert.equal(automaticCheckDue({ ...base, ...change }), due, JSON.stringify(change));
  // A stamp in the future holds until the clock passes it by a day.
  const future = now + 1000;
  assert.equal(automaticCheckDue({ ...base, lastStamp: future, now: future + UPDATE_CHECK_INTERVAL_MS + 1 }), true);
});

test("the About screen's Updates row", () => {
  const host = { pending: false, hostVersion: "0.5.0" };
  assert.deepEqual(aboutUpdateRow(null, host).text, "Not checked yet");
  assert.deepEqual(aboutUpdateRow(null, { ...host, pending: true }).text, "Checking…");
  for (const error of ["network", "http 503", "parse"]) {
    const row = aboutUpdateRow(normaliseUpdateInfo({ ok: false, error }, "0.5.0", 0), host);
    assert.deepEqual([row.text, row.kind, row.download], ["Could not reach the update server", "error", false]);
  }
  const notes = "n".repeat(301);
  const row = aboutUpdateRow(answer("0.6.0", { notes: `  ${notes}  ` }), host);
  assert.deepEqual([row.text, row.kind, row.download, row.notes], ["0.6.0 is available", "available", true, `${"n".repeat(300)}…`]);
  assert.equal(aboutUpdateRow(answer("0.6.0", { notes: "n".repeat(300) }), host).notes, "n".repeat(300));
  assert.equal(aboutUpdateRow(answer("0.5.0"), host).text, "Up to date (0.5.0)");
  assert.equal(aboutUpdateRow({ ...answer("0.0.0"), current: "" }, { pending: false, hostVersion: "" }).text, "Up to date (0.0.0)");
});

test("the About screen names the registry's polyphony, 32 without one", () => {
  adoptRegistry(registryFixture());
  assert.equal(polyphonyOf(defsById), String(Math.round(defsById.get("poly").max)));
  adoptRegistry([]);
  assert.equal(polyphonyOf(defsById), "32");
});
