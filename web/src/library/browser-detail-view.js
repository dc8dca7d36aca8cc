// The right column of the patch browser: the loaded patch, edited in place, with what the panel
// holds now (its routing picture and detail lines), the release panel of sound-designer mode and
// the save block beneath.

import { el, svgEl } from "../page/dom.js";
import { presetBankOf, presetSetFilter, soundDesignerOn } from "./banks.js";
import { bankChoice } from "./browser-foot-view.js";
import { releasePanel, QUEUE_TITLE } from "./browser-texts.js";
import { view } from "./browser-view-state.js";
import { PRESET_CATEGORIES, presetCategoryOf, presetTagsShown } from "./categories.js";
import { presetDetails } from "./details.js";
import { presetConfirmAnswer, presetPendingLoadState } from "./guarded-load.js";
import { identity, presetLoadedEntry } from "./identity.js";
import { libraryView } from "./library-state.js";
import { presetOfferAnswer, presetOfferState } from "./offer.js";
import { charCount, cutChars } from "./patch-format.js";
import { registryKnown } from "./patch-reading.js";
import { routingThumbnail, THUMB_HEIGHT, THUMB_WIDTH } from "./routing-thumb.js";
import { AUTHOR_MAX, capturedEntry, NAME_MAX, normaliseOwnTags, presetOwnTags, presetRelabel, presetRemoveTag, TEACHES_MAX } from "./save.js";
import { adoptDefaultAuthor, defaultAuthor } from "./save-prefs.js";
import {
  closeNameEditor, commitNameEditor, isEditable, openNameEditor, presetSaveLoadedSound, saveButtonState, saveForm, say,
} from "./save-form.js";
import { presetQueueForFactory, presetReleaseState, RELEASE_WORDS } from "./sound-designer.js";
import { makeStarUnit } from "./star-unit.js";
import { openTagColorMenu } from "./tag-color-menu.js";
import { makeTagEditor } from "./tag-editor.js";
import { presetTagColor } from "./tag-colors.js";

const LABELS = { author: "Author", category: "Category", bank: "Bank", teaches: "Description", tags: "Tags" };

let paintDetail = () => {};

export function setDetailPainter(fn) {
  paintDetail = fn;
}

function repaint() {
  paintDetail();
}

// ---- inline editors ------------------------------------------------------------------------

function openEditor(field, draft) {
  commitOpenEditor();
  if (saveForm.nameEditor && !commitNameEditor()) return repaint();
  view.editor = { field, draft, start: null, end: null, focus: true };
  repaint();
}

function closeEditor() {
  view.editor = null;
  repaint();
}

function refuse(error) {
  say(error, "error");
  repaint();
}

// Commits what the open editor holds; false when it was refused (the editor stays open).
export function commitOpenEditor() {
  const ed = view.editor;
  if (!ed) return true;
  const row = presetLoadedEntry();
  if (ed.field === "tags") {
    view.editor = null;
    return true;
  }
  if (!isEditable(row)) {
    view.editor = null;
    return true;
  }
  let change;
  if (ed.field === "author") change = { author: ed.draft };
  else if (ed.field === "teaches") change = { teaches: ed.draft };
  else if (ed.field === "category") change = { category: ed.draft };
  else if (ed.field === "bank") change = { bank: ed.draft };
  const result = presetRelabel(row.id, change);
  if (!result.ok) {
    say(result.error, "error");
    return false;
  }
  if (ed.field === "author") adoptDefaultAuthor(result.entry.author);
  view.editor = null;
  return true;
}

function commitAndRepaint() {
  commitOpenEditor();
  repaint();
}

// Keeps the editor's draft and caret, so a repaint can build it again as it was.
function track(ed, field) {
  const keep = () => {
    ed.draft = field.value;
    ed.start = field.selectionStart;
    ed.end = field.selectionEnd;
  };
  field.addEventListener("input", keep);
  field.addEventListener("keyup", keep);
  field.addEventListener("pointerup", keep);
}

function restoreFocus(ed, field) {
  if (!ed.focus) return;
  queueMicrotask(() => {
    if (!field.isConnected) return;
    field.focus();
    if (ed.start !== null && typeof field.setSelectionRange === "function") field.setSelectionRange(ed.start, ed.end ?? ed.start);
  });
}

function textEditor(ed, { tag, max, placeholder, label }) {
  const field = el(tag, { class: `inline-edit inline-${ed.field}`, maxlength: String(max), placeholder, "aria-label": label });
  field.value = ed.draft;
  track(ed, field);
  field.addEventListener("focus", () => (ed.focus = true));
  field.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      e.stopPropagation();
      ed.draft = field.value;
      commitAndRepaint();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      closeEditor();
    }
  });
  field.addEventListener("blur", () => {
    if (view.repainting || view.editor !== ed) return;
    ed.focus = false;
    ed.draft = field.value;
    commitAndRepaint();
  });
  restoreFocus(ed, field);
  return field;
}

