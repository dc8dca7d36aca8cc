// The page layout in headless chromium over the engine's real registry: every page draws, every
// rail and header control of the registry is on screen exactly once (counted against the
// membership audit), rails in one column never overlap, a control on each page writes its
// parameter, and a rebuild leaves one Volume fader, one meter and one CABLES button.
//   node layout.check.mjs <bundled app.js> <registry.json>
// The page is served by a small server of this script over a temporary folder, without the
// plug-in; the page's messages are caught where the plug-in's bridge would take them.
// Screenshots of each page at each width go to $VELORIN_SCREENSHOTS (default: a fresh folder).
// Exit 77 (skipped) when chromium or playwright-core is missing outside CI; inside CI that fails.

import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { uiCoverage } from "../../../web/src/layout/coverage.js";
import { resolveMaster } from "../../../web/src/vocab/master.js";
import { GROUPS } from "../../../web/src/vocab/rails.js";
import { resolveRail } from "../../../web/src/vocab/resolve-rail.js";

const [bundlePath, registryPath] = process.argv.slice(2);
const chromiumPath = process.env.VELORIN_CHROMIUM || "/usr/bin/chromium";
const webDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../../web");

function missing(what) {
  if (process.env.CI) {
    console.error(`page layout check: ${what}`);
    process.exit(1);
  }
  console.log(`page layout check skipped: ${what} (scripts/setup.sh installs it)`);
  process.exit(77);
}

if (!existsSync(chromiumPath)) missing(`no chromium at ${chromiumPath}`);
let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch {
  missing("playwright-core is not installed (npm ci in tests/web)");
}
if (!bundlePath || !existsSync(bundlePath) || !registryPath || !existsSync(registryPath)) {
  console.error("usage: node layout.check.mjs <bundled app.js> <registry.json>");
  process.exit(2);
}

let failures = 0;
function check(ok, what, detail) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}${!ok && detail !== undefined ? `: ${JSON.stringify(detail).slice(0, 600)}` : ""}`);
  if (!ok) failures++;
}

const registry = JSON.parse(readFileSync(registryPath, "utf8"));
const order = registry.map((d) => d.id);
const has = (id) => order.includes(id);
const coverage = uiCoverage(order);

// What each page draws: its rails, the effects under the voice page, the VCA stacks and the header.
const chrome = [...resolveMaster(order, has), ...GROUPS.filter((g) => g.strip).flatMap((g) => {
  const r = resolveRail(g, order, has);
  return [...r.ids, ...r.toggles];
})];
function expectedOn(page) {
  const ids = new Set(chrome);
  for (const g of GROUPS) {
    if (g.page !== page && !(page === "voice" && g.page === "fx")) continue;
    const r = resolveRail(g, order, has);
    for (const id of [...r.ids, ...r.toggles]) ids.add(id);
  }
  return ids;
}

// Only these paths exist; nothing from the request reaches a file path.
const served = mkdtempSync(join(tmpdir(), "velorin-page-layout-"));
const shots = process.env.VELORIN_SCREENSHOTS || mkdtempSync(join(tmpdir(), "velorin-layout-shots-"));
mkdirSync(shots, { recursive: true });
mkdirSync(join(served, "presets"));
copyFileSync(join(webDir, "index.html"), join(served, "index.html"));
copyFileSync(join(webDir, "style.css"), join(served, "style.css"));
copyFileSync(join(webDir, "presets", "factory-bank.mjs"), join(served, "presets", "factory-bank.mjs"));
copyFileSync(bundlePath, join(served, "app.js"));
const FILES = new Map([
  ["/", ["index.html", "text/html"]],
  ["/style.css", ["style.css", "text/css"]],
  ["/app.js", ["app.js", "text/javascript"]],
  ["/presets/factory-bank.mjs", [join("presets", "factory-bank.mjs"), "text/javascript"]],
]);
const server = http.createServer((req, res) => {
  const entry = FILES.get(new URL(req.url, "http://localhost").pathname);
  if (!entry) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { "Content-Type": `${entry[1]}; charset=utf-8`, "Cache-Control": "no-store" });
  res.end(readFileSync(join(served, entry[0])));
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const origin = `http://127.0.0.1:${server.address().port}`;

