// Repaints that a task's writes ask for one value at a time (a patch load or an undo writes dozens
// of the ids behind one picture): each is done once, when the writes of the task are over, or not
// at all when its full pass ran first (that pass calls done()).

const queued = new Set();

export function onceAfterWrites(repaint) {
  if (queued.has(repaint)) return;
  queued.add(repaint);
  queueMicrotask(() => {
    if (queued.delete(repaint)) repaint();
  });
}

// The full pass of repaint ran: a queued one has nothing left to do.
export function done(repaint) {
  queued.delete(repaint);
}
