// The panel's one writer of audio jacks: a patch the rule refuses is not written, and its socket
// flashes refused.

import { setParam } from "../bridge/params.js";
import { defsById } from "../bridge/registry.js";
import { closeEnumChoiceMenu } from "../kit/choice-menu.js";
import { controlFor } from "../kit/control-registry.js";
import { audioPatchAllowed } from "./audio-jacks.js";
import { audioInputEl } from "./audio-surface.js";
import { renderCables } from "./cable-layer.js";

const REFUSED_FLASH_MS = 700;

export function setAudioInParam(id, value) {
  const d = defsById.get(id);
  if (!d) return false;
  closeEnumChoiceMenu(false);
  if (!audioPatchAllowed(id, value)) {
    const socket = audioInputEl(id) || controlFor(id);
    if (socket) {
      socket.classList.add("audio-socket--refused-flash");
      setTimeout(() => socket.classList.remove("audio-socket--refused-flash"), REFUSED_FLASH_MS);
    }
    renderCables();
    return false;
  }
  setParam(d, value);
  controlFor(id)?.refresh?.();
  return true;
}
