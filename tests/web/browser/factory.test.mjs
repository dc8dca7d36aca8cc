// The factory bank in the patch browser against the real editor: every shipped patch is listed
// with Init, loads into the processor and sounds while its audition notes play; in sound-designer
// mode the bank comes into the folder and each file shows where it stands for the next release.
import { readFileSync, readdirSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";

import { FACTORY_BANK } from "../../../web/presets/factory-bank.mjs";
import { eventually, startRun, until } from "./harness.mjs";

const note = (page, type, n, vel) => page.evaluate(([t, n, v]) => window.__JUCE__.backend.emitEvent("velorin", { type: t, note: n, vel: v }), [type, n, vel]);
const rowNames = (page) => page.$$eval("#preset-browser .preset-row .preset-name", (nodes) => nodes.map((n) => n.textContent));
const rowOf = (page, id) => page.locator(`#preset-browser .preset-row[data-id="${id}"]`);

// Plays the audition notes; true when the output, over the held notes, is above silence and above
// what was there before. The previous patch's tail is ended first (a pad's release and a long
// reverb last seconds), so a slow attack is heard against silence. The notes are held until the
// host sounds them, however late their messages reach it.
async function sounds(page, host, audition) {
  await host.quiet();
  const before = await host.level(100);
  const holdMs = Math.round(1000 * Math.min(Math.max(audition.hold, 0.25), 1));
  const heard = (level) => level.rms > -60 && level.rms > before.rms + 3;
  for (const n of audition.notes) await note(page, "noteOn", n, audition.velocity);
  const during = await eventually(() => host.level(holdMs), heard);
  for (const n of audition.notes) await note(page, "noteOff", n, 0);
  return { ok: heard(during), during, before };
}

const run = await startRun("factory");
await run.main(async () => {
  const host = await run.host();
  const page = await run.openEditor(host);
  await page.click("#patch-chip");
  await page.waitForSelector("#preset-browser .preset-row");
  const expected = ["Init", ...FACTORY_BANK.presets.map((p) => p.name)];
  await until(async () => (await rowNames(page)).length === expected.length, "the shipped patches are listed");
  run.check(JSON.stringify(await rowNames(page)) === JSON.stringify(expected), `the browser lists Init and the bank's ${FACTORY_BANK.presets.length} patches in bank order`);
  await run.shot(page, "factory-listed");

  const init = await sounds(page, host, { notes: [60], velocity: 0.9, hold: 0.5 });
  run.check(init.ok, `Init sounds (${init.during.rms.toFixed(1)} dBFS)`);
  for (const preset of FACTORY_BANK.presets) {
    await rowOf(page, preset.id).click();
    await until(async () => (await host.patchIdentity()).id === preset.id, `${preset.name} is loaded`);
    const s = await sounds(page, host, preset.audition);
    run.check(s.ok, `${preset.name} loads and sounds (${s.during.rms.toFixed(1)} dBFS over ${s.before.rms.toFixed(1)})`);
  }
  await run.shot(page, "last-factory-loaded");

  // Sound-designer mode: the folder becomes the working copy of the bank.
  const dir = run.env.VELORIN_PATCH_DIR;
  const context = await run.browser("designer");
  run.plantStorage({ "velorin.soundDesigner": "1" });
  const sd = await run.openEditor(host, { context });
  await sd.click("#patch-chip");
  const folderLine = sd.locator("#preset-browser .factory-folder");
  await folderLine.waitFor();
  run.check(await eventually(async () => await folderLine.getAttribute("data-state") === "offer"), "the folder line offers to bring the bank in");
  await folderLine.locator("button").click();
  const own = () => readdirSync(dir).filter((f) => f.endsWith(".json") && f !== "library.json");
  await until(() => own().length === FACTORY_BANK.presets.length, "every shipped patch has a file in the folder");
  await until(async () => (await folderLine.getAttribute("data-state")) === "complete", "the folder line says complete");
  const banks = () => sd.$$eval("#preset-browser .preset-row .preset-bank", (nodes) => nodes.map((n) => n.textContent));
  await until(async () => (await banks()).filter((b) => b === "Factory · released").length === FACTORY_BANK.presets.length, "each brought-in file is released as shipped");
  run.check(true, "each file brought in reads released");
  await run.shot(sd, "designer-released");

  // A file rewritten behind the library's back, the way editors save (a new file renamed over it).
  const first = FACTORY_BANK.presets[0];
  const edited = own().find((f) => JSON.parse(readFileSync(path.join(dir, f), "utf8")).factoryId === first.id);
  const body = JSON.parse(readFileSync(path.join(dir, edited), "utf8"));
  body.values.reso = 3.5;
  writeFileSync(path.join(dir, ".edit.tmp"), JSON.stringify(body));
  renameSync(path.join(dir, ".edit.tmp"), path.join(dir, edited));
  const editedRow = sd.locator("#preset-browser .preset-row", { hasText: first.name }).first();
  await until(async () => (await editedRow.locator(".preset-bank").textContent()) === "Factory · changed since release", "the rewritten file shows changed");
  run.check(true, "a file edited behind the library's back shows changed since release");

  // Deleting a file: the shipped patch comes back, leaving at the next release.
  const second = FACTORY_BANK.presets[1];
  await sd.locator("#preset-browser .preset-row", { hasText: second.name }).first().locator(".preset-delete").click();
  await until(async () => (await rowOf(sd, second.id).count()) === 1, "the shipped row is listed again");
  run.check(await eventually(async () => await rowOf(sd, second.id).locator(".preset-bank").textContent() === "Factory · removed at next release"),
    "the shipped patch without a file reads removed at next release");
  run.check(await eventually(async () => await folderLine.getAttribute("data-state") === "missing" && (await folderLine.locator("button").textContent()) === "Bring back the missing patch"),
    "the folder line offers to bring back the missing patch");
  await run.shot(sd, "designer-states");
});
