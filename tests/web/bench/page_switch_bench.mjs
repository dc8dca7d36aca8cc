// Page switches and patch steps as the player makes them (a benchmark, never a test): a real pointer
// press on a page tab, or on the title row's next-patch arrow, timed on the page's clock from the
// press to the new page built and drawn (the tab lit or the chip naming the next patch, the count of
// controls unchanged over two more frames). Init, the editor at 1360 x 900. First in headless
// Chromium (every ordered pair of tabs), then in the plug-in's own web view (WebKitGTK under
// Debian's xvfb-run: each tab to and from Voice, and the arrow), where xvfb-run is there; in the web
// view the press is the page's own events on the spot rather than the real pointer.
//   node tests/web/bench/page_switch_bench.mjs build/tests/editor_page_host [runs] [steps]
// With "steps", only the patch steps, on every page.

import { existsSync } from "node:fs";

import { startRun, sleep } from "../browser/harness.mjs";
import { openWebView } from "./webview-session.mjs";

const runs = Number(process.argv[3] || 5);
const stepsOnly = process.argv[4] === "steps";
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const TABS = { voice: "Voice", fx: "FX", arp: "Seq", circuit: "Circuit" };

// Arms the page's timer for the next press: window.velorinSwitchMs is 0 until the press's result
// is built and drawn, then the milliseconds from the press; window.velorinFirstMs, the milliseconds
// to the first frame that draws the result (the tab lit or the chip renamed, with controls on the
// page). what: a tab's key, or "patch".
const ARM = (what) => `(() => {
  window.velorinSwitchMs = 0;
  window.velorinFirstMs = 0;
  const what = ${JSON.stringify(what)};
  const chip = document.getElementById("patch-chip-name").textContent;
  let t0 = null;
  document.addEventListener("pointerdown", () => { t0 = performance.now(); }, { capture: true, once: true });
  let last = -1, stable = 0;
  const reached = () => what === "patch" ? document.getElementById("patch-chip-name").textContent !== chip
    : document.querySelector('#page-tabs .page-tab[data-page="' + what + '"]').getAttribute("aria-selected") === "true";
  const step = () => {
    const n = document.querySelectorAll("[data-param]").length;
    if (t0 !== null && !window.velorinFirstMs && reached() && n > 0) window.velorinFirstMs = performance.now() - t0;
    if (t0 !== null && reached() && n === last && n > 0) stable++; else stable = 0;
    last = n;
    if (stable >= 2) window.velorinSwitchMs = performance.now() - t0; else requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
  return 1;
})()`.replace(/\n\s*/g, " ");

const TARGET = (what) => `(() => {
  const node = ${JSON.stringify(what)} === "patch" ? document.getElementById("patch-next")
    : document.querySelector('#page-tabs .page-tab[data-page="${what}"]');
  const b = node.getBoundingClientRect();
  return JSON.stringify([Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)]);
})()`.replace(/\n\s*/g, " ");

// One timed press: ask(script) answers a script's value; press(x, y) presses the real pointer.
async function timed(ask, press, what) {
  await ask(ARM(what));
  // The web view's answers are the value as JSON: a string comes quoted once more.
  let spot = await ask(TARGET(what));
  while (typeof spot === "string") spot = JSON.parse(spot);
  const [x, y] = spot;
  await press(x, y);
  for (let i = 0; i < 600; i++) {
    const ms = Number(await ask("window.velorinSwitchMs"));
    if (ms > 0) return { ms, first: Number(await ask("window.velorinFirstMs")) };
    await sleep(10);
  }
  throw new Error(`no result for a press on ${what}`);
}

async function series(ask, press, pairs, say) {
  for (const [from, to] of pairs) {
    const times = [];
    for (let i = 0; i < runs; i++) {
      await timed(ask, press, from);
      await sleep(300);
      times.push(await timed(ask, press, to));
      await sleep(300);
    }
    say(`${TABS[from]} -> ${TABS[to]}`, times);
  }
  for (const from of stepsOnly ? Object.keys(TABS) : ["voice", "arp"]) {
    await timed(ask, press, from);
    await sleep(300);
    const times = [];
    for (let i = 0; i < runs; i++) {
      times.push(await timed(ask, press, "patch"));
      await sleep(300);
    }
    say(`patch step on ${TABS[from]}`, times);
  }
}

const report = (where) => (what, times) => {
  const all = times.map((t) => t.ms);
  const first = times.map((t) => t.first);
  console.log(`${where}: ${what}: median ${median(all).toFixed(0)} ms (${all.map((t) => t.toFixed(0)).join(", ")}),`
    + ` first picture ${median(first).toFixed(0)} ms (${first.map((t) => t.toFixed(0)).join(", ")})`);
};

const run = await startRun("page-switch-bench");
await run.main(async () => {
  const host = await run.host();
  const page = await run.openEditor(host, { width: 1360, height: 900 });
  await sleep(1500);
  const keys = Object.keys(TABS);
  const pairs = stepsOnly ? [] : keys.flatMap((a) => keys.filter((b) => b !== a).map((b) => [a, b]));
  await series((s) => page.evaluate(s), (x, y) => page.mouse.click(x, y), pairs, report("chromium"));

  if (!existsSync("/usr/bin/xvfb-run")) {
    console.log("web view: skipped (no xvfb-run)");
    return;
  }
  const view = openWebView(process.argv[2], "page-switch-bench");
  try {
    for (let i = 0; i < 600 && (await view.ask('document.querySelector("[data-param]") ? 1 : 0')) !== "1"; i++) await sleep(100);
    await view.ask('window.__JUCE__.backend.emitEvent("velorin", {type: "setWindowSize", width: 1360, height: 900})');
    await sleep(3000);
    console.log(`web view: the page at ${JSON.parse(await view.ask("JSON.stringify([innerWidth, innerHeight].join(' x '))"))}`);
    // The page's own press and click on the spot: the host's faked pointer does not reach the web
    // view's page where it should on every display.
    const press = (x, y) => view.ask(`(() => {
      const node = document.elementFromPoint(${x}, ${y});
      const at = { bubbles: true, clientX: ${x}, clientY: ${y}, button: 0, pointerId: 1, isPrimary: true };
      node.dispatchEvent(new PointerEvent("pointerdown", at));
      node.dispatchEvent(new PointerEvent("pointerup", at));
      node.click();
      return 1;
    })()`.replace(/\n\s*/g, " "));
    const viewPairs = stepsOnly ? [] : keys.filter((k) => k !== "voice").flatMap((k) => [[k, "voice"], ["voice", k]]);
    await series(view.ask, press, viewPairs, report("web view"));
  } finally {
    await view.close();
  }
});
