// The storage notice: a banner in the notice mount while the plug-in cannot keep what the page
// stores (with why, and whether saved patches are affected), and for what it had to set aside.

import { $, el } from "../page/dom.js";
import { hooks } from "../page/hooks.js";
import { storageStatus } from "../page/storage.js";
import { adoptStorageEvent, storageBanner } from "./storage-model.js";
import { noticeLayoutChanged, noticeMount } from "./update-notice.js";

let state = { saving: true, reason: "", notices: [], dismissed: false };

function buildBanner() {
  const banner = el("div", { id: "storage-banner", class: "update-banner storage-banner update-banner--hidden", role: "status" },
    el("div", { class: "update-banner-content" },
      el("span", { class: "update-banner-badge" }),
      el("div", { class: "update-banner-text storage-banner-text" })),
    el("button", { type: "button", class: "update-banner-close", "aria-label": "Dismiss storage notice", title: "Close", text: "✕" }));
  banner.querySelector(".update-banner-close").addEventListener("click", () => {
    // What was shown has been told; a new failure shows the banner again.
    state = { ...state, notices: [], dismissed: true };
    refreshStorageNotice();
  });
  noticeMount().append(banner);
  return banner;
}

export function refreshStorageNotice() {
  const shown = state.dismissed ? null : storageBanner(state, hooks.patchStoreFallback() === true);
  let banner = $("storage-banner");
  if (!shown && !banner) return;
  banner = banner || buildBanner();
  const wasShowing = !banner.classList.contains("update-banner--hidden");
  if (shown) {
    banner.classList.toggle("update-banner--required", shown.failing);
    banner.querySelector(".update-banner-badge").textContent = shown.badge;
    banner.querySelector(".storage-banner-text").replaceChildren(...shown.lines.map((line) => el("p", { text: line })));
  }
  banner.classList.toggle("update-banner--hidden", !shown);
  if (wasShowing !== Boolean(shown)) noticeLayoutChanged();
}

export function initStorageNotice() {
  state = { ...storageStatus(), dismissed: false };
  window.addEventListener("velorin-storage-state", (e) => {
    state = adoptStorageEvent(state, e.detail);
    refreshStorageNotice();
  });
  refreshStorageNotice();
}
