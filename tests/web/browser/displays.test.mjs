// The live displays in the real editor while the engine plays: a held note draws on the scope and
// the spectrum, moves the output meter, walks the envelope's dot and lights the ring of a modulated
// knob; the filter curve is measured by the engine; the analysis frames name the host's rate.
import { eventually, PATIENCE_MS, sleep, startRun } from "./harness.mjs";

const note = (page, type, n) => page.evaluate(([t, k]) => window.__JUCE__.backend.emitEvent("velorin", { type: t, note: k, vel: 0.9 }), [type, n]);

// Pixels of a canvas drawn away from its middle row (the trace, not the centre line).
function litAwayFromCentre(page, selector) {
  return page.evaluate((sel) => {
    const c = document.querySelector(sel);
    if (!c || !c.width || !c.height) return -1;
    const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let y = 0; y < c.height; y++) {
      if (Math.abs(y - c.height / 2) < c.height * 0.12) continue;
      for (let x = 0; x < c.width; x++) if (data[(y * c.width + x) * 4 + 3] > 40) lit++;
    }
    return lit;
  }, selector);
}

const meterFill = (page) => page.evaluate(() => Math.max(0, ...[...document.querySelectorAll(".output-meter .meter-bar")].map((b) => Number(b.getAttribute("aria-valuenow")) || 0)));

