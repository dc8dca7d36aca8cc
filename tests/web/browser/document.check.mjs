// The page document and its theme in headless chromium: the skeleton as served, the theme's start-up
// rule and toggle, the column widths, the layers' stacking order and the steps by window width.
//   node document.check.mjs <bundled app.js>
// The page is served by a small server of this script over a temporary folder, without the plug-in.
// A screenshot of each checked state goes to $VELORIN_SCREENSHOTS (default: a fresh temporary folder).
// Exit 77 (skipped) when chromium or playwright-core is missing outside CI; inside CI that fails.

import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const [bundlePath] = process.argv.slice(2);
const chromiumPath = process.env.VELORIN_CHROMIUM || "/usr/bin/chromium";
const webDir = resolve(dirname(fileURLToPath(import.meta.url)), "../../../web");

function missing(what) {
  if (process.env.CI) {
    console.error(`page document check: ${what}`);
    process.exit(1);
  }
  console.log(`page document check skipped: ${what} (scripts/setup.sh installs it)`);
  process.exit(77);
}

if (!existsSync(chromiumPath)) missing(`no chromium at ${chromiumPath}`);
let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch {
  missing("playwright-core is not installed (npm ci in tests/web)");
}
if (!bundlePath || !existsSync(bundlePath)) {
  console.error("usage: node document.check.mjs <bundled app.js> (build the target velorin_page_bundle)");
  process.exit(2);
}

