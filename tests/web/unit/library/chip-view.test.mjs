// The header chip against a stand-in document: outside text reaches it as text only.
import assert from "node:assert/strict";
import { afterEach, beforeEach, test } from "node:test";

import { paintPatchChip } from "../../../../web/src/library/chip-view.js";
import { adoptPatchIdentity, identity } from "../../../../web/src/library/identity.js";
import { setLibraryView } from "../../../../web/src/library/library-state.js";
import { freshLibrary } from "../support/library.mjs";

// An element that records attributes and text and refuses markup.
function element() {
  const attrs = new Map();
  const classes = new Set();
  return {
    attrs,
    classes,
    textContent: "",
    classList: { toggle: (c, on) => (on ? classes.add(c) : classes.delete(c)) },
    getAttribute: (k) => (attrs.has(k) ? attrs.get(k) : null),
    setAttribute: (k, v) => attrs.set(k, String(v)),
    set innerHTML(_) {
      throw new Error("markup written into the document");
    },
  };
}

let els;
beforeEach(() => {
  freshLibrary();
  els = { "patch-chip": element(), "patch-chip-name": element(), "patch-chip-dot": element() };
  globalThis.document = { getElementById: (id) => els[id] ?? null };
  setLibraryView({ paintChip: paintPatchChip });
});
afterEach(() => {
  delete globalThis.document;
});

test("a patch name made of markup shows literally on the chip", () => {
  const name = '<img src=x onerror="alert(1)">';
  adoptPatchIdentity({ id: "p1", name, edited: true });
  assert.equal(els["patch-chip-name"].textContent, name);
  assert.equal(els["patch-chip"].getAttribute("aria-label"), `Patch ${name}, edited. Open the preset browser.`);
  assert.ok(els["patch-chip"].getAttribute("title").startsWith(name + " — edited"));
  assert.equal(els["patch-chip-dot"].classes.has("hidden"), false);
  assert.equal(els["patch-chip"].getAttribute("data-edited"), "1");
});

test("the placeholder before the registry, the overwrite question, and nothing without the chip", () => {
  freshLibrary({ registry: false });
  paintPatchChip();
  assert.equal(els["patch-chip-name"].textContent, "…");
  assert.equal(els["patch-chip-dot"].classes.has("hidden"), true);
  identity.loadedPatchName = "Keys";
  els["patch-chip"].setAttribute("data-overwrite", "1");
  paintPatchChip();
  assert.equal(els["patch-chip"].getAttribute("title"), '"Keys" will be OVERWRITTEN by the patch you have.\nPress SAVE again to confirm; Escape cancels.');
  delete els["patch-chip"];
  assert.doesNotThrow(paintPatchChip);
});
