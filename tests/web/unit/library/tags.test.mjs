// Derived tags, tag colours and rows, categories and the detail lines.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { autoTagsFor, presetMergeTags } from "../../../../web/src/library/auto-tags.js";
import { presetCategoryCanon, presetSuggestCategory, presetTagsShown } from "../../../../web/src/library/categories.js";
import { presetDetails } from "../../../../web/src/library/details.js";
import { lib } from "../../../../web/src/library/library-state.js";
import { presetStoreInit } from "../../../../web/src/library/stores.js";
import { presetBackfillAutoTags } from "../../../../web/src/library/tag-backfill.js";
import {
  presetSetTagColor, presetTagColor, presetTagDefaultColor, presetTagRow, resetTagColorOverrides,
} from "../../../../web/src/library/tag-colors.js";
import { freshLibrary, memoryStorage } from "../support/library.mjs";

let posted;
beforeEach(() => {
  posted = freshLibrary();
  resetTagColorOverrides();
});

const entry = (name, values = {}, routes = [], tags = []) => ({ id: "x", name, tags, format: 12, values, routes });

test("tags follow the sound in derivation order, then the name's words", () => {
  const sound = entry("Dusty Glass Growl", {
    voice_mode: "LEGATO", glide_mode: "ALWAYS", glide_time: 0.2, osc1_sync: "HARD", osc1_fine: -4, filter_routing: "SPLIT",
    filter_model: "PRO 3", filter2_in: "MIX", filter2_model: "1-POLE", env_s: 0, env_d: 0.3, env_r: 0.2,
    fx_on: 1, tape_on: 1, modfx_on: 1, modfx_mode: "PHASER", vca1_src: 9,
  }, [
    { slot: 0, source: 0, destination: 11, depth: 1 },
    { slot: 1, source: 18, destination: 0, depth: 2 },
    { slot: 2, source: 3, destination: 8, depth: 0 },
  ]);
  assert.deepEqual(autoTagsFor(sound), [
    "mono", "glide", "sync", "detune", "split", "percussive", "pro3", "1pole", "wheel", "vibrato", "phaser", "delay",
    "wobble", "bright", "lofi",
  ]);
  freshLibrary({ registry: false });
  assert.deepEqual(autoTagsFor(sound), ["wobble", "bright", "lofi"]);
});

test("own tags first, derived after; a spelling that differs only in case is not added again", () => {
  const delay = entry("Echo Keys", { fx_on: 1, tape_on: 1 });
  assert.deepEqual(presetMergeTags(["mine"], autoTagsFor(delay)), ["mine", "delay", "dub"]);
  assert.deepEqual(presetMergeTags([" Delay ", "", "mine", "MINE"], autoTagsFor(delay)), ["Delay", "mine", "dub"]);
});

test("hidden and category tags stay in the file but are never shown", () => {
  assert.deepEqual(presetTagsShown(entry("Plain", {}, [], ["factory", "pad", "Lush", "init"])), ["Lush"]);
});

test("a category from the name's last category word, else from the sound", () => {
  const cases = [
    [entry("Bassoon Lead"), { category: "Lead", from: "name" }],
    [entry("Lead Bass"), { category: "Bass", from: "name" }],
    [entry("Stepper", { arp_on: 1 }), { category: "Sequence", from: "sound" }],
    [entry("Bass Step", { arp_seq_mode: "SEQ ONLY" }), { category: "Sequence", from: "name" }],
    [entry("Cloudless", { env_a: 0.5 }), { category: "Pad", from: "sound" }],
    [entry("Tick", { env_s: 0, env_d: 0.2, env_r: 0.1 }), { category: "Pluck", from: "sound" }],
    [entry("Mono One", { voice_mode: "MONO", cutoff: 500 }), { category: "Bass", from: "sound" }],
    [entry("Mono Two", { voice_mode: "MONO", cutoff: 900 }), { category: "Lead", from: "sound" }],
    [entry("Nothing"), { category: "", from: "" }],
  ];
  for (const [e, expected] of cases) assert.deepEqual(presetSuggestCategory(e, e.name), expected, e.name);
  freshLibrary({ registry: false });
  assert.deepEqual(presetSuggestCategory(entry("Cloud", { env_a: 0.5 })), { category: "Texture", from: "name" });
  assert.deepEqual(presetSuggestCategory(entry("Cloudless", { env_a: 0.5 })), { category: "", from: "" });
  const canon = [["keyboard", "Keys"], [" BASS ", "Bass"], ["sound effects", "SFX"], ["chord", "Chords"], ["Init", ""], [7, ""]];
  for (const [v, c] of canon) assert.equal(presetCategoryCanon(v), c, String(v));
});

