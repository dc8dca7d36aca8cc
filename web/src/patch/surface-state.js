// The patch surface's state shared by its drawing modules: the mode, the preferences in force,
// the focused cable or jack, the drag in progress, the engine's refused audio jacks and the
// overlay switch. The gestures write it; the views read it. DOM-free.

import { storedHardwired, storedPatchMode } from "./patch-prefs.js";

export const surface = {
  patchMode: storedPatchMode(),
  showAllCables: false,
  hardwired: storedHardwired(),
  // null, {slot}, {jack: key} or {audio: jack id}
  focus: null,
  // the jack key under the pointer (menus mode draws its cables as ghosts)
  hover: null,
  // the cable drag in progress (drag-model.js), or null
  drag: null,
  rejectedMask: 0,
  signalFlowOn: false,
};
surface.showAllCables = surface.patchMode === "cables";

export function focusedSlot() {
  return surface.focus && Number.isInteger(surface.focus.slot) ? surface.focus.slot : null;
}
