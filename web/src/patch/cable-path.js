// The cable curve: both ends leave their jacks downward and sag with the distance between them,
// up to a limit, so a long cable flattens instead of hanging without end. DOM-free.

export const CABLE_SAG_MIN = 14;
export const CABLE_SAG_PER_PX = 0.22;
export const CABLE_SAG_MAX = 90;

const one = (v) => (Math.round(v * 10) / 10).toFixed(1);

// SVG path text from (x0, y0) to (x1, y1). end: the far end's outward unit vector {x, y} (a plug on
// a knob's ring leaves the ring outward), else the cable arrives from below.
export function cablePath(x0, y0, x1, y1, end = null) {
  const sag = Math.min(CABLE_SAG_MAX, CABLE_SAG_MIN + CABLE_SAG_PER_PX * Math.hypot(x1 - x0, y1 - y0));
  const cx1 = end ? x1 + end.x * sag : x1;
  const cy1 = end ? y1 + end.y * sag : y1 + sag;
  return `M${one(x0)} ${one(y0)} C${one(x0)} ${one(y0 + sag)} ${one(cx1)} ${one(cy1)} ${one(x1)} ${one(y1)}`;
}
