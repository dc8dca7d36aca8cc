import assert from "node:assert/strict";
import { test } from "node:test";

import { historyKeyAction } from "../../../../web/src/undo/history-keys.js";

const body = { tagName: "BODY" };

test("Cmd/Ctrl+Z undoes, with Shift redoes, Ctrl+Y redoes; text fields keep their own undo", () => {
  const cases = [
    [{ key: "z", metaKey: true }, "undo"],
    [{ key: "z", ctrlKey: true }, "undo"],
    [{ key: "Z", ctrlKey: true, shiftKey: true }, "redo"],
    [{ key: "z", metaKey: true, shiftKey: true }, "redo"],
    [{ key: "y", ctrlKey: true }, "redo"],
    [{ key: "y", metaKey: true }, null],
    [{ key: "y", ctrlKey: true, metaKey: true }, null],
    [{ key: "z" }, null],
    [{ key: "z", ctrlKey: true, altKey: true }, null],
    [{ key: "s", ctrlKey: true }, null],
    [{ key: "z", metaKey: true, target: { tagName: "INPUT", type: "search" } }, null],
    [{ key: "z", metaKey: true, target: { tagName: "INPUT", type: "text" } }, null],
    [{ key: "z", metaKey: true, target: { tagName: "TEXTAREA" } }, null],
    [{ key: "z", metaKey: true, target: { tagName: "DIV", isContentEditable: true } }, null],
    [{ key: "z", metaKey: true, target: { tagName: "INPUT", type: "checkbox" } }, "undo"],
    [{ key: "z", metaKey: true, target: { tagName: "BUTTON" } }, "undo"],
  ];
  for (const [e, action] of cases) assert.equal(historyKeyAction({ target: body, ...e }), action, JSON.stringify(e));
});
