// The page's speed in the real editor (a benchmark, never a test): boot time from navigation to
// every control drawn, each page's draw and a full rebuild, and the page's main-thread time per
// second while idle and while a chord plays with every display on show, and the patch browser's
// opening and its refill per search keystroke over a folder of 300 patches.
//   node tests/web/bench/page_bench.mjs build/tests/editor_page_host [runs]

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { startRun, sleep } from "../browser/harness.mjs";

const runs = Number(process.argv[3] || 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function mainThreadMsPerSecond(page, seconds) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const read = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const a = await read();
  await sleep(seconds * 1000);
  const b = await read();
  await cdp.detach();
  return ((b.TaskDuration - a.TaskDuration) * 1000) / seconds;
}

const run = await startRun("page-bench");
await run.main(async () => {
  const host = await run.host();
  const context = await run.browser();
  const page = await context.newPage();
  const address = await host.address();

  const boots = [];
  for (let i = 0; i < runs; i++) {
    const t0 = Date.now();
    await page.goto(address);
    await page.waitForFunction(() => document.querySelector("[data-param]") !== null);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    boots.push(Date.now() - t0);
  }
  console.log(`boot (navigation to controls drawn): median ${median(boots)} ms of ${runs}`);

  const tabs = await page.evaluate(() => [...document.querySelectorAll("#page-tabs [role=tab]")].map((t) => t.textContent.trim()));
  for (const name of tabs) {
    const times = [];
    for (let i = 0; i < runs; i++) {
      times.push(await page.evaluate(async (label) => {
        const tab = [...document.querySelectorAll("#page-tabs [role=tab]")].find((t) => t.textContent.trim() === label);
        const t0 = performance.now();
        tab.click();
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        return performance.now() - t0;
      }, name));
    }
    console.log(`page "${name}" drawn after a tab click: median ${median(times).toFixed(1)} ms`);
  }

  // The folder fills while the editor is open; the library's idle check lists the new files.
  mkdirSync(run.env.VELORIN_PATCH_DIR, { recursive: true });
  for (let i = 0; i < 300; i++) {
    writeFileSync(path.join(run.env.VELORIN_PATCH_DIR, `bench-${i}.b${i}.json`), JSON.stringify({
      schema: "velorin.patch", format: 12, id: `b${i}`, name: `Bench Patch ${i}`, author: "", tags: ["bench"],
      category: ["Pad", "Bass", "Keys"][i % 3], values: { cutoff: 200 + i, reso: (i % 7) / 2 }, routes: [],
    }));
  }
  await page.click("#patch-chip");
  await page.waitForFunction(() => document.querySelectorAll("#preset-browser .preset-row").length >= 300, null, { timeout: 30000 });
  await page.keyboard.press("Escape");
  const opens = [];
  const keystrokes = [];
  for (let i = 0; i < runs; i++) {
    opens.push(await page.evaluate(async () => {
      const t0 = performance.now();
      document.getElementById("patch-chip").click();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - t0;
    }));
    keystrokes.push(await page.evaluate(async () => {
      const search = document.getElementById("preset-search");
      const t0 = performance.now();
      for (const text of ["b", "be", "ben", "benc", "bench 1"]) {
        search.value = text;
        search.dispatchEvent(new Event("input"));
      }
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return (performance.now() - t0) / 5;
    }));
    await page.keyboard.press("Escape");
  }
  console.log(`patch browser over 300 patches: opened in median ${median(opens).toFixed(1)} ms, refilled per search keystroke in median ${median(keystrokes).toFixed(1)} ms`);

  // The Voice page shows every live display: scope, meter, curves, pictures and the rig's.
  await page.evaluate(() => [...document.querySelectorAll("#page-tabs [role=tab]")].find((t) => t.textContent.trim() === "Voice")?.click());
  await sleep(1000);
  console.log(`main thread while idle: ${(await mainThreadMsPerSecond(page, 5)).toFixed(1)} ms per second`);
  for (const note of [48, 55, 60, 64]) await page.evaluate((n) => window.__JUCE__.backend.emitEvent("velorin", { type: "noteOn", note: n, vel: 0.8 }), note);
  await sleep(500);
  console.log(`main thread while a chord plays: ${(await mainThreadMsPerSecond(page, 5)).toFixed(1)} ms per second`);
  for (const note of [48, 55, 60, 64]) await page.evaluate((n) => window.__JUCE__.backend.emitEvent("velorin", { type: "noteOff", note: n }), note);
});
