// A musician's session in the real editor, with the processor rendering in the same process, at
// each host rate of the table: boot, the four pages, the cutoff turned, an LFO patched onto it with
// a cable, a chord on the on-screen keyboard moving the scope and the meter, a factory patch loaded
// and heard, saved under a new name into a library folder of its own, edits undone and redone, and
// a reload of the page, with a key still down, that finds everything as it was left. Checks read
// the engine, the processor and the page's text; a screenshot of each step is kept.
import { mkdtempSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";

import { FACTORY_BANK } from "../../../web/presets/factory-bank.mjs";
import { GROUPS_BY_KEY } from "../../../web/src/vocab/rails.js";
import { PAGES } from "../../../web/src/vocab/pages.js";
import { fmt } from "../../../web/src/vocab/readouts.js";
import { registryFixture } from "../unit/support/fixtures.mjs";
import { centre, drag, eventually, startRun, until, waitForBoot } from "./harness.mjs";

const RATES = [48000, 44100, 96000];
const SILENT_DB = -90;
const HEARD_DB = -60;
const CHORD = [60, 64, 67];
const defs = new Map(registryFixture().map((d) => [d.id, d]));

// A rail each tab shows.
const PAGE_RAILS = { voice: "filter", fx: "tape", arp: "seq", circuit: "display" };

// Every trace the scope draws (the centre line is a single segment): its vertical extent as a
// share of the canvas height, so a check reads what the page drew without reading pixels.
const watchScope = () => {
  const proto = CanvasRenderingContext2D.prototype;
  const { beginPath, lineTo, stroke } = proto;
  let lo = Infinity;
  let hi = -Infinity;
  let points = 0;
  window.__scope = { traces: 0, swing: 0 };
  proto.beginPath = function () {
    if (this.canvas.id === "scope") [lo, hi, points] = [Infinity, -Infinity, 0];
    return beginPath.call(this);
  };
  proto.lineTo = function (x, y) {
    if (this.canvas.id === "scope") [lo, hi, points] = [Math.min(lo, y), Math.max(hi, y), points + 1];
    return lineTo.call(this, x, y);
  };
  proto.stroke = function (...args) {
    if (this.canvas.id === "scope" && points > 16) {
      window.__scope.traces++;
      window.__scope.swing = (hi - lo) / this.canvas.height;
    }
    return stroke.apply(this, args);
  };
};

const near = (a, b) => Math.abs(a - b) <= Math.max(1e-3, Math.abs(b) * 1e-4);
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const knob = (page, id) => page.locator(`[data-param="${id}"] .knob`).first();
const readout = (page, id) => page.locator(`[data-param="${id}"] .knob-value`).first().textContent();
const chip = (page) => page.evaluate(() => ({
  name: document.getElementById("patch-chip-name").textContent,
  edited: document.getElementById("patch-chip").dataset.edited === "1",
  dot: !document.getElementById("patch-chip-dot").classList.contains("hidden"),
}));
const route = (r) => `${r.slot}:${r.source}:${r.destination}`;

// A knob dragged up by dy pixels; returns its value once the processor and the engine hold it.
async function turn(s, id, dy) {
  const k = knob(s.page, id);
  await k.scrollIntoViewIfNeeded();
  const p = centre(await k.boundingBox());
  await s.page.mouse.move(p.x, p.y);
  await s.page.mouse.down();
  await s.page.mouse.move(p.x, p.y - dy, { steps: 8 });
  await s.page.mouse.up();
  return settled(s, id, k);
}

// The value the control shows once the processor and the engine hold it. The control is read
// again each time: an echo of a value sent earlier in the drag can reach the page after its last
// write, and the next push puts it right.
async function settled(s, id, control) {
  let want;
  await until(async () => {
    want = Number(await control.getAttribute("aria-valuenow"));
    return near(await s.host.param(id), want) && near(await s.host.engineParam(id), want);
  }, `the processor and the engine hold the page's ${id}`,
  { seen: async () => `page ${want}, processor ${await s.host.param(id)}, engine ${await s.host.engineParam(id)}` });
  return want;
}

// The page's readout and the processor's value agree, and the engine holds it (it takes a value
// at its next block).
async function shows(s, id, what) {
  const read = async () => ({ v: await s.host.param(id), text: await readout(s.page, id), engine: await s.host.engineParam(id) });
  const agree = ({ v, text, engine }) => text === fmt(defs.get(id), v) && near(engine, v);
  const now = await eventually(read, agree);
  s.run.check(agree(now), `${s.tag} ${what}: ${id} reads ${now.text}, the processor and the engine hold ${now.v}`);
  return now.v;
}

async function engineRoutes(s, test, what) {
  return until(async () => {
    const r = await s.host.routes();
    return test(r) ? r : null;
  }, what, { seen: async () => `routes ${(await s.host.routes()).map(route).join(" ") || "none"}` });
}

// The processor's value once it is near want.
async function reaches(s, id, want, what) {
  return until(async () => near(await s.host.param(id), want), what, {
    seen: async () => `${id} ${await s.host.param(id)}, undo/redo ${await s.page.evaluate(() =>
      ["undo-btn", "redo-btn"].map((b) => (document.getElementById(b).disabled ? "off" : "on")).join("/"))}`,
  });
}

// The patch file of that name in the folder, once it is whole.
function savedPatch(dir, name) {
  for (const f of readdirSync(dir).filter((n) => n.endsWith(".json") && n !== "library.json")) {
    try {
      const patch = JSON.parse(readFileSync(path.join(dir, f), "utf8"));
      if (patch.name === name) return patch;
    } catch {
      // Still being written.
    }
  }
  return null;
}

// A screenshot named for the rate and the state it shows.
async function shot(s, what) {
  s.shots++;
  await s.run.shot(s.page, `${s.rate}-${what}`);
}

const blurControls = (page) => page.locator("body").click({ position: { x: 5, y: 5 } });
const level = async (s, ms) => (await s.host.level(ms)).rms;

async function identity(s, test, what) {
  return until(async () => {
    const id = await s.host.patchIdentity();
    return test(id) ? id : null;
  }, what);
}

async function boot(s) {
  s.context.on("console", (m) => {
    if (m.type() === "error" && !m.text().startsWith("Failed to load resource")) s.errors.push(m.text());
  });
  s.context.on("response", (r) => {
    if (r.status() >= 400) s.errors.push(`${r.status()} ${r.url()}`);
  });
  s.page = await s.run.openEditor(s.host, { context: s.context, height: 1000 });
  const id = await identity(s, (i) => i.name === "Init", "the processor names the boot's patch");
  const c = await chip(s.page);
  s.run.check(!id.edited && c.name === "Init" && !c.edited, `${s.tag} the editor boots on Init, unedited, in the header and the processor`);
  await shows(s, "cutoff", "at boot");
  const lit = await s.page.locator('.page-tab[aria-selected="true"]').textContent();
  s.run.check(lit === "Voice", `${s.tag} the Voice tab is lit (${lit})`);
}

async function switchPages(s) {
  for (const p of PAGES) {
    await s.page.click(`.page-tab[data-page="${p.key}"]`);
    const drawn = await s.page.evaluate(() => [...document.querySelectorAll(".control-module[data-rail], .module-sub[data-rail]")]
      .map((n) => n.dataset.rail));
    const want = GROUPS_BY_KEY.get(PAGE_RAILS[p.key]);
    const title = await s.page.locator(`[data-rail="${want.key}"] .module-title`).first().textContent();
    const page = p.key === "fx" ? "voice" : p.key;
    const strays = drawn.filter((k) => {
      const g = GROUPS_BY_KEY.get(k);
      return g && !g.strip && g.page !== page && !(page === "voice" && g.page === "fx");
    });
    const lit = await s.page.evaluate(() => document.querySelector('.page-tab[aria-selected="true"]').dataset.page);
    s.run.check(lit === p.key && title === want.title && strays.length === 0,
      `${s.tag} the ${p.title} tab is lit and draws its rails, ${want.title} among them (strays: ${strays.join(", ") || "none"})`);
    if (p.key === "fx") {
      const scrolled = (pane) => Math.abs(pane.gap) < 2 || (pane.gap > 0 && pane.end);
      const pane = await eventually(() => s.page.evaluate(() => {
        const p = document.getElementById("controls-pane");
        const gap = document.getElementById("fx-section-head").getBoundingClientRect().top - p.getBoundingClientRect().top;
        return { gap, end: p.scrollTop > 0 && p.scrollTop + p.clientHeight >= p.scrollHeight - 1 };
      }), scrolled);
      s.run.check(scrolled(pane),
        `${s.tag} the FX tab scrolls the effects up to the pane's top, as far as the pane scrolls (${pane.gap.toFixed(1)} px)`);
    }
    await shot(s, `page-${p.key}`);
  }
  await s.page.click('.page-tab[data-page="voice"]');
  const stored = await s.run.storedValue("velorin-page", "voice", { configHome: s.config });
  s.run.check(stored === "voice", `${s.tag} back on the Voice page, the page remembers it (${stored})`);
}

async function turnCutoff(s) {
  const before = await s.host.param("cutoff");
  const after = await turn(s, "cutoff", 40);
  s.run.check(after > before * 1.5, `${s.tag} turning the cutoff up raises the processor's cutoff (${before} -> ${after})`);
  await shows(s, "cutoff", "after the turn");
  await until(async () => (await chip(s.page)).dot && (await s.host.patchIdentity()).edited, "the patch is marked edited");
  s.run.check(true, `${s.tag} the turn marks Init edited in the header and the processor`);
}

// A cable from LFO 1's output onto the cutoff knob; returns the engine's route once it is there.
async function cableToCutoff(s) {
  const before = (await s.host.routes()).map(route);
  await drag(s.page, s.page.locator('[data-jack="src:0"]'), knob(s.page, "cutoff"));
  const routes = await engineRoutes(s, (r) => r.length === before.length + 1, "the cable is a route");
  return routes.find((r) => !before.includes(route(r)));
}

const cutoffInput = (s, r) => s.page.locator(`[data-jack="dst:${r.destination}:0"]`);

// The route's depth set by dragging its input's ring up; returns it once the engine holds it.
async function ringUp(s, r, dy) {
  const input = cutoffInput(s, r);
  const p = centre(await input.boundingBox());
  await s.page.mouse.move(p.x, p.y);
  await s.page.mouse.down();
  await s.page.mouse.move(p.x, p.y - dy, { steps: 6 });
  await s.page.mouse.up();
  return settled(s, depthId(r), input);
}

const depthId = (r) => `mod${r.slot + 1}_depth`;

async function patchCable(s) {
  const r = await cableToCutoff(s);
  s.run.check(r.source === 0 && r.destination === 0, `${s.tag} the cable is a route from LFO 1 to the cutoff in the engine (${route(r)})`);
  const panel = await s.page.locator("#patch-attenuverter:not(.hidden) .atten-title").textContent();
  s.run.check(panel === "LFO 1 → Cutoff", `${s.tag} the drop opens the route's amount (${panel})`);
  await s.page.keyboard.press("Escape");
  const depth = await ringUp(s, r, 30);
  const text = await cutoffInput(s, r).getAttribute("aria-valuetext");
  s.run.check(depth > 1 && text.startsWith("LFO 1 depth +"), `${s.tag} the input's ring sets the route's depth in the engine (${depth}) and reads it (${text})`);
}

async function playChord(s) {
  await s.page.click("#keyboard-toggle");
  await s.page.locator(".control-module--scope").scrollIntoViewIfNeeded();
  await until(async () => (await level(s, 200)) < SILENT_DB, "the output is silent");
  const quiet = await s.page.evaluate(() => window.__scope.swing);
  const points = [];
  for (const n of CHORD) {
    const b = await s.page.locator(`#keyboard-keys [data-note="${n}"]`).boundingBox();
    points.push({ x: b.x + b.width / 2, y: b.y + b.height * 0.9, id: n });
  }
  const touch = await s.context.newCDPSession(s.page);
  await touch.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: points });
  const lit = () => s.page.evaluate(() => [...document.querySelectorAll("#keyboard-keys .kbd-key.active")].map((k) => Number(k.dataset.note)));
  await until(async () => same(await lit(), CHORD), "the chord's keys light");
  s.run.check(true, `${s.tag} three fingers on C4, E4 and G4 light their keys`);
  const heard = await until(async () => {
    const v = await level(s, 200);
    return v > HEARD_DB ? v : null;
  }, "the chord sounds");
  const voices = await until(async () => {
    const text = await s.page.textContent("#voice-count");
    return text === `${CHORD.length} voices` ? text : null;
  }, "the voice count follows the chord", { seen: () => s.page.textContent("#voice-count") });
  s.run.check(true, `${s.tag} the chord sounds (${heard.toFixed(1)} dBFS) and the page counts ${voices}`);
  const fill = () => s.page.evaluate(() => Math.max(0, ...[...document.querySelectorAll(".output-meter .meter-bar")].map((b) => Number(b.getAttribute("aria-valuenow")) || 0)));
  await until(async () => (await fill()) > 30, "the meter rises");
  const traced = await until(async () => {
    const sc = await s.page.evaluate(() => window.__scope);
    return sc.swing > 0.2 ? sc : null;
  }, "the scope draws the chord");
  s.run.check(quiet < 0.05, `${s.tag} the meter rises (${(await fill()).toFixed(1)} %) and the scope's trace spans ${(traced.swing * 100).toFixed(0)} % of its height (${(quiet * 100).toFixed(0)} % before)`);
  await shot(s, "chord-held");
  await touch.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  await until(async () => (await lit()).length === 0, "the keys go dark");
  s.run.check(true, `${s.tag} lifting the fingers releases the chord`);
  await touch.detach();
}

