import assert from "node:assert/strict";
import { test } from "node:test";

import { adoptRegistry, defsById, state } from "../../../../web/src/bridge/registry.js";
import {
  adoptFxMeterPayload, ampView, boundaryScope, cabRoomView, cabView, decodeScopeCode, fxMeters, resetFxMeters, stompView,
} from "../../../../web/src/displays/fx-meters.js";
import {
  CAB_ROOM_ARCHETYPES, CAB_ROOM_GUARD_MS, CAB_ROOM_MAX_TAPS, CAB_ROOM_WINDOW_MS, cabRoomLatticeTaps, cabRoomMorphTaps, cabRoomNearest, cabRoomSegment,
} from "../../../../web/src/displays/rig-rooms.js";
import { cabDriverGrid, drawFxAmp, drawFxCabRoom, stompTransfer } from "../../../../web/src/displays/rig-pictures.js";
import { ampTexts, cabTexts, stompTexts } from "../../../../web/src/displays/rig-texts.js";
import { cabRoomsFixture, registryFixture } from "../support/fixtures.mjs";

adoptRegistry(registryFixture());
const close = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${a} vs ${b}`);

test("the rooms and each room's reflections equal the engine's, tap for tap", () => {
  const engine = cabRoomsFixture();
  close(engine.windowMs, CAB_ROOM_WINDOW_MS, 1e-6);
  close(engine.guardMs, CAB_ROOM_GUARD_MS, 1e-6);
  assert.equal(engine.maxTaps, CAB_ROOM_MAX_TAPS);
  assert.equal(engine.rooms.length, CAB_ROOM_ARCHETYPES.length);
  engine.rooms.forEach((room, r) => {
    const page = CAB_ROOM_ARCHETYPES[r];
    assert.deepEqual([page.name, page.dims, page.cab, page.mic, page.reflect], [room.name, room.dims, room.cab, room.mic, room.reflect]);
    for (const channel of [0, 1]) {
      const taps = cabRoomLatticeTaps(page, channel);
      const theirs = room.taps[channel];
      assert.equal(taps.length, theirs.length, `${room.name} ${channel}`);
      theirs.forEach((e, i) => {
        assert.equal(taps[i].key, e.key, `${room.name} ${channel} tap ${i}`);
        close(taps[i].delay, e.delayMs, 1e-6);
        close(taps[i].gain, e.gain, 1e-6);
      });
    }
  });
});

test("the room shape moves through the rooms a quarter apart; the morph keeps unit power", () => {
  assert.deepEqual(cabRoomNearest(0), { from: "TRACKING", to: "TILED BATH", u: 0 });
  assert.deepEqual(cabRoomNearest(0.25), { from: "TILED BATH", to: "CISTERN", u: 0 });
  assert.deepEqual(cabRoomSegment(1), { t: 1, k: 3, u: 1 });
  assert.deepEqual(cabRoomSegment(Number.NaN), { t: 0, k: 0, u: 0 });
  const taps = cabRoomMorphTaps(0.125, 0);
  close(taps.reduce((s, t) => s + t.gain ** 2, 0), 1, 1e-12);
  assert.ok(taps.length > CAB_ROOM_MAX_TAPS, "the union of two rooms' images");
  assert.deepEqual(cabRoomMorphTaps(0, 1).map((t) => t.key), cabRoomLatticeTaps(CAB_ROOM_ARCHETYPES[0], 1).map((t) => t.key));
});

// A canvas context that records what was drawn.
function recorder() {
  const calls = [];
  const ctx = new Proxy({}, {
    get(target, name) {
      if (name in target) return target[name];
      if (name === "createRadialGradient") return () => ({ addColorStop() {} });
      return (...args) => calls.push([name, ...args]);
    },
    set(target, name, value) {
      target[name] = value;
      return true;
    },
  });
  return { ctx, calls };
}

const pal = { hot: "#ff0000", heat: "#ffaa00", fx: "#5a80f2", line: "#222222", muted: "#777777", signal: "#66f2dd", inset: "#000000" };

test("the room plan at shape 0 draws the tracking room muted with an empty reflectogram", () => {
  const values = Object.assign(Object.create(null), state.values, { cab_room_shape: 0, cab_on: 1 });
  const m = cabRoomView(values);
  const { ctx } = recorder();
  const texts = drawFxCabRoom({ ctx, w: 300, h: 60, dpr: 1 }, pal, m);
  assert.equal(m.blend, 0);
  assert.equal(texts.caption, "the tracking room");
  assert.equal(texts.label, "Cab room plan: shape 0.00, the tracking room, 4.7 by 3.6 metres");
  assert.ok(texts.title.startsWith("Room shape 0.00 — the tracking room\n4.7 × 3.6 × 2.5 m, reflectivity 0.70, size ×1.00\n"));
  const quarter = cabRoomView(Object.assign(values, { cab_room_shape: 0.25 }));
  assert.equal(drawFxCabRoom({ ctx, w: 300, h: 60, dpr: 1 }, pal, quarter).caption, "TILED BATH → CISTERN · 0%");
});

test("the amp's rail bar shows only while the sag factor is below 0.995", () => {
  const base = { state: "live", known: true, glow: 0.5, clip: 0.1, hot: true, inDb: -6.04, model: "CRUNCH", drive: 0.5, inBoundary: null, outBoundary: null };
  const bars = (rail) => {
    const { ctx, calls } = recorder();
    drawFxAmp({ ctx, w: 200, h: 50, dpr: 1 }, pal, { ...base, rail });
    return calls.filter(([n]) => n === "fillRect").length;
  };
  assert.equal(bars(0.995), 0);
  assert.equal(bars(0.6), 2);
  assert.deepEqual(ampTexts({ ...base, rail: 0.6 }), {
    label: "Amp CRUNCH: clipping 10% of the time, -6.0 dB in",
    title: "CRUNCH — drive 50%, -6.0 dB in, 10% clipped, rail 60%",
    caption: "10% clipped",
  });
  assert.equal(ampTexts({ ...base, known: false, hot: false }).label, "Amp CRUNCH: clean, no signal measured yet");
});

test("the pedal's transfer, its texts, and the cabinet's driver grid and tooltip", () => {
  close(stompTransfer(0.5, { gain: 1, cleanup: 0, hard: 0 }), Math.tanh(0.5));
  close(stompTransfer(3, { gain: 1, cleanup: 0, hard: 1 }), 1);
  assert.deepEqual(stompTexts({ circuit: "RAT", drive: 0.25, tone: 0.5, measured: true, clip: 0.125, inDb: -12.25 }), {
    label: "Stomp RAT: drive 25%, 13% clipped, -12.3 dB into the circuit",
    title: "RAT — drive 25%, tone 50% — -12.3 dB after Input, 13% clipped",
    caption: "13% clipped",
  });
  assert.deepEqual([8, 3, 4, 1, 20].map(cabDriverGrid), [
    { cols: 4, rows: 2, drawn: 8 }, { cols: 3, rows: 1, drawn: 3 }, { cols: 2, rows: 2, drawn: 4 }, { cols: 1, rows: 1, drawn: 1 }, { cols: 4, rows: 5, drawn: 16 },
  ]);
  const cab = { ir: "4X12", drivers: 4, coneIn: 12, mic: "DYNAMIC", micPosName: "Cone", micDist: 0.5, room: 1.25, roomWidth: 0.5, roomSize: 1.5, roomDb: -12.34, known: true, lowDb: -20.04 };
  assert.deepEqual(cabTexts(cab), {
    label: "Cab 4X12: 4x12 with DYNAMIC",
    title: "4X12 — 4x12, DYNAMIC on Cone, mid, room 1.25 (room mic) width 0.50 x1.50 (-12.3 dB) — low band -20.0 dB",
  });
  assert.equal(cabTexts({ ...cab, drivers: 1, room: 0, micDist: 0.1, known: false }).title, "4X12 — 1x12, DYNAMIC on Cone, close");
});

// A meter frame of the engine's shape: header 18, 11 slots of 20, 12 x 64 scope codes, 32 + 32
// bands, 2 x 64 feedback codes.
function meterFrame(set = {}) {
  const f = new Array(1198).fill(0);
  Object.assign(f, { 0: 18, 1: 20, 2: 11, 10: 12, 11: 64, 12: 0.5, 13: 32, 14: 32, 17: 2 });
  for (let s = 0; s < 11; s++) for (const o of [3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15]) f[18 + 20 * s + o] = -120;
  for (let i = 238; i < 1006; i++) f[i] = 128 * 256 + 128;
  for (const [i, v] of Object.entries(set)) f[Number(i)] = v;
  return f;
}

test("meter frames are refused when their shape does not add up; the rig views read their slots", () => {
  resetFxMeters();
  const ids = ["stomp", "amp", "cab", "comp", "eq", "wah", "fat", "ensemble", "tape", "plate", "modulation"];
  const amp = 18 + 20 * 1;
  const frame = meterFrame({ [amp]: 2, [amp + 3]: -6, [amp + 17]: -6.5, [amp + 18]: 0.1, [amp + 19]: 0.7, [238 + 64 * 2 + 5]: (64 + 128) * 256 + (-64 + 128) });
  assert.equal(adoptFxMeterPayload({ frame, ids, names: ids, auxKinds: [], cabSpecs: [[4, 12]] }), true);
  assert.equal(adoptFxMeterPayload({ frame: frame.slice(0, -1) }), false);
  assert.equal(adoptFxMeterPayload({ frame: meterFrame({ 13: 31 }) }), false);
  assert.deepEqual([fxMeters.seq, fxMeters.rejects], [1, 2]);
  const values = Object.assign(Object.create(null), state.values, { amp_on: 1, amp_model: 1, cab_on: 1, cab_ir: 0 });
  const a = ampView(defsById, values);
  assert.deepEqual([a.known, a.hot, a.state, a.clip, a.rail, a.inDb, a.model], [true, true, "hot", 0.1, 0.7, -6.5, "CRUNCH"]);
  const scope = boundaryScope(frame, 2);
  close(scope.max[5], decodeScopeCode(64), 1e-6);
  close(scope.min[5], decodeScopeCode(-64), 1e-6);
  close(decodeScopeCode(64), 0.51, 0.01);
  assert.deepEqual([decodeScopeCode(127), decodeScopeCode(0)], [1e6, 0]);
  assert.equal(stompView(defsById, values).state, "off");
  const c = cabView(defsById, values);
  assert.deepEqual([c.drivers, c.coneIn, c.micPosName, c.known], [4, 12, "Cap", false]);
});
