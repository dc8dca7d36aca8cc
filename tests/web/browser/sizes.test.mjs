// The page at every size a player meets it, in one session: the editor's least, a small, the usual
// and its largest window, and a browser at the 760px and 600px steps. On each of the four pages
// every parameter control and every button of the header, the dock and the keyboard must be
// inside the visible, scrollable area of its region and not covered by another region, every
// caption and performance-cell name whole and the cabinet's microphone ruler inside its rail
// (reach.mjs); a screenshot of each page at each size is kept. The step sequencer must show its
// sixteen steps, or where the window is narrower than the editor's own, use the pane's width and
// mark the steps it scrolls away; the title row must mark a hidden part with a cue on that edge.
// The patch browser's lists, head and foot are checked the same way over it. Then, in CABLES mode
// with the keyboard open, the cables stay in the console they connect: they change no pixel of
// the keyboard dock or the performance dock.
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
    // The step sequencer uses the pane's width up to the four columns its steps need, and shows
    // all sixteen steps from the editor's least window up; narrower, it scrolls them under a cue.
    await page.click('#page-tabs .page-tab[data-page="arp"]');
    // The cues follow a scroll or a change of size in the next frames.
    await page.waitForFunction(() => [[".topbar", ".topbar"], [".seq-matrix", ".seq-frame"]].every(([scroller, holder]) => {
      const row = document.querySelector(scroller);
      const after = document.querySelector(holder).querySelector(".edge-cue--after").classList.contains("edge-cue--shown");
      return after === row.scrollLeft + row.clientWidth < row.scrollWidth - 1;
    }));
    const seq = await page.evaluate(() => {
      const matrix = document.querySelector(".seq-matrix");
      const edge = matrix.getBoundingClientRect();
      const shown = [...matrix.querySelectorAll(".seq-head")].filter((head) => {
        const b = head.getBoundingClientRect();
        return b.left >= edge.left + 54 && b.right <= edge.right + 1;
      }).length;
      return {
        width: document.querySelector(".control-module--seq").getBoundingClientRect().width,
        pane: document.getElementById("sections").getBoundingClientRect().width,
        shown, scrolls: matrix.scrollWidth > matrix.clientWidth + 1,
        cue: matrix.parentElement.querySelector(".edge-cue--after").classList.contains("edge-cue--shown"),
      };
    });
    run.check(seq.width >= Math.min(seq.pane, 864) - 1 && (seq.shown === 16 || (width < EDITOR_MIN_WIDTH && seq.scrolls && seq.cue)),
      `${width}x${height} step sequencer ${Math.round(seq.width)} of ${Math.round(seq.pane)} px, ${seq.shown} of 16 steps shown` +
      `${seq.scrolls ? `, the rest behind ${seq.cue ? "a" : "NO"} cue` : ""}`);
    // The title row: where it does not fit, a cue on each edge that hides part of it, and a press
    // on one scrolls the row; where it fits, none.
    const cues = () => page.evaluate(() => [...document.querySelectorAll(".topbar .edge-cue")].map((c) => c.classList.contains("edge-cue--shown")));
    const atStart = await cues();
    if (width < EDITOR_MIN_WIDTH) {
      // Pressed where it stands (a locator's click would first scroll the row to it).
      const cue = await page.locator(".topbar .edge-cue--after").boundingBox();
      await page.mouse.click(cue.x + cue.width / 2, cue.y + cue.height / 2);
      await page.waitForFunction(() => document.querySelector(".topbar").scrollLeft > 0);
      await page.evaluate(() => {
        const row = document.querySelector(".topbar");
        row.scrollLeft = row.scrollWidth;
      });
      // The press's smooth scroll may still be under way: the cues are read once the row rests at its end.
      await page.waitForFunction(() => {
        const [before, after] = [...document.querySelectorAll(".topbar .edge-cue")].map((c) => c.classList.contains("edge-cue--shown"));
        return before && !after;
      }).catch(() => {});
      const atEnd = await cues();
      run.check(JSON.stringify([atStart, atEnd]) === "[[false,true],[true,false]]",
        `${width}x${height} the title row's hidden part is marked by a cue on its edge, and a press on it scrolls the row (${JSON.stringify([atStart, atEnd])})`);
      await page.evaluate(() => {
        const row = document.querySelector(".topbar");
        row.scrollLeft = (row.scrollWidth - row.clientWidth) / 2;
      });
      await page.waitForFunction(() => [...document.querySelectorAll(".topbar .edge-cue")].every((c) => c.classList.contains("edge-cue--shown")));
    } else {
      run.check(JSON.stringify(atStart) === "[false,false]", `${width}x${height} the title row fits and shows no cue`);
    }
    await page.evaluate(() => {
      const matrix = document.querySelector(".seq-matrix");
      matrix.scrollLeft = (matrix.scrollWidth - matrix.clientWidth) / 2;
      document.getElementById("controls-pane").scrollTop = 0;
    });
    await run.shot(page, `seq-and-title-${width}x${height}`);
    await page.evaluate(() => {
      document.querySelector(".topbar").scrollLeft = 0;
    });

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