function choiceEditor(ed, options) {
  const select = el("select", { class: `inline-edit inline-${ed.field}`, "aria-label": LABELS[ed.field] });
  for (const [value, text] of options) {
    const o = el("option", { value, text });
    o.selected = value === ed.draft;
    select.append(o);
  }
  select.addEventListener("change", () => {
    ed.draft = select.value;
    commitAndRepaint();
  });
  select.addEventListener("keydown", (e) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    closeEditor();
  });
  restoreFocus(ed, select);
  return select;
}

function bankEditor(ed, current) {
  const commit = () => {
    ed.draft = choice.value();
    commitAndRepaint();
  };
  const choice = bankChoice(current, commit);
  choice.select.classList.add("inline-edit", "inline-bank");
  choice.select.addEventListener("change", () => {
    if (!choice.field.classList.contains("hidden")) return;
    commit();
  });
  for (const node of [choice.select, choice.field]) {
    node.addEventListener("keydown", (e) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      closeEditor();
    });
  }
  restoreFocus(ed, choice.select);
  return el("span", { class: "bank-editor" }, choice.select, choice.field);
}

// A text that opens its editor on a click (editable) or just says what it says.
function editable(on, field, text, draft, cls) {
  const node = el("span", { class: cls, text });
  if (!on) return node;
  node.classList.add("editable");
  node.tabIndex = 0;
  node.title = `${LABELS[field]}: click to edit`;
  const open = () => openEditor(field, draft);
  node.addEventListener("click", open);
  node.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    open();
  });
  return node;
}

// ---- the column ----------------------------------------------------------------------------

function nameEditor() {
  const ed = saveForm.nameEditor;
  // At most NAME_MAX characters, counted as the plug-in counts them: maxlength would count UTF-16
  // units, and a name of emoji would stop at half.
  const field = el("input", { type: "text", class: "inline-edit inline-name", "aria-label": "Patch name" });
  field.value = ed.text;
  const keep = () => {
    ed.start = field.selectionStart;
    ed.end = field.selectionEnd;
  };
  field.addEventListener("input", () => {
    if (charCount(field.value) > NAME_MAX) field.value = cutChars(field.value, NAME_MAX);
    ed.text = field.value;
    keep();
    repaintSaveBlock();
  });
  field.addEventListener("keyup", keep);
  field.addEventListener("pointerup", keep);
  field.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      e.stopPropagation();
      ed.text = field.value;
      commitNameEditor();
      repaint();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      closeNameEditor();
      if (ed.closesBrowser) libraryView.closeBrowser();
      else repaint();
    }
  });
  field.addEventListener("blur", () => {
    if (view.repainting || saveForm.nameEditor !== ed) return;
    // Save-as is a question that leaving the field cancels; a rename is committed.
    if (ed.saveAs) closeNameEditor();
    else commitNameEditor();
    repaint();
  });
  queueMicrotask(() => {
    if (!field.isConnected) return;
    if (document.activeElement !== field) field.focus();
    if (ed.select) {
      field.select();
      ed.select = false;
      // Kept, so a repaint before the first key still has the whole name selected.
      keep();
    } else if (typeof ed.start === "number") {
      field.setSelectionRange(ed.start, ed.end ?? ed.start);
    }
  });
  return field;
}

function heading(row) {
  const known = registryKnown() && identity.loadedPatchName !== null;
  const name = known ? identity.loadedPatchName : "…";
  const edited = known && identity.patchEdited;
  const head = el("div", {
    class: "detail-head",
    title: known ? name + (edited ? " — edited since it was loaded" : "") : "Waiting for the engine's registry.",
    "aria-label": known ? `Loaded patch ${name}${edited ? ", edited" : ", unedited"}` : "Loaded patch: waiting for the engine",
  });
  if (saveForm.nameEditor) head.append(nameEditor());
  else {
    const title = el("h3", { class: "detail-name", text: name });
    if (isEditable(row)) {
      title.classList.add("editable");
      title.tabIndex = 0;
      title.title = "Patch name: click to edit";
      const open = () => {
        commitOpenEditor();
        view.editor = null;
        openNameEditor(row.name, false);
        repaint();
      };
      title.addEventListener("click", open);
      title.addEventListener("keydown", (e) => {
        if (e.key !== "Enter" && e.key !== " ") return;
        e.preventDefault();
        open();
      });
    }
    head.append(title);
  }
  head.append(makeStarUnit(row), el("span", { class: `edit-dot${edited ? "" : " hidden"}`, "aria-hidden": "true" }));
  return head;
}

