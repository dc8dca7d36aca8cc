// The header's undo and redo buttons and the history keys.

import { $, el, svgEl } from "../page/dom.js";
import { provideHooks } from "../page/hooks.js";
import { historyKeyAction } from "./history-keys.js";
import { noteUndoPoint, onHistoryChange, redo, undo, undoModel, undoQuiet } from "./page-history.js";

// An open arc with its barb on the left; redo mirrors it.
function arcIcon(mirrored) {
  return svgEl("svg", { class: "icon undo-icon", viewBox: "0 0 24 24", width: 16, height: 16, "aria-hidden": "true", focusable: "false" },
    svgEl("g", mirrored ? { transform: "translate(24 0) scale(-1 1)" } : {},
      svgEl("path", { d: "M8 9.5h7.5a4.5 4.5 0 0 1 0 9H11", fill: "none", stroke: "currentColor", "stroke-width": 1.8, "stroke-linecap": "round" }),
      svgEl("path", { d: "M11 5.5 7 9.5l4 4", fill: "none", stroke: "currentColor", "stroke-width": 1.8, "stroke-linecap": "round", "stroke-linejoin": "round" })));
}

export function refreshUndoButtons() {
  const { undoDepth, redoDepth } = undoModel();
  const u = $("undo-btn");
  const r = $("redo-btn");
  if (u) u.disabled = undoDepth === 0;
  if (r) r.disabled = redoDepth === 0;
}

export function initUndoButtons() {
  const anchor = $("master-out");
  if (!anchor || $("undo-btn")) return;
  const button = (id, label, title, mirrored, action) => {
    const b = el("button", { type: "button", id, class: "btn small icon-btn history-btn", "aria-label": label, title }, arcIcon(mirrored));
    b.addEventListener("click", () => action());
    return b;
  };
  anchor.before(
    button("undo-btn", "Undo", "Undo the last change (Cmd/Ctrl+Z)", false, undo),
    button("redo-btn", "Redo", "Redo the change just undone (Shift+Cmd/Ctrl+Z)", true, redo));
  refreshUndoButtons();
}

export function handleHistoryKey(e) {
  const action = historyKeyAction(e);
  if (!action) return;
  e.preventDefault();
  if (action === "undo") undo();
  else redo();
}

onHistoryChange(refreshUndoButtons);

provideHooks({ noteUndoPoint, undoQuiet, initUndoButtons, handleHistoryKey });
