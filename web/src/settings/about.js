// The About screen: the version and format the host reported, the polyphony, and the last release
// check with its own button. Built the first time it opens, then hidden and shown in place, outside
// the app shell so that the console scale does not zoom it.

import { defsById, hostInfo } from "../bridge/registry.js";
import { $, el } from "../page/dom.js";
import { aboutUpdateRow, polyphonyOf } from "./update-model.js";
import { openExternalUrl, openUpdateDownload, requestUpdateCheck, updateState } from "./update-state.js";

export const INSTALL_GUIDE_URL = "https://tessaline.invalid/velorin/install";

const STATUS_CLASS = "about-detail-val about-update-status";

function row(label, value) {
  return el("div", { class: "about-detail-row" }, el("span", { class: "about-detail-key", text: label }), value);
}

function buildAbout() {
  const close = el("button", { type: "button", class: "velorin-modal-close", "data-act": "close", "aria-label": "Close About screen", text: "✕" });
  const badge = el("span", { class: "about-version-badge", text: hostInfo.version ? `v${hostInfo.version}` : "development build" });
  const head = el("div", { class: "about-card-head" },
    el("span", { class: "logo-mark", "aria-hidden": "true" }),
    el("h2", { id: "about-modal-title", text: "VELORIN" }), badge, close);
  const status = el("span", { id: "about-update-status", class: STATUS_CLASS, "aria-live": "polite", text: "Not checked yet" });
  const body = el("div", { class: "about-card-body" },
    el("p", { class: "about-subtitle", text: "Semi-modular synthesizer" }),
    row("Format:", el("span", { class: "about-detail-val about-format", text: hostInfo.format || "unknown host" })),
    row("Voices:", el("span", { class: "about-detail-val about-voices", text: `${polyphonyOf(defsById)} polyphonic · analogue and wavetable oscillators` })),
    row("Updates:", status),
    el("div", { id: "about-update-notes", class: "about-update-notes hidden" }),
    el("div", { class: "about-actions" },
      el("button", { type: "button", class: "about-btn", "data-act": "docs", text: "Install guide" }),
      el("button", { type: "button", id: "about-update-btn", class: "about-btn", "data-act": "update", text: "Check for Updates" }),
      el("button", { type: "button", id: "about-update-download", class: "about-btn about-btn--primary hidden", "data-act": "download", text: "Download" })));
  const card = el("div", { class: "velorin-modal-card about-card" }, head, body);
  const overlay = el("div", {
    id: "about-overlay", class: "velorin-modal-overlay", role: "dialog", "aria-modal": "true", "aria-labelledby": "about-modal-title",
  }, card);
  overlay.addEventListener("click", (e) => {
    const target = e.target instanceof Element ? e.target : null;
    if (!target) return;
    const actor = target.closest("[data-act]");
    const act = actor && card.contains(actor) ? actor.dataset.act : card.contains(target) ? "" : "close";
    if (act === "close") overlay.classList.add("modal--hidden");
    else if (act === "docs") openExternalUrl(INSTALL_GUIDE_URL);
    else if (act === "update") aboutCheckForUpdates();
    else if (act === "download") openUpdateDownload();
  });
  document.body.append(overlay);
  return overlay;
}

export function openAboutDialog() {
  const overlay = $("about-overlay") || buildAbout();
  // The host may have told its version since the screen was built.
  const badge = overlay.querySelector(".about-version-badge");
  if (badge) badge.textContent = hostInfo.version ? `v${hostInfo.version}` : "development build";
  const format = overlay.querySelector(".about-format");
  if (format) format.textContent = hostInfo.format || "unknown host";
  const voices = overlay.querySelector(".about-voices");
  if (voices) voices.textContent = `${polyphonyOf(defsById)} polyphonic · analogue and wavetable oscillators`;
  overlay.classList.remove("modal--hidden");
  updateAboutDialogUpdateState();
}

export function aboutCheckForUpdates() {
  updateState.aboutUpdatePending = true;
  const status = $("about-update-status");
  if (status) {
    status.className = STATUS_CLASS;
    status.textContent = "Checking…";
  }
  requestUpdateCheck();
}

export function updateAboutDialogUpdateState() {
  const status = $("about-update-status");
  if (!status) return;
  const info = updateState.lastUpdateInfo;
  const shown = aboutUpdateRow(info, { pending: updateState.aboutUpdatePending, hostVersion: hostInfo.version });
  if (shown.settled) updateState.aboutUpdatePending = false;
  status.className = shown.kind ? `${STATUS_CLASS} about-update-status--${shown.kind}` : STATUS_CLASS;
  status.textContent = shown.text;
  $("about-update-download")?.classList.toggle("hidden", !shown.download);
  const notes = $("about-update-notes");
  if (notes) {
    notes.textContent = shown.notes;
    notes.classList.toggle("hidden", !shown.notes);
  }
}

// The header's logo opens the screen; attached once.
export function wireAboutLogo() {
  const logo = document.querySelector(".logo");
  if (!logo || logo.dataset.aboutWired) return;
  logo.dataset.aboutWired = "1";
  logo.addEventListener("click", openAboutDialog);
}
