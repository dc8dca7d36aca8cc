// The value readout of a control. DOM-free.

// The ids whose knobs fill from the position of value 0.
export const BIPOLAR = new Set(Array.from({ length: 64 }, (_, i) => `mod${i + 1}_depth`));

export function fmt(d, v) {
  const x = Number(v);
  if (!Number.isFinite(x)) return "—";
  if (Array.isArray(d.choices) && d.choices.length) {
    const i = Math.min(d.choices.length - 1, Math.max(0, Math.round(x)));
    return String(d.choices[i]);
  }
  const abs = Math.abs(x);
  const digits = abs >= 100 ? 0 : abs >= 10 ? 1 : 2;
  const text = x.toFixed(digits);
  return d.unit ? `${text} ${d.unit}` : text;
}