let failures = 0;
function check(ok, what, detail) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}${!ok && detail !== undefined ? `: ${JSON.stringify(detail)}` : ""}`);
  if (!ok) failures++;
}
const near = (a, b, tol = 0.5) => Math.abs(a - b) <= tol;

// The served folder: the page as the plug-in serves it, and a copy without the theme button.
const served = mkdtempSync(join(tmpdir(), "velorin-page-doc-"));
const profile = mkdtempSync(join(tmpdir(), "velorin-page-profile-"));
const shots = process.env.VELORIN_SCREENSHOTS || mkdtempSync(join(tmpdir(), "velorin-page-shots-"));
mkdirSync(shots, { recursive: true });
mkdirSync(join(served, "presets"));
const indexHtml = readFileSync(join(webDir, "index.html"), "utf8");
writeFileSync(join(served, "index.html"), indexHtml);
const withoutToggle = indexHtml.replace(/<button id="theme-toggle"[^>]*>[^<]*<\/button>/, "");
writeFileSync(join(served, "no-toggle.html"), withoutToggle);
copyFileSync(join(webDir, "style.css"), join(served, "style.css"));
copyFileSync(join(webDir, "presets", "factory-bank.mjs"), join(served, "presets", "factory-bank.mjs"));
copyFileSync(bundlePath, join(served, "app.js"));

// Only these paths exist; nothing from the request reaches a file path.
const FILES = new Map([
  ["/", ["index.html", "text/html"]],
  ["/no-toggle.html", ["no-toggle.html", "text/html"]],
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

// The skeleton: each parent's element children in order (CSS selectors, "*" for any).
const ORDER = [
  ["body", ["div.app", "div#preset-browser.preset-overlay.hidden", "div#settings-modal.settings-modal-overlay.hidden", "script"]],
  [".app", ["div.chrome", "div#notice-mount.notice-mount", "div#signal-flow-bar.flow-bar.hidden", "main.rig-console",
    "div#keyboard-dock.hidden", "div.perf-bar", "div#scope-park.hidden", "div#prefs-park.hidden",
    "svg#patch-layer.patch-layer", "div#patch-attenuverter.patch-floating", "div#patch-menu.patch-floating",
    "div#choice-menu.patch-floating"]],
  [".chrome", ["div.chrome-rows", "div.chrome-side"]],
  [".chrome-rows", ["header.topbar.panel", "div#perf-band.perf-band.panel"]],
  [".topbar", ["div.logo", "nav#page-tabs.page-tabs", "button#patch-prev", "button#patch-chip", "button#patch-next",
    "button#patch-save", "button#patch-save-as", "div#master-out"]],
  [".logo", ["span.logo-mark", "h1"]],
  ["#patch-chip", ["span#patch-chip-name", "span#patch-chip-dot.hidden"]],
  ["#perf-band", ["button#patch-mode-toggle.btn.small", "div#header-tools"]],
  ["#patch-mode-toggle", ["span.led", "span"]],
  ["#header-tools", ["button#keyboard-toggle", "button#settings-toggle"]],
  [".chrome-side", ["div#master-strip.master-strip.panel", "div#vca-stacks.vca-stacks.panel"]],
  [".rig-console", ["section#controls-pane.controls-pane"]],
  ["#controls-pane", ["div#sections", "div#sections-wide", "div#fx-section-head.hidden", "div#sections-fx-strip", "div#sections-fx"]],
  ["#fx-section-head", ["h2"]],
  ["#keyboard-dock", ["*", "#keyboard-keys"]],
  ["#keyboard-dock > :first-child", ["button#kbd-oct-down", "#kbd-range-label", "button#kbd-oct-up",
    "#kbd-arp-indicator.hidden", "button#kbd-close-btn"]],
  [".perf-bar", ["*", "#perf-jacks", "span#patch-refusal"]],
  ["#scope-park", ["#scope-host"]],
  ["#scope-host", ["canvas#scope", "canvas#spectrum.hidden", "*"]],
  ["#scope-host > :last-child", ["#scope-caption", "label", "label"]],
  ["#prefs-park", ["#console-prefs"]],
  ["#console-prefs", ["label.ui-scale-picker", "button#theme-toggle.btn.small.theme-toggle"]],
  [".ui-scale-picker", ["select#ui-scale"]],
  ["#settings-modal", ["div#settings-backdrop", "div.settings-dialog"]],
  [".settings-dialog", [".settings-dialog-head", ".settings-dialog-body", ".settings-dialog-foot"]],
  [".settings-dialog-head", ["svg", "h2#settings-dialog-title", "button#settings-close-btn"]],
  [".settings-dialog-body", ["section.settings-section", "section.settings-section", "section.settings-section"]],
  [".settings-dialog-foot", [".settings-footnote", "button#settings-done-btn"]],
];

// Attributes and texts, as the page's script and the player see them.
const FACTS = [
  ["html", { lang: "en" }],
  ["title", {}, "Velorin"],
  ["meta[charset]", { charset: "utf-8" }],
  [".logo h1 > span", {}, "VELORIN"],
  ["#page-tabs", { role: "tablist", "aria-label": "Console pages" }],
  ["#patch-prev", { "aria-label": "Previous patch" }, "‹"],
  ["#patch-chip", { "aria-live": "polite" }],
  ["#patch-chip-name", {}, "…"],
  ["#patch-next", { "aria-label": "Next patch" }, "›"],
  ["#patch-save", {}, "SAVE"],
  ["#patch-save-as", {}, "SAVE AS"],
  ["#patch-save-as > .patch-word-wide", {}, "SAVE "],
  ["#patch-mode-toggle", { "aria-pressed": "false", title: "Toggle cables visibility" }, "CABLES"],
  ["#keyboard-toggle", { title: "Toggle On-Screen Keyboard", "aria-label": "Toggle On-Screen Keyboard" }],
  ["#keyboard-toggle > svg", {}],
  ["#settings-toggle", { title: "Open Settings", "aria-label": "Open Settings" }],
  ["#settings-toggle > svg", {}],
  ["#master-strip", { "data-rail": "master-strip" }],
  ["#fx-section-head > h2", {}, "Effects"],
  ["#keyboard-dock", { "aria-label": "On-Screen Keyboard" }],
  ["#kbd-oct-down", {}, "◀ OCT"],
  ["#kbd-range-label", {}, "OCT 2 · [C2 – C5]"],
  ["#kbd-oct-up", {}, "OCT ▶"],
  ["#kbd-arp-indicator", {}, "ARP ACTIVE"],
  ["#kbd-close-btn", { title: "Close Keyboard", "aria-label": "Close Keyboard" }, "✕"],
  [".perf-bar", { "aria-label": "Performance sources" }],
  [".perf-bar > :first-child", {}, "Performance0 voices"],
  ["output#voice-count", {}, "0 voices"],
  ["#patch-refusal", { role: "status", "aria-live": "polite" }, ""],
  ["#scope-park", { "aria-hidden": "true" }],
  ["#scope", { role: "img", "aria-label": "Triggered oscilloscope" }],
  ["#spectrum", { "aria-label": "Live output spectrum with harmonic markers" }],
  ["#scope-caption", {}, "Scope"],
  ["select#scope-scale", { "aria-label": "Oscilloscope vertical scale" }],
  ["select#scope-zoom", { "aria-label": "Oscilloscope time base" }],
  ["#prefs-park", { "aria-hidden": "true" }],
  ["#ui-scale", { "aria-label": "Console scale" }],
  ["#theme-toggle", { "aria-label": "Switch to light theme" }, "☀︎"],
  ["#patch-layer", { "aria-hidden": "true" }],
  ["#settings-modal", { role: "dialog", "aria-modal": "true", "aria-labelledby": "settings-dialog-title" }],
  ["#settings-dialog-title", {}, "Velorin Settings"],
  ["#settings-close-btn", { "aria-label": "Close Settings" }, "✕"],
  [".settings-footnote", {}, "Velorin Synthesizer • Preferences saved automatically"],
  ["#settings-done-btn", {}, "Done"],
];

// Runs in the page: the served document, parsed as it arrives (before the script touches it).
async function readSkeleton({ order, facts, path }) {
  const doc = new DOMParser().parseFromString(await (await fetch(path)).text(), "text/html");
  const problems = [];
  for (const [parentSel, patterns] of order) {
    const parent = doc.querySelector(parentSel);
    const kids = parent ? [...parent.children] : [];
    const ok = kids.length === patterns.length && kids.every((k, i) => k.matches(patterns[i]));
    if (!ok) problems.push([parentSel, kids.map((k) => k.tagName.toLowerCase() + (k.id ? `#${k.id}` : "") + (k.className && typeof k.className === "string" ? `.${k.className.trim().split(/\s+/).join(".")}` : ""))]);
  }
  for (const [sel, attrs, text] of facts) {
    const node = doc.querySelector(sel);
    if (!node) {
      problems.push([sel, "missing"]);
      continue;
    }
    for (const [name, value] of Object.entries(attrs)) {
      if (node.getAttribute(name) !== value) problems.push([sel, name, node.getAttribute(name)]);
    }
    if (text !== undefined && node.textContent.replace(/\s*\n\s*/g, "") !== text) problems.push([sel, "text", node.textContent]);
  }
  const links = doc.querySelectorAll("link");
  const scripts = doc.querySelectorAll("script");
  const last = doc.body.lastElementChild;
  const rows = [...doc.querySelectorAll(".settings-row")];
  return {
    problems,
    oneStyleSheet: links.length === 1 && links[0].getAttribute("rel") === "stylesheet" && links[0].getAttribute("href") === "style.css",
    scriptLast: scripts.length === 1 && last === scripts[0] && last.getAttribute("type") === "module" && last.getAttribute("src") === "app.js",
    sectionTitles: [...doc.querySelectorAll(".settings-section > h3.settings-section-title")].map((h) => h.textContent),
    rowsWellFormed: rows.length > 0 && rows.every((r) => r.querySelector(":scope > .settings-label-col > label.settings-label")
      && r.querySelector(":scope > .settings-label-col > .settings-sub") && r.querySelector(":scope > .settings-ctrl-col")),
    floating: [...doc.querySelectorAll(".patch-floating")].map((e) => e.id),
    uniqueIds: new Set([...doc.querySelectorAll("[id]")].map((e) => e.id)).size === doc.querySelectorAll("[id]").length,
  };
}

