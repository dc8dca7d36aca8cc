// The tag colour menu, opened on a tag pill's context menu: the tag, its eight swatches and a way
// back to the tag's default colour.

import { el } from "../page/dom.js";
import { overlayHost } from "./browser-view-state.js";
import { presetSetTagColor, presetTagColor, presetTagColorsState, presetTagDefaultColor, TAG_COLORS } from "./tag-colors.js";

const MENU_W = 188;
const MENU_H = 86;

let menu = null; // {host, pill, buttons, at}

export function tagColorMenuOpen() {
  return menu !== null;
}

function outsidePress(e) {
  if (menu && !menu.host.contains(e.target)) closeTagColorMenu(false);
}

export function closeTagColorMenu(restoreFocus = true) {
  if (!menu) return false;
  const { host, pill } = menu;
  menu = null;
  document.removeEventListener("pointerdown", outsidePress, true);
  host.remove();
  if (restoreFocus && pill.isConnected) pill.focus();
  return true;
}

function move(step) {
  const n = menu.buttons.length;
  menu.at = (menu.at + step + n) % n;
  menu.buttons[menu.at].focus();
}

export function openTagColorMenu(tag, pill) {
  const overlay = overlayHost();
  if (!overlay) return;
  closeTagColorMenu(false);
  const key = String(tag).trim().toLowerCase();
  const current = presetTagColor(key);
  const fallback = presetTagDefaultColor(key);
  const overridden = Object.hasOwn(presetTagColorsState().overrides, key);
  const buttons = TAG_COLORS.map(([color, label]) => {
    const b = el("button", {
      type: "button", class: "tag-swatch", role: "menuitemradio", "data-tag-color": color, "aria-checked": String(color === current),
      "aria-label": label, title: label + (color === fallback ? " (default)" : ""),
    });
    b.addEventListener("click", () => {
      closeTagColorMenu(true);
      presetSetTagColor(key, color);
    });
    return b;
  });
  const label = TAG_COLORS.find(([c]) => c === fallback)?.[1] ?? "";
  const reset = el("button", { type: "button", class: "btn small tag-color-default", text: `Default colour (${label})`, disabled: !overridden });
  reset.addEventListener("click", () => {
    closeTagColorMenu(true);
    presetSetTagColor(key, "");
  });
  const host = el("div", { class: "tag-color-menu", role: "menu", "aria-label": `Colour of the tag ${key}` },
    el("div", { class: "tag-color-head", text: key }),
    el("div", { class: "tag-swatches" }, ...buttons),
    reset);
  host.addEventListener("keydown", (e) => {
    if (e.key === "ArrowRight") move(1);
    else if (e.key === "ArrowLeft") move(-1);
    else if (e.key === "Escape") closeTagColorMenu(true);
    else return;
    e.preventDefault();
    e.stopPropagation();
  });
  overlay.append(host);
  const r = pill.getBoundingClientRect();
  const below = r.bottom + 4 + MENU_H <= window.innerHeight;
  host.style.left = `${Math.max(8, Math.min(r.left, window.innerWidth - MENU_W - 8))}px`;
  host.style.top = `${below ? r.bottom + 4 : Math.max(8, r.top - 4 - MENU_H)}px`;
  const at = Math.max(0, TAG_COLORS.findIndex(([c]) => c === current));
  menu = { host, pill, buttons, at };
  document.addEventListener("pointerdown", outsidePress, true);
  buttons[at].focus();
}
