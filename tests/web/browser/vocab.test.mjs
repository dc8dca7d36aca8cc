// What the page says about its controls, in the real editor: a control its filter model does not
// read is dimmed and says why on hover, the delay mode renames the delay's knobs and back, and a
// knob's readout follows a drag.
import { startRun } from "./harness.mjs";

const GATE_LINE = "Only active when the filter model is LADDER";

const run = await startRun("vocab");
await run.main(async () => {
  const host = await run.host();
  const page = await run.openEditor(host);

  const thick = page.locator('[data-param="filter_thickness"]').first();
  await thick.scrollIntoViewIfNeeded();
  host.send("set filter_model 3");
  await page.waitForFunction(() => document.querySelector('[data-param="filter_thickness"]')?.classList.contains("gate-inert"));
  await thick.hover();
  const inertTitle = (await thick.getAttribute("title")) || "";
  run.check(inertTitle.split("\n").at(-1) === GATE_LINE, `under SVF, Thick is dimmed and its tooltip ends with the gate line (${JSON.stringify(inertTitle.split("\n").at(-1))})`);
  await run.shot(page, "thickness-gated");

  host.send("set filter_model 0");
  await page.waitForFunction(() => !document.querySelector('[data-param="filter_thickness"]')?.classList.contains("gate-inert"));
  const liveTitle = (await thick.getAttribute("title")) || "";
  run.check(!liveTitle.includes(GATE_LINE) && liveTitle.length > 0, "back on LADDER, Thick is live and its tooltip has no gate line left over");

  const speed = page.locator('[data-param="tape_speed"]').first();
  await speed.scrollIntoViewIfNeeded();
  const caption = () => speed.locator(".knob-label").first().textContent();
  const readout = () => speed.locator(".knob-value").first().textContent();
  const tapeCaption = await caption();
  const tapeTitle = await speed.getAttribute("title");
  host.send("set tape_mode 1");
  await page.waitForFunction(() => document.querySelector('[data-param="tape_speed"] .knob-label')?.textContent === "Tone");
  run.check((await readout()) === "FLAT", `DIGITAL renames Speed to Tone and reads 7.5 ips as FLAT (${await readout()})`);
  const wowCaption = await page.locator('[data-param="tape_wow"] .knob-label').first().textContent();
  run.check(wowCaption === "Mod", `DIGITAL renames Wow to Mod (${wowCaption})`);
  await run.shot(page, "delay-digital");

  host.send("set tape_mode 0");
  await page.waitForFunction((text) => document.querySelector('[data-param="tape_speed"] .knob-label')?.textContent === text, tapeCaption);
  run.check((await speed.getAttribute("title")) === tapeTitle, "back in TAPE, Speed has its own caption and tooltip again");
  await run.shot(page, "delay-tape");

  const knob = page.locator('[data-param="cutoff"] .knob').first();
  await knob.scrollIntoViewIfNeeded();
  const cutoffReadout = page.locator('[data-param="cutoff"] .knob-value').first();
  const before = await cutoffReadout.textContent();
  const box = await knob.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 30, { steps: 6 });
  await page.mouse.up();
  // Read once the processor's last push has landed: an echo of a value sent earlier in the drag can
  // reach the page after its last write, and the next push puts it right.
  await page.waitForFunction(() => {
    const cell = document.querySelector('[data-param="cutoff"]');
    const v = Number(cell?.querySelector(".knob")?.getAttribute("aria-valuenow"));
    return cell?.querySelector(".knob-value")?.textContent === `${Math.round(v)} Hz`;
  }).catch(() => {});
  const value = Number(await knob.getAttribute("aria-valuenow"));
  const after = await cutoffReadout.textContent();
  run.check(after !== before && after === `${Math.round(value)} Hz`, `the cutoff readout follows the drag (${before} -> ${after} at ${value})`);
  await run.shot(page, "cutoff-readout");
});
