// Undo and redo against the real processor: a knob drag, undone by the key and the button, moves
// the host parameter back and forth; a host change makes no step; undoing a patch load brings the
// earlier sound back under its own name, in the page and in the processor.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";

import { eventually, startRun } from "./harness.mjs";

const near = (a, b) => Math.abs(a - b) <= Math.max(1e-3, Math.abs(b) * 1e-3);

// The host's cutoff once wanted(v) holds (the last values of a drag can still be on their way when
// the next step starts), or the last value seen when the patience runs out.
async function cutoffOnce(host, wanted) {
  let ok = false;
  const v = await eventually(async () => {
    const now = await host.param("cutoff");
    ok = await wanted(now);
    return now;
  }, () => ok);
  return v;
}

const run = await startRun("undo");
await run.main(async () => {
  const host = await run.host();
  const page = await run.openEditor(host);
  const disabled = () => page.evaluate(() => [document.getElementById("undo-btn").disabled, document.getElementById("redo-btn").disabled]);
  run.check(JSON.stringify(await disabled()) === "[true,true]", "both buttons are disabled before the first edit");
  const order = await page.evaluate(() => {
    const out = document.getElementById("master-out");
    return [out.previousElementSibling?.id, out.previousElementSibling?.previousElementSibling?.id];
  });
  run.check(order[0] === "redo-btn" && order[1] === "undo-btn", `undo then redo stand right before the master output (${order})`);

  const knob = page.locator('[data-param="cutoff"] .knob').first();
  await knob.scrollIntoViewIfNeeded();
  const before = await host.param("cutoff");
  const box = await knob.boundingBox();
  const from = host.lines.length;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  // In one move: a drag that pauses for the history's 700 ms (a busy machine can make one between
  // two moves) is two steps, and this check counts on one.
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 40);
  await page.mouse.up();
  await host.paramChange("cutoff", from);
  const edited = await cutoffOnce(host, async (v) => near(v, Number(await knob.getAttribute("aria-valuenow"))));
  run.check(edited > before * 1.5, `the drag raised the host's cutoff (${before} -> ${edited})`);
  run.check(await eventually(async () => JSON.stringify(await disabled()) === "[false,true]"), "the drag enabled undo");
  await run.shot(page, "edited");

  await page.locator("body").click({ position: { x: 5, y: 5 } });
  await page.keyboard.press("Control+z");
  const undone = await cutoffOnce(host, (v) => near(v, before));
  run.check(near(undone, before), `Ctrl+Z put the host's cutoff back (${undone})`);
  run.check(await eventually(async () => JSON.stringify(await disabled()) === "[true,false]"), "after the undo only redo is enabled");
  await run.shot(page, "undone");

  // A host change makes no step and keeps the redo list.
  host.send("set volume 0.5");
  await page.waitForFunction(() => Math.abs(Number(document.querySelector('[data-param="volume"] .knob')?.getAttribute("aria-valuenow")) - 0.5) < 1e-3);
  run.check(JSON.stringify(await disabled()) === "[true,false]", "a host change neither made a step nor emptied redo");

  await page.keyboard.press("Control+Shift+z");
  const redone = await cutoffOnce(host, (v) => near(v, edited));
  run.check(near(redone, edited), `Ctrl+Shift+Z moved the host's cutoff there again (${redone})`);

  await page.click("#undo-btn");
  run.check(near(await cutoffOnce(host, (v) => near(v, before)), before), "the Undo button undoes too");
  await run.shot(page, "undone-by-button");

  // Undo across a patch load: the edited Init comes back as Init, edited, in the page and in the
  // processor; redo brings the loaded patch back; Save as then names and files the sound as Init's.
  const chip = () => page.evaluate(() => [document.getElementById("patch-chip-name").textContent,
    document.getElementById("patch-chip").dataset.edited]);
  // The processor's identity once it and the chip both name the patch: the plug-in's echoes of the
  // values just restored can still be arriving, and the chip follows the page's last comparison.
  const identityIs = async (name, edited) => {
    let shown = false;
    return eventually(async () => {
      shown = JSON.stringify(await chip()) === JSON.stringify([name, edited ? "1" : "0"]);
      return host.patchIdentity();
    }, (id) => id.name === name && id.edited === edited && shown);
  };
  run.check((await chip())[0] === "Init", `the panel holds Init (${await chip()})`);
  await knob.focus();
  for (let i = 0; i < 10; i++) await knob.press("ArrowDown");
  const lowered = await cutoffOnce(host, async (v) => near(v, Number(await knob.getAttribute("aria-valuenow"))));
  run.check(lowered < before, `the keys lowered the host's cutoff (${lowered})`);
  await page.click("#patch-chip");
  await page.locator("#preset-browser .preset-row", { hasText: "Carillon FM Bell" }).first().click();
  await page.waitForFunction(() => document.getElementById("patch-chip-name").textContent === "Carillon FM Bell");
  await page.click("#preset-browser .preset-close");
  run.check((await identityIs("Carillon FM Bell", false)).name === "Carillon FM Bell", "the processor names the loaded patch");

  await page.locator("body").click({ position: { x: 5, y: 5 } });
  await page.keyboard.press("Control+z");
  const back = await cutoffOnce(host, (v) => near(v, lowered));
  run.check(near(back, lowered), `Ctrl+Z brought the edited cutoff back (${back})`);
  const undoneId = await identityIs("Init", true);
  run.check(JSON.stringify(await chip()) === '["Init","1"]', `the chip names Init, edited (${await chip()})`);
  run.check(undoneId.name === "Init" && undoneId.edited, `the processor's patch is Init, edited (${JSON.stringify(undoneId)})`);
  await run.shot(page, "load-undone");

  await page.keyboard.press("Control+Shift+z");
  const redoneId = await identityIs("Carillon FM Bell", false);
  run.check(redoneId.name === "Carillon FM Bell" && !redoneId.edited && JSON.stringify(await chip()) === '["Carillon FM Bell","0"]',
    `redo loads the bell again, unedited (${JSON.stringify(redoneId)} ${await chip()})`);
  await page.keyboard.press("Control+z");
  await identityIs("Init", true);

  await page.click("#patch-save-as");
  const proposed = await page.locator("#preset-browser .inline-name:focus").inputValue();
  run.check(proposed === "Init", `Save as proposes the name Init (${proposed})`);
  await page.keyboard.press("Enter");
  const dir = run.env.VELORIN_PATCH_DIR;
  const savedFile = async () => {
    const files = existsSync(dir) ? readdirSync(dir).filter((f) => f.endsWith(".json") && f !== "library.json") : [];
    return files.map((f) => JSON.parse(readFileSync(path.join(dir, f), "utf8"))).find((p) => p.name.startsWith("Init"));
  };
  const file = await eventually(savedFile);
  run.check(Boolean(file) && file.category !== "Bells" && !file.teaches && file.basedOn?.id === "factory:init" &&
    near(file.values.cutoff, lowered),
  `the copy is filed as Init's sound, not the bell's (${file && JSON.stringify({ name: file.name, category: file.category ?? "", teaches: file.teaches ?? "", basedOn: file.basedOn?.id })})`);
  await run.shot(page, "saved-after-undo");
});
