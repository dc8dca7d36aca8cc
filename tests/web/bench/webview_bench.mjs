// What the page costs in the plug-in's own web view (a benchmark, never a test): the editor in a
// window of its own with the page in the platform's web view (WebKitGTK, as the plug-in and the
// Standalone show it), on a virtual display (Debian's xvfb-run), the host rendering in real time;
// a 4-note chord is played from the page, through the same bridge its keyboard sends notes by.
// Prints the page's boot there (from the page's navigation to every control drawn, when the view
// opens and on a reload), and the CPU time per second of the web view's processes (every process
// the editor starts for its view) and of the plug-in's message thread, idle, while the chord plays,
// and at rest: over 10 s from 10 s after the chord ended, and the same after 20 more short chords.
//   node tests/web/bench/webview_bench.mjs build/tests/editor_page_host [runs]

import { cpuOf, descendants, openWebView, sleep } from "./webview-session.mjs";

const hostBinary = process.argv[2];
const runs = Number(process.argv[3] || 3);
const seconds = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The page's own clock from its navigation to every control drawn: the controls are there when a
// question first finds them (the build is one task, so the answer waits for its end); drawn two
// frames later. The same definition as the boot of page_bench.mjs.
const FIND_CONTROLS = `(() => {
  if (window.velorinBenchLeft || !document.querySelector("[data-param]")) return 0;
  requestAnimationFrame(() => requestAnimationFrame(() => { window.velorinBenchDrawn = performance.now(); }));
  return 1;
})()`.replace(/\n\s*/g, " ");

async function bootTime(ask) {
  const t0 = Date.now();
  while (Date.now() - t0 < 60000) {
    if (Number(await ask(FIND_CONTROLS)) > 0) break;
    await sleep(15);
  }
  for (let i = 0; i < 100; i++) {
    const drawn = Number(await ask("window.velorinBenchLeft ? 0 : window.velorinBenchDrawn || 0"));
    if (drawn > 0) return drawn;
    await sleep(20);
  }
  throw new Error("the page did not come up in the web view");
}

async function once() {
  const { ask, pid: viewPid, close } = openWebView(hostBinary);
  try {
    const opening = await bootTime(ask);
    await sleep(3000);
    // The page being left answers nothing to the questions below.
    await ask("(() => { window.velorinBenchLeft = true; location.reload(); return 1; })()");
    const reload = await bootTime(ask);
    const pid = viewPid();
    const view = () => descendants(pid);
    const sample = () => ({
      view: view().reduce((s, p) => s + cpuOf(`/proc/${p}/stat`), 0),
      message: cpuOf(`/proc/${pid}/task/${pid}/stat`),
    });
    const measure = async (over = seconds) => {
      const a = sample();
      await sleep(over * 1000);
      const b = sample();
      return { view: ((b.view - a.view) * 1000) / over, message: ((b.message - a.message) * 1000) / over };
    };
    await sleep(6000); // the streams' idle rule stops them
    const idle = await measure();
    const chord = [48, 55, 60, 64];
    const play = async (on) => {
      for (const n of chord) await ask(`window.__JUCE__.backend.emitEvent("velorin", {type: "note${on ? "On" : "Off"}", note: ${n}, vel: 0.8})`);
    };
    await play(true);
    await sleep(500);
    const playing = await measure();
    await play(false);
    // Init's release is over within a second: from 10 s after it, the rest.
    await sleep(11000);
    const rest = await measure(10);
    for (let i = 0; i < 20; i++) {
      await play(true);
      await sleep(150);
      await play(false);
      await sleep(150);
    }
    await sleep(11000);
    const rest20 = await measure(10);
    return { opening, reload, idle, playing, rest, rest20, processes: view().length };
  } finally {
    await close();
  }
}

const results = [];
for (let i = 0; i < runs; i++) results.push(await once());
const m = (f) => median(results.map(f)).toFixed(0);
console.log(`boot in the web view, navigation to every control drawn: ${m((r) => r.opening)} ms when it opens, ${m((r) => r.reload)} ms on a reload`);
console.log(`web view (${results[0].processes} processes): ${m((r) => r.playing.view)} ms of CPU per second while a chord plays, ${m((r) => r.idle.view)} idle`);
console.log(`plug-in's message thread: ${m((r) => r.playing.message)} ms per second while a chord plays, ${m((r) => r.idle.message)} idle`);
console.log(`at rest from 10 s after the sound ends, over 10 s: web view ${m((r) => r.rest.view)} ms of CPU per second after one chord ` +
  `(${(median(results.map((r) => r.rest.view)) / 10).toFixed(1)} % of a core), ${m((r) => r.rest20.view)} after 20 more; ` +
  `message thread ${m((r) => r.rest.message)} and ${m((r) => r.rest20.message)}`);
console.log(`(medians of ${runs}; boot ${results.map((r) => `${r.opening.toFixed(0)}/${r.reload.toFixed(0)}`).join(", ")}; while playing: ${results.map((r) => `${r.playing.view.toFixed(0)}/${r.playing.message.toFixed(0)}`).join(", ")})`);
process.exit(0);
