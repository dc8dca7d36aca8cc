import assert from "node:assert/strict";
import { test } from "node:test";

import { gridRowMajor, packColumnCount, packPlan, packSpanFor } from "../../../../web/src/layout/packing.js";

test("column counts and spans", () => {
  for (const [width, cols] of [[1360, 6], [900, 4], [200, 1], [428, 2], [427, 1], [0, 1], [NaN, 1]]) {
    assert.equal(packColumnCount(width), cols, String(width));
  }
  assert.deepEqual(packSpanFor(6, 3, 2), { span: 4, singleCols: 2 });
  assert.deepEqual(packSpanFor(4, 3, 12), { span: 2, singleCols: 2 });
  assert.deepEqual(packSpanFor(6, 3, 9), { span: 3, singleCols: 3 });
  assert.deepEqual(packSpanFor(2, 4, 0), { span: 1, singleCols: 1 });
  // A module that needs four columns takes the whole pane when it would get fewer.
  for (const [cols, want] of [[2, { span: 2, singleCols: 0 }], [3, { span: 3, singleCols: 0 }], [4, { span: 4, singleCols: 0 }],
    [5, { span: 5, singleCols: 0 }], [6, { span: 4, singleCols: 2 }], [10, { span: 8, singleCols: 2 }]]) {
    assert.deepEqual(packSpanFor(cols, 3, 2, 4), want, `${cols} columns`);
  }
});

test("the partition keeps reading order and makes the tallest column as short as it can", () => {
  assert.deepEqual(packPlan([100, 100, 100, 100], 2).columnHeights, [200, 200]);
  const broken = packPlan([100, 100, 100, 100], 2, 0, [1]);
  assert.deepEqual(broken.assign, [0, 1, 1, 1]);
  assert.deepEqual(broken.columnHeights, [100, 300]);

  const h = [50, 60, 70, 80, 90, 40, 30];
  assert.deepEqual(packPlan(h, 4, 0, [1, 2, 3, 4]).assign, packPlan(h, 4).assign, "four breaks in four columns are dropped");
  assert.deepEqual(packPlan(h, 4, 0, [1, 2, 3]).assign, [0, 1, 2, 3, 3, 3, 3], "three are kept");
  const plan = packPlan(h, 3);
  assert.equal(plan.tallest, 160);
  for (let i = 1; i < h.length; i++) assert.ok(plan.assign[i] >= plan.assign[i - 1]);
});

test("a corner and a tail are charged at the heads of the last columns", () => {
  const h = [100, 80, 120, 60, 90, 70, 110];
  const plan = packPlan(h, 3, 150);
  const last = h.filter((_, i) => plan.assign[i] === 2).reduce((a, b) => a + b, 0);
  assert.ok(last <= plan.tallest - 150, `${last} under a cap of ${plan.tallest}`);
  assert.equal(plan.columnHeights[2], last + 150);

  const tailed = packPlan([100, 100, 100, 100], 4, 0, [], { height: 300, cols: 2 });
  assert.deepEqual(tailed.assign, [0, 0, 1, 1]);
  assert.deepEqual(tailed.columnHeights, [200, 200, 300, 300]);
});

test("a grid run reads across its columns only when no column changes height", () => {
  assert.deepEqual(gridRowMajor([0, 0, 1, 1], [90, 90, 90, 90], [0, 1, 2, 3]), [0, 2, 1, 3]);
  assert.equal(gridRowMajor([0, 0, 1, 1], [90, 120, 90, 90], [0, 1, 2, 3]), null);
  assert.equal(gridRowMajor([0, 0, 0, 0], [90, 90, 90, 90], [0, 1, 2, 3]), null);
  for (const bad of [[0], [0, 0], [0, 9], [-1, 2], [0.5, 2]]) assert.equal(gridRowMajor([0, 0, 1, 1], [1, 1, 1, 1], bad), null);
  // the oscillators with S&H between them: positions 0, 1, 3, 4 over two columns
  assert.deepEqual(gridRowMajor([0, 0, 0, 1, 1, 1], [90, 90, 40, 90, 90, 60], [0, 1, 3, 4]), [0, 3, 2, 1, 4, 5]);
});

// The packer's own steps on positions: put the run back in table order, plan, read the run
// across, place. Packing what that placed again must place the same.
function pack(rails, heights, cols, runOrder) {
  const flow = [...rails];
  const positions = flow.map((r, i) => (runOrder.has(r) ? i : -1)).filter((i) => i >= 0);
  const run = positions.map((p) => flow[p]).sort((a, b) => runOrder.get(a) - runOrder.get(b));
  positions.forEach((p, j) => {
    flow[p] = run[j];
  });
  const h = flow.map((r) => heights[r]);
  const plan = packPlan(h, cols);
  const src = gridRowMajor(plan.assign, h, positions) || flow.map((_, i) => i);
  const columns = Array.from({ length: plan.cols }, () => []);
  flow.forEach((_, i) => columns[plan.assign[i]].push(flow[src[i]]));
  return columns;
}

test("packing the same pane twice gives the same columns", () => {
  const heights = { o1: 90, o2: 90, sh: 40, o3: 90, o4: 90, lag: 60, mix: 150 };
  const runOrder = new Map([["o1", 0], ["o2", 1], ["o3", 2], ["o4", 3]]);
  const first = pack(Object.keys(heights), heights, 3, runOrder);
  assert.deepEqual(first.map((c) => c[0]).slice(0, 2), ["o1", "o2"], "Osc 1 and Osc 2 side by side");
  const second = pack(first.flat(), heights, 3, runOrder);
  assert.deepEqual(second, first);
});
