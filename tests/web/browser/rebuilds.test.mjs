// An evening's use: the console is rebuilt on every page switch, patch load, undo and redo, and a
// rebuild must leave nothing of the old console behind. After the first rebuild of each kind, 50
// more (VELORIN_REBUILDS sets another count) must keep the document's nodes and event listeners
// within 10 % of what they were after that first, as the browser counts them after a forced
// garbage collection; the JavaScript heap is printed beside them. Each kind goes back and forth
// between two states (two pages, two patches, undone and redone), so the counts compare the same
// console.
import { startRun } from "./harness.mjs";

const REBUILDS = Number(process.env.VELORIN_REBUILDS) || 50;
const BOUND = 1.1;

const run = await startRun("rebuilds");
await run.main(async () => {
  const host = await run.host({ audio: false });
  const page = await run.openEditor(host);
  const cdp = await page.context().newCDPSession(page);
  const counts = async () => {
    // Twice: what the first collection frees can hold more (listeners, observers' records).
    await cdp.send("HeapProfiler.collectGarbage");
    await cdp.send("HeapProfiler.collectGarbage");
    const dom = await cdp.send("Memory.getDOMCounters");
    const heap = await cdp.send("Runtime.getHeapUsage");
    return { nodes: dom.nodes, listeners: dom.jsEventListeners, heapMb: heap.usedSize / 1e6 };
  };

  // One rebuild: the gesture, then the wait until the console's first rail is a new element.
  const rebuild = async (gesture) => {
    await page.evaluate(() => {
      document.querySelector("#sections [data-rail]").velorinBefore = true;
    });
    await gesture();
    await page.waitForFunction(() => {
      const rail = document.querySelector("#sections [data-rail]");
      return rail !== null && !rail.velorinBefore;
    });
  };

  let step = 0;
  const PATHS = [
    ["page switch", () => page.click(`#page-tabs .page-tab[data-page="${step % 2 ? "voice" : "arp"}"]`)],
    ["patch load", () => page.click(step % 2 ? "#patch-prev" : "#patch-next")],
    ["undo and redo", () => page.click(step % 2 ? "#redo-btn" : "#undo-btn")],
  ];
  for (const [what, gesture] of PATHS) {
    step = 0;
    await rebuild(gesture);
    const first = await counts();
    for (step = 1; step <= REBUILDS; step++) await rebuild(gesture);
    const last = await counts();
    const figures = `after the first ${first.nodes} nodes, ${first.listeners} listeners, ${first.heapMb.toFixed(1)} MB heap; ` +
      `${REBUILDS} later ${last.nodes}, ${last.listeners}, ${last.heapMb.toFixed(1)} MB`;
    run.check(last.nodes <= first.nodes * BOUND && last.listeners <= first.listeners * BOUND,
      `${what}: ${REBUILDS} more rebuilds keep nodes and listeners within 10 % (${figures})`);
    await run.shot(page, what.replaceAll(" ", "-"));
    // The others on the Voice page, the one a player has open most.
    if (what === "page switch") await rebuild(() => page.click('#page-tabs .page-tab[data-page="voice"]'));
  }
});
