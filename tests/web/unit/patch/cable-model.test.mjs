// The cables as data: which input shows each route, and which cables focus and hover pick out.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { adoptRegistry } from "../../../../web/src/bridge/registry.js";
import { slotRoutes } from "../../../../web/src/bridge/routes.js";
import { audioEdgeTitle, cableEntries, cableFocused, ghostWanted } from "../../../../web/src/patch/cable-model.js";
import { routeLine } from "../../../../web/src/patch/jack-titles.js";
import { registryFixture } from "../support/fixtures.mjs";

beforeEach(() => {
  adoptRegistry(registryFixture());
  slotRoutes.fill(null);
});

test("each route hangs on the next input of its destination, and on the control itself past its inputs", () => {
  // VCA 1's level shows two inputs, taken in slot order; a third route lands on the control.
  slotRoutes[4] = { sourceIdx: 1, destIdx: 10 };
  slotRoutes[9] = { sourceIdx: 32, destIdx: 10 };
  slotRoutes[2] = { sourceIdx: 0, destIdx: 10 };
  slotRoutes[7] = { sourceIdx: 2, destIdx: 0 };
  const asked = [];
  const entries = cableEntries((key) => {
    asked.push(key);
    return key.startsWith("src:");
  });
  assert.deepEqual(entries.map((e) => [e.slot, e.fromKey, e.toKey, e.family, e.audioRate]), [
    [2, "src:0", "dst:10:0", "lfo", false],
    [4, "src:1", "dst:10:1", "env", false],
    [7, "src:2", "dst:0:0", "env", false],
    [9, "src:32", "anchor:outa_level", "osc", true],
  ]);
  assert.ok(entries.every((e) => e.fromOnPage && !e.toOnPage), "each end asks whether its jack is on the page");
  assert.equal(asked.length, 8);
  assert.equal(entries[1].depthId, "mod5_depth");
  assert.ok(entries[1].label.startsWith(`${routeLine(4)} — click for its amount panel`), entries[1].label);
  assert.deepEqual(cableEntries(), entries.map((e) => ({ ...e, fromOnPage: false, toOnPage: false })));
});

test("focus on a cable, on either of its jacks or on its destination picks it out", () => {
  const entry = { slot: 3, destination: 0, fromKey: "src:2", toKey: "dst:0:1" };
  const cases = [
    [null, false],
    [{ slot: 3 }, true],
    [{ slot: 0 }, false], // slot 0 is a slot, not "no focus"
    [{ jack: "src:2" }, true],
    [{ jack: "dst:0:1" }, true],
    [{ jack: "dst:0" }, true],
    [{ jack: "dst:0:0" }, false],
    [{ audio: "shape1_in" }, false],
  ];
  for (const [focus, want] of cases) assert.equal(cableFocused(entry, focus), want, JSON.stringify(focus));
  assert.equal(cableFocused({ ...entry, slot: 0 }, { slot: 0 }), true);
});

test("menus mode shows the cables of what the pointer is over as ghosts, none during a drag", () => {
  const entry = { slot: 3, destination: 0, fromKey: "src:2", toKey: "dst:0:1" };
  const cases = [
    [null, false, false],
    ["src:2", false, true],
    ["dst:0:1", false, true],
    ["anchor:cutoff", false, true],
    ["anchor:osc1_pw", false, false],
    ["src:1", false, false],
    ["src:2", true, false],
    ["audio:shape1_in", false, false],
  ];
  for (const [hover, dragging, want] of cases) assert.equal(ghostWanted(entry, hover, dragging), want, `${hover} ${dragging}`);
});

test("an audio cable's tooltip says what it carries and what a gesture on it does", () => {
  const e = { label: "Mix → Shape 1", kind: "selectable" };
  const cases = [
    [{}, "Mix → Shape 1 — drag it off, or double-click, to unpatch"],
    [{ norm: true }, "Mix → Shape 1 — already at its normal; nothing to unplug"],
    [{ refused: true, dim: true }, "Mix → Shape 1 — not carrying: the engine has this stage switched out — REFUSED by the engine (a loop); running at NORM — drag it off, or double-click, to unpatch"],
    [{ kind: "fixed" }, "Mix → Shape 1"],
    [{ kind: "fixed", chain: true }, "Mix → Shape 1 — the chain order; change it in the chain editor"],
  ];
  for (const [over, want] of cases) assert.equal(audioEdgeTitle({ ...e, ...over }), want);
});
