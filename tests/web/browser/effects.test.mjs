// The effects section against the real processor: the chain editor's chips follow the engine's
// order, a drag reorders the chain in the processor (its positions and its walk) as one undo step
// that one undo takes back, and the sound follows the order (the delay before the amplifier is
// driven into it, after it it is not); the chips' lamps and the master switch, the rails of
// switched-off effects at rest, the effect meters moving while a chord plays and still while the
// chain sleeps, the reverb console's algorithm pills and pictures, and the modulation matrix on
// the Voice page changing routes. Screenshots at 1360 x 900 and 900 x 640.
import { drag, eventually, startRun, waitForRepack } from "./harness.mjs";

const DEFAULT_ORDER = "wah stomp amp cab comp eq fat modfx tape plate";
const note = (page, type, n) => page.evaluate(([t, k]) => window.__JUCE__.backend.emitEvent("velorin", { type: t, note: k, vel: 0.9 }), [type, n]);
const chipOrder = (page) => page.evaluate(() => [...document.querySelectorAll(".chain-chip")].map((c) => c.dataset.slot).join(" "));

// Keeps the newest meter frame and its description where the test can read them.
async function watchMeterFrames(page) {
  await page.evaluate(() => {
    const bridge = window.velorinFromHost;
    const take = bridge.fxMeters;
    window.meterFrames = 0;
    bridge.fxMeters = (payload) => {
      window.meterFrames++;
      if (payload && Array.isArray(payload.ids)) window.meterIds = payload.ids;
      if (payload && Array.isArray(payload.frame)) window.meterFrame = payload.frame;
      return take(payload);
    };
    window.__JUCE__.backend.emitEvent("velorin", { type: "fxShape" });
  });
  await page.waitForFunction(() => Array.isArray(window.meterIds) && Array.isArray(window.meterFrame));
}

// The engine's walk from the newest meter frame: slot ids by the position each slot records.
const engineWalk = (page) => page.evaluate(() => {
  const f = window.meterFrame;
  return window.meterIds.map((id, s) => [id, f[f[0] + f[1] * s]]).sort((a, b) => a[1] - b[1]).map(([id]) => id).join(" ");
});

// The output's level over the start of the tail of a short note (from 100 to 300 ms after its
// release, where the delay's echoes hold their level before their feedback builds up), from
// silence: the median of five. The host plays the note itself and releases it after exactly 300 ms
// of rendered audio: the tail falls by 1.3 to 1.8 dB as the hold grows by 100 ms, so a release sent by
// the page, as late as a busy machine makes it, could move one order's figure onto the other's.
async function tailLevel(host) {
  const levels = [];
  for (let take = 0; take < 5; take++) {
    await host.quiet();
    levels.push((await host.note(48, 0.9, 300, 100, 200)).rms);
  }
  return levels.sort((a, b) => a - b)[2];
}