async function loadFactoryPatch(s) {
  // The first shipped patch with nothing patched into the cutoff yet, so that a new cable is the
  // cutoff's first input.
  const preset = FACTORY_BANK.presets.find((p) => !p.routes.some((r) => r.destination === 0));
  await s.page.click("#patch-chip");
  await s.page.locator(`#preset-browser .preset-row[data-id="${preset.id}"]`).click();
  await identity(s, (i) => i.id === preset.id, `${preset.name} is loaded`);
  await s.page.click("#preset-browser .preset-close");
  const cutoff = await s.host.param("cutoff");
  const want = preset.values.cutoff ?? defs.get("cutoff").def;
  s.run.check(near(cutoff, want), `${s.tag} ${preset.name} puts its cutoff into the processor (${cutoff})`);
  const routes = await engineRoutes(s, (r) => r.length === preset.routes.length, "the patch's routes replace the cable");
  s.run.check(same(routes.map(route), preset.routes.map(route)), `${s.tag} and its routes into the engine (${routes.length})`);
  const c = await chip(s.page);
  s.run.check(c.name === preset.name && !c.edited, `${s.tag} the header names it, unedited`);
  await shows(s, "cutoff", `with ${preset.name}`);
  await until(async () => (await level(s, 100)) < SILENT_DB, "the chord's tail is gone");
  const a = preset.audition;
  const boxes = [];
  for (const n of a.notes) boxes.push(await s.page.locator(`#keyboard-keys [data-note="${n}"]`).boundingBox());
  const touch = await s.context.newCDPSession(s.page);
  await touch.send("Input.dispatchTouchEvent", {
    type: "touchStart", touchPoints: boxes.map((b, i) => ({ x: b.x + b.width / 2, y: b.y + b.height * 0.85, id: i + 1 })),
  });
  const heard = await until(async () => {
    const v = await level(s, 150);
    return v > HEARD_DB ? v : null;
  }, `${preset.name} sounds`);
  await shot(s, "factory-heard");
  await touch.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  await touch.detach();
  s.run.check(true, `${s.tag} ${preset.name} is heard from the on-screen keyboard (${heard.toFixed(1)} dBFS)`);
  s.preset = preset;
}