// In the page: the parameter id of every control built for one (a caption that is itself a menu
// stands for its selector), the rails of each column that overlap, and a few counts.
function survey() {
  const ids = [];
  for (const node of document.querySelectorAll(".app [data-param]")) ids.push(node.dataset.param);
  const folded = [];
  for (const node of document.querySelectorAll(".app .knob-label-menu")) {
    const cell = node.closest("[data-param]");
    if (cell) folded.push(cell.dataset.param);
  }
  const overlaps = [];
  for (const col of document.querySelectorAll(".pane-col")) {
    const rails = [...col.children].filter((n) => n.dataset.rail).map((n) => [n.dataset.rail, n.getBoundingClientRect()]);
    for (let i = 1; i < rails.length; i++) {
      if (rails[i][1].top < rails[i - 1][1].bottom - 0.5) overlaps.push([rails[i - 1][0], rails[i][0]]);
    }
  }
  const cols = [...document.querySelectorAll(".pane-col")].filter((c) => !c.parentElement.closest(".pane-col"))
    .map((c) => c.getBoundingClientRect()).sort((a, b) => a.left - b.left);
  for (let i = 1; i < cols.length; i++) {
    if (cols[i].left < cols[i - 1].right - 0.5 && cols[i].top < cols[i - 1].bottom && cols[i - 1].top < cols[i].bottom) {
      overlaps.push(["column", i]);
    }
  }
  return {
    ids, folded, overlaps,
    faders: document.querySelectorAll("#master-strip [data-param='volume']").length,
    meters: document.querySelectorAll(".output-meter").length,
    cables: document.querySelectorAll("#patch-mode-toggle").length,
    rails: [...document.querySelectorAll("[data-rail]")].map((n) => n.dataset.rail),
  };
}

const PAGES = [["voice", "Voice"], ["arp", "Seq"], ["circuit", "Circuit"], ["fx", "FX"]];
let browser;
try {
  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  const seenAnywhere = new Set();
  for (const width of [1360, 900, 600]) {
    const page = await browser.newPage({ viewport: { width, height: 900 } });
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.addInitScript(() => {
      window.__sent = [];
      window.__JUCE__ = { backend: { emitEvent: (name, msg) => window.__sent.push(msg) } };
    });
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => typeof window.velorinFromHost?.ready === "function");
    const empty = await page.evaluate(() => document.getElementById("sections").textContent);
    if (width === 1360) {
      await page.evaluate(() => window.velorinFromHost.ready({ params: [] }));
      check(await page.evaluate(() => document.getElementById("sections").textContent === "No parameters reported by the engine."),
        "an empty registry says so", empty);
    }
    await page.evaluate((params) => window.velorinFromHost.ready({ params, routes: [], host: { version: "0", format: "check" } }), registry);

    for (const [key, title] of PAGES) {
      await page.click(`#page-tabs .page-tab[data-page="${key}"]`);
      await page.waitForTimeout(50);
      const s = await page.evaluate(survey);
      const expected = expectedOn(key === "fx" ? "voice" : key);
      const counts = new Map();
      for (const id of s.ids) counts.set(id, (counts.get(id) || 0) + 1);
      const twice = [...counts].filter(([, n]) => n > 1).map(([id]) => id);
      const present = new Set([...s.ids, ...foldedSelectors(s.folded)]);
      const lost = [...expected].filter((id) => !present.has(id));
      const stray = [...present].filter((id) => !expected.has(id));
      for (const id of present) seenAnywhere.add(id);
      check(twice.length === 0 && lost.length === 0 && stray.length === 0,
        `${width}px ${title}: every control of the page once`, { twice, lost, stray });
      check(s.overlaps.length === 0, `${width}px ${title}: no rails overlap`, s.overlaps);
      check(s.faders === 1 && s.meters === 1 && s.cables === 1, `${width}px ${title}: one fader, one meter, one CABLES button`,
        [s.faders, s.meters, s.cables]);
      if (key === "fx") {
        const fxTop = await page.evaluate(() => {
          const pane = document.getElementById("controls-pane");
          return document.getElementById("fx-section-head").getBoundingClientRect().top - pane.getBoundingClientRect().top;
        });
        const lit = await page.evaluate(() => document.querySelector("#page-tabs .page-tab.active")?.dataset.page);
        check(Math.abs(fxTop) <= 1 && lit === "fx", `${width}px FX: the pane scrolled to the effects and FX is lit`, [fxTop, lit]);
      }
      await page.screenshot({ path: join(shots, `${key}-${width}.png`) });

      // a control of the page writes its parameter: a knob dragged up, on the page's own rails
      const railKey = { voice: "filter", fx: "comp", arp: "arp", circuit: "bends" }[key];
      const knob = page.locator(`[data-rail="${railKey}"] .knob-cell .knob`).first();
      const id = await knob.evaluate((n) => n.closest("[data-param]").dataset.param);
      await page.evaluate(() => {
        window.__sent.length = 0;
      });
      await knob.scrollIntoViewIfNeeded();
      const box = await knob.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2, box.y - 40, { steps: 4 });
      await page.mouse.up();
      const sent = await page.evaluate((pid) => window.__sent.filter((m) => m.type === "setParam" && m.id === pid), id);
      check(sent.length > 0, `${width}px ${title}: dragging ${id} sends its value`, sent.length);
    }
    check(errors.length === 0, `${width}px: no page errors`, errors);
    await page.close();
  }
  await edgeCases(browser);
  const drawn = coverage.rails + coverage.master;
  check(seenAnywhere.size === drawn, `the pages draw ${drawn} controls over all (${coverage.rails} on rails, ${coverage.master} in the header)`,
    seenAnywhere.size);
} catch (err) {
  check(false, String(err && err.stack ? err.stack : err));
} finally {
  if (browser) await browser.close();
  server.close();
  rmSync(served, { recursive: true, force: true });
}
console.log(`screenshots in ${shots}`);
process.exit(failures ? 1 : 0);

