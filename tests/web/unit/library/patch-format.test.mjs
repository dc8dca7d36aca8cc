// The file body the page hands the library, and the id rule.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { setHostInfo } from "../../../../web/src/bridge/registry.js";
import { lib } from "../../../../web/src/library/library-state.js";
import { isValidPatchId, presetFileBody } from "../../../../web/src/library/patch-format.js";
import { freshLibrary } from "../support/library.mjs";

beforeEach(() => {
  freshLibrary();
  setHostInfo({ version: "0.5.0" });
  lib.factoryBankVersion = 3;
});

test("the id rule", () => {
  const cases = [["p1", true], [".a", true], ["a-b_c.d", true], [".", false], ["...", false], ["", false], ["a b", false], ["x".repeat(64), true], ["x".repeat(65), false], ["factory:x", false], [5, false]];
  for (const [id, ok] of cases) assert.equal(isValidPatchId(id), ok, String(id));
});

test("the body: keys in order, labels only when valid, routes reduced, this build's stamp by default", () => {
  const body = presetFileBody({
    id: "p1", name: "Keys", tags: ["a", 3], values: { cutoff: 500 }, favorite: true, readOnly: true,
    routes: [{ slot: 0, source: 1, destination: 0, depth: 2, sourceName: "Env 1" }, "junk"],
    basedOn: { id: "factory:x", name: "X", hash: "0123abcd", extra: 1 }, factoryId: "factory:", bank: "My Patches",
    category: `  ${"é".repeat(45)} `, teaches: "  two\n\tlines  ",
  });
  assert.deepEqual(Object.keys(body), ["schema", "format", "id", "name", "author", "tags", "madeWith", "bankVersion", "basedOn", "category", "teaches", "values", "routes"]);
  assert.deepEqual([body.schema, body.format, body.author, body.tags, body.madeWith, body.bankVersion], ["velorin.patch", 12, "", ["a", "3"], "0.5.0", 3]);
  assert.deepEqual(body.basedOn, { id: "factory:x", name: "X", hash: "0123abcd" });
  assert.equal(body.category, "é".repeat(40));
  assert.equal(body.teaches, "two lines");
  assert.deepEqual(body.routes, [{ slot: 0, source: 1, destination: 0, depth: 2 }]);
  const own = presetFileBody({ id: "p2", name: "N", madeWith: "", bankVersion: 0, basedOn: { id: "", name: "", hash: "" }, bank: "Drums", factoryId: "factory:keys", category: " ", teaches: "" });
  assert.deepEqual([own.madeWith, own.bankVersion, own.basedOn, own.bank, own.factoryId, "category" in own, "teaches" in own], ["", 0, null, "Drums", "factory:keys", false, false]);
});
