// The page's one in-document choice list, drawn into "choice-menu". No native select: a native
// popup would take the pointer away from the page.

import { $, el } from "../page/dom.js";
import { hooks } from "../page/hooks.js";

let open = null; // {opener, host, restore}

export function choiceMenuOpener() {
  return open ? open.opener : null;
}

export function choiceMenuHost() {
  return open ? open.host : null;
}

export function closeEnumChoiceMenu(restoreFocus) {
  if (!open) return;
  const { host, opener, onClose } = open;
  open = null;
  host.replaceChildren();
  host.classList.add("hidden");
  host.removeAttribute("aria-label");
  if (onClose) onClose();
  if (restoreFocus && opener && opener.isConnected) opener.focus();
}

// Places a floating list beside its opener: below it, or above when there is no room below.
function placeNear(host, near) {
  if (hooks.positionFloating(host, near)) return;
  const r = near.getBoundingClientRect();
  const box = host.offsetParent ? host.offsetParent.getBoundingClientRect() : { left: 0, top: 0 };
  const h = host.offsetHeight;
  const below = r.bottom + h <= window.innerHeight || r.top < h;
  host.style.left = `${Math.max(0, r.left - box.left)}px`;
  host.style.top = `${below ? r.bottom - box.top + 2 : r.top - box.top - h - 2}px`;
}

// rows: plain labels (index = position) or {index, text, family?} and {heading} rows in print
// order; a family colours the row's dot. options: {title, onClose}.
// index: the current value's index, or -1 for none. choose(i) runs on a pick.
export function openEnumChoiceMenu(opener, rows, index, choose, refresh, ariaLabel, options = {}) {
  const host = $("choice-menu");
  if (!host) return false;
  if (open && open.opener === opener) {
    closeEnumChoiceMenu(true);
    return false;
  }
  closeEnumChoiceMenu(false);
  hooks.closePatchMenu();

  const list = el("div", { class: "choice-list", role: "listbox", "aria-label": ariaLabel || "" });
  if (options.title) list.append(el("div", { class: "choice-title", role: "presentation", text: options.title }));
  const options_ = [];
  const normalised = rows.map((r, i) => (typeof r === "string" ? { index: i, text: r } : r));
  const reordered = normalised.some((r, i) => r.heading !== undefined || r.index !== i);
  for (const row of normalised) {
    if (row.heading !== undefined) {
      list.append(el("div", { class: "choice-heading", role: "presentation", text: row.heading }));
      continue;
    }
    const selected = row.index === index;
    const b = el("button", {
      type: "button", class: `choice-option${selected ? " selected" : ""}${row.family ? ` fam-${row.family}` : ""}`,
      role: "option", "aria-selected": String(selected), tabindex: -1,
    }, row.family ? el("span", { class: "choice-dot", "aria-hidden": "true" }) : null, String(row.text));
    b.addEventListener("click", () => {
      closeEnumChoiceMenu(true);
      choose(row.index);
      if (refresh) refresh();
    });
    options_.push(b);
    list.append(b);
  }
  list.addEventListener("keydown", (e) => {
    const at = options_.indexOf(document.activeElement);
    let next = -1;
    if (e.key === "ArrowDown") next = at < 0 ? 0 : (at + 1) % options_.length;
    else if (e.key === "ArrowUp") next = at <= 0 ? options_.length - 1 : at - 1;
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = options_.length - 1;
    else return;
    e.preventDefault();
    options_[next]?.focus();
  });

  host.replaceChildren(list);
  host.classList.remove("hidden");
  host.setAttribute("aria-label", ariaLabel || "");
  open = { opener, host, onClose: options.onClose };
  placeNear(host, opener);

  const current = options_.find((b) => b.classList.contains("selected")) || options_[0];
  if (current) {
    current.focus({ preventScroll: true });
    if (reordered) {
      list.scrollTop = 0;
      const top = current.offsetTop;
      const bottom = top + current.offsetHeight;
      if (bottom > list.clientHeight) list.scrollTop = bottom - list.clientHeight;
    } else current.scrollIntoView({ block: "nearest" });
  }
  return true;
}

// Repositions the open list after a scroll or resize.
export function repositionChoiceMenu() {
  if (open && open.opener.isConnected) placeNear(open.host, open.opener);
  else if (open) closeEnumChoiceMenu(false);
}