async function saveAsNew(s) {
  s.name = `Session ${s.rate}`;
  await s.page.click("#patch-save-as");
  await s.page.waitForSelector("#preset-browser .inline-name:focus");
  await s.page.keyboard.press("Control+a");
  await s.page.keyboard.type(s.name);
  await s.page.keyboard.press("Enter");
  const file = await until(() => savedPatch(s.dir, s.name), "the patch is a file");
  const id = await identity(s, (i) => i.name === s.name, "the processor names the saved patch");
  s.run.check(id.id === file.id && !id.edited, `${s.tag} the processor holds the saved patch by its id, unedited`);
  s.run.check(near(file.values.cutoff, await s.host.param("cutoff")), `${s.tag} the file holds the sound (cutoff ${file.values.cutoff})`);
  const wantTold = [`Saved "${s.name}" as a new patch.`, `Your patches live in ${s.dir}`];
  const told = await eventually(() => s.page.evaluate(() => [".save-warning", ".store-text"].map((c) => document.querySelector(`#preset-browser ${c}`)?.textContent)),
    (t) => same(t, wantTold));
  s.run.check(same(told, [`Saved "${s.name}" as a new patch.`, `Your patches live in ${s.dir}`]), `${s.tag} the browser says where it saved it (${told.join(" / ")})`);
  await shot(s, "saved-browser");
  await s.page.click("#preset-browser .preset-close");
  const c = await eventually(() => chip(s.page), (now) => now.name === s.name && !now.edited);
  s.run.check(c.name === s.name && !c.edited, `${s.tag} the header names "${c.name}", unedited`);
  s.savedId = file.id;
}