function identityLine(row, editableRow, release) {
  const line = el("div", { class: "detail-identity" });
  if (!row) {
    line.append(el("span", { class: "detail-none", text: registryKnown() ? "Not saved as a patch yet." : "Waiting for the engine." }));
    return line;
  }
  const ed = view.editor;
  const bank = presetBankOf(row);
  if (ed && ed.field === "bank") line.append(bankEditor(ed, bank));
  else {
    const word = release ? ` · ${RELEASE_WORDS[release.state]}` : "";
    line.append(editable(editableRow, "bank", bank + word, bank, "bank-chip"));
  }
  const panel = releasePanel(row, editableRow);
  if (panel.queue) {
    const q = el("button", { type: "button", class: "btn small queue-factory", title: QUEUE_TITLE, text: "Queue for Factory" });
    q.addEventListener("click", () => {
      const result = presetQueueForFactory(row.id);
      say(result.ok ? result.message : result.error, result.ok ? "ok" : "error");
      repaint();
    });
    line.append(q);
  }
  if (ed && ed.field === "author") {
    line.append(textEditor(ed, { tag: "input", max: AUTHOR_MAX, placeholder: defaultAuthor() || "Your name", label: "Author" }));
  } else {
    line.append(editable(editableRow, "author", `by ${row.author || (row.factory ? "Velorin" : "You")}`, row.author || "", "detail-author"));
  }
  if (ed && ed.field === "category") {
    line.append(choiceEditor(ed, [["", "No category"], ...PRESET_CATEGORIES.map((c) => [c, c])]));
  } else {
    const category = presetCategoryOf(row);
    line.append(editable(editableRow, "category", category || "No category", category, "detail-category"));
  }
  return line;
}

function questions() {
  const out = [];
  const pending = presetPendingLoadState();
  if (pending) {
    const keep = el("button", { type: "button", class: "btn small", text: "Keep editing" });
    const discard = el("button", { type: "button", class: "btn small danger", text: "Discard and load" });
    discard.addEventListener("click", () => presetConfirmAnswer(true));
    keep.addEventListener("click", () => presetConfirmAnswer(false));
    out.push(el("div", { class: "detail-confirm", role: "alertdialog", "aria-label": pending.text }, el("p", { text: pending.text }), discard, keep));
    queueMicrotask(() => keep.isConnected && keep.focus());
  }
  const offer = presetOfferState();
  if (offer) {
    const load = el("button", { type: "button", class: "btn small", text: "Load the factory version" });
    const mine = el("button", { type: "button", class: "btn small", text: "Keep mine" });
    load.addEventListener("click", () => presetOfferAnswer("factory"));
    mine.addEventListener("click", () => presetOfferAnswer("mine"));
    out.push(el("div", { class: "detail-offer", role: "status" }, el("p", { text: offer.text }), load, mine));
  }
  return out;
}

function description(row, editableRow) {
  const ed = view.editor;
  if (ed && ed.field === "teaches") {
    return textEditor(ed, { tag: "textarea", max: TEACHES_MAX, placeholder: "What this patch is for, and what to try on it.", label: "Description" });
  }
  const text = row && row.teaches ? row.teaches : editableRow ? "No description yet. Click to add one." : "";
  if (!text) return null;
  const node = editable(editableRow, "teaches", text, row.teaches || "", "detail-desc");
  if (!row.teaches) node.classList.add("placeholder");
  return node;
}

function picture() {
  const { snapshot, values, routes } = capturedEntry();
  const svg = svgEl("svg", { class: "routing-thumb", viewBox: `0 0 ${THUMB_WIDTH} ${THUMB_HEIGHT}`, "aria-hidden": "true", focusable: "false" },
    ...routingThumbnail(snapshot).map((c) => svgEl("path", { d: c.d, class: `thumb-cable fam-${c.family}` })));
  const lines = presetDetails({ format: 12, values, routes });
  const dl = el("dl", { class: "detail-lines" });
  for (const line of lines) dl.append(el("dt", { text: line.label }), el("dd", { "data-key": line.key, text: line.value }));
  return el("div", { class: "detail-sound" }, svg, dl);
}

function tagChip(tag, removable, remove) {
  const chip = el("span", { class: "tag-chip", "data-tag-color": presetTagColor(tag) });
  const b = el("button", { type: "button", class: "tag-chip-name", text: tag, title: `Show every patch tagged ${tag}. Right-click to choose the tag's colour.` });
  b.addEventListener("click", () => presetSetFilter({ tag }));
  b.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    openTagColorMenu(tag, b);
  });
  chip.append(b);
  if (removable) {
    const x = el("button", { type: "button", class: "tag-remove", title: `Remove tag ${tag}`, "aria-label": `Remove tag ${tag}`, text: "×" });
    x.addEventListener("click", remove);
    chip.append(x);
  }
  return chip;
}

