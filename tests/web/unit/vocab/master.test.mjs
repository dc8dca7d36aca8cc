import assert from "node:assert/strict";
import { test } from "node:test";

import { BAND_IDS, masterHostFor, resolveMaster } from "../../../../web/src/vocab/master.js";
import { registryFixture } from "../support/fixtures.mjs";

const order = registryFixture().map((d) => d.id);

test("the header takes the 21 band ids, then the master_ pair; a new master_ id needs no table change", () => {
  const has = (id) => order.includes(id);
  const ids = resolveMaster(order, has);
  assert.equal(ids.length, 23);
  assert.deepEqual(ids, [...BAND_IDS, "master_pitch_depth", "master_pitch_src"]);

  const more = [...order, "master_new", "master_old"];
  const grown = resolveMaster(more, (id) => more.includes(id));
  assert.deepEqual(grown.slice(21), ["master_pitch_depth", "master_pitch_src", "master_new", "master_old"]);
  assert.deepEqual(resolveMaster(["volume", "master_x"], (id) => id === "volume" || id === "master_x"), ["volume", "master_x"]);
});

test("each header id finds its host, the strip and title-row ids before the band", () => {
  const cases = [
    ["volume", {}, "strip"],
    ["volume", { strip: false }, "band"],
    ["voice_pan", {}, "out"],
    ["voice_spread", {}, "out"],
    ["master_pitch_depth", {}, "pitch"],
    ["master_pitch_src", { band: false }, "out"],
    ["poly", {}, "band"],
    ["divide", {}, "band"],
    ["poly", { band: false }, "out"],
    ["something_else", {}, "out"],
  ];
  for (const [id, hosts, where] of cases) assert.equal(masterHostFor(id, hosts), where, `${id} ${JSON.stringify(hosts)}`);
});
