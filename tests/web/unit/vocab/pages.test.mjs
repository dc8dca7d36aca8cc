import assert from "node:assert/strict";
import { test } from "node:test";

import { DEFAULT_PAGE, PAGES, pageToDraw } from "../../../../web/src/vocab/pages.js";

test("the pages in tab order, and the page a stored key draws", () => {
  assert.deepEqual(PAGES.map((p) => [p.key, p.title]), [["voice", "Voice"], ["fx", "FX"], ["arp", "Seq"], ["circuit", "Circuit"]]);
  assert.equal(DEFAULT_PAGE, "voice");
  const cases = [["voice", "voice"], ["arp", "arp"], ["circuit", "circuit"], ["fx", "voice"], ["mod", "voice"],
    [null, "voice"], ["", "voice"], ["__proto__", "voice"], ["constructor", "voice"]];
  for (const [stored, drawn] of cases) assert.equal(pageToDraw(stored), drawn, String(stored));
});