// Presses an undo or redo key until the page's state passes the test; each press waits for the
// page to be rebuilt by the step it applied. A drag the page saw pause for the history's settle time
// is two steps, so the count is not fixed. Returns the presses.
async function pressUntil(s, combo, test, what) {
  const pageState = () => s.page.evaluate(() => ({
    reso: Number(document.querySelector('[data-param="reso"] .knob').getAttribute("aria-valuenow")),
    redoOff: document.getElementById("redo-btn").disabled,
  }));
  for (let presses = 1; presses <= 8; presses++) {
    await s.page.evaluate(() => {
      document.querySelector('[data-rail="filter"]').dataset.before = "1";
    });
    await s.page.keyboard.press(combo);
    await s.page.waitForFunction(() => document.querySelector('[data-rail="filter"]')?.dataset.before === undefined);
    if (test(await pageState())) return presses;
  }
  throw new Error(`eight presses of ${combo} and still not: ${what}`);
}

async function undoAndRedo(s) {
  const reso = await s.host.param("reso");
  const kept = (await s.host.routes()).map(route);
  const raised = await turn(s, "reso", 30);
  const r = await cableToCutoff(s);
  await s.page.keyboard.press("Escape");
  const depth = await ringUp(s, r, 20);
  await until(async () => (await s.host.patchIdentity()).edited, "the edits mark the patch");
  s.run.check(raised > reso && depth > 1,
    `${s.tag} three edits: the resonance up (${reso} -> ${raised}), a cable ${route(r)}, its depth ${depth}`);

  await blurControls(s.page);
  const undos = await pressUntil(s, "Control+z", (p) => near(p.reso, reso), "undo reaches the resonance before the edits");
  await engineRoutes(s, (routes) => same(routes.map(route), kept), "undo takes the cable out");
  await reaches(s, "reso", reso, "undo puts the resonance back");
  await until(async () => !(await s.host.patchIdentity()).edited && !(await chip(s.page)).dot, "the patch is unedited again");
  s.run.check(undos >= 3, `${s.tag} undo (${undos} steps) takes the cable out of the engine and the resonance back; the patch is unedited again`);
  await shows(s, "reso", "after the undo");
  await shot(s, "undone");

  const redos = await pressUntil(s, "Control+Shift+z", (p) => p.redoOff, "redo reaches the newest edit");
  const back = await engineRoutes(s, (routes) => routes.length === kept.length + 1, "redo patches the cable again");
  await reaches(s, "reso", raised, "redo raises the resonance again");
  await reaches(s, depthId(r), depth, "redo sets the cable's depth again");
  await until(async () => near(await s.host.engineParam(depthId(r)), depth), "the engine holds the depth again");
  await until(async () => (await s.host.patchIdentity()).edited && (await chip(s.page)).dot, "the patch is edited again");
  s.run.check(redos === undos && same(back.map(route).sort(), [...kept, route(r)].sort()), `${s.tag} redo (${redos} steps) brings the cable (${route(r)}), its depth and the resonance back; the patch is edited`);
  await shows(s, "reso", "after the redo");
  await shot(s, "redone");
  s.left = { routes: back.map(route), cable: r, reso: raised, depth, cutoff: await s.host.param("cutoff") };
}

