// The tag editor of the browser's right column: a field with suggestions from every known tag.
// Typing a comma adds what precedes it; the arrows move through the suggestions; Enter adds the
// highlighted suggestion or the typed text, or closes the editor when both are empty.

import { el } from "../page/dom.js";
import { tagSuggestions } from "./browser-texts.js";
import { presetCategoryCanon } from "./categories.js";
import { collapseSpace } from "./patch-format.js";
import { TAG_MAX } from "./save.js";
import { presetTagIsCategoryWord } from "./tag-colors.js";

const LINE_PX = 22;
const MIN_W = 160;

// What adding a typed tag does: {add} or {error} or {ignore}.
export function tagToAdd(typed, shown) {
  const t = collapseSpace(typed).toLowerCase().slice(0, TAG_MAX);
  if (t === "") return { ignore: true };
  if (presetTagIsCategoryWord(t)) return { error: `${presetCategoryCanon(t)} is a category. Choose it from the category beside the author.` };
  if (shown.some((s) => String(s).toLowerCase() === t)) return { ignore: true };
  return { add: t };
}

// ed: {draft, start, end, focused}; shown(): the tags on the patch now; add(tag): adds it (a
// refusal is reported by the caller); close(): takes the editor down.
export function makeTagEditor(ed, { shown, add, refuse, close }) {
  const field = el("input", { type: "text", class: "tag-input", maxlength: String(TAG_MAX), placeholder: "Add a tag", "aria-label": "Add a tag", value: ed.draft });
  const list = el("div", { class: "tag-suggest", role: "listbox", "aria-label": "Tag suggestions" });
  let at = -1;
  let items = [];
  const place = () => {
    const r = field.getBoundingClientRect();
    const h = list.offsetHeight;
    list.style.minWidth = `${Math.max(MIN_W, r.width)}px`;
    list.style.left = `${r.left}px`;
    list.style.top = `${r.bottom + h > window.innerHeight ? r.top - h : r.bottom}px`;
  };
  const paint = () => {
    items = tagSuggestions(field.value, shown());
    if (at >= items.length) at = -1;
    list.replaceChildren(...items.map((t, i) => {
      const option = el("div", { class: "tag-suggestion", role: "option", "aria-selected": String(i === at), style: `height:${LINE_PX}px`, text: t });
      // A press on a suggestion must not blur the field first.
      option.addEventListener("pointerdown", (e) => e.preventDefault());
      option.addEventListener("click", () => take(t));
      return option;
    }));
    list.classList.toggle("hidden", items.length === 0);
    if (field.isConnected) place();
  };
  const take = (text) => {
    const r = tagToAdd(text, shown());
    if (r.error) {
      refuse(r.error);
      return;
    }
    field.value = "";
    ed.draft = "";
    at = -1;
    if (r.add) add(r.add);
  };
  field.addEventListener("input", () => {
    const v = field.value;
    if (v.includes(",")) {
      const parts = v.split(",");
      field.value = parts.pop();
      for (const p of parts) take(p);
    }
    ed.draft = field.value;
    at = -1;
    paint();
  });
  field.addEventListener("keydown", (e) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      e.stopPropagation();
      if (!items.length) return;
      at = e.key === "ArrowDown" ? (at + 1) % items.length : (at - 1 + items.length) % items.length;
      paint();
    } else if (e.key === "Enter") {
      e.preventDefault();
      e.stopPropagation();
      const text = at >= 0 ? items[at] : field.value;
      if (text.trim() === "") close();
      else take(text);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close();
    }
  });
  field.addEventListener("select", () => {
    ed.start = field.selectionStart;
    ed.end = field.selectionEnd;
  });
  const wrap = el("span", { class: "tag-editor" }, field, list);
  return { wrap, field, paint };
}