function tags(row, editableRow) {
  const box = el("div", { class: "detail-tags" });
  const shown = row ? presetTagsShown(row) : [];
  const own = new Set((editableRow ? presetOwnTags(row) : []).map((t) => t.toLowerCase()));
  for (const t of shown) {
    box.append(tagChip(t, own.has(t.toLowerCase()), () => {
      const result = presetRemoveTag(row.id, t);
      if (!result.ok) refuse(result.error);
    }));
  }
  // A patch that is not the player's to edit collects tags for its first save.
  const pending = editableRow ? [] : saveForm.pendingTags;
  for (const t of pending) {
    box.append(tagChip(t, true, () => {
      saveForm.pendingTags = saveForm.pendingTags.filter((x) => x !== t);
      repaint();
    }));
  }
  const all = () => [...shown, ...pending];
  const ed = view.editor;
  if (ed && ed.field === "tags") {
    const editor = makeTagEditor(ed, {
      shown: all,
      add: (tag) => {
        if (editableRow) {
          const result = presetRelabel(row.id, { tags: [...presetOwnTags(row), tag] });
          if (!result.ok) return refuse(result.error);
        } else {
          saveForm.pendingTags = normaliseOwnTags([...saveForm.pendingTags, tag]);
        }
        repaint();
      },
      refuse,
      close: closeEditor,
    });
    editor.field.addEventListener("blur", () => {
      if (view.repainting || view.editor !== ed) return;
      view.editor = null;
      repaint();
    });
    box.append(editor.wrap);
    restoreFocus(ed, editor.field);
    queueMicrotask(editor.paint);
  } else if (editableRow || registryKnown()) {
    const add = el("button", { type: "button", class: "tag-add", title: "Add a tag (click to edit)", text: "+ tag" });
    add.addEventListener("click", () => openEditor("tags", ""));
    box.append(add);
  }
  return box;
}

function releaseBlock(row, editableRow) {
  const { lines } = releasePanel(row, editableRow);
  if (!lines.length) return null;
  return el("div", { class: "release-panel" }, ...lines.map((t) => el("p", { text: t })));
}

function saveBlock() {
  const state = saveButtonState();
  const message = saveForm.message;
  const warning = el("p", { class: "save-warning", role: "status", "data-kind": message ? message.kind : null, text: message ? message.text : "" });
  const button = el("button", { type: "button", class: "btn save-patch", title: state.title, text: state.text, disabled: !registryKnown() });
  button.addEventListener("pointerdown", (e) => e.preventDefault());
  button.addEventListener("click", () => {
    presetSaveLoadedSound();
    repaint();
  });
  return el("div", { class: "save-block" }, warning, button);
}

function repaintSaveBlock() {
  const old = view.els?.detail?.querySelector(".save-block");
  if (old) old.replaceWith(saveBlock());
}

// Builds the right column into host.
export function fillDetail(host) {
  view.repainting = true;
  try {
    const row = registryKnown() ? presetLoadedEntry() : null;
    const editableRow = isEditable(row);
    if (view.editor && !(editableRow || view.editor.field === "tags")) view.editor = null;
    const release = row && soundDesignerOn() ? presetReleaseState(row) : null;
    host.replaceChildren(...[
      heading(row),
      identityLine(row, editableRow, release),
      ...questions(),
      description(row, editableRow),
      picture(),
      tags(row, editableRow),
      releaseBlock(row, editableRow),
      saveBlock(),
    ].filter(Boolean));
  } finally {
    view.repainting = false;
  }
}

// The texts the right column shows, for checks.
export function presetDetailState() {
  const host = view.els?.detail;
  if (!host) return null;
  const text = (sel) => host.querySelector(sel)?.textContent ?? "";
  return {
    name: host.querySelector(".detail-name")?.textContent ?? host.querySelector(".inline-name")?.value ?? "",
    edited: !host.querySelector(".edit-dot")?.classList.contains("hidden"),
    identity: text(".detail-identity"),
    description: text(".detail-desc"),
    tags: [...host.querySelectorAll(".detail-tags .tag-chip-name")].map((b) => b.textContent),
    details: [...host.querySelectorAll(".detail-lines dd")].map((d) => d.textContent),
    release: [...host.querySelectorAll(".release-panel p")].map((p) => p.textContent),
    warning: text(".save-warning"),
    save: text(".save-patch"),
  };
}
