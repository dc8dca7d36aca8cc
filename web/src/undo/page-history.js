// The page's one edit history over state.values and slotRoutes. DOM-free.

import { defsById } from "../bridge/registry.js";
import { createHistory } from "./history.js";
import { applySnapshot, takeSnapshot } from "./snapshot.js";

const listeners = [];

export const history = createHistory({
  snapshot: takeSnapshot,
  apply: applySnapshot,
  hasRegistry: () => defsById.size > 0,
  onChange: () => {
    for (const fn of listeners) fn();
  },
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (handle) => clearTimeout(handle),
});

export const { noteUndoPoint, undoQuiet, undoCommitPending, undo, redo, undoModel } = history;

// Runs fn after every change of the history's depths (the buttons follow).
export function onHistoryChange(fn) {
  listeners.push(fn);
}
