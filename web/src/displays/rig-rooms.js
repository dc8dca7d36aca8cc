// The cabinet room's five archetypes and their early reflections, as the engine's room morph builds
// them: image sources of the cabinet in a box of mirrors, the strongest 18 inside the morph's
// window, normalised to unit power. The room-plan picture draws them. DOM-free.

export const CAB_ROOM_ARCHETYPES = Object.freeze([
  { name: "TRACKING", dims: [4.7, 3.6, 2.55], cab: [1.15, 0.9, 0.55], mic: [1.05, 1.95, 1.15], reflect: 0.7 },
  { name: "TILED BATH", dims: [2.3, 1.9, 2.4], cab: [0.6, 0.5, 0.4], mic: [1.5, 1.4, 1.4], reflect: 0.92 },
  { name: "CISTERN", dims: [8.5, 8.5, 8.5], cab: [4.25, 2.0, 0.5], mic: [4.25, 6.5, 8.0], reflect: 0.94 },
  { name: "WAREHOUSE", dims: [30.0, 18.0, 9.0], cab: [6.0, 4.0, 0.5], mic: [9.0, 11.0, 1.6], reflect: 0.74 },
  { name: "TUNNEL", dims: [64.0, 3.2, 3.0], cab: [3.0, 1.6, 0.5], mic: [59.0, 1.6, 1.4], reflect: 0.74 },
].map((r) => Object.freeze(r)));

export const CAB_ROOM_PAIR_HALF = 0.21;
export const CAB_ROOM_PAIR_STAGGER = 0.055;
export const CAB_ROOM_MAX_READ_MS = 250;
export const CAB_ROOM_MAX_SIZE = 3;
export const CAB_ROOM_WINDOW_MS = 250 / 3;
export const CAB_ROOM_GUARD_MS = 34 / 48;
export const CAB_ROOM_MAX_TAPS = 18;
const SPEED_OF_SOUND = 343;
const MIN_DISTANCE = 0.05;
const LATTICE = 2;

export function cabRoomSegment(shape) {
  const x = Number(shape);
  const t = Number.isFinite(x) ? Math.min(1, Math.max(0, x)) : 0;
  const k = Math.min(3, Math.floor(4 * t));
  return { t, k, u: 4 * t - k };
}

const mix = (a, b, u) => a + (b - a) * u;
const mix3 = (a, b, u) => a.map((v, i) => mix(v, b[i], u));

export function cabRoomGeometry(shape) {
  const { k, u } = cabRoomSegment(shape);
  const a = CAB_ROOM_ARCHETYPES[k];
  const b = CAB_ROOM_ARCHETYPES[k + 1];
  return { dims: mix3(a.dims, b.dims, u), cab: mix3(a.cab, b.cab, u), mic: mix3(a.mic, b.mic, u), reflect: mix(a.reflect, b.reflect, u) };
}

export function cabRoomNearest(shape) {
  const { k, u } = cabRoomSegment(shape);
  return { from: CAB_ROOM_ARCHETYPES[k].name, to: CAB_ROOM_ARCHETYPES[k + 1].name, u };
}

const dist = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

function normalise(taps) {
  const sum = taps.reduce((s, t) => s + t.gain * t.gain, 0);
  const scale = sum > 1e-12 ? 1 / Math.sqrt(sum) : 0;
  for (const t of taps) t.gain *= scale;
  return taps;
}

function latticeTaps(room, channel) {
  const s = channel === 0 ? -1 : 1;
  const rx = [room.mic[0] + s * CAB_ROOM_PAIR_HALF, room.mic[1] + s * CAB_ROOM_PAIR_STAGGER, room.mic[2]];
  const direct = Math.max(MIN_DISTANCE, dist(room.cab, rx));
  const found = [];
  const image = [0, 0, 0];
  const idx = [0, 0, 0, 0, 0, 0];
  const walk = (axis) => {
    if (axis === 3) {
      let order = 0;
      for (let a = 0; a < 3; a++) order += Math.abs(idx[2 * a + 1] - idx[2 * a]) + Math.abs(idx[2 * a + 1]);
      if (order === 0) return;
      const path = dist(image, rx);
      const delay = ((path - direct) / SPEED_OF_SOUND) * 1000;
      if (!(delay > CAB_ROOM_GUARD_MS && delay < CAB_ROOM_WINDOW_MS)) return;
      found.push({ key: idx.join(","), delay, gain: (room.reflect ** order * direct) / Math.max(MIN_DISTANCE, path) });
      return;
    }
    for (let p = 0; p <= 1; p++) {
      for (let n = -LATTICE; n <= LATTICE; n++) {
        idx[2 * axis] = p;
        idx[2 * axis + 1] = n;
        image[axis] = (1 - 2 * p) * room.cab[axis] + 2 * n * room.dims[axis];
        walk(axis + 1);
      }
    }
  };
  walk(0);
  found.sort((a, b) => b.gain - a.gain);
  return normalise(found.slice(0, CAB_ROOM_MAX_TAPS));
}

// Memoised per room and channel: the rooms are constants.
export const cabRoomLatticeCache = new Map();

export function cabRoomLatticeTaps(room, channel) {
  const key = `${room.name}:${channel}`;
  let taps = cabRoomLatticeCache.get(key);
  if (!taps) {
    taps = Object.freeze(latticeTaps(room, channel).map((t) => Object.freeze(t)));
    cabRoomLatticeCache.set(key, taps);
  }
  return taps;
}

// The taps at a room shape: room k's, or the union of k's and k+1's by image, interpolated by u.
export function cabRoomMorphTaps(shape, channel) {
  const { k, u } = cabRoomSegment(shape);
  const a = cabRoomLatticeTaps(CAB_ROOM_ARCHETYPES[k], channel);
  if (u <= 0) return a.map((t) => ({ ...t }));
  const b = cabRoomLatticeTaps(CAB_ROOM_ARCHETYPES[k + 1], channel);
  const byKey = new Map();
  for (const t of a) byKey.set(t.key, { key: t.key, delayA: t.delay, gainA: t.gain, delayB: t.delay, gainB: 0 });
  for (const t of b) {
    const slot = byKey.get(t.key);
    if (slot) {
      slot.delayB = t.delay;
      slot.gainB = t.gain;
    } else {
      byKey.set(t.key, { key: t.key, delayA: t.delay, gainA: 0, delayB: t.delay, gainB: t.gain });
    }
  }
  return normalise([...byKey.values()].map((s) => ({ key: s.key, delay: mix(s.delayA, s.delayB, u), gain: mix(s.gainA, s.gainB, u) })));
}
