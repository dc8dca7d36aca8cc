// An evening in the plug-in's own web view (a benchmark, never a test): the editor in a window of
// its own under xvfb-run (webview-session.mjs), a 4-note chord every 2 s, and every 5 s a player's
// gesture made with the real pointer (the host's "press" and "drag"): page switches, patch loads,
// undo and redo, knob drags, and the effects chain's switches and reorders. The renderer's memory
// (PSS of WebKit's web process, and of all the view's processes) is read every 30 s, then for
// 3 minutes of silence after the evening. Prints each reading, a plot, the growth of each half and
// how much of it is given back once silent; writes the readings (CSV) and the plot (SVG) into the
// output folder.
//   node tests/web/bench/webview_evening_bench.mjs build/tests/editor_page_host [minutes] [folder]

import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

import { descendants, openWebView, sleep } from "./webview-session.mjs";

const hostBinary = process.argv[2];
const minutes = Number(process.argv[3] || 60);
const folder = process.argv[4] || path.join(path.dirname(hostBinary), "..", "webview-evening");
const SAMPLE_S = 30;
const SILENT_MIN = 3;

const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
};
const pssMb = (pid) => {
  try {
    return Number(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+)/m)[1]) / 1024;
  } catch {
    return 0;
  }
};

// The gestures, in turn: each names what it does and where, found on the page when it is made.
const tab = (key) => ({ what: "page switch", press: `#page-tabs .page-tab[data-page="${key}"]` });
const GESTURES = [
  tab("arp"), { what: "knob drag", drag: "#sections .control-module .knob", dy: -40 }, tab("voice"),
  { what: "knob drag", drag: "#sections .control-module .knob", dy: 30 }, { what: "undo", press: "#undo-btn" },
  { what: "redo", press: "#redo-btn" }, { what: "patch load", press: "#patch-next" }, tab("fx"),
  { what: "chain switch", press: "#sections-fx-strip .chain-chip" }, { what: "chain reorder", drag: "#sections-fx-strip .chain-chip", to: 3 },
  { what: "undo", press: "#undo-btn" }, tab("circuit"), { what: "patch load", press: "#patch-prev" }, tab("voice"),
];

// The page point of the first element matching that lies whole in the window (and, for a drag's
// target, of the element `to` places after it), or null.
const PLACE = `((sel, to) => {
  const fits = (b) => b.width > 0 && b.top >= 0 && b.left >= 0 && b.bottom <= innerHeight && b.right <= innerWidth;
  const all = [...document.querySelectorAll(sel)].filter((e) => fits(e.getBoundingClientRect()));
  if (!all.length) return null;
  const at = (e) => { const b = e.getBoundingClientRect(); return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)]; };
  return JSON.stringify([...at(all[0]), ...(to ? at(all[Math.min(to, all.length - 1)]) : [])]);
})`.replace(/\s*\n\s*/g, " ");

