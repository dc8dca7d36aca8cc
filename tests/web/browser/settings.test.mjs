// The settings dialog, the console scale and the update notice against the real editor: the scale
// resizes the page and the host window, the release check's answer (from a local release document)
// shows the banner, release notes stay text, and a page without storage still starts.
import { writeFileSync } from "node:fs";
import path from "node:path";

import { startRun } from "./harness.mjs";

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
  await page.evaluate(() => {
    const backend = window.__JUCE__.backend;
    const emit = backend.emitEvent.bind(backend);
    window.sentToHost = [];
    backend.emitEvent = (name, msg) => {
      window.sentToHost.push(msg);
      emit(name, msg);
    };
  });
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
  run.check(await size() === "2040 1290", "the host window follows: 2040 x 1290");
  await page.selectOption("#settings-ui-scale", "150");
  const sizes = await page.evaluate(() => window.sentToHost.filter((m) => m.type === "setWindowSize").length);
  run.check(sizes === 1, `choosing 150% again posts nothing (${sizes} resize messages)`);
  await run.shot(page, "scale-150");

  await page.keyboard.press("Escape");
  const closed = await page.evaluate(() => [document.getElementById("settings-modal").classList.contains("hidden"), document.getElementById("settings-toggle").getAttribute("aria-pressed")]);
  run.check(closed[0] && closed[1] === "false", "Escape closes the dialog");

  await page.click("#settings-toggle");
  await page.click("#settings-reset-window");
  run.check(await size() === "1360 860", "Reset Window asks for 1360 x 860");
  run.check(await page.evaluate(() => document.getElementById("settings-ui-scale").value) === "100", "and sets 100%");
  await page.click("#settings-done-btn");

  // A stored scale comes back on load without resizing the host window.
  await page.evaluate(() => localStorage.setItem("velorin-ui-scale", "3"));
  await page.reload();
  await page.waitForFunction(() => document.documentElement.style.getPropertyValue("--ui-scale") === "2");
  run.check(true, "a stored 3 loads as 200%");
  run.check(await size() === "1360 860", "loading a stored scale leaves the host window alone");
  run.check(await page.evaluate(() => document.getElementById("update-banner") === null), "a reload within the day starts no check");
  await run.shot(page, "reloaded-200");

  // A browser whose storage throws on every access still starts.
  const context = await run.browser("no-storage");
  await context.addInitScript(() => {
    Object.defineProperty(window, "localStorage", { configurable: true, get() { throw new DOMException("denied", "SecurityError"); } });
  });
  const bare = await run.openEditor(host, { context });
  await bare.waitForSelector("#update-banner:not(.update-banner--hidden)");
  run.check(true, "without storage the page boots, and with no stamp it checks at once");
  await bare.click("#settings-toggle");
  await bare.selectOption("#settings-ui-scale", "125");
  run.check(await bare.evaluate(() => document.documentElement.style.getPropertyValue("--ui-scale")) === "1.25", "and the scale still works for the page's life");
  await run.shot(bare, "no-storage");
});