const run = await startRun("displays");
await run.main(async () => {
  const host = await run.host({ rate: 48000 });
  const page = await run.openEditor(host);
  const scope = page.locator(".control-module--scope #scope");
  await scope.scrollIntoViewIfNeeded();
  await page.evaluate(() => document.querySelector('.control-module--scope button[aria-label="Show oscilloscope"]')?.click());
  await sleep(1200);
  run.check((await litAwayFromCentre(page, "#scope")) === 0, "before a note the scope draws only its centre line");
  run.check((await page.locator(".output-meter .meter-row").count()) >= 1, "the output meter sits beside the master volume");
  await run.shot(page, "silent");

  await note(page, "noteOn", 57);
  await page.waitForFunction(() => Math.max(0, ...[...document.querySelectorAll(".output-meter .meter-bar")].map((b) => Number(b.getAttribute("aria-valuenow")) || 0)) > 30);
  run.check(await eventually(async () => (await litAwayFromCentre(page, "#scope")) > 200), "a held note draws its wave on the scope");
  run.check((await meterFill(page)) > 30, `the held note moves the output meter (${(await meterFill(page)).toFixed(1)} %)`);
  // The bar is a canvas: the fill's colour at its start, the bare track's at its end.
  run.check(await page.evaluate(() => {
    const c = document.querySelector(".output-meter .meter-bar");
    const row = c.getContext("2d").getImageData(0, c.height >> 1, c.width, 1).data;
    const at = (f) => row.slice(Math.floor(f * c.width) * 4, Math.floor(f * c.width) * 4 + 3).join();
    return at(0.05) !== at(0.98);
  }), "the held note's level is drawn on the meter's bar");
  const stageNow = () => page.locator(".env-curve").first().getAttribute("data-stage").catch(() => null);
  const stage = await eventually(stageNow, (st) => st !== null && st !== "idle");
  run.check(stage !== null && stage !== "idle", `the amp envelope's live dot follows the voice (${stage})`);
  await run.shot(page, "note-on-scope");

  await page.evaluate(() => document.querySelector('.control-module--scope button[aria-label="Show spectrum"]')?.click());
  run.check(await eventually(() => page.evaluate(() => document.querySelector("#scope").classList.contains("hidden") && !document.querySelector("#spectrum").classList.contains("hidden"))), "SPEC shows the spectrum in place of the scope");
  run.check(await eventually(async () => (await litAwayFromCentre(page, "#spectrum")) > 200), "the held note's partials rise on the spectrum");
  await run.shot(page, "note-on-spectrum");
  await page.evaluate(() => document.querySelector('.control-module--scope button[aria-label="Show oscilloscope"]')?.click());

  // LFO 1 into the cutoff: the cutoff knob's ring lights while the note sounds.
  await page.evaluate(() => window.__JUCE__.backend.emitEvent("velorin", { type: "setModRoute", slot: 0, source: 0, destination: 0 }));
  host.send("set mod1_depth 2");
  const cutoff = page.locator('[data-param="cutoff"]').first();
  await cutoff.scrollIntoViewIfNeeded();
  await page.waitForFunction(() => document.querySelector('[data-param="cutoff"]')?.dataset.modulated !== undefined).catch(() => {});
  run.check(await cutoff.evaluate((n) => n.dataset.modulated === "vcf"), "the modulated cutoff knob's ring lights in the filter's colour");
  // The ring is a canvas over the dial: the band and its dot are solid, the collar faint. The
  // band's length follows the LFO, so it is looked at until the LFO swings away from rest; the
  // dot alone shows the ring drawn.
  const bandPixels = () => {
    const c = document.querySelector('[data-param="cutoff"] canvas.knob-mod-ring');
    if (!c || !c.width) return 0;
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let solid = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 100) solid++;
    return solid;
  };
  await page.waitForFunction(`(${bandPixels})() > 10`).catch(() => {});
  const band = await page.evaluate(bandPixels);
  run.check(band > 0, `the ring draws the modulated band (${band} solid pixels)`);
  const curve = page.locator(".filter-curve").first();
  await page.waitForFunction(() => (document.querySelector(".filter-curve")?.title || "").startsWith("Filter 1 response, measured.")).catch(() => {});
  run.check(((await curve.getAttribute("title")) || "").startsWith("Filter 1 response, measured."), `the engine measured filter 1's curve (${await curve.getAttribute("title")})`);
  run.check(await eventually(async () => (await litAwayFromCentre(page, ".wave-curve canvas")) > 20), "Osc 1's wave picture is drawn");
  await run.shot(page, "modulated");

  await note(page, "noteOff", 57);
  await page.evaluate(() => window.__JUCE__.backend.emitEvent("velorin", { type: "clearModRoute", slot: 0 }));
  run.check((await eventually(stageNow, (st) => st === "idle")) === "idle", "after the release the envelope's dot is gone");
  await run.shot(page, "released");

  // The pacing: every modulation frame the host sends is painted before the next one arrives (a
  // page that painted at most ten frames a second would show only two of every three), and a
  // display scrolled out of view is not drawn at all. A frame counts when the page had the time to
  // paint it (three animation frames and 40 ms before the next came): a machine too busy to give
  // the page that is no fault of its pacing.
  await page.evaluate(() => document.getElementById("controls-pane").scrollTo(0, 0));
  await note(page, "noteOn", 57);
  await sleep(600);
  // At least 30 frames, however long a busy machine takes to send them.
  const pacing = await page.evaluate(async (patience) => {
    const lfo = document.querySelector(".lfo-curve canvas");
    const look = (c) => {
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let h = 0;
      for (let i = 3; i < d.length; i += 4) h = (h * 31 + d[i] + i) | 0;
      return h;
    };
    const bridge = window.velorinFromHost;
    const take = bridge.mod;
    let ticks = 0;
    let counting = true;
    const count = () => {
      ticks++;
      if (counting) requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
    const seen = [];
    bridge.mod = (frame) => {
      seen.push({ look: look(lfo), ticks, at: performance.now() });
      return take(frame);
    };
    let chances = 0;
    let painted = 0;
    const end = Date.now() + patience;
    for (let i = 1; chances < 30 && Date.now() < end; ) {
      await new Promise((r) => setTimeout(r, 100));
      for (; i < seen.length; i++) {
        if (seen[i].ticks - seen[i - 1].ticks < 3 || seen[i].at - seen[i - 1].at < 40) continue;
        chances++;
        if (seen[i].look !== seen[i - 1].look) painted++;
      }
    }
    counting = false;
    bridge.mod = take;
    return { frames: seen.length - 1, chances, painted };
  }, PATIENCE_MS);
  run.check(pacing.chances >= 30 && pacing.painted >= 0.85 * pacing.chances,
    `every modulation frame moves LFO 1's picture before the next arrives (${pacing.painted} of the ${pacing.chances} the page had time to paint, of ${pacing.frames})`);

  // A rail's live value is restyled only while the rail is on show: LFO 1's at the top moves,
  // the external input's below the fold keeps what it had until it is scrolled into view.
  const motions = () => page.evaluate(async () => {
    const read = (rail) => document.querySelector(`[data-rail="${rail}"]`)?.style.getPropertyValue("--motion") || "";
    const seen = { lfo1: new Set(), extin: new Set() };
    for (let i = 0; i < 12; i++) {
      for (const rail of Object.keys(seen)) seen[rail].add(read(rail));
      await new Promise((r) => setTimeout(r, 100));
    }
    return { lfo1: seen.lfo1.size, extin: seen.extin.size };
  });
  const atTop = await eventually(motions, (m) => m.lfo1 > 1);
  run.check(atTop.lfo1 > 1 && atTop.extin === 1, `only the rail on show is restyled with its motion (LFO 1: ${atTop.lfo1} values, external input below the fold: ${atTop.extin})`);
  await page.evaluate(() => document.querySelector('[data-rail="extin"]').scrollIntoView());
  run.check((await eventually(motions, (m) => m.extin > 1)).extin > 1, "scrolled into view, the external input's rail follows its motion");
  await page.evaluate(() => document.getElementById("controls-pane").scrollTo(0, 0));

  const scopeLook = () => page.evaluate(() => {
    const c = document.getElementById("scope");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let h = 0;
    for (let i = 3; i < d.length; i += 4) h = (h * 31 + d[i] + i) | 0;
    return h;
  });
  // Six looks 150 ms apart; the first may still catch a frame drawn before the scroll, so the
  // looks are taken again until they agree (a scope still drawn never would).
  const looks = async () => {
    const out = [];
    for (let i = 0; i < 6; i++) {
      out.push(await scopeLook());
      await sleep(150);
    }
    return out;
  };
  await page.evaluate(() => document.getElementById("controls-pane").scrollTo(0, 1500));
  const hidden = await eventually(looks, (l) => new Set(l).size === 1);
  run.check(new Set(hidden).size === 1, "scrolled out of view, the scope is not drawn while the note plays");
  // A second note as it comes back: a held tone's triggered trace can look the same frame after
  // frame, a new interval cannot.
  await page.evaluate(() => document.getElementById("controls-pane").scrollTo(0, 0));
  await note(page, "noteOn", 64);
  const shown = await eventually(looks, (l) => new Set(l).size > 1 && l[0] !== hidden[0]);
  run.check(new Set(shown).size > 1 && shown[0] !== hidden[0], "back in view, the scope moves again");
  await run.shot(page, "scope-back-in-view");

  // The effect meters' stream only while one of their displays is on show: none at the top of
  // the Voice page, frames once the effects' rails are scrolled into view.
  const meterFrames = async () => page.evaluate(async () => {
    const bridge = window.velorinFromHost;
    const take = bridge.fxMeters;
    let n = 0;
    bridge.fxMeters = (p) => {
      n++;
      return take(p);
    };
    await new Promise((r) => setTimeout(r, 1200));
    bridge.fxMeters = take;
    return n;
  });
  // A frame sent before the scroll may still arrive: the count is taken again until it is 0.
  run.check((await eventually(meterFrames, (n) => n === 0)) === 0, "no effect-meter frames while no effect display is on show");
  await page.evaluate(() => document.getElementById("sections-fx").scrollIntoView());
  run.check((await eventually(meterFrames, (n) => n > 5)) > 5, "effect-meter frames once the effects' rails are on show");
  await page.evaluate(() => document.getElementById("controls-pane").scrollTo(0, 0));
  await note(page, "noteOff", 57);
  await note(page, "noteOff", 64);

  // A 44.1 kHz host names its rate in the analysis frames.
  const host44 = await run.host({ rate: 44100 });
  const page44 = await run.openEditor(host44, { context: await run.browser("rate") });
  await page44.evaluate(() => {
    const bridge = window.velorinFromHost;
    const take = bridge.analysis;
    bridge.analysis = (frame) => {
      window.__analysisRate = frame && frame.sampleRate;
      return take(frame);
    };
  });
  await note(page44, "noteOn", 69);
  await page44.waitForFunction(() => window.__analysisRate !== undefined);
  run.check((await page44.evaluate(() => window.__analysisRate)) === 44100, "the analysis frames of a 44.1 kHz host say 44100");
  await note(page44, "noteOff", 69);
});