const run = await startRun("effects");
await run.main(async () => {
  const host = await run.host({ rate: 48000 });
  // The amplifier driven hard and a long delay, both switched in; the oscillators started at the
  // key and the tape without wow and flutter, so that every take of the test note sounds alike.
  for (const [id, v] of [["amp_on", 1], ["tape_on", 1], ["amp_drive", 1], ["amp_input", 0], ["tape_mix", 0.6], ["tape_feedback", 0.85], ["tape_time", 120],
    ["osc1_phase_mode", 0], ["osc2_phase_mode", 0], ["osc3_phase_mode", 0], ["osc4_phase_mode", 0], ["tape_wow", 0], ["tape_flutter", 0]]) {
    host.send(`set ${id} ${v}`);
  }
  const page = await run.openEditor(host, { width: 1360, height: 900 });
  await page.click('#page-tabs .page-tab[data-page="fx"]');
  await watchMeterFrames(page);
  await page.waitForFunction(() => document.querySelector('.chain-chip[data-slot="tape"]')?.classList.contains("lit"));

  // The strip: one chip per slot in chain order, the lit ones running, the master and the trim.
  const strip = await page.evaluate(() => ({
    params: [...document.querySelectorAll('[data-rail="fxout"] .chain-chip')].map((c) => c.dataset.param).join(" "),
    lit: [...document.querySelectorAll(".chain-chip.lit")].map((c) => c.dataset.slot).join(" "),
    places: [...document.querySelectorAll(".chain-chip-place")].map((n) => n.textContent).join(""),
    master: document.querySelector('[data-rail="fxout"] [data-param="fx_on"]')?.getAttribute("aria-pressed"),
    trim: Boolean(document.querySelector('[data-rail="fxout"] [data-param="fx_out"]')),
  }));
  run.check(strip.params === DEFAULT_ORDER.split(" ").map((r) => `${r}_pos`).join(" ") && strip.places === "12345678910",
    `the strip holds the ten slots in chain order (${strip.params})`);
  run.check(strip.lit === "amp tape" && strip.master === "true" && strip.trim, `amp and delay lit, the master on, the trim beside (${JSON.stringify(strip)})`);
  run.check(await engineWalk(page) === "wah stomp amp cab comp eq fat modulation ensemble tape plate",
    `the engine walks the default order (${await engineWalk(page)})`);
  const rest = await page.evaluate(() => ["wah", "amp", "tape", "plate"].map((r) => document.querySelector(`[data-rail="${r}"]`).hasAttribute("data-fx-rest")));
  run.check(JSON.stringify(rest) === "[true,false,false,true]", `switched-off effects rest, running ones do not (${rest})`);

  // Meters move while a chord plays.
  for (const n of [48, 55, 60, 64]) await note(page, "noteOn", n);
  // How many of a meter's drawn pixels are in the input bar's colour.
  const readMeters = () => page.evaluate(() => {
    const hex = getComputedStyle(document.documentElement).getPropertyValue("--fx-signal").trim().slice(1);
    const rgb = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
    return Object.fromEntries(["amp", "tape", "wah"].map((r) => {
      const m = document.querySelector(`[data-rail="${r}"] .fx-meter`);
      const bars = m.querySelector("canvas");
      const px = bars.getContext("2d").getImageData(0, 0, bars.width, bars.height).data;
      let lit = 0;
      for (let i = 0; i < px.length; i += 4) lit += rgb.every((c, k) => Math.abs(px[i + k] - c) < 8) ? 1 : 0;
      return [r, [m.dataset.state, lit, m.querySelector(".fx-meter-word").textContent]];
    }));
  });
  const meters = await eventually(readMeters, (m) => m.amp[0] === "live" && m.amp[1] > 0 && m.tape[0] === "live");
  run.check(meters.amp[0] === "live" && meters.amp[1] > 0 && meters.tape[0] === "live" && meters.wah[0] === "off" && meters.wah[1] === 0 && meters.wah[2] === "OFF",
    `the running slots' meters move, the wah's reads OFF (${JSON.stringify(meters)})`);
  await run.shot(page, "fx-chord-1360");
  await page.locator('[data-rail="plate"]').scrollIntoViewIfNeeded();
  await run.shot(page, "fx-chord-console-1360");
  for (const n of [48, 55, 60, 64]) await note(page, "noteOff", n);

  // Still while frames arrive that do not change a reading; asleep once the chain sleeps.
  // A second of frames, looked at again until the held peaks have fallen below the bars' floor.
  await host.quiet();
  const stillness = () => page.evaluate(() => new Promise((resolve) => {
    let changes = 0;
    const from = window.meterFrames;
    const seen = new MutationObserver((records) => { changes += records.length; });
    for (const m of document.querySelectorAll(".fx-meter")) seen.observe(m, { subtree: true, attributes: true, childList: true, characterData: true });
    setTimeout(() => {
      seen.disconnect();
      resolve({ changes, frames: window.meterFrames - from });
    }, 1000);
  }));
  const still = await eventually(stillness, (st) => st.changes === 0 && st.frames > 5);
  run.check(still.changes === 0 && still.frames > 5, `silent, the meters stay still while frames arrive (${JSON.stringify(still)})`);
  host.send("set tape_on 0"); // a running delay keeps the chain awake
  await page.waitForFunction(() => document.querySelector('[data-rail="amp"] .fx-meter').dataset.state === "asleep").catch(() => {});
  const asleep = await page.evaluate(() => [document.querySelector('[data-rail="amp"] .fx-meter').dataset.state, document.querySelector('[data-rail="amp"] .fx-meter-word').textContent]);
  run.check(asleep.join() === "asleep,SLEEP", `the sleeping chain's meters read SLEEP (${asleep})`);
  host.send("set tape_on 1");
  await page.waitForFunction(() => document.querySelector('.chain-chip[data-slot="tape"]')?.classList.contains("lit"));

  // The sound of the default order: the amplifier before the delay.
  const ampFirst = await tailLevel(host);

  // A drag of the delay onto the amplifier's place.
  await page.locator('[data-rail="fxout"]').scrollIntoViewIfNeeded();
  const depth = () => page.evaluate(() => document.getElementById("undo-btn").disabled);
  const sentBefore = host.lines.length;
  await drag(page, page.locator('.chain-chip[data-slot="tape"]'), page.locator('.chain-chip[data-slot="amp"]'));
  await host.paramChange("amp_pos", sentBefore);
  const moved = "wah stomp tape amp cab comp eq fat modfx plate";
  run.check(await eventually(() => chipOrder(page), (o) => o === moved) === moved, `the drop put the delay before the amplifier (${await chipOrder(page)})`);
  const readPositions = async () => {
    const out = [];
    for (const id of ["wah_pos", "stomp_pos", "tape_pos", "amp_pos", "cab_pos", "comp_pos", "eq_pos", "fat_pos", "modfx_pos", "plate_pos"]) {
      out.push([await host.param(id), await host.engineParam(id)]);
    }
    return out;
  };
  const permuted = (ps) => JSON.stringify(ps.map((p) => p[1])) === "[0,1,2,3,4,5,6,7,9,10]" && ps.every(([a, b]) => a === b);
  const positions = await eventually(readPositions, permuted);
  run.check(permuted(positions),
    `the processor holds one permutation around the ensemble's place 8 (${JSON.stringify(positions)})`);
  await page.waitForFunction(() => {
    const f = window.meterFrame;
    const at = (id) => f[f[0] + f[1] * window.meterIds.indexOf(id)];
    return at("tape") < at("amp");
  }).catch(() => {});
  run.check((await engineWalk(page)).startsWith("wah stomp tape amp"), `the engine walks the new order (${await engineWalk(page)})`);
  run.check(await eventually(depth, (disabled) => disabled === false) === false, "the drop is an undo step");
  const delayFirst = await tailLevel(host);
  // The orders differ by 3.1 dB here (-20.5 against -17.4 dB); one order measured again reads the same.
  run.check(Math.abs(delayFirst - ampFirst) > 1.5,
    `the sound follows the order: the tail ${ampFirst.toFixed(1)} dB with the amplifier first, ${delayFirst.toFixed(1)} dB with the delay first`);
  await run.shot(page, "dropped");

  // One undo restores every position, the chips, the walk and the sound.
  await page.click("#undo-btn");
  await page.waitForFunction((want) => [...document.querySelectorAll(".chain-chip")].map((c) => c.dataset.slot).join(" ") === want, DEFAULT_ORDER).catch(() => {});
  const readBack = async () => {
    const out = [];
    for (const id of ["tape_pos", "amp_pos", "stomp_pos", "modfx_pos"]) out.push(await host.engineParam(id));
    return out;
  };
  const back = await eventually(readBack, (b) => JSON.stringify(b) === "[9,2,1,7]");
  run.check(await chipOrder(page) === DEFAULT_ORDER && JSON.stringify(back) === "[9,2,1,7]", `one undo put the chain back (${back})`);
  run.check(await eventually(depth, (disabled) => disabled === true) === true, "and that was the only step");
  const again = await tailLevel(host);
  run.check(Math.abs(again - ampFirst) < 1.5, `and the sound with it (${again.toFixed(1)} dB)`);

  // Host changes of a position, a switch and a bus redraw the strip.
  host.send("set wah_pos 9.5");
  host.send("set eq_on 1");
  host.send("set eq_fx_bus 1");
  await page.waitForFunction(() => document.querySelector('.chain-chip[data-slot="eq"]')?.classList.contains("lit")
    && document.querySelector('.chain-chip[data-slot="eq"] .chain-chip-bus')?.textContent === "B").catch(() => {});
  run.check(await chipOrder(page) === "stomp amp cab comp eq fat modfx tape wah plate", `a host position moved the wah's chip (${await chipOrder(page)})`);
  run.check(await page.evaluate(() => document.querySelector('.chain-chip[data-slot="eq"]').classList.contains("lit")
    && !document.querySelector('[data-rail="eq"]').hasAttribute("data-fx-rest")), "the host's EQ switch lit its chip and woke its rail");

  // A click on a chip's lamp toggles the effect; the rail's own switch follows.
  const from = host.lines.length;
  await page.click('.chain-chip[data-slot="fat"]');
  run.check(await host.paramChange("fat_on", from) === 1, "a click on the Fat chip switched the Fat on");
  run.check(await eventually(() => page.evaluate(() => document.querySelector('[data-rail="fat"] [data-param="fat_on"]').getAttribute("aria-pressed") === "true")),
    "and the Fat rail's own switch shows it");

  // The master switch off: every chip and every effect rail rests.
  await page.click('[data-rail="fxout"] [data-param="fx_on"]');
  const readOff = () => page.evaluate(() => ({
    bypassed: document.querySelector(".chain-editor").classList.contains("chain-editor--bypassed"),
    resting: [...document.querySelectorAll("[data-fx-rest]")].length,
    meter: document.querySelector('[data-rail="amp"] .fx-meter').dataset.state,
  }));
  const off = await eventually(readOff, (o) => o.bypassed && o.resting === 10 && o.meter === "off");
  run.check(off.bypassed && off.resting === 10 && off.meter === "off", `the master off rests the whole chain (${JSON.stringify(off)})`);
  run.check(await eventually(() => host.param("fx_on"), (v) => v === 0) === 0, "the master switch reached the host");
  await page.click('[data-rail="fxout"] [data-param="fx_on"]');

  // The reverb console: the algorithm's pills, its description, and pictures that follow.
  await page.locator('[data-rail="plate"]').scrollIntoViewIfNeeded();
  const pills = () => page.evaluate(() => ({
    n: document.querySelectorAll(".reverb-mode-pill").length,
    lit: [...document.querySelectorAll(".reverb-mode-pill.active")].map((b) => b.textContent).join(),
    text: document.querySelector(".reverb-mode-text").textContent,
  }));
  const first = await pills();
  run.check(first.n === 10 && first.lit === "HALL" && first.text.length > 20, `ten algorithms, HALL lit with its description (${JSON.stringify(first)})`);
  const fromPill = host.lines.length;
  await page.click('.reverb-mode-pill:text-is("PLATE")');
  run.check(await host.paramChange("plate_aurel_mode", fromPill) === 4, "a click on PLATE chose the plate algorithm");
  const plate = await eventually(pills, (p) => p.lit === "PLATE");
  run.check(plate.lit === "PLATE" && plate.text !== first.text, `PLATE lit, its own description (${plate.text})`);
  host.send("set plate_aurel_mode 7");
  await page.waitForFunction(() => document.querySelector(".reverb-mode-pill.active")?.textContent === "GATED").catch(() => {});
  run.check((await pills()).lit === "GATED", "a host change of the algorithm lights its pill");
  const label = () => page.evaluate(() => document.querySelector(".reverb-viz-picture--decay canvas").getAttribute("aria-label"));
  await page.waitForFunction(() => /gated/.test(document.querySelector(".reverb-viz-picture--decay canvas").getAttribute("aria-label") || "")).catch(() => {});
  run.check(/gated/.test(await label()), `the decay picture redrew for the gated algorithm (${await label()})`);
  host.send("set plate_decay 6");
  await page.waitForFunction(() => /6\.0 s/.test(document.querySelector(".reverb-viz-picture--decay canvas").getAttribute("aria-label") || "")).catch(() => {});
  run.check(/6\.0 s/.test(await label()), `and for a decay of 6 s (${await label()})`);
  await run.shot(page, "reverb-console");

  // The smallest editor.
  await page.setViewportSize({ width: 900, height: 640 });
  await waitForRepack(page);
  await page.locator('[data-rail="fxout"]').scrollIntoViewIfNeeded();
  await run.shot(page, "fx-strip-900");
  await page.locator('[data-rail="plate"]').scrollIntoViewIfNeeded();
  await run.shot(page, "reverb-console-900");
  await page.setViewportSize({ width: 1360, height: 900 });
  await waitForRepack(page);

  // The modulation matrix on the Voice page: it adds and removes routes as the cables do.
  await page.click('#page-tabs .page-tab[data-page="voice"]');
  const matrix = page.locator('[data-rail="matrix"]');
  await matrix.scrollIntoViewIfNeeded();
  run.check((await matrix.locator(".matrix-count").textContent()) === "0 / 64 routes used", "the matrix counts no routes");
  run.check(await matrix.locator(".matrix-tab").count() === 50, "one tab per modulation source");
  await matrix.locator('.matrix-chip:text-is("+ Cutoff")').click();
  const routes = await eventually(() => host.routes(), (r) => r.length === 1);
  run.check(routes.length === 1 && routes[0].source === 0 && routes[0].destination === 0, `the chip routed LFO 1 to the cutoff (${JSON.stringify(routes)})`);
  run.check(await eventually(async () => (await matrix.locator(".matrix-count").textContent()) === "1 / 64 routes used" && await matrix.locator(".matrix-row").count() === 1),
    "the matrix lists the route with its depth");
  await run.shot(page, "matrix-1360");
  await page.setViewportSize({ width: 900, height: 640 });
  await waitForRepack(page);
  await matrix.scrollIntoViewIfNeeded();
  await run.shot(page, "matrix-900");
  await matrix.locator(".matrix-remove").click();
  run.check(await eventually(async () => (await host.routes()).length === 0 && (await matrix.locator(".matrix-count").textContent()) === "0 / 64 routes used"), "its × removed the route");
});
