// Saving and loading through the patch browser and the header against the real editor and its
// library: save, list, load, star, move between banks, delete; the header's overwrite question;
// the search that keeps its caret; what closing clears; a saved patch that outlives the editor and
// the host program; and a folder that cannot be written, whose names reach the page only as text.
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { eventually, startRun, until } from "./harness.mjs";

const patchFiles = (dir) => readdirSync(dir).filter((f) => f.endsWith(".json") && f !== "library.json");
// A file listed may be gone by the time it is read: the library deletes and renames while a
// check polls the folder.
const readListed = (dir, f) => {
  try {
    return JSON.parse(readFileSync(path.join(dir, f), "utf8"));
  } catch (err) {
    if (err.code === "ENOENT") return null;
    throw err;
  }
};
const readPatch = (dir, name) => patchFiles(dir).map((f) => readListed(dir, f)).find((p) => p?.name === name) ?? null;
const sidecar = (dir) => (existsSync(path.join(dir, "library.json")) ? JSON.parse(readFileSync(path.join(dir, "library.json"), "utf8")) : {});
const row = (page, name) => page.locator("#preset-browser .preset-row", { has: page.locator(".preset-name", { hasText: new RegExp(`^${name}$`) }) });
// What the page and the host show when a clicked row has not loaded: which side lost the load.
const loadSeen = (page, host) => async () => JSON.stringify({
  rows: await page.$$eval("#preset-browser .preset-row", (rows) =>
    rows.map((r) => [r.dataset.id, r.dataset.stub, r.dataset.loaded, r.querySelector(".preset-name")?.textContent])),
  notes: await page.$$eval("#preset-browser .store-note", (notes) => notes.map((n) => n.textContent)),
  chip: await page.textContent("#patch-chip-name"),
  host: await host.patchIdentity(),
  lines: host.lines.slice(-15),
});
// A click on a row, or on a button in one. Rows out of view are not laid out until shown
// (content-visibility), and a refill makes them anew, so the list's height and scroll settle a
// frame or two after a scroll or a refill; the driver presses in the frame of its own scroll, and
// on a busy machine the rows can move between its press and its release. A press and a release on
// two rows are no click, for the page as for the browser: then the target is brought into view and
// clicked again. A refill landing while the driver waits for the row to stand still takes the row it
// found away: it is looked up again.
async function clickRow(target) {
  const page = target.page();
  for (let tries = 0; ; tries++) {
    try {
      await target.scrollIntoViewIfNeeded();
    } catch (e) {
      if (!/not attached/.test(String(e?.message)) || tries === 4) throw e;
      continue;
    }
    await page.evaluate(async () => {
      for (let i = 0; i < 3; i++) await new Promise(requestAnimationFrame);
      window.velorinRowClicked = null;
      document.addEventListener("click", (e) => { window.velorinRowClicked = e.target.closest?.(".preset-row")?.dataset.id ?? ""; },
        { capture: true, once: true });
    });
    await target.click();
    if (await page.evaluate(() => window.velorinRowClicked) !== "" || tries === 4) return;
  }
}
const rowNames = (page) => page.$$eval("#preset-browser .preset-row .preset-name", (nodes) => nodes.map((n) => n.textContent));
const near = (a, b) => Math.abs(a - b) < 0.01;

async function setCutoff(host, v) {
  const from = host.lines.length;
  host.send(`set cutoff ${v}`);
  await host.paramChange("cutoff", from);
}

async function openBrowser(page) {
  if (!(await page.locator("#preset-browser .preset-panel").count())) await page.click("#patch-chip");
  await page.waitForSelector("#preset-browser .preset-row");
}

