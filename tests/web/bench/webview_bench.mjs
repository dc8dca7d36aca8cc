// What the page costs in the plug-in's own web view (a benchmark, never a test): the editor in a
// window of its own with the page in the platform's web view (WebKitGTK, as the plug-in and the
// Standalone show it), on a virtual display (Debian's xvfb-run), the host rendering in real time;
// a 4-note chord is played from the page, through the same bridge its keyboard sends notes by.
// Prints the page's boot there (from the page's navigation to every control drawn, when the view
// opens and on a reload), and the CPU time per second of the web view's processes (every process
// the editor starts for its view) and of the plug-in's message thread, idle and while the chord plays.
//   node tests/web/bench/webview_bench.mjs build/tests/editor_page_host [runs]

import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

const hostBinary = process.argv[2];
const runs = Number(process.argv[3] || 3);
const seconds = 5;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ticks = 100; // clock ticks per second of /proc's times (USER_HZ on Linux)

// utime + stime of a process or thread, in seconds.
function cpuOf(statPath) {
  try {
    const stat = readFileSync(statPath, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / ticks;
  } catch {
    return 0;
  }
}

// Every process below pid (children, grandchildren, ...).
function descendants(pid) {
  const parents = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (p) => {
    for (const [child, parent] of parents) {
      if (parent === p) {
        out.push(child);
        walk(child);
      }
    }
  };
  walk(pid);
  return out;
}

// The host program below xvfb-run.
function hostPid(rootPid) {
  for (const p of descendants(rootPid)) {
    try {
      if (readFileSync(`/proc/${p}/cmdline`, "utf8").split("\0").includes("--window")) return p;
    } catch {
      // gone meanwhile
    }
  }
  return -1;
}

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
  const home = mkdtempSync(path.join(tmpdir(), "velorin-webview-bench-"));
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), VELORIN_PATCH_DIR: path.join(home, "patches") };
  const proc = spawn("xvfb-run", ["-a", "-s", "-screen 0 1400x1000x24", hostBinary, "--window"], { env, stdio: ["pipe", "pipe", "ignore"] });
  const waiting = [];
  createInterface({ input: proc.stdout }).on("line", (line) => {
    if (!line.startsWith("page ")) return;
    const w = waiting.shift();
    if (w) w(line.slice(5));
  });
  const ask = (script) => new Promise((resolve) => {
    waiting.push(resolve);
    proc.stdin.write(`page ${script}\n`);
  });
  try {
    const opening = await bootTime(ask);
    await sleep(3000);
    // The page being left answers nothing to the questions below.
    await ask("(() => { window.velorinBenchLeft = true; location.reload(); return 1; })()");
    const reload = await bootTime(ask);
    const pid = hostPid(proc.pid);
    const view = () => descendants(pid);
    const sample = () => ({
      view: view().reduce((s, p) => s + cpuOf(`/proc/${p}/stat`), 0),
      message: cpuOf(`/proc/${pid}/task/${pid}/stat`),
    });
    const measure = async () => {
      const a = sample();
      await sleep(seconds * 1000);
      const b = sample();
      return { view: ((b.view - a.view) * 1000) / seconds, message: ((b.message - a.message) * 1000) / seconds };
    };
    await sleep(6000); // the streams' idle rule stops them
    const idle = await measure();
    const chord = [48, 55, 60, 64];
    for (const n of chord) await ask(`window.__JUCE__.backend.emitEvent("velorin", {type: "noteOn", note: ${n}, vel: 0.8})`);
    await sleep(500);
    const playing = await measure();
    for (const n of chord) await ask(`window.__JUCE__.backend.emitEvent("velorin", {type: "noteOff", note: ${n}})`);
    return { opening, reload, idle, playing, processes: view().length };
  } finally {
    proc.stdin.end();
    const gone = () => proc.exitCode !== null || proc.signalCode !== null;
    const exit = new Promise((r) => proc.on("exit", r));
    const waitExit = (ms) => (gone() ? null : Promise.race([exit, sleep(ms)]));
    await waitExit(10000);
    // A host that does not quit is asked to end first: xvfb-run then stops its X server itself, which
    // a kill of xvfb-run would leave running along with the host.
    if (!gone()) {
      const host = hostPid(proc.pid);
      try {
        if (host > 0) process.kill(host, "SIGTERM");
      } catch {
        // gone meanwhile
      }
      await waitExit(5000);
    }
    if (!gone()) {
      proc.kill("SIGTERM");
      await waitExit(5000);
    }
    if (!gone()) proc.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}

const results = [];
for (let i = 0; i < runs; i++) results.push(await once());
const m = (f) => median(results.map(f)).toFixed(0);
console.log(`boot in the web view, navigation to every control drawn: ${m((r) => r.opening)} ms when it opens, ${m((r) => r.reload)} ms on a reload`);
console.log(`web view (${results[0].processes} processes): ${m((r) => r.playing.view)} ms of CPU per second while a chord plays, ${m((r) => r.idle.view)} idle`);
console.log(`plug-in's message thread: ${m((r) => r.playing.message)} ms per second while a chord plays, ${m((r) => r.idle.message)} idle`);
console.log(`(medians of ${runs}; boot ${results.map((r) => `${r.opening.toFixed(0)}/${r.reload.toFixed(0)}`).join(", ")}; while playing: ${results.map((r) => `${r.playing.view.toFixed(0)}/${r.playing.message.toFixed(0)}`).join(", ")})`);
process.exit(0);
