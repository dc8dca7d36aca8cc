// Packs each pane's rails into real columns of fixed width: measure every rail once, partition
// them in reading order, then move them into column boxes. Reads are batched between writes.

import { $, el } from "../page/dom.js";
import { hooks } from "../page/hooks.js";
import {
  PACK_COL_GAP, PACK_COL_WIDTH, PACK_RAIL_MARGIN, gridRowMajor, packColumnCount, packPlan, packSpanFor,
} from "./packing.js";

const SPAN_CLASS = { 2: "pane-col--double", 3: "pane-col--triple", 4: "pane-col--quad" };

function isBox(node) {
  return node.classList.contains("pane-col") || node.classList.contains("pane-row");
}

// The rails, as direct children again in their current order.
function unwrap(wrap) {
  const rails = [];
  const walk = (node) => {
    for (const child of [...node.children]) {
      if (isBox(child)) walk(child);
      else rails.push(child);
    }
  };
  walk(wrap);
  wrap.replaceChildren(...rails);
  return rails;
}

const keyOf = (r) => r.dataset.rail;
const num = (v) => Number(v) || 0;

function moveAfter(flow, rail, anchorKey) {
  const from = flow.indexOf(rail);
  if (anchorKey === undefined) return;
  flow.splice(from, 1);
  if (anchorKey === "") {
    flow.unshift(rail);
    return;
  }
  const at = flow.findIndex((r) => keyOf(r) === anchorKey);
  if (at < 0) flow.splice(from, 0, rail);
  else flow.splice(at + 1, 0, rail);
}

// Rails with an after hint: after the named rail from that many columns up, else after the flow
// rail they were written after. Runs on every pack, so it works in both directions.
function placeAfterHints(flow, singleCols, has) {
  for (const rail of flow.filter((r) => r.dataset.after)) {
    const named = rail.dataset.after;
    if (singleCols >= num(rail.dataset.afterCols) && has(named)) moveAfter(flow, rail, named);
    else if (rail.dataset.wroteAfter === "" || has(rail.dataset.wroteAfter)) moveAfter(flow, rail, rail.dataset.wroteAfter);
  }
}

// Every grid run back in table order on the positions it occupies.
function canonicalGrids(flow) {
  const runs = new Map();
  flow.forEach((r, i) => {
    if (!r.dataset.grid) return;
    if (!runs.has(r.dataset.grid)) runs.set(r.dataset.grid, []);
    runs.get(r.dataset.grid).push(i);
  });
  for (const positions of runs.values()) {
    const members = positions.map((i) => flow[i]).sort((a, b) => num(a.dataset.gridIndex) - num(b.dataset.gridIndex));
    positions.forEach((p, j) => {
      flow[p] = members[j];
    });
  }
  return [...runs.values()];
}

function contentWidth(wrap) {
  const s = getComputedStyle(wrap);
  return wrap.clientWidth - (parseFloat(s.paddingLeft) || 0) - (parseFloat(s.paddingRight) || 0);
}

export function packPane(wrap) {
  if (!wrap) return;
  const rails = unwrap(wrap);
  if (!rails.length) return;
  wrap.classList.add("pane--measuring");
  const width = contentWidth(wrap);
  const cols = packColumnCount(width);
  const pinned = rails.find((r) => r.dataset.pinBefore);
  const target = pinned ? rails.find((r) => r !== pinned && keyOf(r) === pinned.dataset.pinBefore) : undefined;
  const unitPinned = target ? pinned : undefined;

  if (cols <= 1) {
    const col = el("div", { class: "pane-col" });
    for (const r of rails) {
      if (r === unitPinned) continue;
      if (r === target) col.append(unitPinned);
      col.append(r);
    }
    wrap.replaceChildren(col);
    wrap.classList.remove("pane--measuring");
    return;
  }

  const corner = rails.find((r) => r.dataset.pin === "corner");
  const module = rails.find((r) => num(r.dataset.colSpan) > 1 && r !== corner && r !== unitPinned);
  const flow = rails.filter((r) => r !== corner && r !== module && r !== unitPinned);
  let span = 0;
  let singleCols = cols;
  let box = null;
  if (module) {
    ({ span, singleCols } = packSpanFor(cols, num(module.dataset.colSpan), flow.length + (corner ? 1 : 0)));
    const gutter = Math.max(PACK_COL_GAP, (width - cols * PACK_COL_WIDTH) / Math.max(1, cols - 1));
    box = el("div", { class: `pane-col ${SPAN_CLASS[Math.min(4, span)] || ""}`.trim() });
    box.style.width = `${span * PACK_COL_WIDTH + (span - 1) * gutter}px`;
    box.append(module);
    wrap.append(box);
  }
  const present = new Set(flow.map(keyOf));
  placeAfterHints(flow, singleCols, (k) => present.has(k));
  const runs = canonicalGrids(flow);

  // one read pass
  const heights = flow.map((r) => r.offsetHeight + PACK_RAIL_MARGIN + (r === target ? unitPinned.offsetHeight + PACK_RAIL_MARGIN : 0));
  const cornerHeight = corner ? corner.offsetHeight + PACK_RAIL_MARGIN : 0;
  const tail = module ? { height: module.offsetHeight + PACK_RAIL_MARGIN, cols: span } : null;

  const breaks = [];
  flow.forEach((r, i) => {
    const start = num(r.dataset.colStart);
    if (start > 0 && singleCols >= start) breaks.push(i);
  });
  const plan = packPlan(heights, module ? cols : singleCols, cornerHeight, breaks, tail);
  const src = flow.map((_, i) => i);
  for (const members of runs) {
    const perm = gridRowMajor(plan.assign, heights, members);
    if (perm) members.forEach((p) => {
      src[p] = perm[p];
    });
  }
  const columns = Array.from({ length: plan.cols }, () => el("div", { class: "pane-col" }));
  if (corner) columns[plan.cols - 1].append(corner);
  flow.forEach((_, i) => {
    const rail = flow[src[i]];
    const col = columns[plan.assign[i]];
    if (rail === target) col.append(unitPinned);
    col.append(rail);
  });
  const singles = module ? columns.slice(0, singleCols) : columns;
  if (module) box.append(el("div", { class: "pane-row" }, ...columns.slice(singleCols)));
  wrap.replaceChildren(...singles, ...(box ? [box] : []));
  wrap.classList.remove("pane--measuring");
}

export function packColumns() {
  packPane($("sections"));
  const fx = $("sections-fx");
  if (fx) packPane(fx);
  hooks.notePicturesResized();
}

// Repacks after the window or the controls pane changed width; the two share one timer.
let repackTimer = null;
function scheduleRepack(ms) {
  clearTimeout(repackTimer);
  repackTimer = setTimeout(() => {
    repackTimer = null;
    packColumns();
    hooks.renderCables();
  }, ms);
}

let watching = false;
export function watchPaneWidth() {
  if (watching || typeof window === "undefined") return;
  watching = true;
  window.addEventListener("resize", () => scheduleRepack(150));
  const pane = $("controls-pane");
  if (!pane || typeof ResizeObserver === "undefined") return;
  let lastWidth = pane.clientWidth;
  new ResizeObserver(() => {
    const w = pane.clientWidth;
    if (Math.abs(w - lastWidth) > 1) {
      lastWidth = w;
      scheduleRepack(100);
    }
  }).observe(pane);
}
