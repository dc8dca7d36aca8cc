// A refused patch says so: the jack it came from says "REFUSED: " and why for 700 ms, the status
// line says it for 1400 ms.

import { $ } from "../page/dom.js";
import { renderCables } from "./cable-layer.js";
import { applyJackAttens, jackEls } from "./jacks.js";

export const REFUSED_PREFIX = "REFUSED: ";
export const REFUSED_HOLD_MS = 700;
export const REFUSAL_MESSAGE_MS = 1400;

const refusalTimers = new Map();
let messageTimer = null;

export function refusePatch(key, reason) {
  const jack = jackEls.get(key);
  if (jack) {
    jack.classList.add("jack--refused");
    jack.setAttribute("title", REFUSED_PREFIX + reason);
    clearTimeout(refusalTimers.get(key));
    refusalTimers.set(key, setTimeout(() => {
      refusalTimers.delete(key);
      jack.classList.remove("jack--refused");
      applyJackAttens();
    }, REFUSED_HOLD_MS));
  }
  const line = $("patch-refusal");
  if (line) {
    line.textContent = `Patch refused: ${reason}`;
    clearTimeout(messageTimer);
    messageTimer = setTimeout(() => {
      line.textContent = "";
    }, REFUSAL_MESSAGE_MS);
  }
  renderCables();
  return reason;
}
