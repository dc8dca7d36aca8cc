// The page's storage, which the plug-in keeps on disk, against the real editor: the page refuses
// what the plug-in would, with the limits the plug-in hands it; a folder the plug-in will not write
// shows the player that settings and the fallback patch store are not being saved, and why; a
// change it could not keep is not read back; a save it could not keep is never told as saved; and
// a file it could not use is kept aside, with the player told once.
import { chmodSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { startRun, until } from "./harness.mjs";

const banner = (page) => page.evaluate(() => {
  const b = document.getElementById("storage-banner");
  return b && !b.classList.contains("update-banner--hidden")
    ? { badge: b.querySelector(".update-banner-badge").textContent, text: b.querySelector(".storage-banner-text").textContent }
    : null;
});

async function openBrowser(page) {
  if (!(await page.locator("#preset-browser .preset-panel").count())) await page.click("#patch-chip");
  await page.waitForSelector("#preset-browser .preset-row");
}

const run = await startRun("storage");
await run.main(async () => {
  // The page keeps the plug-in's limits: a key of 308 characters, a key with ESC and the 1,025th key
  // are refused as the plug-in refuses them.
  const host = await run.host({ audio: false });
  const page = await run.openEditor(host);
  const refusals = await page.evaluate(() => {
    const tryKey = (key) => {
      try {
        velorinStorage.setItem(key, "1");
        return "";
      } catch (err) {
        return err.name;
      }
    };
    const out = { long: tryKey("velorin-" + "k".repeat(300)), escape: tryKey("velorin-a\u001b"), fits: tryKey("velorin-" + "k".repeat(248)) };
    let count = 0;
    for (let i = 0; ; i++) {
      if (tryKey("velorin-fill-" + i) !== "") break;
      count++;
    }
    out.keys = count;
    out.over = tryKey("velorin-fill-over");
    return out;
  });
  run.check(refusals.long === "TypeError" && refusals.escape === "TypeError" && refusals.fits === "",
    `a key of 308 characters and one with ESC are refused on the page, one of 256 is not (${JSON.stringify(refusals)})`);
  run.check(refusals.over === "QuotaExceededError", `the 1,025th key is refused on the page (${refusals.keys} new keys fitted)`);
  await until(() => Object.keys(run.stored()).length === 1024, "the plug-in holds 1,024 keys");
  run.check(true, "and the plug-in kept every key the page took: 1,024");

  // A storage folder the plug-in will not write (others may) and a patch folder that cannot be
  // written either: saves go to the fallback store, which is that storage.
  const config = path.join(run.home, "config-shared");
  mkdirSync(path.join(config, "Velorin"), { recursive: true });
  chmodSync(path.join(config, "Velorin"), 0o770);
  const ro = path.join(run.home, "readonly");
  mkdirSync(path.join(ro, ".velorin-write-probe"), { recursive: true });
  const shared = await run.host({ audio: false, env: { VELORIN_PATCH_DIR: ro, XDG_CONFIG_HOME: config } });
  const page2 = await run.openEditor(shared, { context: await run.browser("shared") });
  await page2.waitForFunction(() => /patches saved in this window/.test(document.getElementById("storage-banner")?.textContent ?? ""));
  const shown = await banner(page2);
  run.check(shown?.badge === "NOT SAVED" && shown.text.startsWith("Settings and the patches saved in this window are not being saved: other users may write to ") &&
    shown.text.includes("(its mode is 0770)"), `the page says settings and patches are not being saved, and why (${JSON.stringify(shown)})`);
  await run.shot(page2, "not-saved");

  const setting = await page2.evaluate(async () => {
    velorinStorage.setItem("velorin-theme", "light");
    const readAtOnce = velorinStorage.getItem("velorin-theme");
    const answer = await velorinStorage.whenKept("velorin-theme");
    return { readAtOnce, answer, after: velorinStorage.getItem("velorin-theme") };
  });
  run.check(setting.readAtOnce === "light" && setting.answer.ok === false && setting.after === null,
    `a setting the plug-in could not keep is answered as a failure and no longer read back (${JSON.stringify(setting)})`);

  await page2.click("#patch-save-as");
  await page2.waitForSelector("#preset-browser .inline-name:focus");
  await page2.keyboard.type("Not Kept");
  await page2.keyboard.press("Enter");
  await page2.waitForFunction(() => document.querySelector("#preset-browser .save-warning")?.dataset.kind === "error");
  const failed = await page2.evaluate(() => ({
    line: document.querySelector("#preset-browser .save-warning").textContent,
    unsynced: [...document.querySelectorAll("#preset-browser .preset-row")].filter((r) => r.dataset.unsynced === "1").map((r) => r.querySelector(".preset-name").textContent),
  }));
  run.check(failed.line.startsWith('"Not Kept" could not be kept in this plug-in window\'s storage: other users may write to ') &&
    failed.line.endsWith("It stays in the list for this session only."), `the save is not told as saved; the line says why (${failed.line})`);
  run.check(JSON.stringify(failed.unsynced) === '["Not Kept"]', "its row is marked as not kept");
  run.check(readdirSync(path.join(config, "Velorin")).length === 0, "nothing was written into the folder the plug-in refuses");
  const myPatches = () => page2.click('#preset-browser .bank-tab:has(.bank-tab-name:text-is("My patches"))');
  await myPatches();
  await run.shot(page2, "save-not-kept");

  // Saved over from the header: no SAVED for a save that is not kept.
  await page2.click("#preset-browser .preset-close");
  const flashed = () => page2.evaluate(() => document.getElementById("patch-save").dataset.saved === "1");
  await page2.evaluate(() => {
    window.__flashed = false;
    new MutationObserver(() => {
      if (document.getElementById("patch-save").dataset.saved === "1") window.__flashed = true;
    }).observe(document.getElementById("patch-save"), { attributes: true });
  });
  await page2.click("#patch-save");
  await page2.click("#patch-save");
  await page2.evaluate(() => velorinStorage.whenKept("velorin-presets"));
  run.check(!(await page2.evaluate(() => window.__flashed)) && !(await flashed()), "the header's SAVE never said SAVED for it");

  // Once the folder is the player's alone again, the next save is kept, and only then told.
  chmodSync(path.join(config, "Velorin"), 0o700);
  await page2.click("#patch-save");
  await page2.click("#patch-save");
  await page2.waitForFunction(() => window.__flashed === true);
  run.check((run.stored(config)["velorin-presets"] ?? "").includes("Not Kept"), "the next save is on disk when the header says SAVED");
  await page2.waitForFunction(() => document.querySelector("#storage-banner.update-banner--hidden") !== null);
  await openBrowser(page2);
  await myPatches();
  run.check(await page2.locator('#preset-browser .preset-row[data-unsynced="1"]').count() === 0, "the banner and the row's mark go once saving works again");
  await run.shot(page2, "saved-again");

  // A file the plug-in cannot use is kept aside before anything is written, and the player told once.
  const broken = path.join(run.home, "config-broken");
  mkdirSync(path.join(broken, "Velorin"), { recursive: true, mode: 0o700 });
  writeFileSync(path.join(broken, "Velorin", "page-storage.json"), '{"schema": "velorin.page-storage", "entries": {', { mode: 0o600 });
  const third = await run.host({ audio: false, env: { XDG_CONFIG_HOME: broken } });
  const page3 = await run.openEditor(third, { context: await run.browser("broken") });
  await page3.waitForSelector("#storage-banner:not(.update-banner--hidden)");
  const told = await banner(page3);
  const aside = readdirSync(path.join(broken, "Velorin")).filter((f) => f.startsWith("page-storage.json.unusable-"));
  run.check(aside.length === 1 && told.badge === "SETTINGS" && told.text.includes(aside[0]) && told.text.includes("is not readable as JSON"),
    `the unreadable file is kept aside as ${aside[0]} and the page says so (${told.text})`);
  await run.shot(page3, "kept-aside");
  await page3.click("#storage-banner .update-banner-close");
  await page3.reload();
  await page3.waitForSelector("[data-param]");
  run.check(await banner(page3) === null, "the next load does not tell it again");
});
