// The on-screen keyboard against the real processor: a held key sounds and its release falls
// silent, a glissando sends each note's release before the next note, the host's held notes light
// their keys, and the Seq page opens the dock without storing it.
import { eventually, startRun } from "./harness.mjs";
import { pageMessages, recordPageMessages } from "./page-messages.mjs";

const SILENT_DB = -90;

const run = await startRun("keyboard");
await run.main(async () => {
  const host = await run.host();
  const page = await run.openEditor(host);
  await recordPageMessages(page);

  await page.click("#keyboard-toggle");
  const keys = await page.evaluate(() => document.querySelectorAll("#keyboard-keys .kbd-key").length);
  run.check(keys === 88, `the opened dock at 1360 px shows all 88 keys (${keys})`);
  run.check(await run.storedValue("velorin-keyboard-open", "1") === "1", "the player's opening is stored");

  const quiet = await host.level(200);
  run.check(quiet.peak < SILENT_DB, `silent before a key is pressed (${quiet.peak} dBFS)`);
  const c4 = page.locator('#keyboard-keys [data-note="60"]');
  const box = await c4.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height * 0.9);
  await page.mouse.down();
  const held = await eventually(() => host.level(200), (l) => l.rms > -60);
  run.check(held.rms > -60, `a held C4 sounds (${held.rms} dBFS rms)`);
  await page.waitForFunction(() => document.querySelector('#keyboard-keys [data-note="60"]').classList.contains("active"));
  run.check(true, "the host's held-note push lights C4");
  await run.shot(page, "c4-held");
  await page.mouse.up();
  await page.waitForFunction(() => !document.querySelector('#keyboard-keys [data-note="60"]').classList.contains("active"));
  run.check(true, "releasing C4 unlights it");
  const tail = await eventually(() => host.level(200), (l) => l.peak < SILENT_DB);
  run.check(tail.peak < SILENT_DB, `silent after the release and its tail (${tail.peak} dBFS)`);
  const press = await pageMessages(page, ["noteOn", "noteOff"]);
  run.check(press.length === 2 && press[0].type === "noteOn" && press[0].note === 60 && press[0].vel > 0.9 && press[1].type === "noteOff",
    `a press near the front edge plays loud, the release sends noteOff (${JSON.stringify(press)})`);

  // A glissando over five white keys: D4 E4 F4 G4 A4.
  await recordPageMessages(page);
  const whites = [62, 64, 65, 67, 69];
  const boxes = [];
  for (const n of whites) boxes.push(await page.locator(`#keyboard-keys [data-note="${n}"]`).boundingBox());
  const y = boxes[0].y + boxes[0].height * 0.85;
  await page.mouse.move(boxes[0].x + boxes[0].width / 2, y);
  await page.mouse.down();
  for (const b of boxes.slice(1)) await page.mouse.move(b.x + b.width / 2, y, { steps: 4 });
  await page.mouse.move(boxes.at(-1).x + boxes.at(-1).width / 2, 20, { steps: 4 }); // off the dock
  await page.mouse.up();
  const gliss = (await pageMessages(page, ["noteOn", "noteOff"])).map((m) => `${m.type} ${m.note}`);
  const want = whites.flatMap((n) => [`noteOn ${n}`, `noteOff ${n}`]);
  run.check(JSON.stringify(gliss) === JSON.stringify(want), `a glissando releases each note before the next (${gliss.join(", ")})`);

  // The host's held notes light and unlight their keys.
  await page.evaluate(() => window.velorinFromHost.heldNotes([60, 64]));
  const lit = () => page.evaluate(() => [...document.querySelectorAll("#keyboard-keys .kbd-key.active")].map((k) => Number(k.dataset.note)));
  run.check(await eventually(async () => JSON.stringify(await lit()) === "[60,64]"), "heldNotes [60, 64] lights C4 and E4");
  await run.shot(page, "host-held");
  await page.evaluate(() => window.velorinFromHost.heldNotes([60]));
  run.check(await eventually(async () => JSON.stringify(await lit()) === "[60]"), "heldNotes [60] then unlights E4 only");
  await page.evaluate(() => window.velorinFromHost.heldNotes([]));

  // At 400 px the dock shows three octaves from C3.
  await page.setViewportSize({ width: 400, height: 860 });
  await page.waitForFunction(() => document.getElementById("kbd-range-label").textContent.startsWith("OCT"));
  const label = await page.evaluate(() => document.getElementById("kbd-range-label").textContent);
  run.check(/\[C\d – C\d\]/.test(label), `a narrow window shows whole octaves (${label})`);
  await run.shot(page, "narrow");
  await page.setViewportSize({ width: 1360, height: 860 });

  // The Seq page opens the dock for the player without storing it; leaving closes it again.
  await page.click("#kbd-close-btn");
  const open = () => page.evaluate(() => !document.getElementById("keyboard-dock").classList.contains("hidden"));
  run.check(await eventually(async () => !(await open())), "the close button closes the dock");
  await page.click('.page-tab[data-page="arp"]');
  run.check(await eventually(open), "the Seq page opens the dock");
  run.check(await run.storedValue("velorin-keyboard-open", "0") === "0", "the automatic opening is not stored");
  await run.shot(page, "seq-page");
  await page.click('.page-tab[data-page="voice"]');
  run.check(await eventually(async () => !(await open())), "leaving the Seq page closes the dock it opened");
});
