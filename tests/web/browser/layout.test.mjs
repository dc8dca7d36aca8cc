// The page layout against the real editor: every page draws at 1360, 900 and 600 px, every
// control the membership audit places on a page (rails, header, chain editor) is on screen there
// exactly once, and the audit over the ids the drawn controls carry finds every parameter a home;
// rails in one column never overlap, a knob on each page moves its host parameter, and a rebuild
// leaves one Volume fader, one meter and one CABLES button. Then the page's own edge cases, with
// ready messages the page is handed directly.
import { eventually, startRun, waitForBoot, waitForRepack } from "./harness.mjs";
import { uiCoverage } from "../../../web/src/layout/coverage.js";
import { registryFixture } from "../unit/support/fixtures.mjs";

const registry = registryFixture();
const order = registry.map((d) => d.id);
const coverage = uiCoverage(order);

// What a page draws with a control of its own: what the audit places there or on every page (the
// mapping generator's values are drawn by its curve, not by controls).
function expectedOn(page) {
  const ids = new Set();
  for (const [id, where] of coverage.placed) {
    if (where.owner !== "mapper" && (where.page === "*" || where.page === page)) ids.add(id);
  }
  return ids;
}

// A knob whose caption is a selector's menu stands for that selector too.
const FOLDED = new Map([["env_to_cutoff", "filter_env_src"], ["filter2_env_to_cutoff", "filter2_env_src"],
  ["master_pitch_depth", "master_pitch_src"]]);
function foldedSelectors(depthIds) {
  return depthIds.map((id) => (id.endsWith("_tune_amt") ? id.replace(/_tune_amt$/, "_tune_mode") : FOLDED.get(id))).filter(Boolean);
}

// In the page: the parameter of every control, the depth knobs whose captions are menus, rails of
// one column that overlap, columns that overlap, and the chrome's single elements.
function survey() {
  const ids = [...document.querySelectorAll(".app [data-param]")].map((n) => n.dataset.param);
  const folded = [...document.querySelectorAll(".app .knob-label-menu")].map((n) => n.closest("[data-param]")?.dataset.param).filter(Boolean);
  const overlaps = [];
  for (const col of document.querySelectorAll(".pane-col")) {
    const rails = [...col.children].filter((n) => n.dataset.rail).map((n) => [n.dataset.rail, n.getBoundingClientRect()]);
    for (let i = 1; i < rails.length; i++) if (rails[i][1].top < rails[i - 1][1].bottom - 0.5) overlaps.push([rails[i - 1][0], rails[i][0]]);
  }
  const cols = [...document.querySelectorAll(".pane-col")].filter((c) => !c.parentElement.closest(".pane-col"))
    .map((c) => c.getBoundingClientRect()).sort((a, b) => a.left - b.left);
  for (let i = 1; i < cols.length; i++) {
    const [a, b] = [cols[i - 1], cols[i]];
    if (b.left < a.right - 0.5 && b.top < a.bottom && a.top < b.bottom) overlaps.push(["columns", i]);
  }
  return {
    ids, folded, overlaps,
    faders: document.querySelectorAll("#master-strip [data-param='volume']").length,
    meters: document.querySelectorAll(".output-meter").length,
    cables: document.querySelectorAll("#patch-mode-toggle").length,
  };
}

const PAGES = [["voice", "Voice", "reso"], ["arp", "Seq", "arp_swing"], ["circuit", "Circuit", "bend_crosstalk"], ["fx", "FX", "tape_feedback"]];
const lit = (page) => page.evaluate(() => document.querySelector("#page-tabs .page-tab.active")?.dataset.page);

