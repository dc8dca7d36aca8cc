// The editor at its least size, 900 x 640, in the real editor: the title row fits with room to
// spare; its edge cues (in a browser narrower still) cover the row to its edge, with no sliver of a
// button beside them; Transpose's jacks stay clear of its caption; the Seq page with the keyboard
// open shows its step matrix's rows (with the storage notice too); the patch browser's folded tag
// rows show only whole chips and count the rest; its category list counts under "All" what the
// list shows, as "All banks" does.
import { eventually, startRun, waitForRepack } from "./harness.mjs";

const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

const run = await startRun("least-size");
await run.main(async () => {
  const host = await run.host({ audio: false });
  const page = await run.openEditor(host, { width: 900, height: 640 });
  await waitForRepack(page);

  const row = await page.evaluate(() => {
    const r = document.querySelector(".topbar");
    return { scroll: r.scrollWidth, client: r.clientWidth, chip: document.getElementById("patch-chip").getBoundingClientRect().width };
  });
  run.check(row.scroll <= row.client && row.chip >= 226, `the title row fits with room to spare (${row.scroll} in ${row.client} px, chip ${row.chip} px)`);

  const transpose = await page.evaluate(() => {
    const cell = document.querySelector('[data-param="tuning_semis"]');
    const box = (e) => e.getBoundingClientRect();
    return { caption: box(cell.querySelector(".knob-label")), jacks: [...cell.querySelectorAll(".jack-triple--beside .jack")].map(box) };
  });
  run.check(transpose.jacks.length === 3 && transpose.jacks.every((j) => !overlap(j, transpose.caption)), "Transpose's three jacks stay clear of its caption");

  // Seq with the keyboard open, then with the storage notice above the console.
  const rowsShown = () => page.evaluate(() => {
    const pane = document.getElementById("controls-pane").getBoundingClientRect();
    return [...document.querySelectorAll(".seq-matrix .seq-row:not(.seq-row--head)")]
      .filter((r) => { const b = r.getBoundingClientRect(); return b.top >= pane.top - 1 && b.bottom <= pane.bottom + 1; }).length;
  });
  await page.click('#page-tabs .page-tab[data-page="arp"]');
  await waitForRepack(page);
  const docked = await page.evaluate(() => !document.getElementById("keyboard-dock").classList.contains("hidden"));
  const seqRows = await rowsShown();
  run.check(docked && seqRows >= 6, `the Seq page with the keyboard open shows ${seqRows} of the step matrix's 7 rows`);
  await run.shot(page, "seq-docked");
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("velorin-storage-state", { detail: { saving: false, reason: "the disk is full" } })));
  await page.click('#page-tabs .page-tab[data-page="voice"]');
  await page.click('#page-tabs .page-tab[data-page="arp"]');
  await waitForRepack(page);
  const noticeRows = await rowsShown();
  run.check(noticeRows >= 4, `with the storage notice showing too, ${noticeRows} rows`);
  await run.shot(page, "seq-docked-notice");
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("velorin-storage-state", { detail: { saving: true, reason: "" } })));

  // The browser over it: whole chips only, a count of the rest, and "All" as "All banks".
  await page.click("#patch-chip");
  await page.waitForSelector("#preset-browser .preset-row");
  await waitForRepack(page);
  const tags = await page.evaluate(() => [...document.querySelectorAll("#preset-browser .tag-row")].map((r) => {
    const box = r.querySelector(".tag-row-chips").getBoundingClientRect();
    const chips = [...r.querySelectorAll(".tag-row-chips .tag-chip")].map((c) => c.getBoundingClientRect());
    const seen = chips.filter((c) => c.top < box.bottom && c.bottom > box.top);
    return {
      cut: seen.filter((c) => c.right > box.right + 0.5 || c.bottom > box.bottom + 0.5).length,
      hidden: chips.length - seen.length, count: r.querySelector(".tag-row-more")?.textContent ?? "",
    };
  }));
  run.check(tags.length > 0 && tags.every((t) => t.cut === 0 && (t.hidden === 0 ? t.count === "" : t.count === `+${t.hidden}`)),
    `folded tag rows show whole chips and count the rest (${JSON.stringify(tags)})`);
  const counts = await page.evaluate(() => ({
    all: document.querySelector("#preset-browser .cat-item .cat-count")?.textContent,
    banks: document.querySelector("#preset-browser .bank-tab .bank-tab-count")?.textContent,
    rows: document.querySelectorAll("#preset-browser .preset-row").length,
  }));
  run.check(counts.all === counts.banks && Number(counts.all) === counts.rows, `"All" ${counts.all} beside "All banks" ${counts.banks}, ${counts.rows} rows listed`);
  await run.shot(page, "browser");
  await page.keyboard.press("Escape");

  // A browser narrower than the editor: the row scrolls, and each cue covers it to its edge.
  await page.setViewportSize({ width: 760, height: 640 });
  await waitForRepack(page);
  await page.evaluate(() => {
    const r = document.querySelector(".topbar");
    r.scrollLeft = (r.scrollWidth - r.clientWidth) / 2;
  });
  const cues = await eventually(() => page.evaluate(() => {
    const r = document.querySelector(".topbar");
    const inner = r.getBoundingClientRect();
    const edge = { left: inner.left + r.clientLeft, right: inner.left + r.clientLeft + r.clientWidth };
    return [...r.querySelectorAll(".edge-cue--shown")].map((c) => {
      const b = c.getBoundingClientRect();
      return c.classList.contains("edge-cue--before") ? b.left - edge.left : edge.right - b.right;
    });
  }), (gaps) => gaps.length === 2);
  run.check(cues.length === 2 && cues.every((gap) => Math.abs(gap) < 0.5), `both cues reach the row's edges (gaps ${cues.map((g) => g.toFixed(1))} px)`);
  await run.shot(page, "title-row-cues");
});
