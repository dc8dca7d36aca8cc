// The page at rest once the sound has ended, in the real editor (Init on the Voice page, 1360 x 900):
// after one chord and after twenty, the host stops sending display frames once their idle repeats
// are over, the page's main thread then costs under 10 ms a second, and what it shows is the
// silence: a flat scope and the meter's hold markers down on the bar's floor.
import { eventually, sleep, startRun } from "./harness.mjs";

const CHORD = [48, 55, 60, 64];
const FRAMES = ["analysis", "mod", "arp", "fxMeters"];
const WINDOW_S = 3;

async function playChord(page, holdMs) {
  const send = (type, note) => page.evaluate(([t, n]) => window.__JUCE__.backend.emitEvent("velorin", { type: t, note: n, vel: 0.8 }), [type, note]);
  for (const n of CHORD) await send("noteOn", n);
  await sleep(holdMs);
  for (const n of CHORD) await send("noteOff", n);
}

// The main thread's busy milliseconds per second over the window, and the display frames the page
// was sent meanwhile.
async function restingLoad(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const busy = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
  const frames = () => page.evaluate(() => window.restFrames);
  const [t0, f0] = [await busy(), await frames()];
  await sleep(WINDOW_S * 1000);
  const [t1, f1] = [await busy(), await frames()];
  await cdp.detach();
  return { msPerSecond: ((t1 - t0) * 1000) / WINDOW_S, frames: f1 - f0 };
}

const run = await startRun("rest");
await run.main(async () => {
  const host = await run.host();
  const page = await run.openEditor(host, { width: 1360, height: 900 });
  // Counts the display frames the host sends, and when the last one came.
  await page.evaluate((names) => {
    window.restFrames = 0;
    window.lastFrameAt = performance.now();
    for (const name of names) {
      const take = window.velorinFromHost[name];
      window.velorinFromHost[name] = (payload) => {
        window.restFrames++;
        window.lastFrameAt = performance.now();
        return take(payload);
      };
    }
  }, FRAMES);

  // Init's chord as it is; then twenty short ones that end abruptly (no release), whose meter
  // marker must still come down after the frames have stopped.
  for (const { chords, release } of [{ chords: 1, release: null }, { chords: 20, release: 0 }]) {
    if (release !== null) host.send(`set env_r ${release}`);
    for (let i = 0; i < chords; i++) await playChord(page, chords === 1 ? 600 : 120);
    const silent = await eventually(() => host.level(100), (l) => l.peak < -90);
    run.check(silent.peak < -90, `after ${chords} chord(s) the sound ends (${silent.peak.toFixed(0)} dBFS)`);
    // The streams' idle repeats (2.5 s at most) end; then nothing comes for a whole window.
    const quiet = await eventually(() => page.evaluate((s) => performance.now() - window.lastFrameAt > s * 1000, WINDOW_S), Boolean, { every: 250 });
    run.check(quiet, `after ${chords} chord(s) the host stops sending display frames`);
    const first = await restingLoad(page);
    run.check(first.frames === 0, `after ${chords} chord(s), no display frame at rest (${first.frames})`);
    // A garbage collection of what the chords left (100 to 400 ms, once, seconds after the page
    // goes idle) may fall in a window: the page rests once a whole window passes under the mark.
    const load = first.msPerSecond < 10 ? first : await eventually(() => restingLoad(page), (l) => l.msPerSecond < 10, { ms: 30000 });
    run.check(load.msPerSecond < 10, `after ${chords} chord(s) the page's main thread rests (${load.msPerSecond.toFixed(1)} ms per second)`);
    const meter = await eventually(() => page.evaluate(() => [...document.querySelectorAll(".output-meter .meter-bar")].map((b) => b.reading.hold)),
      (holds) => holds.length > 0 && holds.every((h) => h === 0));
    run.check(meter.length > 0 && meter.every((h) => h === 0), `after ${chords} chord(s) the meter's hold markers come down to the floor (${meter.map((h) => h.toFixed(3))})`);
    run.check(await page.evaluate(() => document.getElementById("voice-count").textContent) === "0 voices", "no voice is counted");
  }
  await run.shot(page, "at-rest");
});
