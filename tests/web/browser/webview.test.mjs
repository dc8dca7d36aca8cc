// The page in the plug-in's own web view (WebKitGTK, as the plug-in shows it), in a window of its own
// under xvfb-run, at the editor's least size, 900 x 640: every press on a title-row control, made on
// its lower part with the real pointer, lands on that control (no scrollbar lies over the row); and
// once a chord has ended, the host sends the page nothing more, the web view's processes rest
// (under 2 % of a core) and its renderer gives back what the page lets go of. A screenshot of each checked state goes to $VELORIN_SCREENSHOTS/webview/.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { spawnSync } from "node:child_process";

import { cpuOf, descendants, openWebView, sleep } from "../bench/webview-session.mjs";
import { eventually } from "./eventually.mjs";

const hostBinary = process.argv[2];
function skip(what) {
  if (process.env.CI) {
    console.error(`web view test: ${what}`);
    process.exit(1);
  }
  console.log(`web view test skipped: ${what} (scripts/setup.sh --tests installs it)`);
  process.exit(77);
}
if (!hostBinary || !existsSync(hostBinary)) throw new Error("usage: node webview.test.mjs <editor_page_host>");
if (spawnSync("xvfb-run", ["--help"]).error) skip("no xvfb-run");
if (!existsSync(path.join(path.dirname(hostBinary), "velorin-web-view"))) skip("no web-view program beside the host (WebKitGTK missing at build)");

let failures = 0;
const shots = path.join(process.env.VELORIN_SCREENSHOTS || mkdtempSync(path.join(tmpdir(), "velorin-shots-")), "webview");
rmSync(shots, { recursive: true, force: true });
mkdirSync(shots, { recursive: true });
function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) failures++;
}

// Records where each press lands and swallows it, so that pressing a control changes nothing; the
// disabled buttons (undo and redo with no history) take presses while this runs.
const RECORD_PRESSES = `(() => {
  window.presses = [];
  const swallow = (e) => { e.preventDefault(); e.stopPropagation(); };
  const record = (e) => { window.presses.push(e.target); swallow(e); };
  window.pressRecorder = { record, swallow, disabled: [...document.querySelectorAll(".topbar button:disabled")] };
  for (const b of window.pressRecorder.disabled) b.disabled = false;
  document.addEventListener("pointerdown", record, true);
  for (const type of ["pointerup", "mousedown", "mouseup", "click"]) document.addEventListener(type, swallow, true);
  return 1;
})()`;
const STOP_RECORDING = `(() => {
  const r = window.pressRecorder;
  document.removeEventListener("pointerdown", r.record, true);
  for (const type of ["pointerup", "mousedown", "mouseup", "click"]) document.removeEventListener(type, r.swallow, true);
  for (const b of r.disabled) b.disabled = true;
  return 1;
})()`;
// The title row's controls on show, with the page point of each one's lower part.
const CONTROLS = `JSON.stringify([...document.querySelectorAll(".topbar .logo, .topbar button, .topbar .knob")]
  .filter((c) => c.getClientRects().length && !c.closest(".edge-cue"))
  .map((c, i) => { c.dataset.pressProbe = String(i); const b = c.getBoundingClientRect();
    return { i, name: c.id || c.getAttribute("aria-label") || c.textContent.trim() || c.className,
      x: Math.round(b.left + b.width / 2), y: Math.floor(b.top + b.height * 0.8) }; }))`;

