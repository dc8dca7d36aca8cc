// The colour theme: "dark" or "light" on the root element's data-theme, stored under
// "velorin-theme"; without a stored theme the system's colour-scheme preference decides.

import { $ } from "../page/dom.js";
import { readStored, writeStored } from "../page/storage.js";

export const THEME_KEY = "velorin-theme";

export function applyTheme(theme) {
  document.documentElement.dataset.theme = theme;
  const button = $("theme-toggle");
  if (!button) return;
  const light = theme === "light";
  button.textContent = light ? "☾" : "☀︎";
  button.setAttribute("aria-label", light ? "Switch to dark theme" : "Switch to light theme");
}

// The theme a page starts with: a stored "dark" or "light", else the system's preference.
export function startupTheme(stored, prefersLight) {
  if (stored === "dark" || stored === "light") return stored;
  return prefersLight ? "light" : "dark";
}

export function initTheme() {
  const prefersLight = Boolean(globalThis.matchMedia && globalThis.matchMedia("(prefers-color-scheme: light)").matches);
  applyTheme(startupTheme(readStored(THEME_KEY), prefersLight));
}

export function toggleTheme() {
  const next = document.documentElement.dataset.theme === "light" ? "dark" : "light";
  writeStored(THEME_KEY, next);
  applyTheme(next);
}

export function wireThemeToggle() {
  const button = $("theme-toggle");
  if (button) button.addEventListener("click", toggleTheme);
}