const { ask, command, pid, close } = openWebView(hostBinary, "webview-evening");
try {
  const t0 = Date.now();
  while ((await ask('document.querySelector("[data-param]") ? 1 : 0')) !== "1") {
    if (Date.now() - t0 > 60000) throw new Error("the page did not come up in the web view");
    await sleep(200);
  }
  await sleep(3000);
  const host = pid();
  const renderer = () => descendants(host).find((p) => comm(p).startsWith("WebKitWebProces"));
  const readings = []; // {minute, renderer, view, playing}
  const read = (playing) => {
    const r = { minute: (Date.now() - start) / 60000, renderer: pssMb(renderer()), view: descendants(host).reduce((s, p) => s + pssMb(p), 0), playing };
    readings.push(r);
    console.log(`${r.minute.toFixed(1).padStart(5)} min  renderer ${r.renderer.toFixed(0)} MB  view ${r.view.toFixed(0)} MB${playing ? "" : "  (silent)"}`);
  };

  const note = (type, n) => ask(`window.__JUCE__.backend.emitEvent("velorin", {type: "${type}", note: ${n}, vel: 0.8})`);
  const chord = [48, 55, 60, 64];
  const firstRail = `(() => { const r = document.querySelector("#sections [data-rail]"); const was = window.benchRail; window.benchRail = r; return r !== was ? 1 : 0; })()`;
  let made = 0;
  let rebuilt = 0;
  const gesture = async (g) => {
    const where = await ask(`${PLACE}(${JSON.stringify(g.press || g.drag)}, ${g.to || 0})`);
    if (where === "null" || where.startsWith("error")) return;
    const [x, y, x1, y1] = JSON.parse(JSON.parse(where));
    await ask(firstRail);
    if (g.press) await command(`press ${x} ${y}`, "press");
    else await command(`drag ${x} ${y} ${x1 ?? x} ${y1 ?? y + g.dy}`, "drag");
    made++;
    for (let i = 0; i < 20; i++) {
      if ((await ask(firstRail)) === "1") {
        rebuilt++;
        break;
      }
      await sleep(100);
    }
  };

  const start = Date.now();
  read(true);
  // By the clock: a chord on every even second and off on every odd one, a gesture every fifth.
  let nextSample = SAMPLE_S;
  let gestures = 0;
  for (let second = 0; second < minutes * 60; second = Math.floor((Date.now() - start) / 1000)) {
    if (second % 2 === 0) for (const n of chord) await note("noteOn", n);
    else for (const n of chord) await note("noteOff", n);
    if (Math.floor(second / 5) >= gestures) await gesture(GESTURES[gestures++ % GESTURES.length]);
    if (second + 1 >= nextSample) {
      read(true);
      nextSample += SAMPLE_S;
    }
    await sleep(Math.max(0, 1000 - ((Date.now() - start) % 1000)));
  }
  for (const n of chord) await note("noteOff", n);
  for (let s = 0; s < (SILENT_MIN * 60) / SAMPLE_S; s++) {
    await sleep(SAMPLE_S * 1000);
    read(false);
  }

  // Growth of each half of the evening, from the mean reading over the 5 minutes about each point.
  const playing = readings.filter((r) => r.playing);
  const level = (minute) => {
    const near = playing.filter((r) => Math.abs(r.minute - minute) <= 2.5);
    return near.reduce((s, r) => s + r.renderer, 0) / Math.max(1, near.length);
  };
  const [a, b, c] = [level(2.5), level(minutes / 2), level(minutes - 2.5)];
  const silent = readings.at(-1).renderer;
  const peak = Math.max(...playing.map((r) => r.renderer));
  console.log(`${made} gestures, ${rebuilt} of them rebuilt the console`);
  console.log(`renderer: ${a.toFixed(0)} MB early, ${b.toFixed(0)} at half time, ${c.toFixed(0)} at the end (5-minute means); ` +
    `first half +${(b - a).toFixed(0)} MB, second half ${c - b >= 0 ? "+" : ""}${(c - b).toFixed(0)} MB (${(((c - b) / Math.max(1, b - a)) * 100).toFixed(0)} % of the first)`);
  console.log(`once silent for ${SILENT_MIN} minutes: ${silent.toFixed(0)} MB (peak ${peak.toFixed(0)}, end of the evening ${c.toFixed(0)}; ` +
    `${(((c - silent) / Math.max(1, c - readings[0].renderer)) * 100).toFixed(0)} % of the evening's growth given back)`);

  // The plot: in the console, and as an SVG picture beside the readings.
  const top = Math.max(...readings.map((r) => r.renderer)) * 1.05;
  const last = readings.at(-1).minute;
  const rows = 12;
  const cols = 72;
  const grid = Array.from({ length: rows }, () => Array(cols).fill(" "));
  for (const r of readings) {
    const x = Math.min(cols - 1, Math.round((r.minute / last) * (cols - 1)));
    const y = rows - 1 - Math.min(rows - 1, Math.round((r.renderer / top) * (rows - 1)));
    grid[y][x] = r.playing ? "*" : "o";
  }
  grid.forEach((line, i) => console.log(`${((top * (rows - 1 - i)) / (rows - 1)).toFixed(0).padStart(5)} MB |${line.join("")}`));
  console.log(`         +${"-".repeat(cols)}\n          0 min${" ".repeat(cols - 14)}${last.toFixed(0)} min (o: silent)`);
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, "evening.csv"), "minute,renderer_mb,view_mb,playing\n" +
    readings.map((r) => `${r.minute.toFixed(2)},${r.renderer.toFixed(1)},${r.view.toFixed(1)},${r.playing ? 1 : 0}`).join("\n") + "\n");
  const W = 720;
  const H = 360;
  const px = (m) => 50 + (m / last) * (W - 70);
  const py = (mb) => H - 30 - (mb / top) * (H - 50);
  const line = (key) => readings.map((r) => `${px(r.minute).toFixed(1)},${py(r[key]).toFixed(1)}`).join(" ");
  const ticks = [0, 0.25, 0.5, 0.75, 1].map((f) => `<text x="8" y="${py(top * f) + 4}" font-size="11">${(top * f).toFixed(0)}</text>` +
    `<line x1="50" x2="${W - 20}" y1="${py(top * f)}" y2="${py(top * f)}" stroke="#ddd"/>`).join("");
  writeFileSync(path.join(folder, "evening.svg"), `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" font-family="sans-serif">` +
    `<rect width="100%" height="100%" fill="white"/>${ticks}` +
    `<rect x="${px(minutes)}" y="20" width="${px(last) - px(minutes)}" height="${H - 50}" fill="#eef"/>` +
    `<polyline fill="none" stroke="#999" stroke-width="1.5" points="${line("view")}"/>` +
    `<polyline fill="none" stroke="#c33" stroke-width="2" points="${line("renderer")}"/>` +
    `<text x="50" y="14" font-size="12">renderer PSS (red) and all the view's processes (grey), MB, over ${last.toFixed(0)} minutes; silent in blue</text>` +
    `<text x="${W - 60}" y="${H - 8}" font-size="11">minutes</text></svg>\n`);
  console.log(`readings and plot: ${folder}/evening.csv, evening.svg`);
} finally {
  await close();
}
process.exit(0);
