// A cable drag's laws: what a target says to it while it is over it, and what letting go does.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { adoptRegistry } from "../../../../web/src/bridge/registry.js";
import { slotRoutes } from "../../../../web/src/bridge/routes.js";
import { DOWNSTREAM_TEXT, FM_DROP_TEXT } from "../../../../web/src/patch/audio-jacks.js";
import { dragOver, dropOutcome, dropVerdict, newDrag } from "../../../../web/src/patch/drag-model.js";
import { jackInfo } from "../../../../web/src/patch/jack-keys.js";
import { registryFixture } from "../support/fixtures.mjs";

beforeEach(() => {
  adoptRegistry(registryFixture());
  slotRoutes.fill(null);
});

const dragFrom = (key, options) => newDrag(jackInfo(key), { x: 3, y: 4 }, options);
const jack = (key) => ({ kind: "jack", key });
const audio = (id) => ({ kind: "audio", id });
const modin = (id) => ({ kind: "modin", id });

test("a drag carries its jack's audio source, a free end that starts at the jack, and how it began", () => {
  const lfo = dragFrom("src:0", { keyboard: 1 });
  assert.deepEqual([lfo.key, lfo.audioSrc, lfo.to, lfo.over, lfo.valid, lfo.keyboard, lfo.alt], ["src:0", 15, { x: 3, y: 4 }, null, true, true, false]);
  assert.notEqual(lfo.to, lfo.from, "the free end moves on its own");
  assert.equal(dragFrom("src:1").audioSrc, null, "an envelope has no audio output");
  assert.equal(dragFrom("dst:0:0", { alt: true }).audioSrc, null);
});

test("each kind of target takes or refuses a drag, and says why", () => {
  const cases = [
    ["src:1", jack("anchor:cutoff"), ""],
    ["src:1", jack("src:2"), "both ends are outputs"],
    ["dst:0:0", jack("src:1"), ""],
    ["src:1", modin("vca1_src"), ""],
    ["dst:0:0", modin("vca1_src"), "only a source can be patched into an input"],
    ["src:1", audio("shape1_in"), "only an audio output can be patched into an audio input"],
    ["src:0", audio("shape1_in"), ""], // LFO 1's audio output before Shape 1
    ["src:0", audio("osc1_fm_in"), FM_DROP_TEXT],
    ["src:0", audio("nothing_in"), "no such audio input"],
    ["src:1", null, ""],
  ];
  for (const [from, target, want] of cases) assert.equal(dropVerdict(dragFrom(from), target), want, `${from} over ${JSON.stringify(target)}`);
  // FILT 1's output into its own filter's input.
  const filt1 = { ...dragFrom("src:1"), audioSrc: 5 };
  assert.equal(dropVerdict(filt1, audio("filter1_in")), DOWNSTREAM_TEXT);
});

test("over a refusing target the band is drawn refused; over nothing it is not", () => {
  const d = dragFrom("src:1");
  assert.equal(dragOver(d, jack("src:2")).valid, false);
  assert.deepEqual(d.over, jack("src:2"));
  assert.equal(dragOver(d, jack("anchor:cutoff")).valid, true);
  assert.equal(dragOver(d, null).valid, true);
  assert.equal(d.over, null);
});

test("letting go makes a route either way round, selects a modulation input, patches audio, or refuses", () => {
  const cases = [
    ["src:1", jack("src:1"), null], // let go where it started: a click
    ["src:1", jack("anchor:fx_out"), { refuse: "FX Out takes no cable" }],
    ["src:1", null, { refuse: "released on nothing" }],
    ["src:1", jack("src:2"), { refuse: "both ends are outputs" }],
    ["src:1", jack("anchor:cutoff"), { route: { source: 1, destination: 0 } }],
    ["dst:0:0", jack("src:2"), { route: { source: 2, destination: 0 } }],
    ["src:1", modin("vca1_src"), { modin: "vca1_src", value: 2 }], // a "jack" input counts from OFF
    ["src:1", modin("outa_env"), { modin: "outa_env", value: 1 }],
    ["src:0", audio("shape1_in"), { audio: "shape1_in", src: 15 }],
    ["src:0", audio("osc1_fm_in"), { refuse: FM_DROP_TEXT }],
  ];
  for (const [from, target, want] of cases) assert.deepEqual(dropOutcome(dragFrom(from), target), want, `${from} onto ${JSON.stringify(target)}`);
});