async function reloadPage(s) {
  await s.page.click('.page-tab[data-page="circuit"]');
  // A key is still down on the on-screen keyboard when the page reloads.
  const key = centre(await s.page.locator('#keyboard-keys [data-note="48"]').boundingBox());
  await s.page.mouse.move(key.x, key.y);
  await s.page.mouse.down();
  await until(async () => (await level(s, 100)) > HEARD_DB, "the key sounds");
  await s.page.reload();
  await waitForBoot(s.page);
  await s.page.mouse.up();
  const tail = await until(async () => {
    const v = await level(s, 200);
    return v < SILENT_DB ? { v } : null;
  }, "the key held through the reload is released", { seen: async () => `${await level(s, 200)} dBFS` });
  s.run.check(true, `${s.tag} a key held through the reload is released (${tail.v} dBFS)`);
  const c = await until(async () => {
    const now = await chip(s.page);
    return now.name === s.name ? now : null;
  }, "the reloaded page names the patch");
  const id = await eventually(() => s.host.patchIdentity(), (i) => i.edited && i.id === s.savedId);
  const label = await s.page.getAttribute("#patch-chip", "aria-label");
  s.run.check(c.edited && c.dot && label.startsWith(`Patch ${s.name}, edited.`) && id.edited && id.id === s.savedId,
    `${s.tag} after a reload the header names "${c.name}" with its edited mark, as the processor does`);
  const state = await s.page.evaluate(() => ({
    tab: document.querySelector('.page-tab[aria-selected="true"]').dataset.page,
    dock: !document.getElementById("keyboard-dock").classList.contains("hidden"),
    undo: document.getElementById("undo-btn").disabled,
  }));
  s.run.check(state.tab === "circuit" && state.dock && state.undo,
    `${s.tag} the Circuit page it was left on and the open keyboard come back, with a fresh history (${JSON.stringify(state)})`);
  await shot(s, "reloaded-circuit");

  await s.page.click('.page-tab[data-page="voice"]');
  const routes = (await s.host.routes()).map(route);
  const input = cutoffInput(s, s.left.cable);
  const depth = await s.host.engineParam(depthId(s.left.cable));
  s.run.check(same(routes, s.left.routes) && near(depth, s.left.depth) && near(Number(await input.getAttribute("aria-valuenow")), depth),
    `${s.tag} the engine keeps the cable (${routes.join(" ")}) at its depth, and the page draws it (${await input.getAttribute("aria-valuetext")})`);
  s.run.check(near(await shows(s, "reso", "after the reload"), s.left.reso) && near(await shows(s, "cutoff", "after the reload"), s.left.cutoff),
    `${s.tag} the values are as they were left`);
}

