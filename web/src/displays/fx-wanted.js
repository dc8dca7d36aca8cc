// Whether the page shows any display of the effect meters: the effects' rails and chain strip
// (their pictures and meters), or the warmth ring round the master's Warmth knob, which reads the
// chain head's levels once warmth is up. The host sends the meter stream only while one is on show
// (the page says so in its "analysisView" message); nothing else reads it.

import { registerAfterWrite } from "../bridge/params.js";
import { state } from "../bridge/registry.js";
import { $ } from "../page/dom.js";
import { hooks } from "../page/hooks.js";
import { afterNextFrame, isOnScreen, watchOnScreen } from "./canvas.js";

const FX_HOSTS = ["sections-fx", "sections-fx-strip"];
const WARMTH_ID = "character_warmth";

let told = null; // what the host was last told

export function fxMetersWanted() {
  if (Number(state.values[WARMTH_ID]) > 0) return true;
  return FX_HOSTS.some((id) => {
    const host = $(id);
    return Boolean(host && host.childElementCount > 0 && isOnScreen(host));
  });
}

// Tells the host when the answer changed.
export function recheckFxMeters() {
  if (told !== null && fxMetersWanted() === told) return;
  hooks.pushAnalysisView();
}

export function noteFxMetersTold(wanted) {
  told = wanted;
}

export function watchFxMeterDisplays() {
  for (const id of FX_HOSTS) watchOnScreen($(id), recheckFxMeters, recheckFxMeters);
}

registerAfterWrite("fxMeterDisplays", (id) => {
  if (id === WARMTH_ID) afterNextFrame(recheckFxMeters);
});
