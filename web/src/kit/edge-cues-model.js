// Which sides of a row that scrolls sideways hide part of it, and how far a press on a side's cue
// scrolls. DOM-free.

// Less than this past an edge is rounding, not something hidden.
const SLACK_PX = 1;

export function hiddenEdges(scrollLeft, clientWidth, scrollWidth) {
  const over = (Number(scrollWidth) || 0) - (Number(clientWidth) || 0);
  const left = Number(scrollLeft) || 0;
  return { before: over > SLACK_PX && left > SLACK_PX, after: over > SLACK_PX && left < over - SLACK_PX };
}

// Most of a view, so that a strip of what was seen stays in sight.
export function edgeStep(clientWidth) {
  return Math.max(40, Math.round((Number(clientWidth) || 0) * 0.7));
}