const run = await startRun("layout");
await run.main(async () => {
  const host = await run.host({ audio: false });
  const page = await run.openEditor(host, { width: 1360, height: 900 });
  const seen = new Set();
  const carriedOn = new Map(); // page -> the ids its drawn controls carry, at 1360 px
  for (const width of [1360, 900, 600]) {
    await page.setViewportSize({ width, height: 900 });
    await waitForRepack(page);
    for (const [key, title, knobId] of PAGES) {
      await page.click(`#page-tabs .page-tab[data-page="${key}"]`);
      const s = await page.evaluate(survey);
      const expected = expectedOn(key === "fx" ? "voice" : key);
      const counts = new Map();
      for (const id of s.ids) counts.set(id, (counts.get(id) || 0) + 1);
      const twice = [...counts].filter(([, n]) => n > 1).map(([id]) => id);
      const present = new Set([...s.ids, ...foldedSelectors(s.folded)]);
      const lost = [...expected].filter((id) => !present.has(id));
      const stray = [...present].filter((id) => !expected.has(id));
      for (const id of present) seen.add(id);
      if (width === 1360 && key !== "fx") {
        const mapper = await page.evaluate(() => Boolean(document.querySelector('[data-rail="mapgen"] .map-editor')));
        carriedOn.set(key, { ids: present, mapper });
      }
      run.check(!twice.length && !lost.length && !stray.length,
        `${width}px ${title}: every control of the page once${twice.length + lost.length + stray.length ? ` ${JSON.stringify({ twice, lost, stray })}` : ""}`);
      run.check(!s.overlaps.length, `${width}px ${title}: no rails overlap ${s.overlaps.length ? JSON.stringify(s.overlaps) : ""}`);
      run.check(s.faders === 1 && s.meters === 1 && s.cables === 1,
        `${width}px ${title}: one Volume fader, one meter, one CABLES button (${s.faders}, ${s.meters}, ${s.cables})`);
      if (key === "fx") {
        // The divider meets the pane's top, unless the pane cannot scroll that far.
        const [top, atEnd] = await eventually(() => page.evaluate(() => {
          const pane = document.getElementById("controls-pane");
          return [document.getElementById("fx-section-head").getBoundingClientRect().top - pane.getBoundingClientRect().top,
            pane.scrollTop >= pane.scrollHeight - pane.clientHeight - 1];
        }), ([t, end]) => Math.abs(t) <= 1 || (t > 0 && end));
        run.check((Math.abs(top) <= 1 || (top > 0 && atEnd)) && await lit(page) === "fx",
          `${width}px FX: the pane scrolled to the effects (${top.toFixed(1)}${atEnd ? ", at its end" : ""}) and FX is lit`);
      }
      await run.shot(page, `${key}-${width}`);

      const knob = page.locator(`[data-param="${knobId}"] .knob`).first();
      await knob.scrollIntoViewIfNeeded();
      const box = await knob.boundingBox();
      const before = await host.param(knobId);
      const from = host.lines.length;
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 30, { steps: 4 });
      await page.mouse.up();
      const after = await host.paramChange(knobId, from);
      run.check(after > before, `${width}px ${title}: dragging ${knobId} up moved the host parameter (${before} -> ${after})`);
    }
  }
  const drawn = coverage.rails + coverage.master + coverage.chain;
  run.check(seen.size === drawn,
    `the pages drew ${seen.size} controls over all: ${coverage.rails} rail, ${coverage.master} header and ${coverage.chain} chain editor parameters`);
  // The audit over what the pages drew: an owner counts only where a drawn control carries its id.
  const carried = (id, where) => [...carriedOn].some(([key, c]) => (where === "*" || where === key)
    && (c.ids.has(id) || (c.mapper && /^map_v\d+$/.test(id))));
  const real = uiCoverage(order, { carried });
  run.check(!real.undrawn.length && !real.orphans.length && real.chain === 11 && real.mapper === 128,
    `every parameter the audit owns is carried by a drawn control (chain ${real.chain}, mapper ${real.mapper}${real.undrawn.length ? `, undrawn ${JSON.stringify(real.undrawn)}` : ""})`);

  // The page's own edge cases, from here on with registries handed to it directly.
  await page.setViewportSize({ width: 1360, height: 900 });
  const kept = await page.evaluate(() => {
    document.querySelector('#page-tabs .page-tab[data-page="voice"]').click();
    const rail = document.querySelector('[data-rail="osc1"]');
    document.querySelector('#page-tabs .page-tab[data-page="fx"]').click();
    return rail.isConnected;
  });
  run.check(kept && await lit(page) === "fx", "the FX tab on the voice page lights FX without a rebuild");

  const dot = () => page.evaluate(() => document.querySelector('[data-rail="outb"] .outb-led').classList.contains("active"));
  const push = (values) => page.evaluate((v) => window.velorinFromHost.paramsChanged(v), values);
  await push({ outb_level: 0, outb_in: 0 });
  const dark = await eventually(dot, (lit) => !lit);
  await push({ outb_level: 0.5 });
  const byLevel = await eventually(dot);
  await push({ outb_level: 0, outb_in: 1 });
  const byInput = await eventually(dot);
  run.check(!dark && byLevel && byInput, `VCA 2's dot: dark at 0 and NORM, lit by its Volume or its In (${dark}, ${byLevel}, ${byInput})`);

  await page.evaluate(() => window.velorinFromHost.ready({ params: [] }));
  run.check(await eventually(() => page.evaluate(() => document.getElementById("sections").textContent === "No parameters reported by the engine.")),
    "without a registry the page says so");

  run.plantStorage({ "velorin-page": "mod" });
  const params = registry.filter((d) => d.id !== "master_pitch_depth")
    .concat([{ id: "zz_new_knob", name: "New Knob", min: 0, max: 1, def: 0, value: 0, unit: "" }]);
  await page.reload();
  await waitForBoot(page);
  run.check(await eventually(lit.bind(null, page), (key) => key === "voice") === "voice", "a stored page \"mod\" opens the voice page");
  await page.evaluate((p) => window.velorinFromHost.ready({ params: p }), params);
  const badge = await eventually(() => page.evaluate(() => {
    const tab = document.querySelector('#page-tabs .page-tab[data-page="circuit"]');
    return [tab.querySelector(".page-tab-badge")?.textContent, tab.title];
  }), (b) => b[0] === "1");
  run.check(badge[0] === "1" && badge[1] === '1 parameter(s) no rail claims — see the "Other" panel',
    `one leftover: the Circuit tab's badge and tooltip ${JSON.stringify(badge)}`);
  run.check(await eventually(() => page.evaluate(() => Boolean(document.querySelector('.strip-cluster--master [data-param="master_pitch_src"]')))),
    "without its depth knob the pitch source is a control of its own in the PITCH cluster");
  await page.click('#page-tabs .page-tab[data-page="circuit"]');
  const other = await eventually(() => page.evaluate(() => [...document.querySelectorAll('[data-rail="other"] [data-param]')].map((n) => n.dataset.param)),
    (ids) => ids.length > 0);
  run.check(other.length === 1 && other[0] === "zz_new_knob", `the leftover is drawn on the Circuit page's Other rail ${JSON.stringify(other)}`);
  await run.shot(page, "leftover");
});
