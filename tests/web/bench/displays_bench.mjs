// The live displays' page-side work per frame (a benchmark, never a test): decoding the frames the
// host pushes and computing what the scope, spectrum, meter, rings and pictures draw, in Node,
// without the browser's painting.
//   node tests/web/bench/displays_bench.mjs

import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { adoptRegistry, defsById, MOD_SOURCES, state } from "../../../web/src/bridge/registry.js";
import { adoptAnalysisFrame, resetAnalysis } from "../../../web/src/displays/analysis-state.js";
import { envelopeCurveModel } from "../../../web/src/displays/envelope-model.js";
import { slotMeterKey, slotMeterModel } from "../../../web/src/displays/fx-meter-model.js";
import { adoptFxMeterPayload, ampView, cabView, fxMeters, fxSlotKey } from "../../../web/src/displays/fx-meters.js";
import { meterIngest, resetMeter } from "../../../web/src/displays/meter-model.js";
import { adoptModFrame, modFrameLength, modRingModel, resetModFrames } from "../../../web/src/displays/mod-frames.js";
import { reverbDecayView, reverbMotionView, reverbToneView } from "../../../web/src/displays/reverb-model.js";
import { cabRoomMorphTaps } from "../../../web/src/displays/rig-rooms.js";
import { makeScopeGain, scopeFramePeak, scopeSpan, scopeTracePoints, scopeTrigger } from "../../../web/src/displays/scope-model.js";
import { applyBallistics, smoothColumns, spectrumColumns } from "../../../web/src/displays/spectrum-model.js";
import { waveCurveValue } from "../../../web/src/displays/wave-model.js";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const fixtures = process.env.VELORIN_PAGE_FIXTURES || path.join(root, "build", "page-fixtures");
adoptRegistry(JSON.parse(readFileSync(path.join(fixtures, "registry.json"), "utf8")));

function bench(name, fn, ms = 400) {
  for (let i = 0; i < 20; i++) fn(i);
  let n = 0;
  const t0 = performance.now();
  while (performance.now() - t0 < ms) fn(n++);
  const us = ((performance.now() - t0) * 1000) / n;
  console.log(`${name.padEnd(58)} ${us.toFixed(1).padStart(9)} µs`);
}

const rate = 48000;
const channel = (k) => Array.from({ length: 2048 }, (_, i) => 0.4 * Math.sin((2 * Math.PI * 220 * (i + k)) / rate));
const frames = [0, 1, 2, 3].map((k) => ({ scope: [channel(k * 100), channel(k * 100 + 7)], spectrum: Array.from({ length: 128 }, (_, b) => -20 - b / 2 - k), prePeak: [0.4, 0.4], voices: 1, lastNote: 57, sampleRate: rate }));
resetAnalysis();
bench("analysis frame intake (2 x 2048 samples, 128 bands)", (i) => adoptAnalysisFrame(frames[i % 4]));

const ch = [Float32Array.from(channel(0)), Float32Array.from(channel(3))];
const gain = makeScopeGain();
bench("scope: trigger, span and auto gain of a stereo frame", () => {
  const start = scopeTrigger(ch[0]);
  const span = scopeSpan(2048, start, 20, rate);
  gain.gainFor(scopeFramePeak(ch, start, span), "auto");
});
let tracePoints = null;
bench("scope: the points a 20 ms trace draws on 192 px", () => {
  [tracePoints] = scopeTracePoints(ch[0], 0, 960, 192, tracePoints);
});
const bands = Float32Array.from(frames[0].spectrum);
const smooth = new Float32Array(600).fill(-120);
bench("spectrum: 600 columns, smoothing and ballistics", () => applyBallistics(smooth, smoothColumns(spectrumColumns(bands, 600, rate))));
resetMeter();
bench("meter: ingest a stereo frame", (i) => meterIngest(ch, i * 100, [0.4, 0.4]));

const S = MOD_SOURCES.length;
const D = 216;
const mods = [0, 1].map((k) => Array.from({ length: modFrameLength(S, D) }, (_, i) => ((i * 7 + k) % 13) / 13));
resetModFrames();
bench("modulation frame: decode 493 floats", (i) => adoptModFrame(mods[i % 2], S, D));
const jacks = [...defsById.keys()].slice(0, D).map((anchor) => ({ anchor, mode: "add", family: "util" }));
const names = jacks.map((j) => j.anchor);
bench("rings: 216 destinations", () => modRingModel(jacks, names, defsById, state.values));
bench("envelope picture model", () => envelopeCurveModel(1, defsById, state.values, null));
const saw = { model: 1, wtWave: 5, wave: 2, pw: 0.5, pwDepth: 0, pwMode: 0, pwDc: 0 };
bench("wavetable picture: 97 points of GLASS", () => {
  for (let i = 0; i <= 96; i++) waveCurveValue(i / 96, saw);
});

const fx = new Array(1198).fill(0);
Object.assign(fx, { 0: 18, 1: 20, 2: 11, 10: 12, 11: 64, 12: 0.5, 13: 32, 14: 32, 17: 2 });
const ids = ["stomp", "amp", "cab", "comp", "eq", "wah", "fat", "ensemble", "tape", "plate", "modulation"];
const posParams = ["stomp_pos", "amp_pos", "cab_pos", "comp_pos", "eq_pos", "wah_pos", "fat_pos", "ens_pos", "tape_pos", "plate_pos", "modfx_pos"];
adoptFxMeterPayload({ frame: fx, ids, posParams, auxLabels: ids.map(() => ["a", "b", "c"]), auxKinds: ids.map(() => [1, 2, 5]), cabSpecs: [[4, 12]] });
bench("meter frame intake (1198 floats)", () => adoptFxMeterPayload({ frame: fx }));
bench("rig: change keys of amp, stomp and cab", () => ids.slice(0, 3).forEach((id) => fxSlotKey(fx, id)));
bench("rig: amp and cab views", () => {
  ampView(defsById, state.values, fx);
  cabView(defsById, state.values, fx);
});
bench("effect meters: ten slots' readings and keys", () => {
  for (const posParam of posParams) {
    slotMeterKey(slotMeterModel({ frame: fx, description: fxMeters.description, posParam, on: true, masterOn: true }));
  }
});
bench("reverb pictures: decay, tone and motion models", (i) => {
  const v = reverbDecayView(state.values);
  for (let k = 0; k < 96; k++) v.tailDb((k * k * v.spanS) / 9216);
  reverbToneView(state.values);
  reverbMotionView(state.values, i / 15);
});
bench("cab room: morph taps between two rooms", (i) => cabRoomMorphTaps(0.1 + (i % 7) * 0.1, 0));
