// The web view's memory over an evening's use (a benchmark, never a test): the editor with the page
// in the plug-in's own web view (webview-session.mjs), its console rebuilt by each way a player
// rebuilds it, back and forth between two states as the browser test rebuilds.test.mjs does: page
// switches, patch loads, undo and redo. Prints the resident memory of the view's processes after
// the first rebuild of each kind and after the further ones (200 by default). The page cannot make
// WebKit collect its garbage when asked: before each figure it allocates about 240 MB of short-lived
// arrays, which drives the collector through the page's whole heap, and each figure is the least of
// six readings over the six seconds after that.
//   node tests/web/bench/webview_memory_bench.mjs build/tests/editor_page_host [rebuilds]

import { descendants, openWebView, residentBytes, sleep } from "./webview-session.mjs";

const hostBinary = process.argv[2];
const rebuilds = Number(process.argv[3] || 200);

// Each gesture rebuilds at once; the answer says whether the console's first rail is new.
const GESTURES = [
  ["page switch", (i) => `document.querySelector('#page-tabs .page-tab[data-page="${i % 2 ? "voice" : "arp"}"]').click()`],
  ["patch load", (i) => `document.getElementById("${i % 2 ? "patch-prev" : "patch-next"}").click()`],
  ["undo and redo", (i) => `document.getElementById("${i % 2 ? "redo-btn" : "undo-btn"}").click()`],
];
const rebuilt = (gesture) => `(() => { const rail = () => document.querySelector("#sections [data-rail]"); const before = rail(); ` +
  `${gesture}; return rail() !== before ? 1 : 0; })()`;

const { ask, pid, close } = openWebView(hostBinary, "webview-memory-bench");
try {
  const t0 = Date.now();
  while (Number(await ask('document.querySelector("[data-param]") ? 1 : 0')) !== 1) {
    if (Date.now() - t0 > 60000) throw new Error("the page did not come up in the web view");
    await sleep(100);
  }
  const host = pid();
  const megabytes = async () => {
    await ask("(() => { let n = 0; for (let k = 0; k < 60; k++) n += new Array(500000).fill(k).length; return n; })()");
    let least = Infinity;
    for (let i = 0; i < 6; i++) {
      await sleep(1000);
      least = Math.min(least, descendants(host).reduce((sum, p) => sum + residentBytes(p), 0));
    }
    return least / 1e6;
  };
  const steps = async (gesture, from, to) => {
    let missed = 0;
    for (let i = from; i < to; i++) missed += 1 - Number(await ask(rebuilt(gesture(i))));
    return missed;
  };
  console.log(`web view at the start: ${(await megabytes()).toFixed(0)} MB resident (${descendants(host).length} processes)`);
  for (const [what, gesture] of GESTURES) {
    let missed = await steps(gesture, 0, 1);
    const first = await megabytes();
    missed += await steps(gesture, 1, rebuilds + 1);
    const last = await megabytes();
    console.log(`${what}: ${first.toFixed(0)} MB after the first rebuild, ${last.toFixed(0)} MB after ${rebuilds} more` +
      ` (${(((last - first) / first) * 100).toFixed(1)} %)${missed ? `; ${missed} gestures rebuilt nothing` : ""}`);
    if (what === "page switch") await steps(gesture, 1, 2); // the others on the Voice page
  }
} finally {
  await close();
}
process.exit(0);
