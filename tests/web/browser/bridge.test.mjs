// The page boots from the real registry and edits the real processor: a knob drag changes the host
// parameter, a host change moves the knob, a reload boots again with the values as left.
import { eventually, startRun } from "./harness.mjs";

const run = await startRun("bridge");
await run.main(async () => {
  const host = await run.host();
  const page = await run.openEditor(host);
  const count = await page.evaluate(() => new Set([...document.querySelectorAll("[data-param]")].map((e) => e.dataset.param)).size);
  // The voice page: its own rails, the effects drawn under it, the VCA stacks and the header.
  run.check(count > 400, `the page built controls from the registry (${count} parameters shown)`);
  await run.shot(page, "booted");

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
  // The drag's moves may reach the host over several of its ticks; take the value it settled on.
  const settled = await eventually(async () => [await host.param("cutoff"), Number(await knob.getAttribute("aria-valuenow"))],
    ([hostValue, shown]) => hostValue > before * 1.5 && Math.abs(shown - hostValue) / hostValue < 1e-3);
  const [after, shown] = settled;
  run.check(after > before * 1.5, `dragging the cutoff knob up raised the host parameter (${before} -> ${after})`);
  run.check(Math.abs(shown - after) / after < 1e-3, "the knob shows the value the host took");
  await run.shot(page, "cutoff-dragged");

  host.send("set cutoff 500");
  await page.waitForFunction(() => Math.abs(Number(document.querySelector('[data-param="cutoff"] .knob').getAttribute("aria-valuenow")) - 500) < 0.5);
  run.check(true, "a host change of the cutoff moved its knob");
  run.check(Math.abs((await eventually(() => host.engineParam("cutoff"), (v) => Math.abs(v - 500) < 0.5)) - 500) < 0.5,
    "the engine renders with the host's cutoff");
  await run.shot(page, "cutoff-from-host");

  await page.reload();
  await page.waitForFunction(() => Math.abs(Number(document.querySelector('[data-param="cutoff"] .knob')?.getAttribute("aria-valuenow")) - 500) < 0.5);
  run.check(true, "after a reload the page booted again with the cutoff as left");
  await run.shot(page, "reloaded");
});
