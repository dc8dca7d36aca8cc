// The page tabs, with the count of leftover parameters on the Circuit tab, and the Presets button
// after them.

import { $, el } from "../page/dom.js";
import { hooks } from "../page/hooks.js";
import { PAGES } from "../vocab/pages.js";
import { pageState, setActivePage } from "./page-state.js";

let leftovers = 0;

export function leftoverTitle(n) {
  return `${n} parameter(s) no rail claims — see the "Other" panel`;
}

export function renderPageTabs(leftoverCount = 0) {
  const nav = $("page-tabs");
  if (!nav) return;
  leftovers = Math.max(0, Math.floor(Number(leftoverCount)) || 0);
  const tabs = PAGES.map((p) => {
    const lit = p.key === pageState.activeTab;
    const tab = el("button", {
      type: "button", class: `page-tab${lit ? " active" : ""}`, role: "tab", "aria-selected": String(lit),
      "data-page": p.key, text: p.title,
    });
    if (p.key === "circuit" && leftovers > 0) {
      tab.append(el("span", { class: "page-tab-badge", text: String(leftovers) }));
      tab.title = leftoverTitle(leftovers);
    }
    tab.addEventListener("click", () => openTab(p.key));
    return tab;
  });
  const open = Boolean(hooks.presetBrowserOpen());
  const presets = el("button", { type: "button", id: "preset-open", class: "btn small preset-open", "aria-pressed": String(open), text: "Presets" });
  presets.addEventListener("click", () => {
    hooks.setPresetBrowser(!hooks.presetBrowserOpen());
    presets.setAttribute("aria-pressed", String(Boolean(hooks.presetBrowserOpen())));
  });
  nav.replaceChildren(...tabs, presets);
}

// Scrolls the controls pane (not the document) at once, so that node's top meets the pane's top.
// The console may be zoomed, so the scroll that a visual offset needs is found from the first
// step's effect and corrected once.
function scrollPaneTo(node) {
  const pane = $("controls-pane");
  if (!pane) return;
  if (!node) {
    pane.scrollTo({ top: 0, behavior: "instant" });
    return;
  }
  const offset = () => node.getBoundingClientRect().top - pane.getBoundingClientRect().top;
  const zoom = parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--ui-scale")) || 1;
  const first = offset();
  const step = first / zoom;
  pane.scrollTo({ top: pane.scrollTop + step, behavior: "instant" });
  const left = offset();
  const moved = first - left;
  if (Math.abs(left) > 0.25 && Math.abs(moved) > 0.5) {
    pane.scrollTo({ top: pane.scrollTop + left * (step / moved), behavior: "instant" });
  }
}

// A tab click: the FX tab draws the voice page and scrolls to its effects; a page already drawn
// is not rebuilt.
export function openTab(key) {
  const target = key === "fx" ? "voice" : key;
  const changed = target !== pageState.activePage;
  pageState.activeTab = key;
  if (changed) {
    setActivePage(target);
    hooks.buildSections();
  } else {
    renderPageTabs(leftovers);
  }
  hooks.keyboardFollowPage(target);
  // A page opens at its top; the FX tab opens the voice page at its effects.
  if (key === "fx") {
    scrollPaneTo($("fx-section-head"));
  } else if (key === "voice" || changed) {
    scrollPaneTo(null);
    const matrix = key === "arp" ? cutStepMatrix() : null;
    if (matrix) scrollPaneTo(matrix);
  }
}

// The Seq page's step matrix when, from the page's top, the window cuts it (a short window, with the
// keyboard open below): the page then opens at the matrix, whose rows are what the player edits
// there while playing; the rail's head stays a scroll away. Null when the matrix shows whole.
function cutStepMatrix() {
  const pane = $("controls-pane");
  const matrix = globalThis.document?.querySelector(".control-module--seq .seq-frame");
  if (!pane || !matrix) return null;
  return matrix.getBoundingClientRect().bottom > pane.getBoundingClientRect().bottom + 1 ? matrix : null;
}
