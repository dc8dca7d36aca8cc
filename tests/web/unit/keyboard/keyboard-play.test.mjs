import assert from "node:assert/strict";
import { test } from "node:test";

import { createKeyPlayer } from "../../../../web/src/keyboard/keyboard-play.js";

function rig() {
  const sent = [];
  const player = createKeyPlayer({ send: (m) => sent.push(m), light: () => {} });
  return { sent, player };
}

test("a glissando over five white keys sends each noteOff before the next noteOn", () => {
  const { sent, player } = rig();
  const keys = [60, 62, 64, 65, 67];
  player.press(1, keys[0], 0.7);
  for (let i = 1; i < keys.length; i++) {
    player.release(1, keys[i - 1]); // the pointer leaves the key
    player.press(1, keys[i], 0.7); // and enters the next
    player.press(1, keys[i], 0.8); // a move over the same key plays nothing new
  }
  player.release(1);
  const kinds = sent.map((m) => `${m.type === "noteOn" ? "on" : "off"} ${m.note}`);
  assert.deepEqual(kinds, ["on 60", "off 60", "on 62", "off 62", "on 64", "off 64", "on 65", "off 65", "on 67", "off 67"]);
  assert.ok(player.idle());
});

test("a touch sliding to another key releases the old note first; a leave of another key changes nothing", () => {
  const { sent, player } = rig();
  player.press(7, 60, 0.5);
  player.release(7, 61);
  player.press(7, 62, 0.8);
  assert.deepEqual(sent, [{ type: "noteOn", note: 60, vel: 0.5 }, { type: "noteOff", note: 60 }, { type: "noteOn", note: 62, vel: 0.8 }]);
});

test("a rebuild releases every pointer's note", () => {
  const { sent, player } = rig();
  player.press(1, 60, 1);
  player.press(2, 64, 1);
  sent.length = 0;
  player.releaseAll();
  assert.deepEqual(sent, [{ type: "noteOff", note: 60 }, { type: "noteOff", note: 64 }]);
  assert.equal(player.notes().size, 0);
});
