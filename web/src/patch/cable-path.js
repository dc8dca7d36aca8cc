// The cable curve: both ends leave their jacks downward and sag with the distance between them,
// up to a limit, so a long cable flattens instead of hanging without end. DOM-free.

export const CABLE_SAG_MIN = 14;
export const CABLE_SAG_PER_PX = 0.22;
export const CABLE_SAG_MAX = 90;

const one = (v) => (Math.round(v * 10) / 10).toFixed(1);

// The four points of the curve from (x0, y0) to (x1, y1). end: the far end's outward unit vector
// {x, y} (a plug on a knob's ring leaves the ring outward), else the cable arrives from below.
export function cablePoints(x0, y0, x1, y1, end = null) {
  const sag = Math.min(CABLE_SAG_MAX, CABLE_SAG_MIN + CABLE_SAG_PER_PX * Math.hypot(x1 - x0, y1 - y0));
  const c1 = end ? [x1 + end.x * sag, y1 + end.y * sag] : [x1, y1 + sag];
  return [[x0, y0], [x0, y0 + sag], c1, [x1, y1]];
}

const text = (p) => `M${one(p[0][0])} ${one(p[0][1])} C${one(p[1][0])} ${one(p[1][1])} ${one(p[2][0])} ${one(p[2][1])} ${one(p[3][0])} ${one(p[3][1])}`;

// SVG path text of the cable.
export function cablePath(x0, y0, x1, y1, end = null) {
  return text(cablePoints(x0, y0, x1, y1, end));
}

const lerp = (a, b, t) => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t];

// The part of a cubic between t0 and t1 (de Casteljau).
function split(p, t) {
  const ab = lerp(p[0], p[1], t);
  const bc = lerp(p[1], p[2], t);
  const cd = lerp(p[2], p[3], t);
  const abc = lerp(ab, bc, t);
  const bcd = lerp(bc, cd, t);
  const m = lerp(abc, bcd, t);
  return [[p[0], ab, abc, m], [m, bcd, cd, p[3]]];
}

// The grabbable middle of a cable: trim pixels are left free at each end, so the jacks under the
// ends stay reachable.
export function cableHitPath(x0, y0, x1, y1, end = null, trim = 10) {
  const p = cablePoints(x0, y0, x1, y1, end);
  let length = 0;
  let prev = p[0];
  for (let i = 1; i <= 16; i++) {
    const [, rest] = split(p, i / 16);
    length += Math.hypot(rest[0][0] - prev[0], rest[0][1] - prev[1]);
    prev = rest[0];
  }
  const t = length > 0 ? Math.min(0.45, trim / length) : 0.45;
  const [, tail] = split(p, t);
  const [middle] = split(tail, (1 - 2 * t) / (1 - t));
  return text(middle);
}
