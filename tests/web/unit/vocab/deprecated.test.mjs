// The retired parameters: one set for the whole page, naming ids the registry still carries.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { DEPRECATED_PARAMS } from "../../../../web/src/vocab/deprecated.js";
import { registryFixture } from "../support/fixtures.mjs";

const SRC = fileURLToPath(new URL("../../../../web/src/", import.meta.url));

function sources(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? sources(path.join(dir, e.name)) : e.name.endsWith(".js") ? [path.join(dir, e.name)] : []);
}

test("the retired set is defined once, and every id in it is still registered", () => {
  const defining = sources(SRC).filter((f) => /\bDEPRECATED_PARAMS\s*=/.test(readFileSync(f, "utf8")));
  assert.deepEqual(defining.map((f) => path.relative(SRC, f)), [path.join("vocab", "deprecated.js")]);
  const ids = new Set(registryFixture().map((d) => d.id));
  assert.equal(DEPRECATED_PARAMS.size, 56);
  assert.deepEqual([...DEPRECATED_PARAMS].filter((id) => !ids.has(id)), []);
});
