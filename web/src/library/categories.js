// Patch categories: the fixed list, the spellings that stand for each, and the suggestion the
// save form makes from a patch's name and sound. Also the tags a row shows. DOM-free.

import { autoTagsFor, isPercussiveShape, presetMergeTags } from "./auto-tags.js";
import { presetMigrate } from "./migrations.js";
import { nameWords, patchReader, registryKnown } from "./patch-reading.js";
import { isHiddenTag, presetTagIsCategoryWord } from "./tag-colors.js";

export const PRESET_CATEGORIES = Object.freeze([
  "Bass", "Lead", "Pad", "Keys", "Pluck", "Organ", "Bells", "Brass", "Strings", "Guitar", "Vox",
  "Chords", "Sequence", "Texture", "Drone", "Percussion", "SFX",
]);

const ALIASES = new Map([
  ["basses", "Bass"], ["leads", "Lead"], ["pads", "Pad"], ["key", "Keys"], ["keyboard", "Keys"],
  ["keyboards", "Keys"], ["piano", "Keys"], ["plucks", "Pluck"], ["organs", "Organ"], ["bell", "Bells"],
  ["mallet", "Bells"], ["mallets", "Bells"], ["string", "Strings"], ["guitars", "Guitar"], ["vocal", "Vox"],
  ["vocals", "Vox"], ["voice", "Vox"], ["choir", "Vox"], ["textures", "Texture"], ["atmosphere", "Texture"],
  ["soundscape", "Texture"], ["drones", "Drone"], ["perc", "Percussion"], ["drum", "Percussion"],
  ["drums", "Percussion"], ["arp", "Sequence"], ["arpeggio", "Sequence"], ["seq", "Sequence"],
  ["sequences", "Sequence"], ["chord", "Chords"], ["fx", "SFX"], ["effects", "SFX"], ["sound effects", "SFX"],
]);

export const CATEGORY_WORDS = Object.freeze([
  ["Bass", "bass basses sub 808 reese"],
  ["Lead", "lead leads solo"],
  ["Pad", "pad pads"],
  ["Keys", "key keys piano rhodes ep wurli clav clavinet harpsichord keyboard"],
  ["Pluck", "pluck plucks plucked pizz harp koto kalimba"],
  ["Organ", "organ drawbar drawbars tonewheel"],
  ["Bells", "bell bells chime chimes glockenspiel vibes marimba celesta carillon gamelan mallet mallets"],
  ["Brass", "brass horn horns trumpet sax trombone"],
  ["Strings", "string strings violin cello orchestra"],
  ["Guitar", "guitar guitars gtr riff strat tele twang"],
  ["Vox", "vox voice vocal choir vowel throat"],
  ["Chords", "chord chords stab stabs"],
  ["Sequence", "arp arpeggio arpeggiated sequence seq sequenced step"],
  ["Texture", "texture textures atmos atmosphere cloud clouds soundscape"],
  ["Drone", "drone drones ambient"],
  ["Percussion", "perc percussion drum drums kick snare hat hats tom toms clap cowbell conga"],
  ["SFX", "sfx fx effect effects riser hit impact zap laser siren"],
].map(([c, words]) => [c, new Set(words.split(" "))]));

const byLowerName = new Map(PRESET_CATEGORIES.map((c) => [c.toLowerCase(), c]));

// The canonical category a spelling stands for, or "".
export function presetCategoryCanon(v) {
  if (typeof v !== "string") return "";
  const key = v.trim().toLowerCase();
  return byLowerName.get(key) ?? ALIASES.get(key) ?? "";
}

export function presetCategoryOf(p) {
  return presetCategoryCanon(p?.category);
}

// The row's tags merged with its derived ones, without the hidden and category tags.
export function presetTagsShown(p) {
  return presetMergeTags(p?.tags, autoTagsFor(p)).filter((t) => !presetTagIsCategoryWord(t) && !isHiddenTag(t));
}

function playsItself(r) {
  return r.on("arp_on") || r.on("arp_b_on") || !r.is("arp_seq_mode", "OFF");
}

// {category, from}: from the name's last word that names a category, else from the sound.
export function presetSuggestCategory(entry, name) {
  const words = nameWords(typeof name === "string" ? name : entry?.name);
  const sound = registryKnown() ? presetMigrate(entry) : null;
  const r = sound ? patchReader(sound) : null;
  const sequenceWords = CATEGORY_WORDS.find(([c]) => c === "Sequence")[1];
  if (r && playsItself(r) && words.some((w) => sequenceWords.has(w))) return { category: "Sequence", from: "name" };
  for (let i = words.length - 1; i >= 0; i--) {
    const hit = CATEGORY_WORDS.find(([, list]) => list.has(words[i]));
    if (hit) return { category: hit[0], from: "name" };
  }
  if (!r) return { category: "", from: "" };
  if (playsItself(r)) return { category: "Sequence", from: "sound" };
  if (r.value("env_a") >= 0.4) return { category: "Pad", from: "sound" };
  if (isPercussiveShape(r)) return { category: "Pluck", from: "sound" };
  if (r.is("voice_mode", "MONO") || r.is("voice_mode", "LEGATO")) {
    return { category: r.value("cutoff") <= 600 ? "Bass" : "Lead", from: "sound" };
  }
  return { category: "", from: "" };
}
