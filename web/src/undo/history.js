// The edit history: whole snapshots taken before each edit, a run of writes with one signature
// merged into one step once it has been still for 700 ms. DOM-free; the snapshot, the apply, the
// timer and the registry test are handed in.

export const UNDO_LIMIT = 128;
export const UNDO_SETTLE_MS = 700;

// deps: {snapshot() -> state, apply(state), hasRegistry() -> bool, onChange(),
//        setTimer(fn, ms) -> handle, clearTimer(handle)}
export function createHistory(deps) {
  const undoStack = [];
  const redoStack = [];
  let undoPending = null;
  let undoSettleTimer = null;
  let undoSuspend = 0;

  const changed = () => deps.onChange && deps.onChange();

  function stopTimer() {
    if (undoSettleTimer !== null) deps.clearTimer(undoSettleTimer);
    undoSettleTimer = null;
  }

  function startTimer() {
    stopTimer();
    undoSettleTimer = deps.setTimer(() => {
      undoSettleTimer = null;
      undoCommitPending();
    }, UNDO_SETTLE_MS);
  }

  function pushUndo(snapshot) {
    undoStack.push(snapshot);
    while (undoStack.length > UNDO_LIMIT) undoStack.shift();
  }

  function undoCommitPending() {
    stopTimer();
    if (!undoPending) return;
    pushUndo(undoPending.snapshot);
    undoPending = null;
    changed();
  }

  function noteUndoPoint(sig) {
    if (undoSuspend > 0) return;
    if (!deps.hasRegistry()) return;
    if (undoPending && undoPending.sig === sig) {
      startTimer();
      return;
    }
    if (undoPending) {
      pushUndo(undoPending.snapshot);
      undoPending = null;
    }
    undoPending = { sig, snapshot: deps.snapshot() };
    redoStack.length = 0;
    startTimer();
    changed();
  }

  function undoQuiet(fn) {
    undoSuspend++;
    try {
      return fn();
    } finally {
      undoSuspend--;
    }
  }

  function undo() {
    undoCommitPending();
    if (undoStack.length === 0) return false;
    const target = undoStack.pop();
    redoStack.push(deps.snapshot());
    undoQuiet(() => deps.apply(target));
    changed();
    return true;
  }

  function redo() {
    undoCommitPending();
    if (redoStack.length === 0) return false;
    const target = redoStack.pop();
    pushUndo(deps.snapshot());
    undoQuiet(() => deps.apply(target));
    changed();
    return true;
  }

  function undoModel() {
    return {
      undoDepth: undoStack.length + (undoPending ? 1 : 0),
      redoDepth: redoStack.length,
      pendingSig: undoPending ? undoPending.sig : null,
    };
  }

  return { noteUndoPoint, undoQuiet, undoCommitPending, undo, redo, undoModel };
}
