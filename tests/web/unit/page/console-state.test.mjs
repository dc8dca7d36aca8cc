import assert from "node:assert/strict";
import { test } from "node:test";

import { keepCollectionsWithConsole, keepWithConsole, takeConsoleState } from "../../../../web/src/page/console-state.js";

test("a taken console leaves the modules empty, and putting it back replaces what the other page filled in", () => {
  const byId = new Map([["cutoff", "knob A"]]);
  const pending = new Set(["wave"]);
  const cells = ["cell A"];
  let line = "line A";
  keepCollectionsWithConsole(byId, pending, cells);
  keepWithConsole(() => {
    const kept = line;
    line = null;
    return () => {
      line = kept;
    };
  });

  const putBack = takeConsoleState();
  assert.deepEqual([byId.size, pending.size, cells.length, line], [0, 0, 0, null]);
  // The other page's build.
  byId.set("cutoff", "knob B").set("arp_rate", "knob C");
  pending.add("arp");
  cells.push("cell B", "cell C");
  line = "line B";

  putBack();
  assert.deepEqual([...byId], [["cutoff", "knob A"]]);
  assert.deepEqual([...pending], ["wave"]);
  assert.deepEqual(cells, ["cell A"]);
  assert.equal(line, "line A");
});