// A stored page that no longer exists, a parameter no table places, a registry without the pitch
// depth, VCA 2's dot, and the FX tab on the voice page.
async function edgeCases(browser) {
  const page = await browser.newPage({ viewport: { width: 1360, height: 900 } });
  await page.addInitScript(() => {
    window.__JUCE__ = { backend: { emitEvent: () => {} } };
    if (!sessionStorage.getItem("seeded")) {
      sessionStorage.setItem("seeded", "1");
      localStorage.setItem("velorin-page", "mod");
    }
  });
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => typeof window.velorinFromHost?.ready === "function");
  const params = registry.filter((d) => d.id !== "master_pitch_depth")
    .concat([{ id: "zz_new_knob", name: "New Knob", min: 0, max: 1, def: 0, value: 0, unit: "" }]);
  await page.evaluate((p) => window.velorinFromHost.ready({ params: p }), params);
  const lit = () => page.evaluate(() => document.querySelector("#page-tabs .page-tab.active")?.dataset.page);
  check(await lit() === "voice", "a stored page \"mod\" opens the voice page");
  const badge = await page.evaluate(() => {
    const tab = document.querySelector('#page-tabs .page-tab[data-page="circuit"]');
    return [tab.querySelector(".page-tab-badge")?.textContent, tab.title];
  });
  check(badge[0] === "1" && badge[1] === '1 parameter(s) no rail claims — see the "Other" panel', "one leftover: the Circuit tab's badge and tooltip", badge);
  check(await page.evaluate(() => Boolean(document.querySelector('.strip-cluster--master [data-param="master_pitch_src"]'))),
    "without its depth knob the pitch source is a control of its own in the PITCH cluster");

  const dot = () => page.evaluate(() => document.querySelector('[data-rail="outb"] .outb-led').classList.contains("active"));
  const push = (values) => page.evaluate((v) => window.velorinFromHost.paramsChanged(v), values);
  await push({ outb_level: 0, outb_in: 0 });
  const dark = await dot();
  await push({ outb_level: 0.5 });
  const byLevel = await dot();
  await push({ outb_level: 0, outb_in: 1 });
  const byInput = await dot();
  check(!dark && byLevel && byInput, "VCA 2's dot: dark at 0 and NORM, lit by its Volume or its In", [dark, byLevel, byInput]);

  const kept = await page.evaluate(() => {
    const rail = document.querySelector('[data-rail="osc1"]');
    document.querySelector('#page-tabs .page-tab[data-page="fx"]').click();
    return rail.isConnected;
  });
  check(kept && await lit() === "fx", "the FX tab on the voice page lights FX without a rebuild");
  await page.click('#page-tabs .page-tab[data-page="circuit"]');
  const other = await page.evaluate(() => [...document.querySelectorAll('[data-rail="other"] [data-param]')].map((n) => n.dataset.param));
  check(other.length === 1 && other[0] === "zz_new_knob", "the leftover is drawn on the Circuit page's Other rail", other);
  await page.close();
}

// A knob whose caption is a selector's menu stands for that selector too.
function foldedSelectors(depthIds) {
  const out = [];
  for (const id of depthIds) {
    if (id.endsWith("_tune_amt")) out.push(id.replace(/_tune_amt$/, "_tune_mode"));
    else if (id === "env_to_cutoff") out.push("filter_env_src");
    else if (id === "filter2_env_to_cutoff") out.push("filter2_env_src");
    else if (id === "master_pitch_depth") out.push("master_pitch_src");
  }
  return out;
}
