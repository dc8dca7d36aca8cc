import assert from "node:assert/strict";
import { test } from "node:test";

import {
  BLACK_OFFSETS, changedNotes, heldNoteSet, kbdRangeFor, kbdVelocity, keyLayout, keyLights, keyWidthFor,
  noteName, octaveButtons, rangeLabel, steppedOctave, whiteCount,
} from "../../../../web/src/keyboard/keyboard-model.js";

function fitted(width, start = null) {
  const r = kbdRangeFor(width, start);
  const whites = whiteCount(r.lo, r.hi);
  return { ...r, whites, keyW: keyWidthFor(width, whites) };
}

test("the fitted range: 88 keys at 1336 px, seven octaves at 900, three at 400", () => {
  const cases = [
    [1336, { lo: 21, hi: 108, whites: 52, keyW: 25, label: "88 KEYS · [A0 – C8]", down: false, up: false }],
    [2000, { lo: 21, hi: 108, whites: 52, keyW: 28, label: "88 KEYS · [A0 – C8]", down: false, up: false }],
    [900, { lo: 24, hi: 108, whites: 50, keyW: 18, label: "OCT 1 · [C1 – C8]", down: false, up: false }],
    [400, { lo: 48, hi: 84, whites: 22, keyW: 18, label: "OCT 3 · [C3 – C6]", down: true, up: true }],
    [100, { lo: 60, hi: 72, whites: 8, keyW: 12, label: "OCT 4 · [C4 – C5]", down: true, up: true }],
  ];
  for (const [width, want] of cases) {
    const r = fitted(width);
    const got = { lo: r.lo, hi: r.hi, whites: r.whites, keyW: r.keyW, label: rangeLabel(r), ...octaveButtons(r) };
    assert.deepEqual(got, want, String(width));
  }
});

test("at 400 px the up button steps to C4-C7, then C5-C8, then no further", () => {
  let r = fitted(400);
  const seen = [];
  for (let i = 0; i < 3; i++) {
    r = fitted(400, steppedOctave(r, +1));
    seen.push(rangeLabel(r));
  }
  assert.deepEqual(seen, ["OCT 4 · [C4 – C7]", "OCT 5 · [C5 – C8]", "OCT 5 · [C5 – C8]"]);
  assert.equal(octaveButtons(r).up, false);
  assert.equal(steppedOctave(fitted(1336), -1), null);
});

test("note names and velocity from the press height", () => {
  assert.deepEqual([60, 21, 108, 61, 24].map(noteName), ["C4", "A0", "C8", "C#4", "C1"]);
  const cases = [[100, 100, 80, 0.25], [180, 100, 80, 1], [140, 100, 80, 0.625], [250, 100, 80, 1], [40, 100, 80, 0.1], [5, 0, 0, 0.8]];
  for (const [y, top, height, vel] of cases) assert.equal(kbdVelocity(y, top, height), vel, `${y} ${top} ${height}`);
});

test("black keys stand at their offsets from the octave's C, A0's octave reaching left of the strip", () => {
  const offsets = Object.values(BLACK_OFFSETS).map((v) => Number(v.toFixed(2)));
  assert.deepEqual(offsets, [0.9, 2.1, 3.85, 5, 6.15]);
  const { whites, blacks, blackW } = keyLayout(21, 108, 25);
  assert.equal(whites.length, 52);
  assert.equal(blacks.length, 36);
  assert.equal(blackW, 15);
  // A#0: its C (note 12) lies five white keys left of A0.
  assert.equal(blacks[0].note, 22);
  assert.ok(Math.abs(blacks[0].centre - (-5 + 6.15) * 25) < 1e-9);
  // C#1: the C is white key 2 (A0, B0, C1).
  assert.equal(blacks[1].note, 25);
  assert.equal(blacks[1].left, Math.round((2 + 0.9) * 25 - 7.5));
});

test("host held notes: only integers 0 to 127; only changed notes relight", () => {
  assert.deepEqual([...heldNoteSet([60, 64, 60.5, -1, 128, "61", null])], [60, 64]);
  assert.deepEqual(heldNoteSet("x").size, 0);
  assert.deepEqual(changedNotes(new Set([60, 64]), new Set([60])), [64]);
  assert.deepEqual(changedNotes(new Set([60]), new Set([60])), []);
});

test("what lights: pointers, the host, and the arpeggiator's sounding step; its held notes dimmer", () => {
  const arp = { running: true, held: [48, 52, 0], notes: [48, 52], stepIndex: 1, rest: false, gateOpen: true };
  const cases = [
    [arp, [60, 52], [48]],
    [{ ...arp, gateOpen: false }, [60], [48, 52]],
    [{ ...arp, rest: true }, [60], [48, 52]],
    [{ ...arp, stepIndex: 2 }, [60], [48, 52]],
    [{ ...arp, running: false }, [60], []],
    [undefined, [60], []],
  ];
  for (const [a, active, held] of cases) {
    const lights = keyLights(new Set([60]), new Set(), a);
    assert.deepEqual([[...lights.active].sort(), [...lights.held].sort()], [active.sort(), held.sort()], JSON.stringify(a));
  }
});
