// Packs each pane's rails into real columns of fixed width: measure every rail once, partition
// them in reading order, then move them into column boxes. Reads are batched between writes.

import { $, el } from "../page/dom.js";
import { hooks } from "../page/hooks.js";
import { pageState } from "./page-state.js";
import {
  PACK_COL_GAP, PACK_COL_WIDTH, PACK_RAIL_MARGIN, gridRowMajor, packColumnCount, packPlan, packSpanFor,
} from "./packing.js";

const SPAN_CLASS = { 2: "pane-col--double", 3: "pane-col--triple", 4: "pane-col--quad" };

function isBox(node) {
  return node.classList.contains("pane-col") || node.classList.contains("pane-row");
}

// The rails in their current reading order, whether packed into column boxes or not.
function railsOf(wrap) {
  const rails = [];
  const walk = (node) => {
    for (const child of node.children) {
      if (isBox(child)) walk(child);
      else rails.push(child);
    }
  };
  walk(wrap);
  return rails;
}

const keyOf = (r) => r.dataset.rail;
const num = (v) => Number(v) || 0;

function moveAfter(flow, rail, anchorKey) {
  const from = flow.indexOf(rail);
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
function placeAfterHints(flow, singleCols) {
  const present = new Set(flow.map(keyOf));
  for (const rail of flow.filter((r) => r.dataset.after)) {
    const named = rail.dataset.after;
    const written = rail.dataset.wroteAfter;
    if (singleCols >= num(rail.dataset.afterCols) && present.has(named)) moveAfter(flow, rail, named);
    else if (written === "" || present.has(written)) moveAfter(flow, rail, written);
  }
}

// Every grid run back in table order on the positions it occupies; returns each run's positions.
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

// First read: the pane's rails, its column count and the roles of its rails. Every rail keeps
// its column width wherever it stands, so nothing has to move before it is measured.
function survey(wrap) {
  const rails = railsOf(wrap);
  if (!rails.length) return null;
  const width = contentWidth(wrap);
  const cols = packColumnCount(width);
  const pinned = rails.find((r) => r.dataset.pinBefore);
  const target = pinned ? rails.find((r) => r !== pinned && keyOf(r) === pinned.dataset.pinBefore) : undefined;
  const unit = target ? pinned : undefined;
  const plan = { wrap, rails, width, cols, pinned: unit, target };
  if (cols <= 1) return plan;
  plan.corner = rails.find((r) => r.dataset.pin === "corner");
  plan.module = rails.find((r) => num(r.dataset.colSpan) > 1 && r !== plan.corner && r !== unit);
  plan.flow = rails.filter((r) => r !== plan.corner && r !== plan.module && r !== unit);
  plan.span = 0;
  plan.singleCols = cols;
  if (plan.module) {
    const ds = plan.module.dataset;
    ({ span: plan.span, singleCols: plan.singleCols } = packSpanFor(cols, num(ds.colSpan), plan.flow.length + (plan.corner ? 1 : 0), num(ds.fullWidthBelow)));
    const gutter = Math.max(PACK_COL_GAP, (width - cols * PACK_COL_WIDTH) / Math.max(1, cols - 1));
    plan.boxWidth = `${plan.span * PACK_COL_WIDTH + (plan.span - 1) * gutter}px`;
    plan.boxClass = `pane-col ${SPAN_CLASS[Math.min(4, plan.span)] || ""}`.trim();
  }
  placeAfterHints(plan.flow, plan.singleCols);
  plan.runs = canonicalGrids(plan.flow);
  return plan;
}

// The wide module is measured at the width of the box it will stand in.
function seatModule(plan) {
  const { module } = plan;
  let box = module.parentElement;
  if (!box || !box.classList.contains("pane-col") || box.className !== plan.boxClass) {
    box = el("div", { class: plan.boxClass });
    plan.wrap.append(box);
    box.append(module);
  }
  if (box.style.width !== plan.boxWidth) box.style.width = plan.boxWidth;
  plan.box = box;
}

// Second read: every rail's height, and the partition.
function measure(plan) {
  const { flow, target, pinned, corner, module } = plan;
  const heights = flow.map((r) => r.offsetHeight + PACK_RAIL_MARGIN + (r === target ? pinned.offsetHeight + PACK_RAIL_MARGIN : 0));
  const cornerHeight = corner ? corner.offsetHeight + PACK_RAIL_MARGIN : 0;
  const tail = module ? { height: module.offsetHeight + PACK_RAIL_MARGIN, cols: plan.span } : null;
  const breaks = [];
  flow.forEach((r, i) => {
    const start = num(r.dataset.colStart);
    if (start > 0 && plan.singleCols >= start) breaks.push(i);
  });
  const parts = packPlan(heights, module ? plan.cols : plan.singleCols, cornerHeight, breaks, tail);
  const src = flow.map((_, i) => i);
  for (const members of plan.runs) {
    const perm = gridRowMajor(parts.assign, heights, members);
    if (perm) members.forEach((p) => {
      src[p] = perm[p];
    });
  }
  plan.columns = Array.from({ length: parts.cols }, () => []);
  if (corner) plan.columns[parts.cols - 1].push(corner);
  flow.forEach((_, i) => {
    const rail = flow[src[i]];
    const col = plan.columns[parts.assign[i]];
    if (rail === target) col.push(pinned);
    col.push(rail);
  });
}

function sameChildren(node, list) {
  if (node.children.length !== list.length) return false;
  return list.every((r, i) => node.children[i] === r);
}

// Whether the pane already stands as planned (a repack that changes nothing writes nothing).
function standsAsPlanned(plan) {
  const { wrap, columns, module } = plan;
  const singles = module ? columns.slice(0, plan.singleCols) : columns;
  const kids = [...wrap.children];
  if (kids.length !== singles.length + (module ? 1 : 0)) return false;
  for (let c = 0; c < singles.length; c++) {
    if (!kids[c].classList.contains("pane-col") || kids[c].style.width || !sameChildren(kids[c], singles[c])) return false;
  }
  if (!module) return true;
  const box = kids[singles.length];
  const row = box.children[1];
  if (box !== plan.box || box.children[0] !== module || !row || !row.classList.contains("pane-row")) return false;
  const under = columns.slice(plan.singleCols);
  if (row.children.length !== under.length) return false;
  return under.every((list, c) => sameChildren(row.children[c], list));
}

// The last placement of each pane on each page, by rail key: a rebuild of the same page puts its
// new rails straight into these columns before anything is laid out, so that measuring usually
// finds them where they belong and nothing has to move (a moved rail is laid out again).
const lastPlaced = new Map();

function placementKey(wrap) {
  return `${wrap.id}:${pageState.activePage}`;
}

function remember(plan) {
  const keys = (list) => list.map(keyOf);
  lastPlaced.set(placementKey(plan.wrap), {
    columns: plan.columns ? plan.columns.map(keys) : [keys(plan.singleList)],
    singleCols: plan.columns ? (plan.module ? plan.singleCols : plan.columns.length) : 1,
    module: plan.module ? keyOf(plan.module) : null,
    boxClass: plan.boxClass,
    boxWidth: plan.boxWidth,
  });
}

// Moves freshly built rails into the columns their page had last time. Only DOM moves, no reads.
export function prearrangePanes(wraps) {
  for (const wrap of wraps) {
    if (!wrap) continue;
    const last = lastPlaced.get(placementKey(wrap));
    if (!last) continue;
    const rails = railsOf(wrap);
    const byKey = new Map(rails.map((r) => [keyOf(r), r]));
    const used = new Set();
    const take = (list) => list.map((k) => byKey.get(k)).filter((r) => r && !used.has(r) && used.add(r));
    const columns = last.columns.map(take);
    const module = last.module ? byKey.get(last.module) : undefined;
    if (module) used.add(module);
    const rest = rails.filter((r) => !used.has(r));
    const singles = columns.slice(0, last.singleCols);
    const wide = module && last.boxClass;
    // A module across the whole pane has no single column beside it: the rest go under it.
    const fill = singles.length ? singles : wide ? columns : [];
    if (!fill.length) continue;
    fill[fill.length - 1].push(...rest);
    const box = (list) => el("div", { class: "pane-col" }, ...list);
    const children = singles.map(box);
    if (wide) {
      const moduleBox = el("div", { class: last.boxClass }, module, el("div", { class: "pane-row" }, ...columns.slice(last.singleCols).map(box)));
      moduleBox.style.width = last.boxWidth;
      children.push(moduleBox);
    } else {
      children[children.length - 1].append(...columns.slice(last.singleCols).flat());
    }
    wrap.replaceChildren(...children);
  }
}

function place(plan) {
  const { wrap, columns, module } = plan;
  remember(plan);
  if (standsAsPlanned(plan)) return;
  const box = (list) => el("div", { class: "pane-col" }, ...list);
  const singles = (module ? columns.slice(0, plan.singleCols) : columns).map(box);
  if (module) {
    plan.box.replaceChildren(module, el("div", { class: "pane-row" }, ...columns.slice(plan.singleCols).map(box)));
    wrap.replaceChildren(...singles, plan.box);
  } else {
    wrap.replaceChildren(...singles);
  }
}

// One column: every rail in reading order, the pinned rail just before its target.
function placeSingle(plan) {
  const list = [];
  for (const r of plan.rails) {
    if (r === plan.pinned) continue;
    if (r === plan.target) list.push(plan.pinned);
    list.push(r);
  }
  plan.singleList = list;
  remember(plan);
  const col = plan.wrap.children.length === 1 ? plan.wrap.children[0] : null;
  if (col && col.classList.contains("pane-col") && !col.style.width && sameChildren(col, list)) return;
  plan.wrap.replaceChildren(el("div", { class: "pane-col" }, ...list));
}

// Packs the given panes together, so that each step's reads and writes are batched over all of
// them: one layout to count columns, one to measure, then the moves.
export function packPanes(wraps) {
  const plans = wraps.filter(Boolean).map(survey).filter(Boolean);
  const multi = plans.filter((p) => p.cols > 1);
  for (const p of multi) if (p.module) seatModule(p);
  for (const p of multi) measure(p);
  for (const p of plans) {
    if (p.cols > 1) place(p);
    else placeSingle(p);
  }
}

export function packPane(wrap) {
  packPanes([wrap]);
}

const PANES = ["sections", "sections-fx"];

export function packColumns() {
  packPanes(PANES.map((id) => $(id)));
  hooks.notePicturesResized();
}

export function prearrangeColumns() {
  prearrangePanes(PANES.map((id) => $(id)));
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