const { ask, command, pid, close } = openWebView(hostBinary, "webview-test");
// A script goes to the page on one line. Its answer is the script's value as JSON; a script that
// gives JSON text is read once more.
const page = (script) => ask(script.replace(/\s*\n\s*/g, " "));
const value = async (script) => JSON.parse(await page(script));
const json = async (script) => JSON.parse(await value(script));
// The editor as the screen shows it.
const shot = async (name) => {
  const file = path.join(shots, `${name}.png`);
  if ((await command(`shot ${file}`, "shot")) !== "shot") console.log(`no screenshot ${name}`);
};
try {
  // Until the page is up the host answers "error ...".
  const ready = await eventually(async () => (await page('document.querySelector("[data-param]") ? 1 : 0')) === "1", Boolean, { every: 200 });
  if (!ready) throw new Error("the page did not come up in the web view");
  await page('window.__JUCE__.backend.emitEvent("velorin", {type: "setWindowSize", width: 900, height: 640})');
  const size = await eventually(() => json("JSON.stringify([innerWidth, innerHeight])"), (s) => s[0] === 900 && s[1] === 640);
  check(size[0] === 900 && size[1] === 640, `the editor is at its least size (${size.join(" x ")})`);
  const row = await json('JSON.stringify((() => { const r = document.querySelector(".topbar"); return [r.scrollWidth, r.clientWidth]; })())');
  check(row[0] <= row[1], `the title row fits its width (${row[0]} in ${row[1]} px)`);
  await shot("least-size");

  await page(RECORD_PRESSES);
  const controls = await json(CONTROLS);
  check(controls.length >= 12, `the title row shows its controls (${controls.length})`);
  const missed = [];
  for (const c of controls) {
    const before = await value("window.presses.length");
    const sent = await command(`press ${c.x} ${c.y}`, "press");
    if (sent !== "pressed") throw new Error(`the host cannot press the pointer (${sent})`);
    const landed = await eventually(() => value(`window.presses.length > ${before} ?
      (() => { const t = window.presses[window.presses.length - 1]; const hit = t.closest ? t.closest("[data-press-probe]") : null;
        return hit ? hit.dataset.pressProbe : String(t.className || t.nodeName); })() : null`), (v) => v !== null);
    if (landed !== String(c.i)) missed.push(`${c.name} (landed on ${landed})`);
  }
  check(missed.length === 0, `every press on a title-row control's lower part lands on it${missed.length ? `; missed: ${missed.join(", ")}` : ""}`);
  await page(STOP_RECORDING);

  // A chord, then rest: no display frame once the idle repeats are over, and the view's processes idle.
  await page(`(() => { window.restFrames = 0; window.lastFrameAt = performance.now();
    for (const name of ["analysis", "mod", "arp", "fxMeters"]) { const take = window.velorinFromHost[name];
      window.velorinFromHost[name] = (p) => { window.restFrames++; window.lastFrameAt = performance.now(); return take(p); }; }
    return 1; })()`);
  for (const n of [48, 55, 60, 64]) await page(`window.__JUCE__.backend.emitEvent("velorin", {type: "noteOn", note: ${n}, vel: 0.8})`);
  await sleep(600);
  for (const n of [48, 55, 60, 64]) await page(`window.__JUCE__.backend.emitEvent("velorin", {type: "noteOff", note: ${n}})`);
  const heard = await value("window.restFrames");
  check(heard > 0, `the chord's frames reach the page (${heard})`);
  const quiet = await eventually(async () => (await value("performance.now() - window.lastFrameAt")) > 3000, Boolean, { every: 250 });
  check(quiet, "the host stops sending display frames once the sound has ended");
  const host = pid();
  const cpu = () => descendants(host).reduce((s, p) => s + cpuOf(`/proc/${p}/stat`), 0);
  // Over windows of five seconds until one shows the processes at rest, for at most half a minute
  // (on a loaded machine a window can catch the view catching up); no frame in any of them.
  let [frames, share] = [0, Infinity];
  for (let window = 0; window < 6 && share >= 2; window++) {
    const [frames0, cpu0] = [await value("window.restFrames"), cpu()];
    await sleep(5000);
    const [frames1, cpu1] = [await value("window.restFrames"), cpu()];
    frames += frames1 - frames0;
    share = ((cpu1 - cpu0) / 5) * 100;
  }
  check(frames === 0, `no display frame at rest (${frames})`);
  check(share < 2, `the web view's processes rest: ${share.toFixed(1)} % of a core`);
  await shot("at-rest");

  // What the page lets go of at rest is given back: garbage held while it is made, then dropped,
  // with nothing after it to set off a collection of the page's own.
  const renderer = descendants(host).find((p) => { try { return readFileSync(`/proc/${p}/comm`, "utf8").startsWith("WebKitWebProces"); } catch { return false; } });
  const anonMb = () => { try { return Number(readFileSync(`/proc/${renderer}/status`, "utf8").match(/^RssAnon:\s+(\d+)/m)[1]) / 1024; } catch { return 0; } };
  const rested = anonMb();
  await page("(() => { window.junk = Array.from({ length: 120 }, (_, i) => new Array(250000).fill(i + 0.5)); return 1; })()");
  const held = anonMb();
  await page("(() => { window.junk = null; return 1; })()");
  check(held - rested > 150, `the page's garbage is held (${rested.toFixed(0)} -> ${held.toFixed(0)} MB)`);
  const back = await eventually(anonMb, (mb) => mb < rested + 48, { every: 1000, ms: 120000 });
  check(back < rested + 48, `once at rest the renderer gives it back (${back.toFixed(0)} MB)`);
} catch (err) {
  check(false, String(err && err.stack ? err.stack : err));
} finally {
  await close();
}
process.exit(failures ? 1 : 0);
