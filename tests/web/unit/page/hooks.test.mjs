import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { hooks, provideHooks, resetHooks } from "../../../../web/src/page/hooks.js";

const SRC = fileURLToPath(new URL("../../../../web/src/", import.meta.url));

function sourceFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((d) =>
    d.isDirectory() ? sourceFiles(path.join(dir, d.name)) : d.name.endsWith(".js") ? [path.join(dir, d.name)] : []);
}

// The top-level keys of each provideHooks({ ... }) literal in a module's text.
function providedNames(text) {
  const names = [];
  let at = text.indexOf("provideHooks({");
  while (at !== -1) {
    let i = at + "provideHooks({".length;
    let depth = 0;
    let segment = "";
    for (; i < text.length; i++) {
      const c = text[i];
      if ("([{".includes(c)) depth++;
      if (")]}".includes(c)) {
        if (depth === 0) break;
        depth--;
      }
      if (c === "," && depth === 0) {
        names.push(segment);
        segment = "";
      } else {
        segment += c;
      }
    }
    names.push(segment);
    at = text.indexOf("provideHooks({", i);
  }
  return names.map((s) => s.trim().match(/^[A-Za-z_$][\w$]*/)?.[0]).filter(Boolean);
}

test("each hook is listed once and installed by one module only", () => {
  const list = readFileSync(path.join(SRC, "page/hooks.js"), "utf8").match(/HOOK_NAMES = \[([\s\S]*?)\];/)[1];
  const listed = [...list.matchAll(/"([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(listed.filter((n, i) => listed.indexOf(n) !== i), []);

  const owners = new Map();
  for (const file of sourceFiles(SRC)) {
    for (const name of providedNames(readFileSync(file, "utf8"))) {
      assert.ok(listed.includes(name), `${name} (${path.relative(SRC, file)}) is not a page hook`);
      assert.ok(!owners.has(name), `${name} is installed by ${owners.get(name)} and ${path.relative(SRC, file)}`);
      owners.set(name, path.relative(SRC, file));
    }
  }
  // The saving preferences belong to the settings; sound-designer mode to the patch library.
  for (const [name, owner] of [
    ["presetConfirmState", "settings/patch-prefs.js"],
    ["setPresetConfirm", "settings/patch-prefs.js"],
    ["defaultAuthorState", "settings/patch-prefs.js"],
    ["setDefaultAuthor", "settings/patch-prefs.js"],
    ["setSoundDesigner", "library/library-page.js"],
    ["soundDesignerState", "library/library-page.js"],
  ]) assert.equal(owners.get(name), owner, name);
});

test("an uninstalled hook returns undefined and an unknown name is refused", () => {
  resetHooks();
  assert.equal(hooks.defaultAuthorState(), undefined);
  assert.throws(() => provideHooks({ noSuchHook: () => 1 }), /unknown page hook/);
  provideHooks({ defaultAuthorState: () => "Ana" });
  assert.equal(hooks.defaultAuthorState(), "Ana");
  resetHooks();
});
