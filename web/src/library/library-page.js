// The patch library's place in the page: the hooks the bridge and the boot call, the header chip,
// and the reply handlers put back onto the bridge object before every list request.

import { $ } from "../page/dom.js";
import { provideHooks } from "../page/hooks.js";
import { writeFlag } from "../page/storage.js";
import { SOUND_DESIGNER_KEY, setSoundDesignerMode, soundDesignerOn } from "./banks.js";
import { view } from "./browser-view-state.js";
import {
  commitBrowserEditor, openPresetBrowser, paintLoadedLine, presetBrowserOpen, refreshPresetRows, repaintRow,
  setPresetBrowser, wireScrim,
} from "./browser-view.js";
import { paintPatchChip } from "./chip-view.js";
import { initHeaderPatchControls, paintHeaderCluster } from "./header-cluster.js";
import { headerNoteKept, headerSaveDisarm } from "./header-save.js";
import { noteOfferAfterLoad } from "./offer.js";
import { reseedSaveForm, saveFormNoteKept, say } from "./save-form.js";
import { presetAdoptFactoryBank } from "./factory-adopt.js";
import {
  adoptPatchIdentity, captureLoadedPatch, identifyLoadedPatch, notePatchMaybeEdited, noteRegistryCount, refreshPatchChip,
  reinstateLoadedPatch,
} from "./identity.js";
import { libraryView, setLibraryView } from "./library-state.js";
import { REPLY_HANDLERS } from "./store-replies.js";
import { files, setHandlerReinstaller } from "./store-state.js";
import { presetReadBlindAgain, presetStoreHostHandlers, presetStoreInit, presetStoreRequestList } from "./stores.js";
import { adoptRegistryForTags } from "./tag-backfill.js";

// Each handler is guarded like the bridge's own: a malformed reply never escapes into the
// plug-in's evaluation.
function reinstallReplyHandlers() {
  const bridge = globalThis.window?.velorinFromHost;
  if (!bridge) return;
  for (const [name, fn] of Object.entries(REPLY_HANDLERS)) {
    bridge[name] = (payload) => {
      try {
        fn(payload);
        return true;
      } catch (err) {
        console.error(`velorinFromHost.${name}:`, err);
        return false;
      }
    };
  }
}

// The settings' switch for sound-designer mode; persist false changes it for this page only.
function setSoundDesigner(on, persist = true) {
  const value = on === true;
  setSoundDesignerMode(value);
  if (persist !== false) writeFlag(SOUND_DESIGNER_KEY, value);
  const box = $("settings-sound-designer");
  if (box) box.checked = value;
  libraryView.redrawBrowser();
  return value;
}

// The history put back the sound of another patch: the form starts over from that patch, as after
// a load (no factory offer: nothing new was loaded). Returns whether the loaded patch changed.
function restoreLoadedPatchView(saved) {
  const row = reinstateLoadedPatch(saved);
  if (!row) return false;
  reseedSaveForm(row);
  view.editor = null;
  paintLoadedLine();
  return true;
}

function afterLoad(row) {
  reseedSaveForm(row);
  noteOfferAfterLoad(row);
  view.editor = null;
  view.scrollTo = true;
  paintLoadedLine();
}

setHandlerReinstaller(reinstallReplyHandlers);
setLibraryView({
  paintChip: paintPatchChip,
  paintHeaderCluster,
  paintLoadedLine,
  redrawBrowser: refreshPresetRows,
  repaintRow,
  writeKept: (id, ok) => {
    headerNoteKept(id, ok);
    saveFormNoteKept(id, ok);
    paintLoadedLine();
  },
  saveFormWarning: (text) => {
    if (!presetBrowserOpen()) return;
    say(text, "error");
    paintLoadedLine();
  },
  browserMessage: (text, kind) => {
    say(text, kind);
    paintLoadedLine();
  },
  patchLoaded: afterLoad,
  openBrowser: openPresetBrowser,
  closeBrowser: () => setPresetBrowser(false),
  commitEditor: commitBrowserEditor,
});

provideHooks({
  presetStoreHostHandlers,
  presetStoreRequestList,
  presetStoreInit,
  presetAdoptFactoryBank,
  presetReadBlindAgain,
  adoptPatchIdentity,
  identifyLoadedPatch,
  noteRegistryCount,
  adoptRegistryForTags,
  notePatchMaybeEdited,
  refreshPatchChip,
  captureLoadedPatch,
  restoreLoadedPatch: restoreLoadedPatchView,
  initHeaderPatchControls: () => {
    wireScrim();
    initHeaderPatchControls();
  },
  headerSaveDisarm,
  setPresetBrowser,
  presetBrowserOpen,
  setSoundDesigner,
  soundDesignerState: soundDesignerOn,
  patchStoreFallback: () => files.fallback,
});
