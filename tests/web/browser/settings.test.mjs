// The settings dialog, the console scale and the update notice against the real editor: the scale
// resizes the page and the host window, the release check's answer (from a local release document)
// shows the banner, release notes stay text, and a page without storage still starts.
import { writeFileSync } from "node:fs";
import path from "node:path";

import { eventually, startRun } from "./harness.mjs";
import { pageMessages, recordPageMessages } from "./page-messages.mjs";

const run = await startRun("settings");
await run.main(async () => {
  const notes = "<b>bold</b> & <img src=x onerror=\"document.title='owned'\">";
  const release = path.join(run.home, "release.json");
  writeFileSync(release, JSON.stringify({ release: { version: "0.6.0", downloadUrl: "https://example.invalid/velorin", notes } }));
  const host = await run.host({ env: { VELORIN_RELEASE_URL: `file://${release}` } });
  const size = async () => (await host.ask("size", "size")).slice(5);
  const page = await run.openEditor(host);

  // The boot's automatic check: the first page load has no stamp, so it asks, and 0.6.0 is newer.
  await page.waitForSelector("#update-banner:not(.update-banner--hidden)");
  const bannerText = await page.textContent(".update-banner-text");
  run.check(bannerText === "Velorin 0.6.0 is available — you have 0.5.0.", `the banner names both versions (${bannerText})`);
  const buttons = await page.evaluate(() => [...document.querySelectorAll("#update-banner .update-banner-actions button")].filter((b) => b.offsetParent).map((b) => b.textContent));
  run.check(JSON.stringify(buttons) === '["Download","Skip This Version","Later"]', `three actions (${buttons})`);
  run.check(await page.evaluate(() => document.getElementById("notice-mount").contains(document.getElementById("update-banner"))), "the banner stands in the notice mount");
  await run.shot(page, "update-banner");

  await page.click(".logo");
  await page.waitForSelector("#about-overlay:not(.modal--hidden)");
  const about = await page.evaluate(() => ({
    status: document.getElementById("about-update-status").textContent,
    notes: document.getElementById("about-update-notes").textContent,
    markup: document.querySelectorAll("#about-update-notes *").length,
    text: document.querySelector(".about-card").textContent,
    title: document.title,
  }));
  run.check(about.status === "0.6.0 is available", `About's Updates row (${about.status})`);
  run.check(about.notes === notes && about.markup === 0 && about.title === "Velorin", "release notes holding HTML appear literally, as text");
  run.check(about.text.includes("v0.5.0") && about.text.includes("Semi-modular synthesizer") && about.text.includes(" polyphonic · analogue and wavetable oscillators"),
    "About names the version and the polyphony");
  await run.shot(page, "about");
  await page.click("#about-overlay .velorin-modal-close");
  await page.click("#update-later");
  run.check(await page.evaluate(() => document.getElementById("update-banner").classList.contains("update-banner--hidden")), "Later hides the banner");

  // The settings dialog.
  await recordPageMessages(page);
  await page.click("#settings-toggle");
  const dialog = await page.evaluate(() => ({
    open: !document.getElementById("settings-modal").classList.contains("hidden"),
    pressed: document.getElementById("settings-toggle").getAttribute("aria-pressed"),
    rows: document.querySelectorAll("#settings-modal .settings-row").length,
    scale: document.getElementById("settings-ui-scale").value,
    stops: [...document.getElementById("settings-ui-scale").options].map((o) => o.textContent).join(" "),
  }));
  run.check(dialog.open && dialog.pressed === "true" && dialog.rows === 14, `the settings button opens the dialog's 14 rows (${JSON.stringify(dialog)})`);
  run.check(dialog.scale === "100" && dialog.stops === "70% 80% 90% 100% 110% 125% 150% 175% 200%", "the scale picker shows its nine stops at 100%");

  const gearBefore = (await page.locator("#settings-toggle").boundingBox()).width;
  const dialogBefore = (await page.locator(".settings-dialog").boundingBox()).width;
  await page.selectOption("#settings-ui-scale", "150");
  run.check(await page.evaluate(() => document.documentElement.style.getPropertyValue("--ui-scale")) === "1.5", "150% sets the console scale");
  const gearAfter = (await page.locator("#settings-toggle").boundingBox()).width;
  run.check(Math.abs(gearAfter / gearBefore - 1.5) < 0.05, `the console grows by half (${gearBefore} -> ${gearAfter} px)`);
  run.check(Math.abs((await page.locator(".settings-dialog").boundingBox()).width - dialogBefore) < 0.5, "the dialog keeps its size");
  run.check(await eventually(size, (wh) => wh === "2040 1290") === "2040 1290", "the host window follows: 2040 x 1290");
  await page.selectOption("#settings-ui-scale", "150");
  const sizes = (await pageMessages(page, ["setWindowSize"])).length;
  run.check(sizes === 1, `choosing 150% again posts nothing (${sizes} resize messages)`);
  await run.shot(page, "scale-150");

  await page.keyboard.press("Escape");
  const closed = await page.evaluate(() => [document.getElementById("settings-modal").classList.contains("hidden"), document.getElementById("settings-toggle").getAttribute("aria-pressed")]);
  run.check(closed[0] && closed[1] === "false", "Escape closes the dialog");

  // The default author: stored trimmed while the box keeps what is typed; cleared, the key goes.
  await page.click("#settings-toggle");
  await page.click("#settings-author");
  await page.keyboard.type("  Ada Lovelace ");
  const author = [await page.evaluate(() => document.getElementById("settings-author").value), await run.storedValue("velorin.author", "Ada Lovelace")];
  run.check(author[0] === "  Ada Lovelace " && author[1] === "Ada Lovelace", `the author is stored trimmed as typed (${JSON.stringify(author)})`);
  await page.fill("#settings-author", "");
  run.check(await run.storedValue("velorin.author", null) === null, "clearing the box removes the stored author");
  await page.click("#settings-done-btn");

  await page.click("#settings-toggle");
  await page.click("#settings-reset-window");
  run.check(await eventually(size, (wh) => wh === "1360 860") === "1360 860", "Reset Window asks for 1360 x 860");
  run.check(await page.evaluate(() => document.getElementById("settings-ui-scale").value) === "100", "and sets 100%");
  await page.click("#settings-done-btn");

  // The wheel: with wheel edits off it scrolls the console even over a dial; on, the dial takes it.
  const cutoff = page.locator('[data-param="cutoff"] .knob').first();
  const paneTop = () => page.evaluate(() => document.getElementById("controls-pane").scrollTop);
  const cutoffNow = () => page.evaluate(() => Number(document.querySelector('[data-param="cutoff"] .knob').getAttribute("aria-valuenow")));
  const dial = await cutoff.boundingBox();
  const cutoffBefore = await cutoffNow();
  await page.mouse.move(dial.x + dial.width / 2, dial.y + dial.height / 2);
  await page.mouse.wheel(0, 120);
  await page.waitForFunction(() => document.getElementById("controls-pane").scrollTop > 0);
  const scrolled = await paneTop();
  run.check(scrolled > 0 && (await cutoffNow()) === cutoffBefore, `wheel edits off: the wheel over a dial scrolled the console (${scrolled} px)`);
  await page.click("#settings-toggle");
  await page.check("#settings-knob-wheel");
  await page.click("#settings-done-btn");
  await page.evaluate(() => { document.getElementById("controls-pane").scrollTop = 0; });
  const dial2 = await cutoff.boundingBox();
  await page.mouse.move(dial2.x + dial2.width / 2, dial2.y + dial2.height / 2);
  await page.mouse.wheel(0, -120);
  await page.waitForFunction((v) => Number(document.querySelector('[data-param="cutoff"] .knob').getAttribute("aria-valuenow")) !== v, cutoffBefore);
  run.check((await paneTop()) === 0, "wheel edits on: the dial took the wheel and the console stayed");
  run.check(await run.storedValue("velorin.knobWheelEdits", "1") === "1", "the wheel preference is stored");

  // Module drag and drop: the ring modulator dropped on the upper half of the mixer goes before it.
  await page.click("#settings-toggle");
  await page.check("#settings-drag-modules");
  await page.click("#settings-done-btn");
  const rails = () => page.evaluate(() => [...document.querySelectorAll("#sections .control-module")].map((m) => m.dataset.rail));
  const factory = await rails();
  const draggable = await page.evaluate(() => document.querySelectorAll("#sections .control-module.is-draggable .module-head[draggable=true]").length);
  run.check(draggable > 1, `with drag and drop on, the rails' heads are draggable (${draggable})`);
  const [first, second] = ["mix", "ring"];
  const head = await page.locator(`#sections .control-module[data-rail="${second}"] .module-head`).boundingBox();
  const target = await page.locator(`#sections .control-module[data-rail="${first}"]`).boundingBox();
  await page.mouse.move(head.x + 12, head.y + 8);
  await page.mouse.down();
  await page.mouse.move(target.x + target.width / 2, target.y + 20, { steps: 10 });
  await page.mouse.up();
  const stored = await page.evaluate(() => JSON.parse(velorinStorage.getItem("velorin-custom-order-voice") || "null"));
  run.check(await run.storedValue("velorin-custom-order-voice", JSON.stringify(stored)) === JSON.stringify(stored), "the plug-in keeps the order");
  run.check(Array.isArray(stored) && stored.indexOf(second) + 1 === stored.indexOf(first), `the drop stored ${second} before ${first}`);
  await page.reload();
  await page.waitForSelector("#sections .control-module");
  const moved = await rails();
  run.check(moved.indexOf(second) < moved.indexOf(first), `the next page load builds that order (${moved.join(" ")})`);
  await run.shot(page, "dragged");
  await page.click("#settings-toggle");
  await page.click("#settings-reset-layout");
  await page.click("#settings-done-btn");
  run.check(await run.storedValue("velorin-custom-order-voice", null) === null, "Reset Layout forgets the order");
  await page.reload();
  await page.waitForSelector("#sections .control-module");
  run.check(JSON.stringify(await rails()) === JSON.stringify(factory), "and the factory layout comes back");

  // A stored scale comes back on load without resizing the host window.
  run.plantStorage({ "velorin-ui-scale": "3" });
  await page.reload();
  await page.waitForFunction(() => document.documentElement.style.getPropertyValue("--ui-scale") === "2");
  run.check(true, "a stored 3 loads as 200%");
  run.check(await size() === "1360 860", "loading a stored scale leaves the host window alone");
  run.check(await page.evaluate(() => document.getElementById("update-banner") === null), "a reload within the day starts no check");
  await run.shot(page, "reloaded-200");

  // A browser whose own storage throws on every access still starts: the page keeps nothing there.
  // This host's storage is new, so the page has no stamp of a check.
  const bareHost = await run.host({ env: { VELORIN_RELEASE_URL: `file://${release}`, XDG_CONFIG_HOME: path.join(run.home, "config-bare") } });
  const context = await run.browser("no-storage");
  await context.addInitScript(() => {
    Object.defineProperty(window, "localStorage", { configurable: true, get() { throw new DOMException("denied", "SecurityError"); } });
  });
  const bare = await run.openEditor(bareHost, { context });
  await bare.waitForSelector("#update-banner:not(.update-banner--hidden)");
  run.check(true, "without the browser's storage the page boots, and with no stamp it checks at once");
  await bare.click("#settings-toggle");
  await bare.selectOption("#settings-ui-scale", "125");
  run.check(await bare.evaluate(() => document.documentElement.style.getPropertyValue("--ui-scale")) === "1.25", "and the scale still works for the page's life");
  await run.shot(bare, "no-storage");
});