const run = await startRun("browser");
await run.main(async () => {
  const dir = run.env.VELORIN_PATCH_DIR;
  const host = await run.host({ audio: false });
  let page = await run.openEditor(host);

  // Save as from the header: the browser opens on the name, the patch lands in the folder.
  await setCutoff(host, 1234);
  await page.click("#patch-save-as");
  await page.waitForSelector("#preset-browser .inline-name:focus");
  await page.keyboard.type("My Keys");
  await page.keyboard.press("Enter");
  await until(() => readPatch(dir, "My Keys") !== null, "the saved patch is a file");
  const saved = readPatch(dir, "My Keys");
  run.check(near(saved.values.cutoff, 1234), "the file holds the panel's sound");
  await until(async () => (await host.patchIdentity()).name === "My Keys", "the processor names the saved patch");
  run.check(await eventually(async () => await row(page, "My Keys").count() === 1), "the saved patch is listed");
  run.check(await eventually(async () => await page.textContent("#patch-chip-name") === "My Keys"), "the chip names the saved patch");
  await run.shot(page, "saved");

  // Every A/B button says what it does; a tag row with nothing to show is left out (the folded
  // Engine row is reached through More tags).
  const abTitles = await page.$$eval("#preset-browser .preset-ab button", (bs) => bs.map((b) => b.title));
  run.check(abTitles.length === 6 && abTitles.every((t) => t.length > 10), `the A/B buttons have tooltips ${JSON.stringify(abTitles)}`);
  const emptyRows = await page.$$eval("#preset-browser .tag-row", (rows) =>
    rows.filter((r) => r.dataset.row !== "character" && !r.querySelector(".tag-chip, button")).map((r) => r.dataset.row));
  run.check(emptyRows.length === 0 && await page.locator("#preset-browser .tags-more:not(.hidden)").count() === 1,
    `no empty tag row, and More tags offers the engine tags (${emptyRows})`);

  // Star it and move it into a new bank.
  await row(page, "My Keys").locator(".star").click();
  await until(() => Object.hasOwn(sidecar(dir).favorites ?? {}, saved.id), "the star is in the sidecar");
  run.check(true, "starring writes the star into the library's sidecar");
  await row(page, "My Keys").locator(".preset-select").check();
  await page.selectOption("#preset-browser .move-bar select", { label: "New bank…" });
  await page.fill("#preset-browser .move-bar .bank-new", "Live Set");
  await page.press("#preset-browser .move-bar .bank-new", "Enter");
  await until(() => readPatch(dir, "My Keys")?.bank === "Live Set", "the file is filed in the new bank");
  run.check(await eventually(async () => await page.locator("#preset-browser .bank-tab[data-bank='Live Set']").count() === 1), "the new bank has its tab");
  run.check(await eventually(async () => (await page.textContent("#preset-browser .move-report")) === "Moved 1 patch to Live Set."), "the move bar reports the move");
  await run.shot(page, "starred-and-moved");

  // The header's SAVE asks first, then overwrites.
  await page.click("#preset-browser .preset-close");
  await setCutoff(host, 2345);
  await page.click("#patch-save");
  run.check(await page.textContent("#patch-save") === "OVERWRITE?" && (await page.getAttribute("#patch-chip", "data-overwrite")) === "1",
    "the first press of SAVE asks OVERWRITE? and tints the chip");
  await run.shot(page, "overwrite-question");
  await page.click("#patch-save");
  await until(() => near(readPatch(dir, "My Keys")?.values.cutoff, 2345), "the second press overwrote the file");
  run.check(readPatch(dir, "My Keys").id === saved.id && readPatch(dir, "My Keys").bank === "Live Set", "the overwrite keeps the patch's id and bank");
  run.check(await eventually(async () => await page.textContent("#patch-save") === "SAVE"), "SAVE rests again");
  await page.click("#patch-save");
  await page.keyboard.press("Escape");
  run.check(await page.textContent("#patch-save") === "SAVE", "Escape drops the question");

  // Load, step, delete.
  await openBrowser(page);
  // The presses and clicks the page receives, by row, for a step that fails to say.
  await page.evaluate(() => {
    window.velorinPress = [];
    for (const type of ["pointerdown", "pointerup", "click"]) {
      document.addEventListener(type, (e) => window.velorinPress.push([type, e.target.closest?.(".preset-row")?.dataset.id ?? e.target.className]), true);
    }
  });
  const pressesSeen = async () => `events ${JSON.stringify(await page.evaluate(() => window.velorinPress))}, ${await loadSeen(page, host)()}`;
  await clickRow(row(page, "Init"));
  await until(async () => (await host.patchIdentity()).name === "Init", "Init is loaded");
  await clickRow(row(page, "My Keys"));
  await until(async () => (await host.patchIdentity()).id === saved.id, "the saved patch is loaded again", { seen: pressesSeen });
  run.check(await eventually(async () => near(await host.param("cutoff"), 2345)), "loading it puts its sound into the processor");
  // The list refilled between a press on a row and its release (as a push from the host refills it)
  // must not lose the click. The row pressed is the one under the pointer as it goes down: the list
  // may still scroll to the loaded row after the hover. The list is put at its top first and rests
  // there a few frames, so the hover has nothing to scroll: rows the driver's scroll brought into
  // view settle a frame or two later (see clickRow), which on a busy machine moved them under the
  // pointer after the press.
  await until(() => page.evaluate(async () => {
    const list = document.querySelector("#preset-browser .preset-list");
    list.scrollTop = 0;
    for (let i = 0; i < 3; i++) await new Promise(requestAnimationFrame);
    return list.scrollTop === 0;
  }), "the list rests at its top");
  await page.locator("#preset-browser .preset-row").nth(1).hover();
  await page.evaluate(() => { window.velorinPress = []; });
  await page.mouse.down();
  const pressedId = await page.evaluate(() => window.velorinPress.find(([type]) => type === "pointerdown")?.[1]);
  run.check(pressedId !== undefined && pressedId !== saved.id && await page.locator(`#preset-browser .preset-row[data-id="${pressedId}"]`).count() === 1,
    "the press lands on a row other than the loaded one");
  await page.evaluate(() => {
    const favourites = document.querySelector("#preset-browser .fav-only");
    favourites.click();
    favourites.click();
  });
  await page.mouse.up();
  await until(async () => (await host.patchIdentity()).id === pressedId, "a row the list refilled under the press loads", {
    seen: async () => `pressed ${pressedId}, ${await pressesSeen()}`,
  });
  await clickRow(row(page, "My Keys"));
  await until(async () => (await host.patchIdentity()).id === saved.id, "the saved patch is loaded once more");
  const names = await rowNames(page);
  await page.click("#preset-browser .preset-step >> nth=0");
  await until(async () => (await host.patchIdentity()).name === names.at(-2), "the previous patch is loaded");
  run.check(true, "the browser's arrow steps to the previous patch in the list");
  await page.click("#preset-browser .preset-close");
  await page.click("#patch-next");
  await until(async () => (await host.patchIdentity()).id === saved.id, "the next patch is loaded");
  run.check(true, "the header's arrow steps to the next patch in the list");
  await page.click("#patch-save-as");
  await page.waitForSelector("#preset-browser .inline-name:focus");
  await page.keyboard.press("Control+a");
  await page.keyboard.type("Scratch");
  await page.keyboard.press("Enter");
  await until(() => readPatch(dir, "Scratch") !== null, "the scratch patch is saved");
  await clickRow(row(page, "Scratch").locator(".preset-delete"));
  await until(() => readPatch(dir, "Scratch") === null, "the deleted patch's file is gone");
  run.check(await eventually(async () => await row(page, "Scratch").count() === 0), "a deleted patch leaves the list and the folder");

  // A name holds 120 characters counted as the plug-in counts them, one for each emoji.
  const keys = "\u{1F3B9}".repeat(120);
  await page.click("#preset-browser .preset-close");
  await page.click("#patch-save-as");
  await page.waitForSelector("#preset-browser .inline-name:focus");
  await page.keyboard.press("Control+a");
  await page.keyboard.insertText(keys + "\u{1F3B9}");
  run.check(await page.locator("#preset-browser .inline-name").inputValue() === keys, "the name field takes 120 emoji and no more");
  await page.keyboard.press("Enter");
  await until(() => readPatch(dir, keys) !== null, "the patch named with 120 emoji is saved");
  // Pressed on the row's own button: the list may be redrawn as the save's answer arrives, and a
  // click by position can then land on whatever moved under it.
  await row(page, keys).locator(".preset-delete").evaluate((button) => button.click());
  await until(() => readPatch(dir, keys) === null, "the patch named with 120 emoji is deleted");

  // The search filters on every keystroke without losing focus or caret.
  const search = page.locator("#preset-search");
  await search.click();
  await page.keyboard.type("my k");
  const caret = () => page.evaluate(() => ({ focused: document.activeElement?.id, at: document.activeElement?.selectionStart, value: document.activeElement?.value }));
  let c = await caret();
  run.check(c.focused === "preset-search" && c.at === 4 && await eventually(async () => JSON.stringify(await rowNames(page)) === '["My Keys"]'),
    "typing filters the list and keeps the field's focus and caret");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.type("x");
  c = await caret();
  run.check(c.focused === "preset-search" && c.at === 3 && c.value === "myx k", "a letter typed in the middle keeps the caret after it");
  await run.shot(page, "searching");

  // Closing clears the search and the tag filter; favourites-only, the bank and the categories stay.
  await page.fill("#preset-search", "");
  await page.click("#preset-browser .fav-only");
  await page.click("#preset-browser .bank-tab[data-bank='Live Set']");
  const category = page.locator("#preset-browser .cat-item:not([disabled])").nth(1);
  const categoryName = await category.locator(".cat-name").textContent();
  await category.click();
  await page.locator("#preset-browser .tag-row-chips .tag-chip").first().click();
  await search.fill("keys");
  await page.keyboard.press("Escape");
  run.check(await eventually(async () => await page.locator("#preset-browser .preset-panel").count() === 0), "Escape closes the browser");
  await openBrowser(page);
  const kept = await page.evaluate(() => ({
    search: document.getElementById("preset-search").value,
    tags: document.querySelectorAll('#preset-browser .tag-chip[aria-pressed="true"]').length,
    fav: document.querySelector("#preset-browser .fav-only").getAttribute("aria-pressed"),
    bank: document.querySelector('#preset-browser .bank-tab[aria-selected="true"]').dataset.bank,
    category: document.querySelector('#preset-browser .cat-item[aria-pressed="true"] .cat-name').textContent,
  }));
  run.check(kept.search === "" && kept.tags === 0, "closing cleared the search text and the tag filter");
  run.check(kept.fav === "true" && kept.bank === "Live Set" && kept.category === categoryName, "favourites-only, the bank and the category stayed");
  await run.shot(page, "reopened-filters");

  // The saved patch outlives the editor and the host program.
  await clickRow(row(page, "My Keys"));
  await until(async () => (await host.patchIdentity()).id === saved.id, "the saved patch is loaded");
  await page.goto(await host.reopen());
  await page.waitForFunction(() => document.querySelector("[data-param]") !== null);
  await until(async () => (await page.textContent("#patch-chip-name")) === "My Keys", "the reopened editor names the loaded patch");
  await openBrowser(page);
  await page.click("#preset-browser .bank-tab");
  run.check(await eventually(async () => await row(page, "My Keys").locator(".star[aria-pressed='true']").count() === 1),
    "after reopening the editor the patch is listed with its star");
  await host.stop();
  const host2 = await run.host({ audio: false });
  await page.goto(await host2.address());
  await page.waitForFunction(() => document.querySelector("[data-param]") !== null);
  await openBrowser(page);
  await clickRow(row(page, "My Keys"));
  await until(async () => (await host2.patchIdentity()).name === "My Keys", "the restarted host loads the patch", { seen: loadSeen(page, host2) });
  run.check(await eventually(async () => near(await host2.param("cutoff"), 2345)), "after a restart of the host program the saved patch loads with its sound");
  await run.shot(page, "after-restart");

  // A folder that cannot be written: its files are listed read-only, saves stay in this window.
  const ro = path.join(run.home, "readonly");
  mkdirSync(path.join(ro, ".velorin-write-probe"), { recursive: true });
  const markup = '<img src=x onerror="window.__markup = 1">';
  writeFileSync(path.join(ro, "ro.r1.json"), JSON.stringify({
    schema: "velorin.patch", format: 12, id: "r1", name: markup, author: "<b>me</b>", tags: ["<i>t</i>"],
    teaches: "<script>window.__markup = 2</script>", values: { cutoff: 700 }, routes: [],
  }));
  // Its own configuration folder: the fallback store it writes stays its own.
  const host3Config = path.join(run.home, "config-readonly");
  const host3 = await run.host({ audio: false, env: { VELORIN_PATCH_DIR: ro, XDG_CONFIG_HOME: host3Config } });
  const page3 = await run.openEditor(host3, { context: await run.browser("readonly") });
  await openBrowser(page3);
  await until(async () => (await page3.locator("#preset-browser .store-line").count()) === 1, "the store line is shown");
  const line = await page3.textContent("#preset-browser .store-text");
  run.check(line.startsWith(`Patches are being kept in this plug-in window's own storage because ${ro} could not be written`), "the store line says why saves stay in this window");
  const roRow = page3.locator('#preset-browser .preset-row[data-id="r1"]');
  run.check(await eventually(async () => await roRow.locator(".badge.read-only").textContent() === "Read-only" && (await roRow.locator(".preset-delete").count()) === 0),
    "the folder's patch shows Read-only and no Delete");
  const shown = await page3.evaluate(() => {
    const r = document.querySelector('#preset-browser .preset-row[data-id="r1"]');
    return {
      name: r.querySelector(".preset-name").textContent,
      author: r.querySelector(".preset-author").textContent,
      desc: r.querySelector(".preset-desc").textContent,
      tag: r.querySelector(".tag-chip").textContent,
      elements: document.querySelectorAll("#preset-browser img, #preset-browser script, #preset-browser b, #preset-browser i").length,
      ran: window.__markup,
    };
  });
  run.check(shown.name === markup && shown.author === "by <b>me</b>" && shown.desc === "<script>window.__markup = 2</script>" && shown.tag === "<i>t</i>",
    "a name, author, note and tag made of markup show as their text");
  run.check(shown.elements === 0 && shown.ran === undefined, "none of that markup became an element or ran");
  await clickRow(roRow);
  await until(async () => (await host3.patchIdentity()).id === "r1", "the read-only patch loads", { seen: loadSeen(page3, host3) });
  run.check(await eventually(async () => await page3.textContent("#preset-browser .detail-name") === markup), "the right column names it as text");
  await page3.click("#preset-browser .save-patch");
  run.check(await eventually(async () => (await page3.textContent("#preset-browser .save-warning")).startsWith(`"${markup}" is a patch file this window cannot write over.`)),
    "saving over it offers a copy instead");
  await page3.keyboard.press("Control+a");
  await page3.keyboard.type("Kept Here");
  await page3.click("#preset-browser .save-patch");
  await until(() => (run.stored(host3Config)["velorin-presets"] ?? "").includes("Kept Here"), "the copy is in the page's storage");
  run.check(patchFiles(ro).length === 1, "nothing was written into the read-only folder");
  await run.shot(page3, "read-only-folder");
});
