// What the patch surface says about routes: the amount read-outs, the destination tooltips and the
// notes on routes that do nothing in the current patch.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { adoptRegistry, state } from "../../../../web/src/bridge/registry.js";
import { MOD_DEST_INFO, MOD_SOURCE_INFO } from "../../../../web/src/patch/jack-glosses.js";
import { MOD_DEST_JACKS } from "../../../../web/src/patch/mod-tables.js";
import { modDepthReadout, modDestGloss, patchAnnotation } from "../../../../web/src/patch/route-texts.js";
import { modTablesFixture, registryFixture } from "../support/fixtures.mjs";

const dest = (anchor) => MOD_DEST_JACKS.findIndex((r) => r.anchor === anchor);

beforeEach(() => adoptRegistry(registryFixture()));

test("the read-out is the amount the destination moves at source +1", () => {
  const cases = [
    [0, 2, "+2.00 oct"], // Cutoff
    [8, -7.5, "-100 % L"], // Pan
    [8, 7.5, "+100 % R"],
    [51, 15, "+1480 ms"], // Tape Time
    [49, 3, "3.00"], // an inert ensemble destination
    [11, -1, "-1.60 st"], // Osc 1 Pitch
    [97, 15, "+19.0 :1"], // Comp Ratio: one decimal from 10 up
    [17, 15, "+9.97 oct"], // an octave law always has two decimals
    [0, "x", "+0.00 oct"],
    [999, 1.5, "1.50"],
  ];
  for (const [d, depth, text] of cases) assert.equal(modDepthReadout(d, depth).text, text, `${d} at ${depth}`);
});

test("every source and destination has its own paragraph", () => {
  const engine = modTablesFixture();
  assert.equal(MOD_SOURCE_INFO.length, engine.sources.length);
  assert.equal(MOD_DEST_INFO.length, engine.destinations.length);
  for (const text of [...MOD_SOURCE_INFO, ...MOD_DEST_INFO]) assert.match(text, /^[A-Z0-9+].*\.$/);
  // The effect destinations say they act once per block; the voice ones that they act per note.
  engine.destinations.forEach((d, i) => {
    if (d.rate === "block") assert.match(MOD_DEST_INFO[i], /once per audio block/, `${i}`);
    if (d.rate === "voice") assert.match(MOD_DEST_INFO[i], /in every voice/, `${i}`);
    if (d.law === "oct" && d.rate !== "retired" && d.rate !== "inert") assert.match(MOD_DEST_INFO[i], /in octaves/, `${i}`);
  });
});

test("a destination's tooltip ends with its full travel, or says it is not wired", () => {
  assert.ok(modDestGloss(0).endsWith(" Full travel of the ring is +15.00 oct."));
  assert.ok(modDestGloss(1).endsWith(" Full travel of the ring is +90 %. From the 0.5 default either rail is reached at +-7.5."));
  assert.ok(modDestGloss(48).endsWith(" NOT WIRED: this destination is drawn and routable, and no engine consumer reads it yet."));
});

test("the inertness notes follow the current values", () => {
  const set = (values) => Object.assign(state.values, values);
  const cases = [
    [{}, "osc1_pw", "PW is inert on this wave until Osc 1's PW Depth is raised."],
    [{ osc1_wave: 3 }, "osc1_pw", ""],
    [{ osc1_pw_depth: 0.2 }, "osc1_pw", ""],
    [{ plate_on: 0 }, "plate_aurel_predelay", "The reverb is not running: switch the Reverb slot on."],
    [{ eq_low_gain: 0 }, "eq_low_freq", "Inert here: the low shelf is not running: its own gain is 0 dB."],
    [{ eq_low_gain: 3 }, "eq_low_freq", ""],
    [{ comp_multiband: 0, comp_ratio: 1, comp_thresh: -20 }, "comp_ratio", ""],
    [{ comp_multiband: 0, comp_ratio: 4, comp_thresh: 0 }, "comp_ratio", "Inert here: nothing is over the threshold: Threshold is on its 0 dB rail."],
    [{ comp_multiband: 0, comp_ratio: 4, comp_thresh: 0 }, "comp_thresh", ""],
    [{ comp_multiband: 0, comp_ratio: 4, comp_thresh: 0 }, "comp_attack", /^Inert here: the compressor reduces no gain/],
    [{ comp_multiband: 1, comp_ratio: 1, comp_thresh: 0 }, "comp_attack", ""],
    [{}, "tape_spread", "Inert here: stereo only: it has no effect on a mono render."],
    [{ wah_mode: 0 }, "wah_attack", "Inert here: this needs the wah mode to be ENV."],
  ];
  for (const [values, anchor, want] of cases) {
    adoptRegistry(registryFixture());
    set(values);
    const got = patchAnnotation(dest(anchor));
    if (want instanceof RegExp) assert.match(got, want, anchor);
    else assert.equal(got, want, `${anchor} ${JSON.stringify(values)}`);
  }
});
