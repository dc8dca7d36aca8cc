// The page's speed in the real editor (a benchmark, never a test): boot time from navigation to
// every control drawn, in a warm browser and with a fresh profile, each page's draw and a full
// rebuild; while a 4-note chord plays on the Voice page (1360 x 900) the frames drawn per second,
// the page's main-thread time per second (with the mouse pointer away, then resting over the
// console, then with a modulated knob), and the bytes and messages per second the host sends
// (the messages' own bytes and the bytes on the wire); the main-thread time once idle, at rest from
// 10 s after the sound of one chord and of 20 more has ended, and on the
// effects with their meters moving; a drop in the effects chain editor; the openings of the
// keyboard dock, the settings dialog, the About screen, the update banner and the storage notice;
// at the 760 px step the Seq page and a press on the title row's edge cue; the patch browser's
// opening and its refill per search keystroke over a folder of 300 patches, and a factory patch
// loaded from it; the cable layer's repaint after a scroll, the patch menu and a route chosen from
// it, and the signal-flow overlay.
//   node tests/web/bench/page_bench.mjs build/tests/editor_page_host [runs]

import { execFileSync } from "node:child_process";
import { mkdirSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";

import { startRun, sleep } from "../browser/harness.mjs";

const runs = Number(process.argv[3] || 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const showTab = (page, label) =>
  page.evaluate((l) => [...document.querySelectorAll("#page-tabs [role=tab]")].find((t) => t.textContent.trim() === l)?.click(), label);

async function mainThreadMsPerSecond(page, seconds) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const read = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const a = await read();
  await sleep(seconds * 1000);
  const b = await read();
  await cdp.detach();
  return ((b.TaskDuration - a.TaskDuration) * 1000) / seconds;
}

// Bytes the host's side of each of its connections has sent so far (the socket's own count, after
// any compression), by the peer's address, read with ss; empty where ss cannot tell.
function wireBytesSent(port) {
  try {
    const out = execFileSync("ss", ["-tinH", "state", "established", `( sport = :${port} )`], { encoding: "utf8" });
    return new Map([...out.matchAll(/\S+:\d+\s+(\S+:\d+)[^]*?bytes_sent:(\d+)/g)].map((m) => [m[1], Number(m[2])]));
  } catch {
    return new Map();
  }
}

// What the connections open at the end sent since the start: a connection that closed in between
// (the browser's idle page load) takes its bytes with it, and must not count as bytes unsent.
function wireBytesSince(before, after) {
  let sum = 0;
  for (const [peer, bytes] of after) sum += bytes - (before.get(peer) || 0);
  return sum;
}

// The messages the host sends the page per second while it runs for the given seconds, with their
// bytes (as the page receives them, and on the wire). Timed apart from the main thread: the
// inspector's copy of every frame it receives costs the page's renderer time of its own.
async function hostTraffic(page, port, seconds) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Network.enable");
  const received = { bytes: 0, messages: 0 };
  cdp.on("Network.webSocketFrameReceived", (e) => {
    received.bytes += e.response.payloadData.length;
    received.messages++;
  });
  const wire = wireBytesSent(port);
  await sleep(seconds * 1000);
  const wireBytes = wireBytesSince(wire, wireBytesSent(port));
  await cdp.detach();
  return { kbPerSecond: received.bytes / 1024 / seconds, messagesPerSecond: received.messages / seconds, wireKbPerSecond: wireBytes / 1024 / seconds };
}

// The page's main-thread time per second over the given seconds, then the host's traffic.
async function pageLoad(page, port, seconds) {
  const ms = await mainThreadMsPerSecond(page, seconds);
  return { ms, ...(await hostTraffic(page, port, seconds)) };
}

// Frames the browser drew (composited with something changed) and the page's animation frames,
// per second, from a trace.
async function framesPerSecond(page, seconds) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", (e) => events.push(...e.value));
  await cdp.send("Tracing.start", { categories: "devtools.timeline,disabled-by-default-devtools.timeline.frame", transferMode: "ReportEvents" });
  await sleep(seconds * 1000);
  const done = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
  await cdp.send("Tracing.end");
  await done;
  await cdp.detach();
  const count = (name) => events.filter((e) => e.name === name).length / seconds;
  return { drawn: count("DrawFrame"), animation: count("FireAnimationFrame") };
}

const waitForControls = (page) => page.waitForFunction(() => document.querySelector("[data-param]") !== null);
const twoFrames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

