// The patch library's place in the page: the hooks the bridge and the boot call, the header chip,
// and the reply handlers put back onto the bridge object before every list request.

import { provideHooks } from "../page/hooks.js";
import { paintPatchChip } from "./chip-view.js";
import { presetAdoptFactoryBank } from "./factory-adopt.js";
import { adoptPatchIdentity, identifyLoadedPatch, notePatchMaybeEdited, noteRegistryCount, refreshPatchChip } from "./identity.js";
import { setLibraryView } from "./library-state.js";
import { REPLY_HANDLERS } from "./store-replies.js";
import { setHandlerReinstaller } from "./store-state.js";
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

setHandlerReinstaller(reinstallReplyHandlers);
setLibraryView({ paintChip: paintPatchChip });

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
});
