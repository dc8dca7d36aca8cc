// What the page knows about releases for as long as it stays loaded, and the two messages that
// leave for the plug-in: the release check and the opening of a link.

import { postToEngine } from "../bridge/transport.js";
import { $ } from "../page/dom.js";
import { readFlag, writeFlag } from "../page/storage.js";
import { UPDATE_CHECK_KEY, isHttpsUrl } from "./update-model.js";

export const updateState = {
  lastUpdateInfo: null,
  updateLaterDismissed: false,
  aboutUpdatePending: false,
  automaticUpdateCheckStarted: false,
};

// Read once; a write that storage refuses still holds for the page's life.
let checkEnabled = readFlag(UPDATE_CHECK_KEY, true);

export function updateCheckEnabled() {
  return checkEnabled;
}

export function setUpdateCheckEnabled(on) {
  checkEnabled = Boolean(on);
  writeFlag(UPDATE_CHECK_KEY, checkEnabled);
  const box = $("settings-update-check");
  if (box) box.checked = checkEnabled;
  return checkEnabled;
}

export function requestUpdateCheck() {
  postToEngine({ type: "checkForUpdate" });
  return true;
}

export function openExternalUrl(url) {
  postToEngine({ type: "openUrl", url });
}

// Only an https address from an ok answer ever reaches the plug-in.
export function openUpdateDownload() {
  const info = updateState.lastUpdateInfo;
  const url = info && info.ok ? info.downloadUrl : "";
  if (!isHttpsUrl(url)) return;
  openExternalUrl(url);
}
