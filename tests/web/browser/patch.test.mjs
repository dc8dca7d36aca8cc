// The patch surface against the real editor: a cable dragged from LFO 1 to the cutoff becomes an
// engine route and is heard, its attenuator sets the depth, undo takes it out of the engine again;
// a full pool and an audio patch the panel refuses are refused with their texts; the cable layer is
// not redrawn while only the sound moves.
import { centre, drag as dragFrom, eventually, sleep, startRun } from "./harness.mjs";

const run = await startRun("patch");

// Cable drags here move the pointer in twelve steps.
const drag = (page, from, to) => dragFrom(page, from, to, 12);

// The spread in dB of the output's short-term level over a couple of LFO cycles.
async function levelSwing(host) {
  const levels = [];
  for (let i = 0; i < 24; i++) {
    levels.push((await host.level(40)).rms);
    await sleep(60);
  }
  const finite = levels.map((v) => (Number.isFinite(v) ? v : -200));
  return Math.max(...finite) - Math.min(...finite);
}

const waitForRoutes = (host, test) => eventually(() => host.routes(), test);

// The host parameter once it has settled near a value (the last of a drag's writes).
const settledParam = (host, id, want) => eventually(() => host.param(id), (v) => Math.abs(v - want) < 0.05);

const emit = (page, message) => page.evaluate((m) => window.__JUCE__.backend.emitEvent("velorin", m), message);

