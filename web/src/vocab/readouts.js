// The value readout printed under every control, and the ids whose values are signed around 0.
// DOM-free; sibling values (tuning mode, delay mode, the audio normals) are read when it is called.

import { DISCRETE, DISCRETE_LABELS, valueOf } from "../bridge/registry.js";
import { AUDIO_JACK_NORM_SRC, normLabelFor } from "./gates.js";
import { hasMarks, markedReadout } from "./marks.js";
import { tapeModeReadout } from "./tape-modes.js";

const OSC = [1, 2, 3, 4];

// Ids whose range is symmetric about 0: the knob fills from 0 and the readout carries a "+".
export const BIPOLAR = new Set([
  "env_to_cutoff", "filter2_env_to_cutoff", "lfo_to_cutoff", "lfo2_to_cutoff",
  "vel_env1_rate", "vel_env2_rate", "vel_env3_rate", "vel_cutoff", "osc_curve",
  "outa_pan", "outa_pan_depth", "outb_pan", "outb_pan_depth",
  ...OSC.flatMap((n) => [`osc${n}_pwm`, `osc${n}_oct`, `osc${n}_semi`, `osc${n}_fine`, `osc${n}_tune_amt`]),
  ...Array.from({ length: 8 }, (_, i) => `stack_tune_${i + 1}`),
  "lfo_tune_amt", "lfo2_tune_amt", "lfo3_tune_amt",
  "tape_spread", "master_pitch_depth", "tuning_octaves", "tuning_semis", "tuning_cents",
  "env_punch", "env2_punch", "env3_punch",
  ...Array.from({ length: 64 }, (_, i) => `mod${i + 1}_depth`),
]);

const TUNE_AMOUNT_IDS = new Set([...OSC.map((n) => `osc${n}_tune_amt`), "lfo_tune_amt", "lfo2_tune_amt", "lfo3_tune_amt"]);

const HERTZ_SPAN = Math.log(1 + 2000000);

// Fixed-point text with k decimals; a value that prints as zero never carries a minus sign.
export function fixed(x, k) {
  const text = k === 0 ? String(Math.round(x)) : x.toFixed(k);
  return /^-[0.]+$/.test(text) ? text.slice(1) : text;
}

export function decimalsFor(d, v) {
  const a = Math.abs(v);
  if (d.unit === "Hz" && a >= 10) return 0;
  if (a === 0) return 2;
  if (a >= 100) return 0;
  if (a >= 10) return 1;
  if (a >= 0.01) return 2;
  return 3;
}

const signed = (x, unit) => `${x > 0 ? "+" : ""}${fixed(x, 2)} ${unit}`;

function tuneAmountText(id, v) {
  const m = Math.round(valueOf(id.replace(/_amt$/, "_mode")));
  switch (Number.isNaN(m) ? 0 : m) {
    case 0:
      return signed(v, "st");
    case 1:
      return v >= 0 ? `×${fixed(1 + v, 2)}` : `÷${fixed(1 - v, 2)}`;
    case 2: {
      const hz = Math.sign(v) * 0.01 * (Math.exp((HERTZ_SPAN * Math.abs(v)) / 50) - 1);
      return `${fixed(hz, hz < 10 ? 2 : 1)} Hz`;
    }
    case 3:
      return signed(v / 10, "Hz");
    case 4:
      return v === 0 ? "STOP" : `${v < 0 ? "−" : ""}1/${fixed(Math.abs(v), 2)}`;
    default:
      return signed(v, "beats");
  }
}

function choiceLabels(d) {
  const labels = DISCRETE_LABELS.get(d.id);
  if (labels) return labels;
  return Array.isArray(d.choices) && d.choices.length >= 2 ? d.choices : null;
}

const withUnit = (text, unit) => (unit ? `${text} ${unit}` : text);

// The readout text of value v for registry entry d.
export function fmt(d, v) {
  const x = Number(v);
  if (TUNE_AMOUNT_IDS.has(d.id)) return tuneAmountText(d.id, x);
  const tape = tapeModeReadout(d.id, x);
  if (tape !== null) return tape;
  if (hasMarks(d)) return markedReadout(d, x);
  const labels = choiceLabels(d);
  if (labels) {
    const i = Math.round(x);
    if (i === 0 && AUDIO_JACK_NORM_SRC.has(d.id)) return normLabelFor(d.id);
    const at = Number.isNaN(i) ? 0 : Math.min(labels.length - 1, Math.max(0, i));
    return String(labels[at]);
  }
  const sign = BIPOLAR.has(d.id) && x > 0 ? "+" : "";
  const unit = d.unit || "";
  if (DISCRETE.has(d.id)) return withUnit(sign + fixed(x, 0), unit);
  if (unit === "s" && x !== 0 && Math.abs(x) < 1) {
    const ms = x * 1000;
    return `${sign}${fixed(ms, Math.abs(ms) < 10 ? 1 : 0)} ms`;
  }
  return withUnit(sign + fixed(x, decimalsFor(d, x)), unit);
}
