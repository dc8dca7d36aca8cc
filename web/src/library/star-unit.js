// The star unit on every row and beside the loaded patch's name: the star, the colour arrow while
// starred, and the colour palette it opens.

import { el } from "../page/dom.js";
import { presetSetFavorite, presetSetFavoriteColor, presetToggleFavorite } from "./banks.js";
import { PRESET_FAV_COLORS } from "./library-maps.js";
import { presetRowById } from "./library-rows.js";
import { starTitle } from "./browser-texts.js";
import { overlayHost } from "./browser-view-state.js";

let palette = null; // {id, opener, host, buttons, at}

export function presetPaletteState() {
  return { open: palette !== null, id: palette ? palette.id : "" };
}

function outsidePress(e) {
  if (palette && !palette.host.contains(e.target) && !palette.opener.contains(e.target)) presetClosePalette(false);
}

export function presetClosePalette(restoreFocus = true) {
  if (!palette) return false;
  const { host, opener } = palette;
  palette = null;
  document.removeEventListener("pointerdown", outsidePress, true);
  host.remove();
  if (restoreFocus && opener.isConnected) opener.focus();
  return true;
}

function pick(id, color) {
  presetClosePalette(true);
  if (color === "") presetSetFavorite(id, true, "");
  else presetSetFavoriteColor(id, color);
}

function move(step) {
  const n = palette.buttons.length;
  palette.at = (palette.at + step + n) % n;
  palette.buttons[palette.at].focus();
}

function openPalette(id, opener) {
  const overlay = overlayHost();
  const row = presetRowById(id);
  if (!overlay || !row) return;
  presetClosePalette(false);
  const current = row.favorite ? row.favoriteColor : null;
  const buttons = PRESET_FAV_COLORS.map(([color, label]) => {
    const b = el("button", {
      type: "button", class: "star-swatch", role: "menuitemradio", "data-star-color": color || "none",
      "aria-checked": String(current === color), "aria-label": color ? `${label} star` : "Star with no colour",
      title: color ? `${label} star` : "Star with no colour", text: color ? "★" : "✖",
    });
    b.addEventListener("click", () => pick(id, color));
    return b;
  });
  const host = el("div", { class: "star-palette", role: "menu", "aria-label": "Star colour" }, ...buttons);
  host.addEventListener("keydown", (e) => {
    if (e.key === "ArrowRight" || e.key === "ArrowDown") move(1);
    else if (e.key === "ArrowLeft" || e.key === "ArrowUp") move(-1);
    else if (e.key === "Enter" || e.key === " ") pick(id, PRESET_FAV_COLORS[palette.at][0]);
    else if (e.key === "Escape") presetClosePalette(true);
    else return;
    e.preventDefault();
    e.stopPropagation();
  });
  overlay.append(host);
  const r = opener.getBoundingClientRect();
  const w = host.offsetWidth;
  host.style.left = `${Math.max(8, Math.min(r.left, window.innerWidth - w - 8))}px`;
  host.style.top = `${r.bottom + 4 + host.offsetHeight > window.innerHeight ? r.top - host.offsetHeight - 4 : r.bottom + 4}px`;
  const at = Math.max(0, PRESET_FAV_COLORS.findIndex(([c]) => c === current));
  palette = { id, opener, host, buttons, at };
  document.addEventListener("pointerdown", outsidePress, true);
  buttons[at].focus();
}

// A star unit for the row (null: the panel is no saved patch).
export function makeStarUnit(row) {
  const starred = Boolean(row && row.favorite);
  const star = el("button", {
    type: "button", class: "star", "aria-pressed": String(starred), title: starTitle(row), "aria-label": starTitle(row),
    "data-star-color": starred ? row.favoriteColor || "none" : null, text: starred ? "★" : "☆", disabled: !row,
  });
  const unit = el("span", { class: "star-unit" }, star);
  if (!row) return unit;
  const id = row.id;
  star.addEventListener("click", (e) => {
    e.stopPropagation();
    presetToggleFavorite(id);
  });
  star.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    e.stopPropagation();
    openPalette(id, star);
  });
  star.addEventListener("keydown", (e) => {
    if ((e.key === "Enter" && e.altKey) || e.key === "ArrowDown") {
      e.preventDefault();
      e.stopPropagation();
      openPalette(id, star);
    } else if (e.key === "Enter" || e.key === " ") {
      e.stopPropagation();
    }
  });
  if (starred) {
    const arrow = el("button", { type: "button", class: "star-arrow", title: "Choose the star's colour", "aria-label": "Choose the star's colour", text: "▾" });
    arrow.addEventListener("click", (e) => {
      e.stopPropagation();
      openPalette(id, star);
    });
    unit.append(arrow);
  }
  return unit;
}
