// Column packing arithmetic: rails in reading order are split into contiguous runs, one per
// column, so that the tallest column is as short as possible. Pure functions of numbers, shared
// by the page's packer and its checks. DOM-free.

export const PACK_COL_WIDTH = 210;
export const PACK_COL_GAP = 8;
// Charged below every rail.
export const PACK_RAIL_MARGIN = 6;

export function packColumnCount(width) {
  return Math.max(1, Math.floor((Number(width) + PACK_COL_GAP) / (PACK_COL_WIDTH + PACK_COL_GAP)) || 1);
}

// A module spanning several columns: how many it takes and how many single columns stay beside
// it. Single columns that no rail could fill go to the module. A module that cannot show itself in
// fewer than fullBelow columns takes every column (none beside it) when it would get fewer.
export function packSpanFor(cols, wanted, flowRails, fullBelow = 0) {
  const k = Math.max(1, Math.floor(cols) || 1);
  const w = Math.max(1, Math.floor(wanted) || 1);
  let span = Math.max(1, Math.min(w, Math.floor(k / 2)));
  if (Number.isFinite(flowRails)) span += Math.max(0, k - span - flowRails);
  span = Math.max(1, Math.min(span, k - 1));
  if (span < fullBelow) return { span: k, singleCols: 0 };
  return { span, singleCols: Math.max(1, k - span) };
}

function positive(v) {
  return Number.isFinite(v) && v > 0 ? v : 0;
}

// heights: one per rail in reading order; cols: columns; cornerHeight: a pinned rail charged at
// the head of the last column; breaks: positions that start a column (kept only when there are
// enough columns for all of them); tail {height, cols}: a wide module charged at the head of each
// of the last tail.cols columns. Returns {assign, cols, columnHeights, tallest}.
export function packPlan(heights, cols, cornerHeight = 0, breaks = [], tail = null) {
  const h = heights.map(positive);
  const n = h.length;
  const k = Math.max(1, Math.floor(cols) || 1);
  const corner = positive(cornerHeight);
  const tailHeight = tail ? positive(tail.height) : 0;
  const tailCols = tail && tailHeight ? Math.min(k, Math.max(0, Math.floor(tail.cols) || 0)) : 0;
  const wanted = [...new Set((breaks || []).filter((i) => Number.isInteger(i) && i > 0 && i < n))].sort((a, b) => a - b);
  const forced = new Set(k >= wanted.length + 1 ? wanted : []);
  const headCost = (c) => (c === k - 1 ? corner : 0) + (c >= k - tailCols ? tailHeight : 0);

  const fill = (cap) => {
    const assign = new Array(n);
    let col = 0;
    let used = 0;
    let count = 0;
    for (let i = 0; i < n; i++) {
      if (count > 0 && (forced.has(i) || used + h[i] > cap - headCost(col))) {
        col++;
        used = 0;
        count = 0;
        if (col >= k) return null;
      }
      if (h[i] > cap - headCost(col)) return null;
      assign[i] = col;
      used += h[i];
      count++;
    }
    return assign;
  };

  const candidates = new Set([corner, tailHeight, corner + tailHeight]);
  for (let i = 0; i < n; i++) {
    let sum = 0;
    for (let j = i; j < n; j++) {
      sum += h[j];
      candidates.add(sum);
      candidates.add(sum + corner);
      candidates.add(sum + tailHeight);
      candidates.add(sum + corner + tailHeight);
    }
  }
  const caps = [...candidates].sort((a, b) => a - b);
  let lo = 0;
  let hi = caps.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (fill(caps[mid])) hi = mid;
    else lo = mid + 1;
  }
  const best = fill(caps[lo]) || new Array(n).fill(0);
  const columnHeights = Array.from({ length: k }, (_, c) => headCost(c));
  best.forEach((c, i) => {
    columnHeights[c] += h[i];
  });
  return { assign: best, cols: k, columnHeights, tallest: Math.max(0, ...columnHeights) };
}

// Heights closer than this are the same height (measured boxes land on fractional pixels).
const SAME_HEIGHT = 0.5;

// A grid run read row by row across its columns: src[i] is the rail to place at flow position i.
// members: the run's flow positions in canonical order. Null when the run cannot be read across
// without changing a column's height, or when it already reads across (one column).
export function gridRowMajor(assign, heights, members) {
  const n = assign.length;
  if (!Array.isArray(members) || members.length < 2) return null;
  const seen = new Set();
  for (const p of members) {
    if (!Number.isInteger(p) || p < 0 || p >= n || seen.has(p)) return null;
    seen.add(p);
  }
  const byCol = new Map();
  for (const p of [...members].sort((a, b) => a - b)) {
    const c = assign[p];
    if (!byCol.has(c)) byCol.set(c, []);
    byCol.get(c).push(p);
  }
  if (byCol.size < 2) return null;
  const columns = [...byCol.keys()].sort((a, b) => a - b).map((c) => byCol.get(c));
  const rows = Math.max(...columns.map((c) => c.length));
  const slots = [];
  for (let r = 0; r < rows; r++) for (const c of columns) if (r < c.length) slots.push(c[r]);
  const src = Array.from({ length: n }, (_, i) => i);
  for (let i = 0; i < members.length; i++) {
    const member = members[i];
    const slot = slots[i];
    if (Math.abs((heights[member] || 0) - (heights[slot] || 0)) > SAME_HEIGHT) return null;
    src[slot] = member;
  }
  return src;
}
