// What the choice controls print and in which order their lists run. DOM-free.

// More choices than this make a drop-down instead of a segmented switch.
export const SEGMENTED_MAX_CHOICES = 3;
export const ABBREV_FALLBACK_LEN = 11;
// A jack's source list is regrouped only when there are more sources than this.
export const JACK_MENU_AUDIO_COUNT = 11;

export const SELECT_ABBREV = new Map([
  ["Velocity", "VEL"],
  ["Key Follow", "KEY"],
  ["Key Follow 2", "KEY 2"],
  ["Random (Note)", "RANDOM"],
  ["Stack Index", "STACK"],
  ["Pitch Bend", "BEND"],
  ["Mod Wheel", "WHEEL"],
  ["Aftertouch", "AFTCH"],
  ["Env Follower", "FOLLOW"],
  ["Alternate", "ALT"],
  ["Macro 1", "MAC 1"],
  ["Macro 2", "MAC 2"],
  ["Macro 3", "MAC 3"],
  ["Macro 4", "MAC 4"],
  ["INTERNAL", "INT"],
  ["PARTIAL", "PART"],
  ["ENV FOLLOW", "FOLLOW"],
  ["MOD WHEEL", "WHEEL"],
  ["AFTERTOUCH", "AFTCH"],
  ["PITCH BEND", "BEND"],
]);

// The closed-list token of a choice name (the open list always shows the full name).
export function abbreviateChoice(text) {
  const name = String(text);
  const listed = SELECT_ABBREV.get(name);
  if (listed !== undefined) return listed;
  if (name.length <= ABBREV_FALLBACK_LEN) return name;
  const bare = name.replace(/\([^)]*\)/g, " ").trim();
  const words = bare.split(/\s+/).filter(Boolean);
  let token;
  if (words.length > 1) token = words.map((w) => (/^\d+$/.test(w) ? w : w[0])).join("");
  else token = (words[0] || name).replace(/(?!^)[aeiou]/gi, "");
  return token.toUpperCase().slice(0, 6);
}

// The LED toggles whose on and off values are not 1 and 0.
export const TOGGLE_VALUES = new Map([["filter_routing", { on: 3, off: 0 }]]);

export function toggleValues(id) {
  return TOGGLE_VALUES.get(id) || { on: 1, off: 0 };
}

export function toggleIsOn(id, value) {
  return Math.round(Number(value)) === toggleValues(id).on;
}

// The value a click writes on a toggle showing value.
export function toggleNextValue(id, value) {
  const { on, off } = toggleValues(id);
  return toggleIsOn(id, value) ? off : on;
}

// The captions of the tuning-amount knob's mode button, modes 0..5.
export const TUNE_MODE_CAPTIONS = Object.freeze(["PITCH", "PART/SUB", "HERTZ", "HZ+/-", "SYNC", "BEAT+/-"]);

export function tuneModeCaption(mode, names) {
  const i = Math.round(Number(mode));
  if (i >= 0 && i < TUNE_MODE_CAPTIONS.length) return TUNE_MODE_CAPTIONS[i];
  return names && names[i] !== undefined ? String(names[i]) : "";
}

// The pedal variant switch shows, for each choice "A/B/C", the first three letters of the part
// that belongs to the selected circuit (a name with fewer parts uses its last part).
export function stompVariantLabel(choice, circuitIndex, circuitCount) {
  const parts = String(choice).split("/");
  const c = Math.min(Math.max(0, Math.round(Number(circuitIndex)) || 0), Math.max(0, circuitCount - 1));
  const part = parts[Math.min(c, parts.length - 1)];
  return part.trim().slice(0, 3).toUpperCase();
}

// The printed texts of a segmented switch, where they differ from the choice names.
export function segmentedLabels(id, names) {
  if (id === "wah_response") return names.map((n, i) => ["LP", "BP", "HP"][i] ?? n);
  return names;
}

// The print order of a jack's source list. labels: the selector's choices; sourceCount: the
// number of modulation sources; info(sourceIdx) -> {audioRate, kin}. Returns rows
// {heading} or {index, text}; the index is the registry value a choice writes.
export function jackMenuOrder(labels, sourceCount, info) {
  const lead = labels.length - sourceCount;
  const plain = labels.map((text, index) => ({ index, text }));
  if (lead < 0 || lead > 1 || sourceCount <= JACK_MENU_AUDIO_COUNT) return plain;
  const rows = [{ heading: "AUDIO RATE" }];
  const control = [];
  const kins = new Map();
  for (let s = 0; s < sourceCount; s++) {
    const row = { index: s + lead, text: labels[s + lead] };
    const { audioRate, kin } = info(s) || {};
    if (audioRate) rows.push(row);
    else {
      const key = kin === undefined ? `#${s}` : String(kin);
      if (!kins.has(key)) kins.set(key, []);
      kins.get(key).push(row);
    }
  }
  rows.push({ heading: "CONTROL" });
  if (lead === 1) rows.push({ index: 0, text: labels[0] });
  for (const group of kins.values()) control.push(...group);
  rows.push(...control);
  return rows;
}
