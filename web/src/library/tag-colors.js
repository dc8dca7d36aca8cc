// Tag colours (a default per tag, overridable on this machine) and the rows tags are shown in.
// DOM-free.

import { readStored, writeStored } from "../page/storage.js";
import { isPlainObject, libraryView } from "./library-state.js";
import { fnv1aUnits } from "./patch-hash.js";

export const TAG_COLORS = Object.freeze([
  ["gold", "Gold"], ["red", "Red"], ["orange", "Orange"], ["green", "Green"],
  ["blue", "Blue"], ["purple", "Purple"], ["indigo", "Indigo"], ["slate", "Slate"],
]);
const COLOR_NAMES = TAG_COLORS.map(([c]) => c);

export const TAG_DEFAULT_GROUPS = Object.freeze([
  ["orange", "wavetable fm sync pwm detune noise ring feedback unison divide analog bends microtuning"],
  ["purple", "resonant ladder svf wasp steiner sallenk comb diode 15mode cascade 1pole lpg formant pro3 pro2 parallel split series"],
  ["blue", "vibrato sweep tremolo autopan audiorate wobble slow"],
  ["indigo", "wah amp cab eq comp fat chorus flanger phaser ensemble delay reverb dub tape lofi"],
  ["red", "drive"],
  ["gold", "mono duo glide wheel aftertouch velocity mpe ext arp seq outputs percussive"],
  ["green", "bass lead pad keys organ pluck bells brass strings guitar vox perc sfx drone chord texture acid"],
  ["slate", "warm bright dark metallic wide stereo lush clean huge retro init factory"],
]);

const groupOf = new Map();
for (const [color, words] of TAG_DEFAULT_GROUPS) for (const w of words.split(" ")) groupOf.set(w, color);

export const PRESET_TAG_ROWS = Object.freeze([["character", "Character"], ["playing", "Playing"], ["engine", "Engine"]]);
const CHARACTER_WORDS = new Set("warm bright dark metallic wide stereo lush clean huge retro lofi dub tape acid wobble sweep percussive slow analog unison".split(" "));
const PLAYING_WORDS = new Set("mono duo glide velocity wheel aftertouch mpe arp seq ext microtuning".split(" "));
const HIDDEN_TAGS = new Set(["factory", "init"]);

// Tags that are really categories: kept in files, never shown as tags.
export const CATEGORY_TAGS = new Set("bass lead pad keys pluck organ bells brass strings guitar vox chord texture drone perc sfx".split(" "));

export const TAG_COLORS_KEY = "velorin.tagColors";

const norm = (tag) => String(tag ?? "").trim().toLowerCase();

export function isHiddenTag(tag) {
  return HIDDEN_TAGS.has(norm(tag));
}

export function presetTagIsCategoryWord(tag) {
  return CATEGORY_TAGS.has(norm(tag));
}

// The colour of the tag's group, else one computed from the tag itself (never slate), the same
// on every machine.
export function presetTagDefaultColor(tag) {
  const t = norm(tag);
  return groupOf.get(t) ?? COLOR_NAMES[fnv1aUnits(t) % 7];
}

let overrides = null;

function loadOverrides() {
  overrides = new Map();
  let parsed = null;
  try {
    parsed = JSON.parse(readStored(TAG_COLORS_KEY) ?? "null");
  } catch {
    parsed = null;
  }
  if (!isPlainObject(parsed)) return;
  for (const [tag, color] of Object.entries(parsed)) {
    if (norm(tag) !== "" && COLOR_NAMES.includes(color)) overrides.set(norm(tag), color);
  }
}

function tagOverrides() {
  if (overrides === null) loadOverrides();
  return overrides;
}

// Forget the overrides read so far (the next read takes them from storage again).
export function resetTagColorOverrides() {
  overrides = null;
}

export function presetTagColor(tag) {
  return tagOverrides().get(norm(tag)) ?? presetTagDefaultColor(tag);
}

// "" or the default colour removes the override; an unknown colour is refused. A failed write to
// storage keeps the colour for this session.
export function presetSetTagColor(tag, color) {
  const t = norm(tag);
  if (t === "" || (color !== "" && !COLOR_NAMES.includes(color))) return false;
  if (color === "" || color === presetTagDefaultColor(t)) tagOverrides().delete(t);
  else tagOverrides().set(t, color);
  writeStored(TAG_COLORS_KEY, JSON.stringify(Object.fromEntries(tagOverrides())));
  libraryView.redrawBrowser();
  return true;
}

export function presetTagColorsState() {
  return { overrides: Object.fromEntries(tagOverrides()), colors: COLOR_NAMES.slice() };
}

export function presetTagRow(tag) {
  const t = norm(tag);
  if (HIDDEN_TAGS.has(t) || CATEGORY_TAGS.has(t)) return "";
  if (CHARACTER_WORDS.has(t)) return "character";
  if (PLAYING_WORDS.has(t)) return "playing";
  if (groupOf.has(t)) return "engine";
  return "character";
}
