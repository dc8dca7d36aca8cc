// The detail lines the browser shows for a patch, read from its migrated sound. DOM-free.

import { presetMigrate } from "./migrations.js";
import { patchReader, registryKnown } from "./patch-reading.js";

const FX_SLOTS = [
  ["wah_on", "wah_pos", () => "Wah"],
  ["stomp_on", "stomp_pos", (r) => "Stomp " + r.label("stomp_circuit")],
  ["amp_on", "amp_pos", (r) => "Amp " + r.label("amp_model")],
  ["cab_on", "cab_pos", (r) => "Cab " + r.label("cab_ir")],
  ["eq_on", "eq_pos", () => "EQ"],
  ["comp_on", "comp_pos", () => "Comp"],
  ["fat_on", "fat_pos", () => "Fat"],
  ["modfx_on", "modfx_pos", (r) => r.label("modfx_mode")],
  ["tape_on", "tape_pos", () => "Delay"],
  ["plate_on", "plate_pos", () => "Aurelis"],
];
const PLAYED_SOURCES = ["Mod Wheel", "Aftertouch", "Velocity", "Pitch Bend"];

function voiceLine(r) {
  const parts = [r.is("voice_mode", "POLY") ? `POLY ${r.value("poly")}` : r.label("voice_mode")];
  if (r.value("stack") >= 2) parts.push(`stack ${r.value("stack")}`);
  if (r.on("divide")) parts.push("Jupiter Divide");
  if (!r.is("glide_mode", "OFF") && r.value("glide_time") > 0) parts.push("glide");
  return parts.join(" · ");
}

function oscillatorLine(r) {
  const parts = [];
  for (const n of [1, 2, 3, 4]) {
    if (!(r.value(`osc${n}_level`) > 0)) continue;
    parts.push(r.is(`osc${n}_model`, "WAVETABLE") ? `${n} WT ${r.label(`osc${n}_wt_wave`)}` : `${n} ${r.label(`osc${n}_wave`)}`);
  }
  if (r.value("noise_level") > 0) parts.push("noise");
  return parts.length ? parts.join(" · ") : "none audible";
}

function filterLine(r) {
  const f1 = r.label("filter_model");
  const f2 = r.label("filter2_model");
  if (r.is("filter_routing", "SINGLE") && r.is("filter2_in", "NORM")) return f1;
  if (r.is("filter_routing", "SERIES")) return `${f1} then ${f2}`;
  if (r.is("filter_routing", "PARALLEL")) return `${f1} beside ${f2}`;
  if (r.is("filter_routing", "SPLIT")) return `${f1} and ${f2}, split`;
  return `${f1}; filter 2 ${f2} on ${r.label("filter2_in")}`;
}

function effectsLine(r) {
  if (!r.on("fx_on")) return "FX off";
  const on = FX_SLOTS.map((slot, order) => ({ slot, order })).filter(({ slot }) => r.on(slot[0]));
  on.sort((a, b) => r.value(a.slot[1]) - r.value(b.slot[1]) || a.order - b.order);
  return on.length ? on.map(({ slot }) => slot[2](r)).join(" → ") : "none";
}

function modulationLine(r) {
  const routes = r.activeRoutes();
  const parts = [`${routes.length} ${routes.length === 1 ? "cable" : "cables"}`];
  for (const s of PLAYED_SOURCES) if (routes.some((x) => x.source === s)) parts.push(s);
  return parts.join(" · ");
}

// [{key, label, value}] for the patch; none without a registry or for a refused patch.
export function presetDetails(entry) {
  if (!registryKnown()) return [];
  const p = presetMigrate(entry);
  if (!p) return [];
  const r = patchReader(p);
  const lines = [
    { key: "voice", label: "Voice", value: voiceLine(r) },
    { key: "oscillators", label: "Oscillators", value: oscillatorLine(r) },
    { key: "filter", label: "Filter", value: filterLine(r) },
    { key: "effects", label: "Effects", value: effectsLine(r) },
    { key: "modulation", label: "Modulation", value: modulationLine(r) },
  ];
  const plays = [];
  if (r.on("arp_on") || r.on("arp_b_on")) plays.push("Arp");
  if (!r.is("arp_seq_mode", "OFF")) plays.push("Seq " + r.label("arp_seq_mode"));
  if (plays.length) lines.push({ key: "plays", label: "Plays itself", value: plays.join(" · ") });
  if (!r.is("tuning_scale", "12-TET")) lines.push({ key: "tuning", label: "Tuning", value: r.label("tuning_scale") });
  return lines;
}
