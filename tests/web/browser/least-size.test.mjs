// The editor at its least size, 900 x 640, in the real editor: the title row fits with room to
// spare; its edge cues (in a browser narrower still) cover the row to its edge, with no sliver of a
// button beside them; Transpose's jacks stay clear of its caption;
// the Seq page with the keyboard open opens at its header (with the storage notice too); SAVE and
// SAVE AS open the patch browser on the name field and one Escape closes it; the patch browser's
// folded tag rows show only whole chips and count the rest, and unfolded they leave the list
// several rows; its category list counts under "All" what the list shows, as "All banks" does.
import { eventually, startRun, waitForRepack } from "./harness.mjs";

const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

const run = await startRun("least-size");
await run.main(async () => {
  const host = await run.host({ audio: false });
  const page = await run.openEditor(host, { width: 900, height: 640 });
  await waitForRepack(page);

  const row = await page.evaluate(() => {
    const r = document.querySelector(".topbar");
    const chip = document.getElementById("patch-chip");
    return {
      scroll: r.scrollWidth, client: r.clientWidth, chip: chip.getBoundingClientRect().width, floor: parseFloat(getComputedStyle(chip).minWidth),
    };
  });
  run.check(row.scroll <= row.client && row.chip >= row.floor + 6,
    `the title row fits with room to spare (${row.scroll} in ${row.client} px, chip ${row.chip} px over its floor of ${row.floor})`);

  const transpose = await page.evaluate(() => {
    const cell = document.querySelector('[data-param="tuning_semis"]');
    const box = (e) => e.getBoundingClientRect();
    return { caption: box(cell.querySelector(".knob-label")), jacks: [...cell.querySelectorAll(".jack-triple--beside .jack")].map(box) };
  });
  run.check(transpose.jacks.length === 3 && transpose.jacks.every((j) => !overlap(j, transpose.caption)), "Transpose's three jacks stay clear of its caption");

  // Seq opens at its header, with the keyboard open and then with the storage notice above the
  // console too: the title, its mode switch and LENGTH in the pane, the matrix's rows a scroll away.
  const seqHead = () => page.evaluate(() => {
    const pane = document.getElementById("controls-pane");
    const box = pane.getBoundingClientRect();
    const seen = (node) => {
      const b = node?.getBoundingClientRect();
      return Boolean(b && b.height > 0 && b.top >= box.top - 1 && b.bottom <= box.bottom + 1);
    };
    const seq = document.querySelector('.control-module--seq, [data-rail="seq"]');
    const words = (n) => (n.innerText ?? n.textContent ?? "").trim().toUpperCase();
    const title = [...(seq?.querySelectorAll("*") ?? [])].find((n) => n.children.length === 0 && words(n) === "STEP SEQUENCER");
    const mode = [...(seq?.querySelectorAll("button, [role=radio]") ?? [])].filter((n) => ["OFF", "ARP+SEQ", "SEQ ONLY"].includes(words(n)));
    const length = [...(seq?.querySelectorAll("*") ?? [])].find((n) => n.children.length === 0 && words(n) === "LENGTH");
    const lastRow = [...document.querySelectorAll(".seq-matrix .seq-row")].pop();
    return {
      scrollTop: pane.scrollTop, title: seen(title), mode: mode.length === 3 && mode.every(seen), length: seen(length),
      reachable: Boolean(lastRow) && pane.scrollHeight - pane.clientHeight >= lastRow.getBoundingClientRect().bottom - box.bottom - 1,
    };
  });
  await page.click('#page-tabs .page-tab[data-page="arp"]');
  await waitForRepack(page);
  const docked = await page.evaluate(() => !document.getElementById("keyboard-dock").classList.contains("hidden"));
  const head = await seqHead();
  run.check(docked && head.scrollTop === 0 && head.title && head.mode && head.length && head.reachable,
    `the Seq page with the keyboard open opens at its header: title, OFF / ARP+SEQ / SEQ ONLY and LENGTH in view (${JSON.stringify(head)})`);
  await run.shot(page, "seq-docked");
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("velorin-storage-state", { detail: { saving: false, reason: "the disk is full" } })));
  await page.click('#page-tabs .page-tab[data-page="voice"]');
  await page.click('#page-tabs .page-tab[data-page="arp"]');
  await waitForRepack(page);
  const noticeHead = await seqHead();
  run.check(noticeHead.scrollTop === 0 && noticeHead.title && noticeHead.mode, `with the storage notice showing too, the header in view (${JSON.stringify(noticeHead)})`);
  await run.shot(page, "seq-docked-notice");
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("velorin-storage-state", { detail: { saving: true, reason: "" } })));

  // SAVE and SAVE AS on a factory patch open the browser on the name field; one Escape closes it.
  for (const button of ["#patch-save", "#patch-save-as"]) {
    await page.click(button);
    const editing = await eventually(() => page.evaluate(() => document.activeElement?.matches("#preset-browser input.inline-name") ?? false), (v) => v);
    await page.keyboard.press("Escape");
    const closed = await eventually(() => page.evaluate(() => document.querySelector("#preset-browser .preset-row") === null), (v) => v);
    run.check(editing && closed, `${button} opens the browser on the name field (${editing}), and one Escape closes the browser (${closed})`);
  }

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

  // With every tag row unfolded, the patch list keeps several rows in view.
  await page.click("#preset-browser .tags-more");
  const list = await eventually(() => page.evaluate(() => {
    const rows = [...document.querySelectorAll("#preset-browser .preset-row")].map((r) => r.getBoundingClientRect().height);
    return { unfolded: document.querySelector("#preset-browser .tag-bar.expanded") !== null, list: document.querySelector("#preset-browser .preset-list").getBoundingClientRect().height, row: Math.max(...rows) };
  }), (v) => v.unfolded);
  run.check(list.unfolded && list.list >= 2.5 * list.row, `with "More tags" unfolded the patch list keeps ${(list.list / list.row).toFixed(1)} rows (${list.list.toFixed(0)} px)`);
  await run.shot(page, "browser-more-tags");
  await page.click("#preset-browser .tags-more");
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
