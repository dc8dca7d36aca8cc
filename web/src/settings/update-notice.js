// The update notice: the plug-in's release check answers through "updateInfo"; a newer release
// shows a banner in the notice mount, between the header and the console.

import { hostInfo } from "../bridge/registry.js";
import { $, el } from "../page/dom.js";
import { hooks } from "../page/hooks.js";
import { readStored, writeStored } from "../page/storage.js";
import { updateAboutDialogUpdateState } from "./about.js";
import {
  UPDATE_LAST_KEY, UPDATE_SKIPPED_KEY,
  automaticCheckDue, bannerDecision, bannerText, normaliseUpdateInfo, parseStamp,
} from "./update-model.js";
import { openUpdateDownload, requestUpdateCheck, updateCheckEnabled, updateState } from "./update-state.js";

export function noticeMount() {
  return $("notice-mount") || document.body;
}

// A banner entering or leaving the flow moves every socket below it.
export function noticeLayoutChanged() {
  hooks.renderCables();
}

export function scheduleAutomaticUpdateCheck(now = Date.now()) {
  const due = automaticCheckDue({
    hostVersion: hostInfo.version,
    enabled: updateCheckEnabled(),
    lastStamp: parseStamp(readStored(UPDATE_LAST_KEY)),
    now,
    started: updateState.automaticUpdateCheckStarted,
  });
  if (!due) return false;
  requestUpdateCheck();
  updateState.automaticUpdateCheckStarted = true;
  return true;
}

function bannerShowing(banner) {
  return Boolean(banner) && !banner.classList.contains("update-banner--hidden");
}

export function hideUpdateBanner() {
  const banner = $("update-banner");
  if (!bannerShowing(banner)) return;
  banner.classList.add("update-banner--hidden");
  noticeLayoutChanged();
}

function bannerAction(act, banner) {
  if (act === "download") {
    openUpdateDownload();
  } else if (act === "skip") {
    const version = banner.dataset.version || "";
    if (version) writeStored(UPDATE_SKIPPED_KEY, version);
    hideUpdateBanner();
  } else if (act === "later") {
    updateState.updateLaterDismissed = true;
    hideUpdateBanner();
  }
}

function buildBanner() {
  const button = (id, act, label, extra = {}) => el("button", { type: "button", id, class: `update-banner-btn ${id}`, "data-act": act, text: label, ...extra });
  const banner = el("div", { id: "update-banner", class: "update-banner update-banner--hidden", role: "status" },
    el("div", { class: "update-banner-content" },
      el("span", { class: "update-banner-badge", text: "UPDATE" }),
      el("span", { class: "update-banner-text" }),
      el("div", { class: "update-banner-actions" },
        button("update-download", "download", "Download", { class: "update-banner-btn update-banner-btn--primary update-download" }),
        button("update-skip", "skip", "Skip This Version"),
        button("update-later", "later", "Later"))),
    button("update-banner-close", "later", "✕", { class: "update-banner-close", "aria-label": "Dismiss update notice", title: "Later" }));
  banner.addEventListener("click", (e) => {
    const actor = e.target instanceof Element ? e.target.closest("[data-act]") : null;
    if (actor && banner.contains(actor)) bannerAction(actor.dataset.act, banner);
  });
  noticeMount().append(banner);
  return banner;
}

function showBanner(info, required) {
  const banner = $("update-banner") || buildBanner();
  const wasShowing = bannerShowing(banner);
  banner.dataset.version = info.version;
  banner.dataset.required = required ? "1" : "0";
  banner.classList.toggle("update-banner--required", required);
  banner.querySelector(".update-banner-text").textContent = bannerText(info, required);
  banner.querySelector("#update-skip").classList.toggle("hidden", required);
  banner.classList.remove("update-banner--hidden");
  if (!wasShowing) noticeLayoutChanged();
}

export function adoptUpdateInfo(info, now = Date.now()) {
  const n = normaliseUpdateInfo(info, hostInfo.version, now);
  updateState.lastUpdateInfo = n;
  writeStored(UPDATE_LAST_KEY, String(n.checkedAt));
  updateAboutDialogUpdateState();
  const decision = bannerDecision(n, { skipped: readStored(UPDATE_SKIPPED_KEY), laterDismissed: updateState.updateLaterDismissed });
  if (decision.action === "hide") hideUpdateBanner();
  else if (decision.action === "show") showBanner(n, decision.required);
  return n;
}