test("tag colours: the group's, else the same computed colour everywhere; overrides kept on this machine", () => {
  assert.deepEqual(["wah", "drive", "acid", "init"].map(presetTagDefaultColor), ["indigo", "red", "green", "slate"]);
  const odd = ["zither", "moonlight", "x", "große", "__proto__"];
  for (const t of odd) {
    assert.ok(["gold", "red", "orange", "green", "blue", "purple", "indigo"].includes(presetTagDefaultColor(t)));
    assert.equal(presetTagDefaultColor(t.toUpperCase()), presetTagDefaultColor(t));
  }
  const data = memoryStorage({ "velorin.tagColors": JSON.stringify({ wah: "gold", "": "red", dub: "pink" }) });
  resetTagColorOverrides();
  assert.equal(presetTagColor("wah"), "gold");
  assert.equal(presetTagColor("dub"), "indigo");
  assert.equal(presetSetTagColor("dub", "pink"), false);
  assert.ok(presetSetTagColor("__proto__", "blue"));
  assert.ok(presetSetTagColor("wah", "indigo"));
  assert.deepEqual(JSON.parse(data.get("velorin.tagColors")), JSON.parse('{"__proto__":"blue"}'));
  assert.equal(presetTagColor("__proto__"), "blue");
});

test("tag rows", () => {
  const cases = [["factory", ""], ["pad", ""], ["warm", "character"], ["glide", "playing"], ["ladder", "engine"], ["Unheard", "character"]];
  for (const [tag, rowName] of cases) assert.equal(presetTagRow(tag), rowName, tag);
});

test("detail lines read the migrated sound", () => {
  const p = entry("D", {
    poly: 6, stack: 2, osc1_level: 1, osc2_level: 0, osc3_level: 0.5, osc3_model: "WAVETABLE", osc3_wt_wave: "GLASS",
    filter_routing: "SERIES", filter2_model: "SVF", fx_on: 1, tape_on: 1, tape_pos: 1, amp_on: 1, amp_pos: 5, wah_on: 1, wah_pos: 5,
    arp_on: 1, arp_seq_mode: "ARP+SEQ", tuning_scale: "JUST",
  }, [{ slot: 0, source: 8, destination: 0, depth: 1 }, { slot: 1, source: 3, destination: 0, depth: 2 }]);
  assert.deepEqual(presetDetails(p).map((l) => [l.label, l.value]), [
    ["Voice", "POLY 6 · stack 2"],
    ["Oscillators", "1 SAW · 3 WT GLASS"],
    ["Filter", "LADDER then SVF"],
    ["Effects", "Delay → Wah → Amp CLEAN"],
    ["Modulation", "2 cables · Mod Wheel · Velocity"],
    ["Plays itself", "Arp · Seq ARP+SEQ"],
    ["Tuning", "JUST"],
  ]);
  assert.equal(presetDetails(entry("E", { fx_on: 0 }))[3].value, "FX off");
  freshLibrary({ registry: false });
  assert.deepEqual(presetDetails(p), []);
});

test("the backfill writes each older patch's derived tags once per page load", () => {
  presetStoreInit();
  lib.presetStore = [
    { ...entry("Echo Keys", { fx_on: 1, tape_on: 1 }, [], ["mine"]), id: "k" },
    { ...entry("Dub Stub"), id: "s", stub: true },
    { ...entry("Read Only Dub", { volume: 1 }), id: "r", readOnly: true },
  ];
  assert.equal(presetBackfillAutoTags(), 1);
  assert.deepEqual(lib.presetStore[0].tags, ["mine", "delay", "dub"]);
  assert.deepEqual(posted.filter((m) => m.type === "writePatch").map((m) => m.patch.tags), [["mine", "delay", "dub"]]);
  lib.presetStore[0].tags = ["mine"];
  assert.equal(presetBackfillAutoTags(), 0);
});
