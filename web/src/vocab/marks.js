// Marked parameters: a continuous value whose whole numbers are named positions (the cabinet's
// microphone position). A ruler of the names sits under the knob. DOM-free.

export const MARK_SHORT = new Map([
  ["Cap", "Cap"],
  ["Cap Edge", "Edge"],
  ["Cone", "Cone"],
  ["Cone Edge", "C.Edge"],
  ["Off-Axis", "Off-Axis"],
]);

// The microphone's geometry, as the cabinet model has it: radial offset from the dust cap at
// marks 0 to 3, and the tilt reached at the last mark, at the cone edge.
export const MIC_POS_ID = "cab_mic_pos";
export const MIC_POS_RADIUS_MM = Object.freeze([0, 30, 60, 90]);
export const MIC_POS_TILT_DEG = 45;

// Within this fraction of a step of a whole number the readout names the mark.
export const MARK_SNAP = 0.005;

export function hasMarks(d) {
  return Array.isArray(d.marks) && d.marks.length >= 2;
}

export function markShort(name) {
  if (name === undefined || name === null) return "";
  const text = String(name);
  return MARK_SHORT.get(text) ?? text;
}

export function markPlace(d, v) {
  const n = d.marks.length;
  const x = Number(v);
  const p = Number.isNaN(x) ? 0 : Math.min(n - 1, Math.max(0, x));
  const i = Math.min(n - 2, Math.floor(p));
  const frac = p - i;
  const at = frac < MARK_SNAP ? i : frac > 1 - MARK_SNAP ? i + 1 : -1;
  return { p, i, frac, at, n };
}

export function markedReadout(d, v) {
  const { i, frac, at, n } = markPlace(d, v);
  const names = d.marks.map(String);
  if (at !== -1) return names[at];
  if (d.id === MIC_POS_ID && n === 5) {
    if (i >= n - 2) return `${names[i]} › ${Math.round(frac * MIC_POS_TILT_DEG)}°`;
    const r = MIC_POS_RADIUS_MM;
    const mm = Math.round(r[i] + (r[i + 1] - r[i]) * frac);
    return `${mm} mm · ${markShort(names[i])}/${markShort(names[i + 1])}`;
  }
  return `${markShort(names[i])} › ${markShort(names[i + 1])} ${Math.round(frac * 100)}%`;
}

// One entry per mark: its name, its printed label and its place t on a linear travel.
export function markedRuler(d) {
  if (!hasMarks(d)) return [];
  const n = d.marks.length;
  return d.marks.map((name, i) => ({ name: String(name), label: markShort(name).toUpperCase(), t: i / (n - 1) }));
}
