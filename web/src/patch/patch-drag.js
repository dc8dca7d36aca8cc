// Dragging a cable: from a jack to a control or another jack makes a route; from an audio output
// to an audio input patches that input; from a source to a modulation input selects it there.
// A refused drop says why on the jack it came from and in the page's status line. The laws are in
// drag-model.js; this finds the targets under the pointer, draws the band and carries out a drop.

import { setParam } from "../bridge/params.js";
import { defsById } from "../bridge/registry.js";
import { slotRoutes } from "../bridge/routes.js";
import { closeEnumChoiceMenu } from "../kit/choice-menu.js";
import { controlFor } from "../kit/control-registry.js";
import { AUDIO_IN_IDS, MOD_IN_BY_ID } from "./audio-jacks.js";
import { setAudioInParam } from "./audio-writes.js";
import { centreOf, drawDragBand, layerPoint, removeDragBand } from "./cable-layer.js";
import { dragOver, dropOutcome, newDrag } from "./drag-model.js";
import { closePatchMenu, openAttenuverter } from "./floating-panels.js";
import { jackInfo, resolveJackKey } from "./jack-keys.js";
import { jackEls } from "./jacks.js";
import { refusePatch } from "./patch-refusal.js";
import { addModRoute } from "./route-mirror.js";
import { surface } from "./surface-state.js";

export function patchDragActive() {
  return surface.drag !== null;
}

export function beginPatchDrag(key, options = {}) {
  const info = jackInfo(key);
  if (!info) return false;
  closePatchMenu();
  closeEnumChoiceMenu(false);
  const origin = jackEls.get(info.key);
  const from = origin && origin.isConnected ? centreOf(origin) : layerPoint(options.clientX ?? 0, options.clientY ?? 0);
  surface.drag = newDrag(info, from, options);
  document.body.classList.add("patch-dragging");
  drawDragBand(surface.drag);
  return true;
}

// The drop target an element stands for: a jack, an audio input, a modulation input or a control.
export function dropTargetOf(node) {
  if (!node || typeof node.closest !== "function") return null;
  const jack = node.closest("[data-jack]");
  if (jack) return { kind: "jack", key: jack.dataset.jack, el: jack };
  const audio = node.closest("[data-audio-in]");
  if (audio) return { kind: "audio", id: audio.dataset.audioIn, el: audio };
  const cell = node.closest("[data-param]");
  if (cell && AUDIO_IN_IDS.has(cell.dataset.param)) return { kind: "audio", id: cell.dataset.param, el: cell };
  if (cell && MOD_IN_BY_ID.has(cell.dataset.param)) return { kind: "modin", id: cell.dataset.param, el: cell };
  const anchor = node.closest("[data-dest-anchor]");
  if (anchor) return { kind: "jack", key: `anchor:${anchor.dataset.destAnchor}`, el: anchor };
  return null;
}

function hover(target) {
  const drag = surface.drag;
  if (!drag) return;
  dragOver(drag, target);
  if (target && drag.keyboard && target.el) drag.to = centreOf(target.el);
  drawDragBand(drag);
}

export function patchDragOver(key) {
  const el = jackEls.get(resolveJackKey(key)) || null;
  hover({ kind: "jack", key, el });
}

// The free end follows the pointer (client pixels).
export function movePatchDrag(clientX, clientY) {
  if (!surface.drag) return;
  surface.drag.to = layerPoint(clientX, clientY);
  hover(dropTargetOf(document.elementFromPoint(clientX, clientY)));
}

// A patch drag that starts at a cable's source (Alt on a cable).
export function beginPatchDragFromCable(slot, options = {}) {
  const r = slotRoutes[slot];
  return r ? beginPatchDrag(`src:${r.sourceIdx}`, options) : false;
}

export function cancelPatchDrag() {
  if (!surface.drag) return false;
  surface.drag = null;
  document.body.classList.remove("patch-dragging");
  removeDragBand();
  return true;
}

export function endPatchDragAt(clientX, clientY) {
  if (!surface.drag) return;
  endOn(dropTargetOf(document.elementFromPoint(clientX, clientY)));
}

export function endPatchDrag(key) {
  if (!surface.drag) return;
  endOn({ kind: "jack", key, el: jackEls.get(resolveJackKey(key)) || null });
}

function endOn(target) {
  const d = surface.drag;
  cancelPatchDrag();
  const outcome = dropOutcome(d, target);
  if (!outcome) return;
  if (outcome.refuse) {
    refusePatch(d.key, outcome.refuse);
  } else if (outcome.route) {
    const slot = addModRoute(outcome.route.source, outcome.route.destination);
    if (slot < 0) refusePatch(d.key, "matrix full");
    else openAttenuverter(slot);
  } else if (outcome.modin) {
    const def = defsById.get(outcome.modin);
    if (def && outcome.value !== null) setParam(def, outcome.value);
    controlFor(outcome.modin)?.ignoreNextClick?.();
  } else {
    setAudioInParam(outcome.audio, outcome.src);
  }
}