const STEPS = [
  ["boot", boot],
  ["pages", switchPages],
  ["cutoff", turnCutoff],
  ["cable", patchCable],
  ["chord", playChord],
  ["factory", loadFactoryPatch],
  ["save", saveAsNew],
  ["undo", undoAndRedo],
  ["reload", reloadPage],
];

const run = await startRun("session");
await run.main(async () => {
  for (const rate of RATES) {
    const started = Date.now();
    const dir = mkdtempSync(path.join(run.home, `patches-${rate}-`));
    // Each rate's run starts as a new player's: its own patch folder, configuration and browser.
    const config = path.join(run.home, `config-${rate}`);
    const host = await run.host({ rate, env: { VELORIN_PATCH_DIR: dir, XDG_CONFIG_HOME: config } });
    const context = await run.browser(`rate-${rate}`);
    await context.addInitScript(watchScope);
    const s = { run, rate, tag: `[${rate / 1000} kHz]`, dir, config, host, context, page: null, shots: 0, errors: [] };
    for (const [name, step, skip] of STEPS) {
      if (skip) {
        console.log(`skip ${s.tag} ${name}: ${skip}`);
        continue;
      }
      const [t, shots] = [Date.now(), s.shots];
      await step(s);
      if (s.shots === shots) await shot(s, name);
      console.log(`${s.tag} ${name} took ${Date.now() - t} ms`);
    }
    run.check(s.errors.length === 0, `${s.tag} the page logged no errors${s.errors.length ? `: ${s.errors.join(" | ")}` : ""}`);
    await context.close();
    await host.stop();
    console.log(`${s.tag} session took ${((Date.now() - started) / 1000).toFixed(1)} s`);
  }
});
