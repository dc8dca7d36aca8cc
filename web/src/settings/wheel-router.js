// The console's wheel routing: one capturing listener decides whether a wheel event edits a knob,
// scrolls the surface under the pointer, or scrolls the console pane, so that no wheel ever
// scrolls the fixed chrome or a panel behind an open menu.

import { knobWheelEditsState, loadKnobWheelEdits } from "../kit/wheel-pref.js";
import { $ } from "../page/dom.js";
import { wheelDeltaPx, wheelLeftNative } from "./prefs-model.js";

const ROUTER_PROP = "velorinWheelRouter";

function canScroll(node) {
  if (node.scrollHeight <= node.clientHeight + 1) return false;
  const overflow = getComputedStyle(node).overflowY;
  return overflow === "auto" || overflow === "scroll";
}

function scrollBy(node, e) {
  node.scrollTop += wheelDeltaPx(e.deltaY, e.deltaMode, node.clientHeight);
}

function routeWheel(e) {
  const pane = $("controls-pane");
  if (!pane || wheelLeftNative(e)) return;
  const app = document.querySelector(".app");
  const target = e.target;
  if (!app || !(target instanceof Node) || !app.contains(target)) return;
  const start = target instanceof Element ? target : target.parentElement;
  if (!start) return;
  // The knob's own wheel handling takes it (the dial is an svg inside the knob).
  if (knobWheelEditsState() && start.closest(".knob svg")) return;
  e.preventDefault();
  for (let node = start; node && node !== pane && node !== app; node = node.parentElement) {
    if (canScroll(node)) {
      scrollBy(node, e);
      return;
    }
  }
  if (start.closest(".patch-floating")) return;
  scrollBy(pane, e);
}

export function initKnobWheelEdits() {
  loadKnobWheelEdits();
  const previous = document[ROUTER_PROP];
  if (previous) document.removeEventListener("wheel", previous, { capture: true });
  document[ROUTER_PROP] = routeWheel;
  document.addEventListener("wheel", routeWheel, { capture: true, passive: false });
}
