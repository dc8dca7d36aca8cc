// The history's laws over a toy state: one number per id, and a clock the test moves.
import assert from "node:assert/strict";
import { test } from "node:test";

import { UNDO_LIMIT, UNDO_SETTLE_MS, createHistory } from "../../../../web/src/undo/history.js";

function rig() {
  const state = { a: 0, b: 0 };
  let now = 0;
  const timers = new Map();
  let nextId = 1;
  const h = createHistory({
    snapshot: () => ({ ...state }),
    apply: (s) => {
      // The apply writes through the same seam the player's edits use; the history ignores it.
      for (const k of Object.keys(s)) {
        h.noteUndoPoint("param:" + k);
        state[k] = s[k];
      }
    },
    hasRegistry: () => true,
    setTimer: (fn, ms) => {
      timers.set(nextId, { at: now + ms, fn });
      return nextId++;
    },
    clearTimer: (id) => timers.delete(id),
  });
  const edit = (id, v) => {
    h.noteUndoPoint("param:" + id);
    state[id] = v;
  };
  const wait = (ms) => {
    now += ms;
    for (const [id, t] of [...timers]) {
      if (t.at <= now) {
        timers.delete(id);
        t.fn();
      }
    }
  };
  return { h, state, edit, wait };
}

test("a drag on one knob is one step once it has been still for 700 ms", () => {
  const { h, state, edit, wait } = rig();
  assert.equal(h.undo(), false);
  assert.deepEqual(h.undoModel(), { undoDepth: 0, redoDepth: 0, pendingSig: null });
  for (let i = 1; i <= 40; i++) {
    edit("a", i);
    wait(50); // two seconds of dragging, never still for 700 ms
  }
  assert.deepEqual(h.undoModel(), { undoDepth: 1, redoDepth: 0, pendingSig: "param:a" });
  wait(UNDO_SETTLE_MS - 51);
  assert.equal(h.undoModel().pendingSig, "param:a");
  wait(1);
  assert.deepEqual(h.undoModel(), { undoDepth: 1, redoDepth: 0, pendingSig: null });
  assert.equal(h.undo(), true);
  assert.equal(state.a, 0);
  assert.equal(h.undoModel().undoDepth, 0);
});

test("knob A then knob B within 700 ms are two steps; a new edit empties redo at once", () => {
  const { h, state, edit } = rig();
  edit("a", 1);
  edit("b", 2);
  assert.equal(h.undoModel().undoDepth, 2);
  h.undo();
  assert.deepEqual(state, { a: 1, b: 0 });
  h.undo();
  assert.deepEqual(state, { a: 0, b: 0 });
  assert.equal(h.undoModel().redoDepth, 2);
  assert.equal(h.redo(), true);
  assert.deepEqual(state, { a: 1, b: 0 });
  edit("a", 5);
  assert.equal(h.undoModel().redoDepth, 0);
  assert.equal(h.redo(), false);
});

test("after 130 separate edits only the latest 128 can be undone", () => {
  const { h, state, edit, wait } = rig();
  for (let i = 1; i <= 130; i++) {
    edit("a", i);
    wait(UNDO_SETTLE_MS);
  }
  let undone = 0;
  while (h.undo()) undone++;
  assert.equal(undone, UNDO_LIMIT);
  assert.equal(state.a, 2);
  let redone = 0;
  while (h.redo()) redone++;
  assert.equal(redone, UNDO_LIMIT);
  assert.equal(state.a, 130);
});

test("undoQuiet silences the seam through nested scopes and a throw", () => {
  const { h, edit } = rig();
  h.undoQuiet(() => {
    h.undoQuiet(() => edit("a", 1));
    edit("b", 1);
  });
  assert.throws(() => h.undoQuiet(() => {
    edit("a", 2);
    throw new Error("boom");
  }));
  assert.equal(h.undoModel().undoDepth, 0);
  assert.equal(h.undoQuiet(() => 7), 7);
  edit("a", 3);
  assert.equal(h.undoModel().undoDepth, 1);
});

test("no step is taken before a registry is adopted", () => {
  const h = createHistory({ snapshot: () => ({}), apply: () => {}, hasRegistry: () => false, setTimer: () => 0, clearTimer: () => {} });
  h.noteUndoPoint("param:a");
  assert.equal(h.undoModel().undoDepth, 0);
});
