import assert from "node:assert/strict";
import { test } from "node:test";

import { isLogTaper } from "../../../../web/src/vocab/taper.js";
import { registryFixture } from "../support/fixtures.mjs";

const registry = registryFixture();
const def = (id) => registry.find((d) => d.id === id);

test("the registry has 33 log-tapered parameters, the wide positive ranges", () => {
  const expected = [
    "cutoff", "cutoff2", "drive", "drive2",
    ...["env", "env2", "env3"].flatMap((e) => [`${e}_a`, `${e}_d`, `${e}_r`]),
    "lfo_rate", "env_follow_attack", "env_follow_release", "comp_attack", "comp_release", "stomp_drive",
    "ens_rate", "ramp1_up", "ramp1_down", "ramp1_rest", "ramp2_up", "ramp2_down", "ramp2_rest",
    "modfx_rate", "plate_aurel_duck_attack", "wah_attack", "wah_release", "arp_hz", "arp_b_hz", "tape_duck_attack",
  ];
  const logIds = registry.filter((d) => isLogTaper(d)).map((d) => d.id);
  assert.equal(logIds.length, 33);
  assert.deepEqual(new Set(logIds), new Set(expected));
  assert.equal(isLogTaper(def("shape_drive")), false);
  assert.equal(isLogTaper(def("tape_duck_release")), false);
});
