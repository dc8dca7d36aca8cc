// Marked parameters: a ruler of named positions under the knob. DOM-free.

export function hasMarks(d) {
  return Array.isArray(d.marks) && d.marks.length >= 2;
}

// One entry per mark: its name, its printed label and its place t on a linear travel.
export function markedRuler(d) {
  if (!hasMarks(d)) return [];
  const n = d.marks.length;
  return d.marks.map((name, i) => ({ name: String(name), label: String(name).toUpperCase(), t: i / (n - 1) }));
}
