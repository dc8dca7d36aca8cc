// Which key press undoes or redoes. Text fields keep their own undo. DOM-free: the event and its
// target are read as plain objects.

const TEXT_INPUT_TYPES = new Set(["", "text", "search", "email", "url", "tel", "password", "number"]);

export function isTextTarget(target) {
  if (!target || typeof target !== "object") return false;
  if (target.isContentEditable) return true;
  const tag = String(target.tagName || "").toUpperCase();
  if (tag === "TEXTAREA") return true;
  if (tag !== "INPUT") return false;
  return TEXT_INPUT_TYPES.has(String(target.type ?? "text").toLowerCase());
}

// "undo", "redo" or null.
export function historyKeyAction(e) {
  if (!e || e.altKey || !(e.metaKey || e.ctrlKey)) return null;
  if (isTextTarget(e.target)) return null;
  const key = String(e.key || "").toLowerCase();
  if (key === "z") return e.shiftKey ? "redo" : "undo";
  if (key === "y" && e.ctrlKey && !e.metaKey) return "redo";
  return null;
}
