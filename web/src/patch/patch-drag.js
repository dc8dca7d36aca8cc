// Dragging a cable: from a jack to a control or another jack makes a route; from an audio output
// to an audio input patches that input; from a source to a modulation input selects it there.
// A refused drop says why on the jack it came from and in the page's status line.

import { setParam } from "../bridge/params.js";
import { defsById } from "../bridge/registry.js";
import { slotRoutes } from "../bridge/routes.js";
import { closeEnumChoiceMenu } from "../kit/choice-menu.js";
import { controlFor } from "../kit/control-registry.js";
import { $ } from "../page/dom.js";
import { AUDIO_IN_IDS, MOD_IN_BY_ID, audioDropVerdict, modInValue } from "./audio-jacks.js";
import { setAudioInParam } from "./audio-surface.js";
import { centreOf, drawDragBand, layerPoint, removeDragBand, renderCables } from "./cable-layer.js";
import { closePatchMenu, openAttenuverter } from "./floating-panels.js";
import { jackInfo, patchValidity, resolveJackKey } from "./jack-keys.js";
import { applyJackAttens, jackEls } from "./jacks.js";
import { addModRoute, removeModRoute } from "./route-mirror.js";

export const REFUSED_PREFIX = "REFUSED: ";
export const REFUSED_HOLD_MS = 700;
export const REFUSAL_MESSAGE_MS = 1400;

// {key, info, audioSrc, from {x, y}, to {x, y}, over, valid, keyboard}
let drag = null;

export function patchDragState() {
  return drag;
}

export function patchDragActive() {
  return drag !== null;
}

export function beginPatchDrag(key, options = {}) {
  const info = jackInfo(key);
  if (!info) return false;
  closePatchMenu();
  closeEnumChoiceMenu(false);
  const origin = jackEls.get(info.key);
  const from = origin && origin.isConnected ? centreOf(origin) : layerPoint(options.clientX ?? 0, options.clientY ?? 0);
  drag = {
    key: info.key, info, audioSrc: info.kind === "src" ? info.audioSrc : null, from, to: { ...from },
    over: null, valid: true, keyboard: Boolean(options.keyboard), alt: Boolean(options.alt),
  };
  document.body.classList.add("patch-dragging");
  drawDragBand(drag);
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

function verdict(d, target) {
  if (!d || !target) return "";
  if (target.kind === "jack") return patchValidity(d.key, target.key);
  if (target.kind === "modin") return d.info.kind === "src" ? "" : "only a source can be patched into an input";
  if (d.audioSrc === null) return "only an audio output can be patched into an audio input";
  return audioDropVerdict(target.id, d.audioSrc);
}

function hover(target) {
  if (!drag) return;
  drag.over = target;
  drag.valid = !target || verdict(drag, target) === "";
  if (target && drag.keyboard && target.el) drag.to = centreOf(target.el);
  drawDragBand(drag);
}

export function patchDragOver(key) {
  const el = jackEls.get(resolveJackKey(key)) || null;
  hover({ kind: "jack", key, el });
}

export function audioDragOver(id) {
  hover({ kind: "audio", id, el: controlFor(id) || null });
}

// The free end follows the pointer (client pixels).
export function movePatchDrag(clientX, clientY) {
  if (!drag) return;
  drag.to = layerPoint(clientX, clientY);
  hover(dropTargetOf(document.elementFromPoint(clientX, clientY)));
}

export function cancelPatchDrag() {
  if (!drag) return false;
  drag = null;
  document.body.classList.remove("patch-dragging");
  removeDragBand();
  return true;
}

export function endPatchDragAt(clientX, clientY) {
  if (!drag) return;
  endOn(dropTargetOf(document.elementFromPoint(clientX, clientY)));
}

export function endPatchDrag(key) {
  if (!drag) return;
  endOn({ kind: "jack", key, el: jackEls.get(resolveJackKey(key)) || null });
}

function endOn(target) {
  const d = drag;
  cancelPatchDrag();
  // Let go where it started: a click on a jack, not a patch.
  if (target && target.kind === "jack" && jackInfo(target.key)?.key === d.key) return;
  if (!target) return refusePatch(d.key, "released on nothing");
  const reason = verdict(d, target);
  if (reason) return refusePatch(d.key, reason);
  if (target.kind === "jack") {
    const other = jackInfo(target.key);
    const src = d.info.kind === "src" ? d.info : other;
    const dst = d.info.kind === "dst" ? d.info : other;
    const slot = addModRoute(src.idx, dst.idx);
    if (slot < 0) return refusePatch(d.key, "matrix full");
    openAttenuverter(slot);
    return;
  }
  if (target.kind === "modin") {
    const def = defsById.get(target.id);
    const value = modInValue(target.id, d.info.idx);
    if (def && value !== null) setParam(def, value);
    controlFor(target.id)?.ignoreNextClick?.();
    return;
  }
  setAudioInParam(target.id, d.audioSrc);
}

// A patch drag that starts at a cable's source (Alt on a cable).
export function beginPatchDragFromCable(slot, options = {}) {
  const r = slotRoutes[slot];
  return r ? beginPatchDrag(`src:${r.sourceIdx}`, options) : false;
}

export function deleteCable(slot) {
  return removeModRoute(slot);
}

const refusalTimers = new Map();
let messageTimer = null;

// The origin jack says "REFUSED: " and why for 700 ms; the status line says it for 1400 ms.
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
