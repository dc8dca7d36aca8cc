// The routing thumbnail's cables.
import assert from "node:assert/strict";
import { test } from "node:test";

import { MOD_SOURCES } from "../../../../web/src/bridge/registry.js";
import { routingThumbnail } from "../../../../web/src/library/routing-thumb.js";
import { MOD_DESTINATIONS } from "../../../../web/src/patch/mod-tables.js";
import { freshLibrary } from "../support/library.mjs";

test("each cable runs from its source's row at x 4 to its destination's row at x 92, coloured by the source's family", () => {
  freshLibrary();
  const cables = routingThumbnail({ routes: [{ slot: 0, source: 0, destination: 0 }, { slot: 1, source: 8, destination: 1 }, { slot: 2, source: "x", destination: 1 }] });
  assert.equal(cables.length, 2);
  const y0 = (0.5 / MOD_SOURCES.length) * 54;
  const y1 = (1.5 / MOD_DESTINATIONS.length) * 54;
  assert.ok(cables[1].d.startsWith(`M4.0 ${(Math.round(((8.5 / MOD_SOURCES.length) * 54) * 10) / 10).toFixed(1)} `));
  assert.ok(cables[0].d.startsWith(`M4.0 ${(Math.round(y0 * 10) / 10).toFixed(1)} `));
  assert.ok(cables[1].d.endsWith(` 92.0 ${(Math.round(y1 * 10) / 10).toFixed(1)}`));
  assert.deepEqual(cables.map((c) => c.family), ["lfo", "perf"]);
  assert.deepEqual(routingThumbnail(null), []);
});
