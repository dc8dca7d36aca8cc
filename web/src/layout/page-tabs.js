// The page tabs, with the count of leftover parameters on the Circuit tab, and the Presets button
// after them.

import { $, el, setAttrIfChanged, setTextIfChanged } from "../page/dom.js";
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
  // The tabs stay the same elements once built: replacing them drops the pressed tab's focus while
  // the new page is being built, and the browser's focus fix-up then lays the whole page out.
  const built = PAGES.map((p) => nav.querySelector(`:scope > .page-tab[data-page="${p.key}"]`));
  if (built.every(Boolean) && $("preset-open")?.parentElement === nav) {
    PAGES.forEach((p, i) => paintTab(built[i], p));
    setAttrIfChanged($("preset-open"), "aria-pressed", String(Boolean(hooks.presetBrowserOpen())));
    return;
  }
  const tabs = PAGES.map((p) => {
    const tab = el("button", { type: "button", class: "page-tab", role: "tab", "data-page": p.key, text: p.title });
    paintTab(tab, p);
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

// A tab's lit state and, on the Circuit tab, the leftover badge.
function paintTab(tab, p) {
  const lit = p.key === pageState.activeTab;
  tab.classList.toggle("active", lit);
  setAttrIfChanged(tab, "aria-selected", String(lit));
  if (p.key !== "circuit") return;
  const badge = tab.querySelector(".page-tab-badge");
  if (leftovers > 0) {
    if (badge) setTextIfChanged(badge, String(leftovers));
    else tab.append(el("span", { class: "page-tab-badge", text: String(leftovers) }));
    setAttrIfChanged(tab, "title", leftoverTitle(leftovers));
  } else {
    badge?.remove();
    tab.removeAttribute("title");
  }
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
    // The Voice tab opens the page at its top: its effects rails, below the window, can wait for
    // the first picture.
    hooks.buildSections({ effectsLater: key === "voice", pageSwitch: true });
  } else {
    renderPageTabs(leftovers);
  }
  if (key === "fx") hooks.finishSections();
  hooks.keyboardFollowPage(target);
  // A page opens at its top; the FX tab opens the voice page at its effects.
  if (key === "fx") {
    scrollPaneTo($("fx-section-head"));
  } else if (key === "voice" || changed) {
    scrollPaneTo(null);
  }
}
