// The foot of the browse column: the move bar, the factory folder line of sound-designer mode,
// the store line and the switch that asks before leaving an edited patch.

import { el } from "../page/dom.js";
import { BANK_FACTORY } from "./bank-names.js";
import { presetBankReport, presetBanks, presetClearSelection, presetMovePatches, presetSelectionState, soundDesignerOn } from "./banks.js";
import { folderLine, plural, storeLine } from "./browser-texts.js";
import { view } from "./browser-view-state.js";
import { confirmBeforeLeaving, setConfirmBeforeLeaving } from "./save-prefs.js";
import { presetImportFactoryBank } from "./sound-designer.js";
import { files } from "./store-state.js";
import { presetStoreRequestList, presetStoreReveal } from "./stores.js";

const NEW_BANK = "\u0000new";

// A choice of every bank and "New bank…", which reveals a field for the new bank's name.
export function bankChoice(current, onEnter) {
  const select = el("select", { class: "bank-choice", "aria-label": "Bank" });
  for (const b of presetBanks()) {
    if (b.name === BANK_FACTORY && !soundDesignerOn() && current !== BANK_FACTORY) continue;
    const option = el("option", { value: b.name, text: b.name === BANK_FACTORY ? "Factory (queued for release)" : b.name });
    option.selected = b.name === current;
    select.append(option);
  }
  select.append(el("option", { value: NEW_BANK, text: "New bank…" }));
  const field = el("input", { type: "text", class: "bank-new hidden", maxlength: "40", placeholder: "New bank name", "aria-label": "New bank name" });
  select.addEventListener("change", () => {
    field.classList.toggle("hidden", select.value !== NEW_BANK);
    if (select.value === NEW_BANK) field.focus();
  });
  field.addEventListener("keydown", (e) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    onEnter();
  });
  return { select, field, value: () => (select.value === NEW_BANK ? field.value : select.value) };
}

function moveBar() {
  const ids = presetSelectionState().ids;
  const report = presetBankReport();
  if (ids.length === 0 && !report && !view.moveError) return null;
  const bar = el("div", { class: "move-bar" });
  if (ids.length) {
    const move = () => {
      const result = presetMovePatches(presetSelectionState().ids, choice.value());
      view.moveError = result.error || "";
      if (result.error) view.onSelection?.();
    };
    const choice = bankChoice("", move);
    const go = el("button", { type: "button", class: "btn small", text: "Move" });
    go.addEventListener("click", move);
    const clear = el("button", { type: "button", class: "btn small", text: "Clear" });
    clear.addEventListener("click", () => {
      presetClearSelection();
      view.moveError = "";
      view.redraw?.();
    });
    bar.append(el("span", { class: "move-count", text: `${plural(ids.length, "patch", "patches")} selected` }),
      el("label", { class: "move-to" }, "Move to ", choice.select), choice.field, go, clear);
  }
  if (view.moveError) bar.append(el("p", { class: "move-report", "data-kind": "warn", role: "alert", text: view.moveError }));
  else if (report) bar.append(el("p", { class: "move-report", "data-kind": report.kind, role: "status", text: report.text }));
  return bar;
}

function folderLineElement() {
  const f = folderLine();
  if (!f) return null;
  const line = el("div", { class: "factory-folder", "data-state": f.state }, el("p", { text: f.text }));
  if (f.button) {
    const b = el("button", { type: "button", class: "btn small", text: f.button });
    b.addEventListener("click", () => presetImportFactoryBank());
    line.append(b);
  }
  if (f.note) line.append(el("p", { class: "factory-folder-note", role: "status", text: f.note }));
  return line;
}

function storeLineElement() {
  const s = storeLine();
  if (!s) return null;
  const line = el("div", { class: "store-line", role: "status", "data-fallback": files.fallback ? "1" : null });
  if (s.text) line.append(el("span", { class: "store-text", title: s.title || null, text: s.text }));
  if (s.reveal) {
    const b = el("button", { type: "button", class: "btn small", title: "Show the patch folder in the file browser", text: "Reveal" });
    b.addEventListener("click", () => presetStoreReveal());
    line.append(b);
  }
  if (s.retry) {
    const b = el("button", { type: "button", class: "btn small", title: "Ask the host to try the patch folder again", text: "Retry" });
    b.addEventListener("click", () => presetStoreRequestList());
    line.append(b);
  }
  for (const note of s.notes) line.append(el("p", { class: "store-note", text: note }));
  if (s.refused) {
    line.append(el("details", { class: "store-refused" },
      el("summary", {}, s.refused.text + " ", el("span", { class: "details-word", text: "Show details" })),
      el("ul", {}, ...s.refused.details.map((d) => el("li", { text: d })))));
  }
  return line;
}

function confirmSwitch() {
  const box = el("input", { type: "checkbox", id: "preset-confirm-switch" });
  box.checked = confirmBeforeLeaving();
  box.addEventListener("change", () => setConfirmBeforeLeaving(box.checked));
  return el("label", { class: "preset-confirm" }, box, "Ask before leaving an edited patch");
}

export function fillFoot(host) {
  host.replaceChildren(...[moveBar(), folderLineElement(), storeLineElement(), confirmSwitch()].filter(Boolean));
}
