// The page at every size a player meets it, in one session: the editor's least, a small, the usual
// and its largest window, and a browser at the 760px and 600px steps. On each of the four pages
// every parameter control and every button of the header, the dock and the keyboard must be
// inside the visible, scrollable area of its region and not covered by another region, every
// caption whole and the cabinet's microphone ruler inside its rail (reach.mjs); a screenshot of
// each page at each size is kept, and the patch browser's lists, head and foot are checked the same
// way over it. Then, in CABLES mode with the keyboard open, the cables stay in
// the console they connect: they change no pixel of the keyboard dock or the performance dock.
import { reachSurvey } from "./reach.mjs";
import { eventually, startRun, waitForRepack } from "./harness.mjs";

const SIZES = [[900, 640], [1000, 700], [1360, 900], [2400, 1600], [760, 800], [600, 800]];
const PAGES = [["voice", "Voice"], ["fx", "FX"], ["arp", "Seq"], ["circuit", "Circuit"]];
// The editor's own window is at least 900px wide: there the title row shows all it holds.
const EDITOR_MIN_WIDTH = 900;

const run = await startRun("sizes");
await run.main(async () => {
  const host = await run.host({ audio: false });
  const page = await run.openEditor(host, { width: 1360, height: 900 });
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await waitForRepack(page);
    for (const [key, title] of PAGES) {
      await page.click(`#page-tabs .page-tab[data-page="${key}"]`);
      await waitForRepack(page);
      const faults = await page.evaluate(reachSurvey, { titleFits: width >= EDITOR_MIN_WIDTH });
      run.check(faults.length === 0, `${width}x${height} ${title}: every control reachable and readable` +
        (faults.length ? ` (${faults.length}: ${faults.slice(0, 6).join("; ")})` : ""));
      await page.evaluate(() => {
        document.getElementById("controls-pane").scrollTop = 0;
        document.querySelector(".topbar").scrollLeft = 0;
      });
      if (key === "fx") await page.click('#page-tabs .page-tab[data-page="fx"]');
      await run.shot(page, `${key}-${width}x${height}`);
    }
    // The patch browser over it: its lists and foot each in reach, none running into another.
    await page.click("#patch-chip");
    await page.waitForSelector("#preset-browser .preset-row");
    // The folded tag rows are reached through More tags; rows out of view are laid out on the next
    // frame, which a measurement made at once would not see, so all of them are laid out here.
    if (await page.locator("#preset-browser .tags-more:not(.hidden)", { hasText: "More tags" }).count()) {
      await page.click("#preset-browser .tags-more");
    }
    await page.evaluate(() => document.querySelectorAll("#preset-browser .preset-row").forEach((r) => { r.style.contentVisibility = "visible"; }));
    const browser = await page.evaluate(reachSurvey, {
      regions: ".preset-panel", targets: ".preset-panel button, .preset-panel input, .preset-panel .preset-row",
    });
    run.check(browser.length === 0, `${width}x${height} patch browser: everything in reach` +
      (browser.length ? ` (${browser.length}: ${browser.slice(0, 6).join("; ")})` : ""));
    await page.evaluate(() => document.querySelectorAll("#preset-browser .preset-list, #preset-browser .cat-list, #preset-browser .preset-body")
      .forEach((n) => { n.scrollTop = 0; }));
    await run.shot(page, `browser-${width}x${height}`);
    if (await page.locator("#preset-browser .tags-more", { hasText: "Fewer tags" }).count()) await page.click("#preset-browser .tags-more");
    await page.click("#preset-browser .preset-close");
  }

  // Cables that leave the pane's view (off its bottom edge, into the effects below, up into the
  // header) are cut at the regions they connect.
  await page.setViewportSize({ width: 900, height: 640 });
  await page.click('#page-tabs .page-tab[data-page="voice"]');
  await page.evaluate(() => window.velorinFromHost.routesChanged([
    { slot: 0, source: 0, destination: 0 }, { slot: 1, source: 0, destination: 54 }, { slot: 2, source: 1, destination: 8 },
    { slot: 3, source: 20, destination: 30 }, { slot: 4, source: 2, destination: 119 },
  ]));
  if (!(await page.evaluate(() => !document.getElementById("keyboard-dock").classList.contains("hidden")))) await page.click("#keyboard-toggle");
  await waitForRepack(page);
  const docks = async () => {
    const out = [];
    for (const sel of [".keyboard-dock", ".perf-bar"]) {
      const b = await page.locator(sel).boundingBox();
      out.push(await page.screenshot({ clip: { x: 0, y: b.y, width: 900, height: sel === ".perf-bar" ? 640 - b.y : b.height } }));
    }
    return out;
  };
  const without = await docks();
  await page.click("#patch-mode-toggle");
  const drawn = await eventually(() => page.evaluate(() => document.querySelectorAll("#patch-layer .cable").length), (n) => n >= 5);
  await waitForRepack(page);
  const withCables = await docks();
  run.check(drawn >= 5 && withCables.every((png, i) => png.equals(without[i])),
    `with ${drawn} cables drawn the keyboard dock and the performance dock look as without them`);
  await run.shot(page, "cables-with-keyboard");
  await page.click("#patch-mode-toggle");
});