const run = await startRun("page-bench");
await run.main(async () => {
  const host = await run.host();
  const context = await run.browser();
  const page = await context.newPage();
  // Each timed view is closed again and its frame drawn before the next is timed.
  await page.addInitScript(() => {
    window.settled = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });
  const address = await host.address();
  const port = Number(new URL(address).port);

  // A fresh profile each time: nothing cached, nothing stored.
  const freshBoots = [];
  for (let i = 0; i < runs; i++) {
    const fresh = await run.browser(`fresh-${i}`);
    const p = await fresh.newPage();
    await p.setViewportSize({ width: 1360, height: 900 });
    const t0 = Date.now();
    await p.goto(await host.address());
    await waitForControls(p);
    await twoFrames(p);
    freshBoots.push(Date.now() - t0);
    await fresh.close();
  }
  await page.setViewportSize({ width: 1360, height: 900 });
  const boots = [];
  for (let i = 0; i < runs + 1; i++) {
    const t0 = Date.now();
    await page.goto(await host.address());
    await waitForControls(page);
    await twoFrames(page);
    if (i > 0) boots.push(Date.now() - t0);  // the first fills the browser's caches
  }
  console.log(`boot (navigation to every control drawn): warm browser median ${median(boots)} ms, fresh profile median ${median(freshBoots)} ms, of ${runs}`);

  const tabs = await page.evaluate(() => [...document.querySelectorAll("#page-tabs [role=tab]")].map((t) => t.textContent.trim()));
  for (const name of tabs) {
    const times = [];
    for (let i = 0; i < runs; i++) {
      times.push(await page.evaluate(async (label) => {
        const tab = [...document.querySelectorAll("#page-tabs [role=tab]")].find((t) => t.textContent.trim() === label);
        const t0 = performance.now();
        tab.click();
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        return performance.now() - t0;
      }, name));
    }
    console.log(`page "${name}" drawn after a tab click: median ${median(times).toFixed(1)} ms`);
  }

  // A browser window at the 760 px step: the Seq page drawn with the sequencer across the pane and
  // the cues on the rows that scroll sideways, and a press on the title row's cue until the row has
  // scrolled and its cues show what it now hides (with reduced motion, so the scroll is not eased).
  const wide = page.viewportSize();
  await page.setViewportSize({ width: 760, height: 800 });
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.waitForFunction(() => document.querySelector(".topbar .edge-cue--after.edge-cue--shown") !== null);
  const narrowSeq = [];
  const cuePresses = [];
  for (let i = 0; i < runs; i++) {
    narrowSeq.push(await page.evaluate(async () => {
      const tab = (key) => document.querySelector(`#page-tabs .page-tab[data-page="${key}"]`);
      tab("voice").click();
      const t0 = performance.now();
      tab("arp").click();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - t0;
    }));
    cuePresses.push(await page.evaluate(async () => {
      const row = document.querySelector(".topbar");
      row.scrollLeft = 0;
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const t0 = performance.now();
      row.querySelector(".edge-cue--after").click();
      while (!row.querySelector(".edge-cue--before.edge-cue--shown") || row.scrollLeft < 1) {
        await new Promise((r) => requestAnimationFrame(r));
        if (performance.now() - t0 > 5000) break;
      }
      return performance.now() - t0;
    }));
  }
  await page.setViewportSize(wide);
  await page.emulateMedia({ reducedMotion: null });
  console.log(`at 760 px: the Seq page drawn after a tab click in median ${median(narrowSeq).toFixed(1)} ms; ` +
    `a press on the title row's edge cue to the row scrolled and its cues shown in median ${median(cuePresses).toFixed(1)} ms`);

  const docks = [];
  for (let i = 0; i < runs; i++) {
    docks.push(await page.evaluate(async () => {
      const toggle = document.getElementById("keyboard-toggle");
      const t0 = performance.now();
      toggle.click();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const ms = performance.now() - t0;
      toggle.click();
      await settled();
      return ms;
    }));
  }
  console.log(`keyboard dock opened and laid out: median ${median(docks).toFixed(1)} ms`);

  // The settings dialog sets every control from the state in force at each opening; the About
  // screen is built at its first opening and only shown after that.
  const dialogs = [];
  const abouts = [];
  for (let i = 0; i < runs; i++) {
    dialogs.push(await page.evaluate(async () => {
      const toggle = document.getElementById("settings-toggle");
      const t0 = performance.now();
      toggle.click();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const ms = performance.now() - t0;
      toggle.click();
      await settled();
      return ms;
    }));
    abouts.push(await page.evaluate(async () => {
      const t0 = performance.now();
      document.querySelector(".logo").click();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const ms = performance.now() - t0;
      document.querySelector("#about-overlay .velorin-modal-close").click();
      await settled();
      return ms;
    }));
  }
  console.log(`settings dialog opened: median ${median(dialogs).toFixed(1)} ms; About screen opened: first ${abouts[0].toFixed(1)} ms, median ${median(abouts).toFixed(1)} ms`);

  // The update banner shown by an answer and hidden by the next (0.0.0 is never newer); a required
  // update shows whatever was pressed before.
  const banners = [];
  for (let i = 0; i < runs; i++) {
    banners.push(await page.evaluate(async () => {
      const answer = (version, extra = {}) => ({ ok: true, version, downloadUrl: "https://example.invalid/v", notes: "", ...extra });
      const t0 = performance.now();
      window.velorinFromHost.updateInfo(answer("99.0.0", { minimumVersion: "99.0.0" }));
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const ms = performance.now() - t0;
      window.velorinFromHost.updateInfo(answer("0.0.0"));
      await settled();
      return ms;
    }));
  }
  console.log(`update banner shown: median ${median(banners).toFixed(1)} ms`);

  // The storage notice shown by the storage's word that changes are not being kept, and hidden by
  // the next that they are.
  const storageBanners = [];
  for (let i = 0; i < runs; i++) {
    storageBanners.push(await page.evaluate(async (n) => {
      const say = (detail) => window.dispatchEvent(new CustomEvent("velorin-storage-state", { detail }));
      const t0 = performance.now();
      say({ saving: false, reason: `the disk is full (${n})` });
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const ms = performance.now() - t0;
      say({ saving: true, reason: "" });
      await settled();
      return ms;
    }, i));
  }
  console.log(`storage notice shown: median ${median(storageBanners).toFixed(1)} ms`);

  // The folder fills while the editor is open; the library's idle check lists the new files. Each
  // file is written under a hidden name and renamed into place, so no scan finds one half written.
  mkdirSync(run.env.VELORIN_PATCH_DIR, { recursive: true });
  for (let i = 0; i < 300; i++) {
    const file = path.join(run.env.VELORIN_PATCH_DIR, `bench-${i}.b${i}.json`);
    writeFileSync(path.join(run.env.VELORIN_PATCH_DIR, `.bench-${i}.tmp`), JSON.stringify({
      schema: "velorin.patch", format: 12, id: `b${i}`, name: `Bench Patch ${i}`, author: "", tags: ["bench"],
      category: ["Pad", "Bass", "Keys"][i % 3], values: { cutoff: 200 + i, reso: (i % 7) / 2 }, routes: [],
    }));
    renameSync(path.join(run.env.VELORIN_PATCH_DIR, `.bench-${i}.tmp`), file);
  }
  await page.click("#patch-chip");
  await page.waitForFunction(() => document.querySelectorAll("#preset-browser .preset-row").length >= 300, null, { timeout: 30000 });
  await page.keyboard.press("Escape");
  const opens = [];
  const keystrokes = [];
  for (let i = 0; i < runs; i++) {
    opens.push(await page.evaluate(async () => {
      const t0 = performance.now();
      document.getElementById("patch-chip").click();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - t0;
    }));
    keystrokes.push(await page.evaluate(async () => {
      const search = document.getElementById("preset-search");
      const t0 = performance.now();
      for (const text of ["b", "be", "ben", "benc", "bench 1"]) {
        search.value = text;
        search.dispatchEvent(new Event("input"));
      }
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return (performance.now() - t0) / 5;
    }));
    await page.keyboard.press("Escape");
  }
  console.log(`patch browser over 300 patches: opened in median ${median(opens).toFixed(1)} ms, refilled per search keystroke in median ${median(keystrokes).toFixed(1)} ms`);

  // Two factory patches loaded in turn from the browser's rows over the Voice page, as the editor
  // opens: the click to the console drawn anew.
  await showTab(page, "Voice");
  await page.click("#patch-chip");
  const factoryIds = await page.$$eval("#preset-browser .preset-row", (rows) =>
    rows.map((r) => r.dataset.id).filter((id) => id.startsWith("factory:") && id !== "factory:init").slice(0, 2));
  const loads = [];
  for (let i = 0; i < 2 * runs; i++) {
    loads.push(await page.evaluate(async (id) => {
      const row = document.querySelector(`#preset-browser .preset-row[data-id="${id}"]`);
      const t0 = performance.now();
      row.click();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - t0;
    }, factoryIds[i % 2]));
  }
  await page.keyboard.press("Escape");
  console.log(`a factory patch loaded from the browser and drawn: median ${median(loads).toFixed(1)} ms`);

  // The Voice page at the top, as it opens: scope, meter, curves and pictures on show; the effects'
  // rails below the fold. Idle is measured once the streams' idle rule has stopped them.
  await showTab(page, "Voice");
  await page.evaluate(() => document.getElementById("controls-pane")?.scrollTo(0, 0));
  await sleep(4000);
  const idle = await pageLoad(page, port, 5);
  for (const note of [48, 55, 60, 64]) await page.evaluate((n) => window.__JUCE__.backend.emitEvent("velorin", { type: "noteOn", note: n, vel: 0.8 }), note);
  await sleep(500);
  const playing = await pageLoad(page, port, 5);
  const frames = await framesPerSecond(page, 3);
  // The mouse pointer resting over the console, as a player's usually is: the browser then hit
  // tests the page again after any frame that laid it out.
  await page.mouse.move(700, 500);
  await sleep(300);
  const pointed = await mainThreadMsPerSecond(page, 5);
  // LFO 1 on the cutoff: the knob's ring and the filter's curve move with every modulation frame.
  await page.evaluate(() => window.__JUCE__.backend.emitEvent("velorin", { type: "setModRoute", slot: 0, source: 0, destination: 0 }));
  host.send("set mod1_depth 2");
  await sleep(800);
  const modulated = await mainThreadMsPerSecond(page, 5);
  await page.evaluate(() => window.__JUCE__.backend.emitEvent("velorin", { type: "clearModRoute", slot: 0 }));
  await page.mouse.move(0, 0);
  for (const note of [48, 55, 60, 64]) await page.evaluate((n) => window.__JUCE__.backend.emitEvent("velorin", { type: "noteOff", note: n }), note);
  // At rest: from 10 s after the chord's release has ended, over 5 s; then the same after 20 more
  // short chords.
  await sleep(11000);
  const rest = await mainThreadMsPerSecond(page, 5);
  for (let i = 0; i < 20; i++) {
    for (const note of [48, 55, 60, 64]) await page.evaluate((n) => window.__JUCE__.backend.emitEvent("velorin", { type: "noteOn", note: n, vel: 0.8 }), note);
    await sleep(150);
    for (const note of [48, 55, 60, 64]) await page.evaluate((n) => window.__JUCE__.backend.emitEvent("velorin", { type: "noteOff", note: n }), note);
    await sleep(150);
  }
  await sleep(11000);
  const rest20 = await mainThreadMsPerSecond(page, 5);
  console.log(`while a chord plays: ${frames.drawn.toFixed(1)} frames drawn per second (${frames.animation.toFixed(1)} animation frames), main thread ${playing.ms.toFixed(1)} ms per second`);
  console.log(`  with the mouse pointer resting over the console: ${pointed.toFixed(1)} ms per second; and with LFO 1 on the cutoff: ${modulated.toFixed(1)} ms per second`);
  console.log(`  from the host: ${playing.messagesPerSecond.toFixed(1)} messages, ${playing.kbPerSecond.toFixed(0)} KB per second (${playing.wireKbPerSecond.toFixed(0)} KB per second on the wire)`);
  console.log(`main thread while idle: ${idle.ms.toFixed(1)} ms per second (${idle.messagesPerSecond.toFixed(1)} messages per second from the host)`);
  console.log(`main thread at rest from 10 s after the sound ends: ${rest.toFixed(1)} ms per second after one chord, ${rest20.toFixed(1)} after 20 more`);

  // The effects with five of them switched in and a chord playing: the meters, the rig's and the
  // reverb's pictures moving on screen.
  for (const id of ["amp_on", "comp_on", "eq_on", "tape_on", "plate_on"]) host.send(`set ${id} 1`);
  await showTab(page, "FX");
  await page.evaluate(() => document.querySelector('[data-rail="amp"]')?.scrollIntoView({ block: "start" }));
  for (const note of [48, 55, 60, 64]) await page.evaluate((n) => window.__JUCE__.backend.emitEvent("velorin", { type: "noteOn", note: n, vel: 0.8 }), note);
  await sleep(800);
  console.log(`main thread on the effects, meters moving under a chord: ${(await mainThreadMsPerSecond(page, 5)).toFixed(1)} ms per second`);
  // The reverb's console on screen: its motion picture steps with the meter frames, so it adds no
  // display frames of its own.
  await page.evaluate(() => document.querySelector('[data-rail="plate"]')?.scrollIntoView({ block: "start" }));
  await sleep(500);
  const reverb = await framesPerSecond(page, 3);
  console.log(`the reverb console on screen under a chord: ${reverb.animation.toFixed(1)} animation frames, ${reverb.drawn.toFixed(1)} drawn per second`);
  for (const note of [48, 55, 60, 64]) await page.evaluate((n) => window.__JUCE__.backend.emitEvent("velorin", { type: "noteOff", note: n }), note);

  // A drop in the chain editor: the delay dragged onto the amplifier's place and back to its own,
  // each timed from the release to the strip and the cables drawn.
  await page.evaluate(() => document.querySelector('[data-rail="fxout"]')?.scrollIntoView({ block: "start" }));
  const drops = [];
  for (let i = 0; i < runs * 2; i++) {
    drops.push(await page.evaluate(async (back) => {
      const chip = (slot) => document.querySelector(`.chain-chip[data-slot="${slot}"]`);
      const at = (node) => {
        const r = node.getBoundingClientRect();
        return { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, pointerId: 7, button: 0, bubbles: true };
      };
      const [moving, onto] = back ? [chip("tape"), chip("modfx")] : [chip("tape"), chip("amp")];
      moving.dispatchEvent(new PointerEvent("pointerdown", at(moving)));
      moving.dispatchEvent(new PointerEvent("pointermove", { ...at(moving), clientX: at(moving).clientX + 12 }));
      moving.dispatchEvent(new PointerEvent("pointermove", at(onto)));
      const t0 = performance.now();
      moving.dispatchEvent(new PointerEvent("pointerup", at(onto)));
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - t0;
    }, i % 2 === 1));
    await sleep(150);
  }
  console.log(`chain editor: a drop drawn (strip and cables) in median ${median(drops).toFixed(1)} ms`);
  for (const id of ["amp_on", "comp_on", "eq_on", "tape_on", "plate_on"]) host.send(`set ${id} 0`);
  await sleep(500);

  // The cable layer with every cable drawn: 64 routes repainted after a scroll of the console.
  await page.evaluate(() => {
    document.querySelector('#page-tabs [data-page="voice"]')?.click();
    for (let slot = 0; slot < 64; slot++) {
      window.__JUCE__.backend.emitEvent("velorin", { type: "setModRoute", slot, source: slot % 3, destination: [0, 9, 15, 17, 26, 30, 31, 32][slot % 8] });
    }
  });
  await sleep(1000);
  if (await page.evaluate(() => !document.body.classList.contains("mode-cables"))) await page.locator("#patch-mode-toggle").click();
  const scrolls = [];
  for (let i = 0; i < runs * 4; i++) {
    scrolls.push(await page.evaluate(async (step) => {
      const pane = document.getElementById("controls-pane");
      const t0 = performance.now();
      pane.scrollBy(0, step);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return performance.now() - t0;
    }, i % 2 ? -40 : 40));
  }
  console.log(`cables mode, 64 routes: a console scroll repainted in a median ${median(scrolls).toFixed(1)} ms (two frames)`);
  for (let slot = 0; slot < 64; slot++) await page.evaluate((n) => window.__JUCE__.backend.emitEvent("velorin", { type: "clearModRoute", slot: n }), slot);
  await page.locator("#patch-mode-toggle").click();
  await sleep(500);

  // The patch surface's floating views on the Voice page: the cutoff's source menu (every source),
  // then choosing LFO 1 from it (the route drawn everywhere and its amount panel opened).
  const menus = [];
  const patches = [];
  for (let i = 0; i < runs; i++) {
    menus.push(await page.evaluate(async () => {
      const control = document.querySelector('[data-param="cutoff"]');
      const t0 = performance.now();
      control.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - t0;
    }));
    patches.push(await page.evaluate(async () => {
      const item = document.querySelector("#patch-menu .patch-menu-item:not(.patch-menu-item--disabled)");
      const t0 = performance.now();
      item.click();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - t0;
    }));
    await page.evaluate(() => document.querySelector("#patch-attenuverter .atten-unpatch")?.click());
    await sleep(200);
  }
  console.log(`patch menu of every source opened in median ${median(menus).toFixed(1)} ms; a route chosen from it drawn with its amount panel in median ${median(patches).toFixed(1)} ms`);

  // The signal-flow overlay: switching it on and off restyles every rail, the page tabs and the bar.
  await page.locator('#page-tabs [data-page="circuit"]').click();
  const flows = [];
  for (let i = 0; i < runs * 2; i++) {
    flows.push(await page.evaluate(async () => {
      const toggle = document.getElementById("flow-toggle");
      const t0 = performance.now();
      toggle.click();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - t0;
    }));
  }
  console.log(`signal-flow overlay switched in median ${median(flows).toFixed(1)} ms`);
  await page.locator('#page-tabs [data-page="voice"]').click();
});
