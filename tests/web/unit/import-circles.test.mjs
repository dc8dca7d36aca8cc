// The page's modules import in one direction: no module reaches itself again through its imports,
// so each can be read and changed knowing only what it imports.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const SRC = fileURLToPath(new URL("../../../web/src/", import.meta.url));

// Static imports and re-exports (over several lines too), side-effect imports and dynamic imports
// of a literal path.
const SPECIFIERS = [
  /^\s*(?:import|export)\b[^;]*?\bfrom\s*["']([^"']+)["']/gm,
  /^\s*import\s*["']([^"']+)["']/gm,
  /\bimport\(\s*["']([^"']+)["']\s*\)/g,
];

function relativeImports(file, text) {
  const out = new Set();
  for (const pattern of SPECIFIERS) {
    for (const m of text.matchAll(pattern)) if (m[1].startsWith(".")) out.add(path.resolve(path.dirname(file), m[1]));
  }
  return [...out];
}

function sourceGraph(root) {
  const graph = new Map();
  for (const entry of readdirSync(root, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile() || !entry.name.endsWith(".js")) continue;
    const file = path.join(entry.parentPath ?? entry.path, entry.name);
    graph.set(file, relativeImports(file, readFileSync(file, "utf8")));
  }
  return graph;
}

// The first circle found by a depth-first walk, as the path that closes it, or null.
function findCircle(graph) {
  const state = new Map(); // node -> "open" while on the walk's path, "done" after
  const trail = [];
  const visit = (node) => {
    state.set(node, "open");
    trail.push(node);
    for (const next of graph.get(node) || []) {
      if (!graph.has(next) || state.get(next) === "done") continue;
      if (state.get(next) === "open") return [...trail.slice(trail.indexOf(next)), next];
      const found = visit(next);
      if (found) return found;
    }
    trail.pop();
    state.set(node, "done");
    return null;
  };
  for (const node of graph.keys()) {
    if (state.has(node)) continue;
    const found = visit(node);
    if (found) return found;
  }
  return null;
}

test("the walk finds a circle, however long, and passes a graph that only fans in", () => {
  const circle = new Map([["a", ["b"]], ["b", ["c", "d"]], ["c", ["d"]], ["d", ["b"]], ["e", ["a"]]]);
  assert.deepEqual(findCircle(circle), ["b", "c", "d", "b"]);
  assert.deepEqual(findCircle(new Map([["a", ["a"]]])), ["a", "a"]);
  const fan = new Map([["a", ["b", "c"]], ["b", ["c", "x"]], ["c", []], ["d", ["a", "c"]]]);
  assert.equal(findCircle(fan), null);
});

test("every import in the page's files is read, whatever its form", () => {
  const text = [
    'import { a,\n  b } from "./one.js";',
    "export { c } from '../two.js';",
    'import "./three.js";',
    'const later = () => import("./four.js");',
    'import { d } from "playwright-core";',
  ].join("\n");
  const found = relativeImports("/w/src/x/file.js", text).map((f) => path.relative("/w/src", f));
  assert.deepEqual(found.sort(), ["two.js", "x/four.js", "x/one.js", "x/three.js"]);
});

test("no module under web/src reaches itself again through its imports", () => {
  const graph = sourceGraph(SRC);
  assert.ok(graph.size > 100, `the walk found the page's modules (${graph.size})`);
  const circle = findCircle(graph);
  assert.equal(circle, null, `an import circle: ${(circle || []).map((f) => path.relative(SRC, f)).join(" → ")}`);
});
