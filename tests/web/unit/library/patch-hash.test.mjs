import assert from "node:assert/strict";
import { test } from "node:test";

import {
  canonicalJson, fnv1a, fnv1aUnits, PRESET_INIT_HASH, presetEntryHash, presetSourceHash,
} from "../../../../web/src/library/patch-hash.js";

test("FNV-1a over UTF-8 as 8 hex digits, the library's own example included", () => {
  const cases = [["abc", "1a47e90b"], ["", "811c9dc5"], ["a", "e40c292c"]];
  for (const [text, hash] of cases) assert.equal(fnv1a(text), hash);
  // UTF-8 bytes, not UTF-16 units: é is two bytes.
  assert.notEqual(fnv1a("é"), (fnv1aUnits("é") >>> 0).toString(16).padStart(8, "0"));
  assert.equal(fnv1a("é"), fnv1a("\u00e9"));
});

test("canonical JSON sorts keys by UTF-16 units at every depth and writes undefined as null", () => {
  assert.equal(canonicalJson({ b: 1, a: [{ d: undefined, c: "x" }] }), '{"a":[{"c":"x","d":null}],"b":1}');
  // Code-point order would put U+FFFF before the surrogate pair of U+1F600; UTF-16 order does not.
  assert.equal(canonicalJson({ "\uffff": 1, "\u{1f600}": 2 }), '{"\u{1f600}":2,"\uffff":1}');
  assert.equal(canonicalJson(JSON.parse('{"constructor":2,"__proto__":1}')), '{"__proto__":1,"constructor":2}');
});

test("the parent hash ignores key order and everything but values and routes", () => {
  const a = { id: "x", name: "A", values: { cutoff: 500, reso: 1 }, routes: [{ slot: 0, source: 0, destination: 0, depth: 2 }] };
  const b = { name: "B", routes: [{ depth: 2, destination: 0, source: 0, slot: 0 }], values: { reso: 1, cutoff: 500 } };
  assert.equal(presetEntryHash(a), presetEntryHash(b));
  assert.equal(PRESET_INIT_HASH, fnv1a('{"routes":[],"values":{}}'));
  assert.equal(presetEntryHash({}), PRESET_INIT_HASH);
  assert.equal(presetEntryHash(null), PRESET_INIT_HASH);
  assert.match(presetEntryHash(a), /^[0-9a-f]{8}$/);
});

test("the source hash reduces routes to their four fields and orders them by slot", () => {
  const routes = [
    { slot: 3, source: 1, destination: 2, depth: 1, sourceName: "Env 1" },
    { slot: 1, source: 0, destination: 0, depth: -1, destName: "Cutoff" },
  ];
  const plain = [{ slot: 1, source: 0, destination: 0, depth: -1 }, { slot: 3, source: 1, destination: 2, depth: 1 }];
  assert.equal(presetSourceHash({ values: {}, routes }), presetEntryHash({ values: {}, routes: plain }));
  assert.notEqual(presetEntryHash({ values: {}, routes }), presetEntryHash({ values: {}, routes: plain }));
});