await run.main(async () => {
  const host = await run.host();
  // Tall enough that a filter rail's title row and its output footer are on screen together.
  const page = await run.openEditor(host, { height: 1500 });
  const refusal = page.locator("#patch-refusal");

  // A held note through a dark filter, so that a cutoff sweep is loud and clear.
  host.send("set cutoff 120");
  await page.waitForFunction(() => Number(document.querySelector('[data-param="cutoff"] .knob')?.getAttribute("aria-valuenow")) < 121);
  await emit(page, { type: "noteOn", note: 45, vel: 1 });
  await eventually(() => host.level(100), (l) => l.rms > -90);
  await sleep(400);

  // LFO 1's output jack onto the cutoff knob.
  await drag(page, page.locator('[data-jack="src:0"]'), page.locator('[data-param="cutoff"] .knob').first());
  let routes = await waitForRoutes(host, (r) => r.length === 1);
  run.check(routes.length === 1 && routes[0].source === 0 && routes[0].destination === 0,
    `the dragged cable is a route from LFO 1 to the cutoff in the engine (${JSON.stringify(routes)})`);
  run.check(await page.locator("#patch-attenuverter:not(.hidden) .atten-title").textContent() === "LFO 1 → Cutoff", "the drop opened the route's amount panel");
  await run.shot(page, "patched-lfo-to-cutoff");
  const flat = await levelSwing(host);

  // The attenuator: 60 pixels up from depth 0 is 0.9 of the travel, depth 12.
  await page.keyboard.press("Escape");
  const input = page.locator('[data-jack="dst:0:0"]');
  const p = centre(await input.boundingBox());
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.move(p.x, p.y - 60, { steps: 10 });
  await page.mouse.up();
  const depth = await settledParam(host, "mod1_depth", 12);
  run.check(Math.abs(depth - 12) < 0.05, `dragging the input's ring up 60 px set the depth to 12 (${depth})`);
  const ringText = await page.waitForFunction(
    () => document.querySelector('[data-jack="dst:0:0"]').getAttribute("aria-valuetext") === "LFO 1 depth +12.00 oct",
    ).then(() => "LFO 1 depth +12.00 oct", () => input.getAttribute("aria-valuetext"));
  run.check(ringText === "LFO 1 depth +12.00 oct", `the ring reads the amount in the destination's unit (${ringText})`);
  const readsOwn = async () => (await page.locator('[data-param="cutoff"] .knob-value').first().textContent()) ===
    await page.locator('[data-param="cutoff"] .knob').first().getAttribute("aria-valuetext");
  const ownValue = await eventually(readsOwn);
  const cutoffText = await page.locator('[data-param="cutoff"] .knob-value').first().textContent();
  run.check(ownValue,
    `once the ring is let go the cutoff knob reads its own value again (${cutoffText})`);
  const ringParts = () => page.evaluate(() => [...document.querySelectorAll('[data-jack="dst:0:0"] .jack-ring > *')]
    .map((n) => `${n.getAttribute("class")}${n.getAttribute("d") ? " arc" : ""}`).join(", "));
  const drawn = await ringParts();
  run.check(drawn === "jack-ring-track arc, jack-ring-fill arc, jack-ring-dot", `the input's ring draws its track, the depth's arc and its dot (${drawn})`);
  await run.shot(page, "depth-12");
  const swept = await levelSwing(host);
  run.check(swept > flat + 12, `the output level swings with the LFO once the depth is up (${flat.toFixed(1)} dB -> ${swept.toFixed(1)} dB)`);

  // The cables are not repainted while only the sound moves.
  const repaints = await page.evaluate(() => new Promise((resolve) => {
    let n = 0;
    const observer = new MutationObserver((list) => {
      n += list.length;
    });
    observer.observe(document.getElementById("patch-layer"), { childList: true, subtree: true, attributes: true });
    setTimeout(() => {
      observer.disconnect();
      resolve(n);
    }, 1500);
  }));
  run.check(repaints === 0, `the cable layer stayed untouched for 1.5 s of live modulation (${repaints} changes)`);
  await run.shot(page, "live-modulation");

  // In menus mode the cables show as ghosts while the pointer is on the knob they drive.
  const knobBox = centre(await page.locator('[data-param="cutoff"] .knob').first().boundingBox());
  await page.mouse.move(knobBox.x, knobBox.y);
  await page.waitForFunction(() => document.querySelector("#patch-layer .cable--ghost"));
  run.check(await page.locator("#patch-layer .cable--ghost .cable-hit").count() === 0, "hovering the cutoff shows its cable as a ghost without a grip");
  await run.shot(page, "ghost-on-hover");

  // Undo takes the depth back (a drag slowed by a busy machine may have settled into more than one
  // step), then the route edit takes the route out of the engine.
  await page.mouse.click(5, 1490);
  const inputDepth = () => input.getAttribute("aria-valuenow").then(Number);
  let presses = 0;
  while (presses < 6 && await inputDepth() !== 0) {
    const was = await inputDepth();
    await page.keyboard.press("Control+z");
    presses++;
    await eventually(inputDepth, (d) => d !== was, { ms: 10000 });
  }
  const depthBack = await settledParam(host, "mod1_depth", 0);
  run.check(Math.abs(depthBack) < 0.05 && (await host.routes()).length === 1,
    `undo put the depth back to 0 and kept the route (${presses} presses, depth ${depthBack})`);
  await run.shot(page, "depth-undone");
  await page.keyboard.press("Control+z");
  routes = await waitForRoutes(host, (r) => r.length === 0);
  run.check(routes.length === 0, `one more undo removed the route from the engine (${JSON.stringify(routes)})`);
  await page.waitForFunction(() => !document.querySelector('[data-jack="dst:0:0"].jack--patched'));
  run.check(true, "the cutoff's input shows no route after undo");
  const bare = await eventually(ringParts, (parts) => parts === "jack-ring-track arc");
  run.check(bare === "jack-ring-track arc", `with no route the input's ring draws its track alone (${bare})`);
  await run.shot(page, "undone");
  await emit(page, { type: "noteOff", note: 45 });

  // A full pool: 64 routes from the host's side, then one more cable is refused.
  await page.evaluate(() => {
    for (let slot = 0; slot < 64; slot++) window.__JUCE__.backend.emitEvent("velorin", { type: "setModRoute", slot, source: 1, destination: 30 + (slot % 12) });
  });
  routes = await waitForRoutes(host, (r) => r.length === 64);
  await page.waitForFunction(() => document.querySelectorAll(".jack--driving[data-jack='src:1']").length === 1);
  run.check(routes.length === 64, "the engine holds 64 routes");
  await run.shot(page, "64-routes");
  // The jack says why for a moment only: every title it is given is kept, so a busy machine's late
  // look still sees it.
  await page.evaluate(() => {
    const jack = document.querySelector('[data-jack="src:0"]');
    window.__srcTitles = [];
    new MutationObserver(() => window.__srcTitles.push(jack.getAttribute("title"))).observe(jack, { attributeFilter: ["title"] });
  });
  await drag(page, page.locator('[data-jack="src:0"]'), page.locator('[data-param="cutoff"] .knob').first());
  const refused = (text) => eventually(async () => await refusal.textContent() === text);
  run.check(await refused("Patch refused: matrix full — 64/64 routes in use"), `a 65th cable is refused (${await refusal.textContent()})`);
  run.check(await eventually(() => page.evaluate(() => window.__srcTitles.includes("REFUSED: matrix full — 64/64 routes in use"))), "its jack says why");
  await run.shot(page, "matrix-full");
  run.check((await host.routes()).length === 64, "the engine still holds the same 64 routes");
  await page.evaluate(() => {
    for (let slot = 0; slot < 64; slot++) window.__JUCE__.backend.emitEvent("velorin", { type: "clearModRoute", slot });
  });
  await waitForRoutes(host, (r) => r.length === 0);

  // Audio patches: FILT 1 cannot feed Filter 1; RING may feed Shape 1.
  const filt1 = page.locator('.control-module[data-rail="filter"] .rail-foot [data-jack="src:40"]');
  await drag(page, filt1, page.locator('[data-audio-in="filter1_in"]'));
  run.check(await refused("Patch refused: the engine cannot wire that source here (it is downstream)"),
    `FILT 1 into Filter 1's input is refused (${await refusal.textContent()})`);
  run.check(await host.param("filter1_in") === 0, "and Filter 1's input stays at its normal");
  await run.shot(page, "audio-refused");
  await drag(page, filt1, page.locator('[data-param="osc1_fm_in"]'));
  run.check(await refused("Patch refused: an oscillator has no audio input — use its FM selector"), "a drop on an FM selector is refused with its text");
  await run.shot(page, "fm-refused");
  const before = host.lines.length;
  await drag(page, page.locator('[data-jack="src:37"]'), page.locator('[data-audio-in="shape1_in"]'));
  run.check(await host.paramChange("shape1_in", before) === 2, "RING into Shape 1's input is patched in the host");
  await page.waitForFunction(() => document.querySelector('[data-audio-in="shape1_in"].audio-socket--patched'));
  await run.shot(page, "ring-into-shape1");
  // The signal-flow overlay: Filter 2 is off the path at SINGLE routing, the bar ends in Master.
  await page.locator('#page-tabs [data-page="circuit"]').click();
  await page.locator("#flow-toggle").click();
  await page.locator('#page-tabs [data-page="voice"]').click();
  await page.waitForFunction(() => document.querySelector('.module-sub[data-rail="filter2"].flow-dim'));
  const chips = await page.locator("#signal-flow-bar .flow-chip").allTextContents();
  run.check(chips.at(-1) === "Master" && chips.includes("Filter 1") && !chips.includes("Filter 2"), `the flow bar lists the path (${chips.join(" › ")})`);
  run.check(await page.locator('.control-module[data-rail="filter"].flow-lit').count() === 1, "Filter 1 is lit, Filter 2 dimmed");
  await run.shot(page, "signal-flow");
  await page.locator('#page-tabs [data-page="circuit"]').click();
  await page.locator("#flow-toggle").click();
  await page.locator('#page-tabs [data-page="voice"]').click();

  await page.locator('#patch-mode-toggle').click();
  await page.waitForFunction(() => document.querySelector("#patch-layer .cable--audio.cable--patched"));
  run.check(true, "in cables mode the patched audio input is drawn as a cable");
  await run.shot(page, "cables-mode-audio");

  // A cable's grip in cables mode: a press released after 5 pixels is a tap (the amount panel),
  // a pull of 8 pixels or more unplugs the route.
  await drag(page, page.locator('[data-jack="src:0"]'), page.locator('[data-param="cutoff"] .knob').first());
  routes = await waitForRoutes(host, (r) => r.length === 1);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.querySelector('#patch-layer g[data-slot="0"] .cable-hit'));
  const grip = await page.evaluate(() => {
    const hit = document.querySelector('#patch-layer g[data-slot="0"] .cable-hit');
    const m = hit.getScreenCTM();
    const len = hit.getTotalLength();
    for (const f of [0.5, 0.4, 0.6, 0.3, 0.7, 0.2, 0.8]) {
      const p = hit.getPointAtLength(len * f);
      const x = m.a * p.x + m.c * p.y + m.e;
      const y = m.b * p.x + m.d * p.y + m.f;
      if (document.elementFromPoint(x, y) === hit) return { x, y };
    }
    return null;
  });
  run.check(grip !== null, "the cable has a grip that takes the pointer");
  if (grip) {
    await page.mouse.move(grip.x, grip.y);
    await page.mouse.down();
    await page.mouse.move(grip.x + 3, grip.y + 4, { steps: 3 });
    await page.mouse.up();
    await page.waitForSelector("#patch-attenuverter:not(.hidden)");
    run.check(await eventually(async () => await page.locator("#patch-attenuverter .atten-title").textContent() === "LFO 1 → Cutoff" && (await host.routes()).length === 1),
      "a press on the cable released 5 px away opens its amount panel and keeps the route");
    await run.shot(page, "cable-tapped");
    await page.keyboard.press("Escape");
    await page.mouse.move(grip.x, grip.y);
    await page.mouse.down();
    await page.mouse.move(grip.x, grip.y + 12, { steps: 4 });
    await page.mouse.up();
    routes = await waitForRoutes(host, (r) => r.length === 0);
    run.check(routes.length === 0 && await eventually(async () => await page.locator('#patch-layer g[data-slot="0"]').count() === 0),
      `pulling the cable 12 px unplugs it from the engine (${JSON.stringify(routes)})`);
    await run.shot(page, "cable-yanked");
  }
});