// Runs in the page: boxes of the regions, in CSS pixels.
function measure() {
  const box = (sel) => {
    const e = document.querySelector(sel);
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  };
  const topbar = document.querySelector(".topbar");
  const h1 = getComputedStyle(document.querySelector(".logo h1"));
  return {
    app: box(".app"), chrome: box(".chrome"), rows: box(".chrome-rows"), side: box(".chrome-side"),
    topbar: box(".topbar"), band: box("#perf-band"), chip: box("#patch-chip"), layer: box("#patch-layer"),
    topbarScrolls: topbar.scrollWidth > topbar.clientWidth + 1,
    topbarOneLine: (() => {
      const r = [...topbar.children].map((e) => e.getBoundingClientRect()).filter((b) => b.height > 0);
      return Math.max(...r.map((b) => b.top)) < Math.min(...r.map((b) => b.bottom));
    })(),
    topbarStyle: [getComputedStyle(topbar).flexWrap, getComputedStyle(topbar).overflowX, getComputedStyle(topbar).overflowY],
    h1: [h1.fontSize, h1.letterSpacing],
    appPadding: getComputedStyle(document.querySelector(".app")).padding,
    saveAs: document.getElementById("patch-save-as").innerText.trim(),
    pageScrolls: document.scrollingElement.scrollHeight > innerHeight || document.scrollingElement.scrollWidth > innerWidth,
  };
}

