// What shows a note follows it within a push or two, in the real editor (Init, 1360 x 900): from the
// host's first push that holds a chord (its held notes: the host has the notes), the page's voice
// count names the chord's voices. The host ticks every 33 ms; the analysis frame that carries the
// count is otherwise sent on every third tick only, so a count that waits for it trails by up to
// 100 ms. Each chord is timed on the page's clock, so a busy machine slows both ends alike.
import { eventually, sleep, startRun } from "./harness.mjs";

const CHORDS = [[48, 55, 60, 64], [50, 57, 62], [43, 50, 55, 59, 62]];
const TRIALS = 12;
const TICK_MS = 33;
// Most chords are named on the tick that held them; none later than the tick after next (a busy
// machine can hold the page's task back a tick). A count waiting for the analysis frame fails the
// first.
const MEDIAN_BOUND_MS = 15;
const BOUND_MS = 2 * TICK_MS + 15;

const run = await startRun("note-displays");
await run.main(async () => {
  const host = await run.host();
  const page = await run.openEditor(host, { width: 1360, height: 900 });
  // When the host first pushed held notes that include every note of the chord, and when the voice
  // count first named that many voices.
  await page.evaluate(() => {
    const take = window.velorinFromHost.heldNotes;
    window.velorinFromHost.heldNotes = (notes) => {
      const want = window.noteWatch;
      const held = new Set(Array.isArray(notes) ? notes : []);
      if (want && want.heldAt === null && want.notes.every((n) => held.has(n))) want.heldAt = performance.now();
      return take(notes);
    };
    const out = document.getElementById("voice-count");
    new MutationObserver(() => {
      const want = window.noteWatch;
      if (want && want.countAt === null && out.textContent === `${want.notes.length} voices`) want.countAt = performance.now();
    }).observe(out, { characterData: true, childList: true, subtree: true });
  });
  const lags = [];
  for (let i = 0; i < TRIALS; i++) {
    const notes = CHORDS[i % CHORDS.length];
    await eventually(() => page.textContent("#voice-count"), (t) => t === "0 voices");
    await page.evaluate((ns) => {
      window.noteWatch = { notes: ns, heldAt: null, countAt: null };
      for (const note of ns) window.__JUCE__.backend.emitEvent("velorin", { type: "noteOn", note, vel: 0.8 });
    }, notes);
    const seen = await eventually(() => page.evaluate(() => window.noteWatch), (w) => w.heldAt !== null && w.countAt !== null);
    lags.push(seen.heldAt !== null && seen.countAt !== null ? Math.max(0, seen.countAt - seen.heldAt) : Infinity);
    await page.evaluate((ns) => {
      for (const note of ns) window.__JUCE__.backend.emitEvent("velorin", { type: "noteOff", note });
    }, notes);
    // Init's release ends well within this; the next chord starts from no voices.
    await sleep(50);
  }
  const slowest = Math.max(...lags);
  const median = [...lags].sort((a, b) => a - b)[Math.floor(lags.length / 2)];
  const all = lags.map((l) => l.toFixed(0)).join(", ");
  run.check(median <= MEDIAN_BOUND_MS, `the voice count names most chords within ${MEDIAN_BOUND_MS} ms of the host's push that ` +
    `holds them (median ${median.toFixed(0)} ms; ${all})`);
  run.check(slowest <= BOUND_MS, `the voice count names each chord within ${BOUND_MS} ms of the host's push that holds it ` +
    `(slowest ${slowest.toFixed(0)} ms)`);
  await run.shot(page, "chord-counted");
});
