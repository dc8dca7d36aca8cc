// The page's machine preferences, update and storage notices and About screen, installed for the
// foundation and the page build. The preferences themselves load as their modules evaluate; the wheel routing,
// the console scale and the dialog start here, after the theme.

import { provideHooks } from "../page/hooks.js";
import { wireAboutLogo } from "./about.js";
import { fromClientPx, initUiScale } from "./console-scale.js";
import { applyCustomOrderAndDrag } from "./custom-layout.js";
import "./patch-prefs.js";
import { initSettingsModal, toggleSettingsModal } from "./settings-modal.js";
import { initStorageNotice, refreshStorageNotice } from "./storage-notice.js";
import { adoptUpdateInfo, scheduleAutomaticUpdateCheck } from "./update-notice.js";
import { initKnobWheelEdits } from "./wheel-router.js";

function initPagePreferences() {
  initKnobWheelEdits();
  initUiScale();
  initSettingsModal();
  wireAboutLogo();
  initStorageNotice();
}

provideHooks({
  initPagePreferences,
  fromClientPx,
  adoptUpdateInfo: (info) => adoptUpdateInfo(info),
  scheduleAutomaticUpdateCheck: () => scheduleAutomaticUpdateCheck(),
  applyCustomOrderAndDrag,
  toggleSettingsModal,
  refreshStorageNotice,
});
