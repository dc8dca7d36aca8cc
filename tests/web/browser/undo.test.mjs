// Undo and redo against the real processor: a knob drag, undone by the key and the button, moves
// the host parameter back and forth; a host change makes no step.
import { sleep, startRun } from "./harness.mjs";

const near = (a, b) => Math.abs(a - b) <= Math.max(1e-3, Math.abs(b) * 1e-3);

// The host's cutoff once wanted(v) holds (the last values of a drag can still
// be on their way when the next step starts), or the last value seen after 10 s.
async function cutoffOnce(host, wanted) {
  const end = Date.now() + 10000;
  for (;;) {
    const v = await host.param("cutoff");
    if ((await wanted(v)) || Date.now() > end) return v;
    await sleep(80);
  }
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
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 40, { steps: 8 });
  await page.mouse.up();
  await host.paramChange("cutoff", from);
  const edited = await cutoffOnce(host, async (v) => near(v, Number(await knob.getAttribute("aria-valuenow"))));
  run.check(edited > before * 1.5, `the drag raised the host's cutoff (${before} -> ${edited})`);
  run.check(JSON.stringify(await disabled()) === "[false,true]", "the drag enabled undo");
  await run.shot(page, "edited");

  await page.locator("body").click({ position: { x: 5, y: 5 } });
  await page.keyboard.press("Control+z");
  const undone = await cutoffOnce(host, (v) => near(v, before));
  run.check(near(undone, before), `Ctrl+Z put the host's cutoff back (${undone})`);
  run.check(JSON.stringify(await disabled()) === "[true,false]", "after the undo only redo is enabled");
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
});