// Runs in the page: column boxes as the packer makes them, and modules standing directly in the pane.
function addColumns() {
  const host = document.getElementById("sections");
  const make = (tag, cls, text, attrs = {}) => {
    const e = document.createElement(tag);
    e.className = cls;
    e.textContent = text;
    e.style.height = "72px";
    e.dataset.probe = "1";
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
    host.append(e);
    return e;
  };
  return [
    make("div", "pane-col panel", "column"),
    make("div", "pane-col pane-col--double panel", "double column"),
    make("div", "pane-col pane-col--triple panel", "triple column"),
    make("div", "pane-col pane-col--quad panel", "quad column"),
    make("section", "control-module panel", "module", { "data-family": "osc" }),
    make("section", "control-module panel", "module, two columns", { "data-col-span": "2", "data-family": "vcf" }),
    make("section", "control-module panel", "module, three columns", { "data-col-span": "3", "data-family": "env" }),
  ].map((e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, pane: host.getBoundingClientRect().width };
  });
}

function removeColumns() {
  for (const e of document.querySelectorAll("[data-probe]")) e.remove();
}

let browser;
const errors = [];
try {
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
    viewport: { width: 1360, height: 860 },
  });
  // The page's storage is the plug-in's, which its bridge gives it; here a stand-in kept in the
  // tab's session storage, so that it outlives a reload.
  await browser.addInitScript(() => {
    const area = sessionStorage;
    window.velorinStorage = {
      getItem: (k) => area.getItem(k),
      setItem: (k, v) => area.setItem(k, String(v)),
      removeItem: (k) => area.removeItem(k),
    };
  });
  const page = browser.pages()[0] || (await browser.newPage());
  page.on("pageerror", (err) => errors.push(String(err && err.message ? err.message : err)));
  const shot = async (name) => page.screenshot({ path: join(shots, `${name}.png`) });
  const theme = () => page.evaluate(() => ({
    theme: document.documentElement.dataset.theme ?? null,
    text: document.getElementById("theme-toggle")?.textContent ?? null,
    label: document.getElementById("theme-toggle")?.getAttribute("aria-label") ?? null,
    stored: velorinStorage.getItem("velorin-theme"),
  }));
  const open = async (path, stored) => {
    await page.goto(origin + path);
    await page.evaluate((t) => {
      sessionStorage.clear();
      if (t) velorinStorage.setItem("velorin-theme", t);
    }, stored);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.theme !== undefined && window.velorinFromHost);
  };

  // The skeleton as served.
  await page.goto(origin + "/");
  const sk = await page.evaluate(readSkeleton, { order: ORDER, facts: FACTS, path: "/" });
  check(sk.problems.length === 0, "the skeleton's regions stand in order with their ids, classes, attributes and texts", sk.problems);
  check(sk.oneStyleSheet, "one style sheet link, to style.css");
  check(sk.scriptLast, "one script, the module app.js, at the end of the body");
  check(sk.uniqueIds, "every id is unique");
  check(JSON.stringify(sk.sectionTitles) === JSON.stringify(["Display & Window Scaling", "Module Customization", "Interaction Preferences"])
    && sk.rowsWellFormed, "the settings dialog: three titled sections of label and control rows", sk.sectionTitles);

  // Theme start-up: no stored theme follows the system; a stored theme wins.
  await page.emulateMedia({ colorScheme: "light" });
  await open("/", null);
  let t = await theme();
  check(t.theme === "light" && t.text === "☾" && t.label === "Switch to dark theme",
    "no stored theme on a system that prefers light starts light, the button showing ☾", t);
  await shot("theme-light-start-1360x860");
  await open("/", "dark");
  t = await theme();
  check(t.theme === "dark" && t.text === "☀︎" && t.label === "Switch to light theme", "a stored \"dark\" overrides the system", t);
  await page.emulateMedia({ colorScheme: "dark" });
  await open("/", null);
  check((await theme()).theme === "dark", "no stored theme on a system that prefers dark starts dark");

  // Two clicks return to the first theme and store it; the theme moves no layout.
  await page.emulateMedia({ colorScheme: "light" });
  await open("/", null);
  const boxes = () => page.evaluate(() => [...document.querySelectorAll("[id]")].map((e) => {
    const r = e.getBoundingClientRect();
    return `${e.id}:${r.left},${r.top},${r.width},${r.height}`;
  }).join(" "));
  const lightBoxes = await boxes();
  const click = () => page.evaluate(() => document.getElementById("theme-toggle").click());
  await click();
  const afterOne = await theme();
  check(afterOne.theme === "dark" && afterOne.stored === "dark" && afterOne.text === "☀︎", "one click turns light to dark and stores it", afterOne);
  check((await boxes()) === lightBoxes, "switching the theme moves no layout");
  await shot("theme-dark-after-click-1360x860");
  await click();
  const afterTwo = await theme();
  check(afterTwo.theme === "light" && afterTwo.stored === "light" && afterTwo.text === "☾", "a second click returns to light and stores it", afterTwo);

  // A page without the theme button still starts.
  await page.emulateMedia({ colorScheme: "dark" });
  const errorsBefore = errors.length;
  await open("/no-toggle.html", null);
  t = await theme();
  check(t.text === null && t.theme === "dark" && errors.length === errorsBefore,
    "a page without the theme button starts, with the theme attribute set", { ...t, errors: errors.slice(errorsBefore) });

  // Layout at the editor's default size.
  await open("/", "dark");
  let m = await page.evaluate(measure);
  check(near(m.app.height, 860) && near(m.app.width, 1360) && !m.pageScrolls, "the app shell fills the window and the page never scrolls", m.app);
  check(near(m.side.top, m.rows.top) && m.side.left >= m.rows.right, "at 1360 px the right column rides beside the rows", [m.rows, m.side]);
  check(m.topbarOneLine && JSON.stringify(m.topbarStyle) === JSON.stringify(["nowrap", "auto", "hidden"]),
    "the title row is one line that never wraps and scrolls only sideways", m.topbarStyle);
  check(m.chip.width >= 190, "the patch chip keeps its 190 px floor", m.chip.width);
  check(m.h1[0] === "15px" && m.saveAs === "SAVE AS", "the wide title and SAVE AS at full width", [m.h1, m.saveAs]);
  check(near(m.layer.left, m.app.left) && near(m.layer.top, m.app.top) && near(m.layer.width, m.app.width) && near(m.layer.height, m.app.height),
    "the cable layer covers the app shell", m.layer);

  const cols = await page.evaluate(addColumns);
  const widths = cols.map((c) => Math.round(c.width * 100) / 100);
  check(JSON.stringify(widths) === JSON.stringify([210, 428, 646, 864, 210, 428, 646]),
    "columns are 210/428/646/864 px, a module in the pane 210/428/646 px by its span", widths);
  await page.evaluate(() => {
    document.getElementById("sections").scrollIntoView();
  });
  await shot("columns-dark-1360x860");
  await page.evaluate(removeColumns);

  // Stacking: the cable layer, floating panels, the patch browser's overlay, the settings dialog.
  const z = await page.evaluate(() => {
    const s = (sel) => getComputedStyle(document.querySelector(sel));
    return {
      layer: [s("#patch-layer").zIndex, s("#patch-layer").position, s("#patch-layer").pointerEvents],
      floating: [...document.querySelectorAll(".patch-floating")].map((e) => getComputedStyle(e).zIndex),
      overlay: [s("#preset-browser").zIndex, s("#preset-browser").position],
      dialog: [s("#settings-modal").zIndex, s("#settings-modal").position],
      parks: [s("#scope-park").display, s("#prefs-park").display],
    };
  });
  check(JSON.stringify(z.layer) === JSON.stringify(["5", "absolute", "none"]), "the cable layer sits at z 5 and lets the pointer through", z.layer);
  check(z.floating.length === 3 && z.floating.every((v) => v === "7"), "the floating panels sit at z 7", z.floating);
  check(JSON.stringify(z.overlay) === JSON.stringify(["40", "fixed"]), "the patch browser's overlay is fixed at z 40", z.overlay);
  check(JSON.stringify(z.dialog) === JSON.stringify(["9999", "fixed"]), "the settings dialog is fixed at z 9999", z.dialog);
  check(z.parks.every((d) => d === "none"), "the parks are never displayed", z.parks);

  const hits = await page.evaluate(() => {
    const show = (id, on) => document.getElementById(id).classList.toggle("hidden", !on);
    const menu = document.getElementById("choice-menu");
    Object.assign(menu.style, { left: "300px", top: "300px", width: "160px", height: "120px" });
    show("choice-menu", true);
    const at = (x, y) => document.elementFromPoint(x, y);
    const onMenu = menu.contains(at(380, 360));
    show("preset-browser", true);
    const overMenu = at(380, 360)?.id;
    show("settings-modal", true);
    const dialog = document.querySelector(".settings-dialog").getBoundingClientRect();
    return {
      onMenu, overMenu,
      centre: Boolean(at(dialog.left + dialog.width / 2, dialog.top + 40)?.closest(".settings-dialog")),
      corner: at(4, 4)?.id,
      dialogWidth: dialog.width,
    };
  });
  check(hits.onMenu && hits.overMenu === "preset-browser" && hits.centre && hits.corner === "settings-backdrop",
    "a floating panel is above the console, the patch browser above it, the settings dialog above everything", hits);
  check(near(hits.dialogWidth, 520), "the settings dialog is 520 px wide", hits.dialogWidth);
  await shot("settings-dialog-dark-1360x860");
  await page.evaluate(() => document.documentElement.setAttribute("data-theme", "light"));
  await shot("settings-dialog-light-1360x860");

  // The console scale zooms the app shell only; the dialog keeps its size and the shell fills the window.
  const scaled = await page.evaluate(() => {
    const before = document.querySelector(".topbar").getBoundingClientRect().height;
    document.documentElement.style.setProperty("--ui-scale", "1.5");
    const app = document.querySelector(".app").getBoundingClientRect();
    const out = {
      ratio: document.querySelector(".topbar").getBoundingClientRect().height / before,
      appHeight: app.height, appWidth: app.width,
      dialog: document.querySelector(".settings-dialog").getBoundingClientRect().width,
    };
    document.documentElement.style.removeProperty("--ui-scale");
    for (const id of ["settings-modal", "preset-browser", "choice-menu"]) document.getElementById(id).classList.add("hidden");
    document.documentElement.setAttribute("data-theme", "dark");
    return out;
  });
  check(near(scaled.ratio, 1.5, 0.02) && near(scaled.appHeight, 860, 1) && near(scaled.appWidth, 1360, 1) && near(scaled.dialog, 520),
    "at scale 1.5 the shell scales and still fills the window; the dialog keeps its size", scaled);

  // Steps by window width.
  await page.setViewportSize({ width: 1271, height: 860 });
  m = await page.evaluate(measure);
  check(near(m.topbar.width, m.chrome.width) && m.band.top >= m.topbar.bottom && near(m.side.top, m.band.top),
    "at 1271 px the title row takes the first line; the band and the right column share the next", [m.topbar, m.band, m.side]);
  await shot("step-1271");
  await page.setViewportSize({ width: 1100, height: 860 });
  m = await page.evaluate(measure);
  check(m.h1[0] === "12px" && m.h1[1] === "2px", "at 1100 px the title is 12 px with 2 px letter spacing", m.h1);
  await page.setViewportSize({ width: 960, height: 860 });
  m = await page.evaluate(measure);
  check(m.saveAs === "AS" && m.chip.width >= 220, "at 960 px SAVE AS reads AS and the chip's floor is 220 px", [m.saveAs, m.chip.width]);
  await shot("step-960");
  await page.setViewportSize({ width: 600, height: 860 });
  m = await page.evaluate(measure);
  check(m.appPadding === "10px 8px 18px", "at 600 px the app's padding is 10px 8px 18px", m.appPadding);
  // Tabs wider than the window's spare width, as a full set of page tabs and output knobs would be.
  await page.evaluate(() => {
    const wide = document.createElement("span");
    wide.dataset.probe = "1";
    wide.style.cssText = "display:inline-block;width:420px;height:20px";
    document.getElementById("page-tabs").append(wide);
  });
  m = await page.evaluate(measure);
  check(m.topbarOneLine && m.topbarScrolls && m.chip.width >= 220 && !m.pageScrolls,
    "at 600 px a crowded title row stays one line and scrolls sideways", [m.topbarOneLine, m.topbarScrolls, m.chip.width]);
  const packed = await page.evaluate(addColumns);
  const stacked = packed.every((c, i) => near(c.left, packed[0].left) && near(c.width, c.pane) && (i === 0 || c.top > packed[i - 1].top));
  check(stacked, "at 600 px the column pack is a single column", packed);
  await shot("step-600");
  await page.evaluate(() => document.documentElement.setAttribute("data-theme", "light"));
  await shot("step-600-light");
  await page.evaluate(removeColumns);

  await page.emulateMedia({ reducedMotion: "reduce" });
  const motion = await page.evaluate(() => [getComputedStyle(document.querySelector(".btn")).transitionDuration,
    getComputedStyle(document.getElementById("controls-pane")).scrollBehavior]);
  check(motion[0] === "1e-05s" && motion[1] === "auto", "with reduced motion transitions last 0.01 ms and scrolling is not smooth", motion);

  check(errors.length === 0, "the page raised no script error", errors);
} catch (err) {
  check(false, String(err && err.stack ? err.stack : err));
} finally {
  if (browser) await browser.close();
  server.close();
  rmSync(served, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
}
console.log(`screenshots: ${shots}`);
process.exit(failures ? 1 : 0);
