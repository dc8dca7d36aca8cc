// The patch surface's gestures, all in one place: presses, drags, keys and hovers on the jacks, on
// the controls that take cables, on the audio sockets and outputs and on the cable layer. The views
// hand each element they make to installPatchGestures()'s wiring (surface-wiring.js); the gestures
// write the surface's state and call the views and the drag, never the other way round.

import { setParam } from "../bridge/params.js";
import { DISCRETE_LABELS, defsById } from "../bridge/registry.js";
import { openEnumChoiceMenu } from "../kit/choice-menu.js";
import { choiceRows } from "../kit/enum-control.js";
import { normLabelFor } from "../vocab/gates.js";
import { audioJackValue } from "./audio-jacks.js";
import { setAudioInParam } from "./audio-writes.js";
import { setAudioCableFocus, setAudioHover, setCableFocus, setFocus, setHover, setJackFocus } from "./cable-layer.js";
import { openAttenuverter, openDestMenu, openSourceMenu } from "./floating-panels.js";
import { attenDragStarted, attenDragValue, attenNudgeValue, isYank } from "./gesture-laws.js";
import { jackInfo } from "./jack-keys.js";
import { inputSlot } from "./jack-titles.js";
import { endTurning, jackAttenModel, showTurning } from "./jacks.js";
import {
  beginPatchDrag, beginPatchDragFromCable, cancelPatchDrag, endPatchDrag, patchDragActive, patchDragOver,
} from "./patch-drag.js";
import { depthIdOf, removeModRoute } from "./route-mirror.js";
import { surface } from "./surface-state.js";
import { wiring } from "./surface-wiring.js";

// ---- the jacks ---------------------------------------------------------------------------------

// The attenuator drag in progress: {key, destIdx, socket, slot, y0, t0, moving, jack}.
let atten = null;

function beginJackAtten(key, y, jack) {
  const info = jackInfo(key);
  const model = info && info.socket !== null ? jackAttenModel(info.idx, info.socket) : null;
  if (!model) return false;
  atten = { key, destIdx: info.idx, socket: info.socket, slot: model.slot, y0: y, t0: model.t, moving: false, jack };
  jack?.classList.add("jack--turning");
  return true;
}

function moveJackAtten(y, fine) {
  if (!atten) return;
  const dy = atten.y0 - y;
  if (!atten.moving && !attenDragStarted(dy)) return;
  atten.moving = true;
  const d = defsById.get(depthIdOf(atten.slot));
  if (!d) return;
  setParam(d, attenDragValue(d, atten.t0, dy, fine));
  showTurning(atten.destIdx, atten.slot);
}

// Returns whether the press moved; one that never moved opens the amount panel.
function endJackAtten() {
  if (!atten) return false;
  const { moving, slot, jack, destIdx } = atten;
  atten = null;
  jack?.classList.remove("jack--turning");
  if (moving) endTurning(destIdx);
  else openAttenuverter(slot);
  return moving;
}

// Arrow keys turn an input's depth a step at a time.
const NUDGE_PAUSE_MS = 800;
let nudgeTimer = 0;

function nudgeJackAtten(key, direction, fine) {
  const info = jackInfo(key);
  const model = info && info.socket !== null ? jackAttenModel(info.idx, info.socket) : null;
  const d = model && defsById.get(model.depthId);
  if (!d) return false;
  setParam(d, attenNudgeValue(d, model.v, direction, fine));
  showTurning(info.idx, model.slot);
  // Keys have no release: the turn ends when they pause.
  clearTimeout(nudgeTimer);
  nudgeTimer = setTimeout(() => endTurning(info.idx), NUDGE_PAUSE_MS);
  return true;
}

function unpatchDestJack(destIdx, socket) {
  const slot = inputSlot(destIdx, socket);
  return slot >= 0 ? removeModRoute(slot) : false;
}

function wireJack(jack, info) {
  jack.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    if (info.kind === "dst" && !e.altKey && beginJackAtten(info.key, e.clientY, jack)) {
      try {
        jack.setPointerCapture(e.pointerId);
      } catch {
        // A synthetic pointer has nothing to capture.
      }
      return;
    }
    beginPatchDrag(info.key, { alt: e.altKey, clientX: e.clientX, clientY: e.clientY });
  });
  jack.addEventListener("pointermove", (e) => {
    if (atten && atten.jack === jack) moveJackAtten(e.clientY, e.shiftKey);
  });
  const finish = () => {
    if (atten && atten.jack === jack) endJackAtten();
  };
  jack.addEventListener("pointerup", finish);
  jack.addEventListener("pointercancel", finish);
  jack.addEventListener("dblclick", (e) => {
    e.stopPropagation();
    if (info.kind === "dst" && info.socket !== null) unpatchDestJack(info.idx, info.socket);
  });
  jack.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    e.stopPropagation();
    if (info.kind === "src") openDestMenu(info.idx, jack);
    else openSourceMenu(info.idx, jack, info.socket);
  });
  jack.addEventListener("keydown", (e) => {
    if ((e.key === "ArrowUp" || e.key === "ArrowDown") && !patchDragActive() && info.kind === "dst") {
      e.preventDefault();
      e.stopPropagation();
      nudgeJackAtten(info.key, e.key === "ArrowUp" ? 1 : -1, e.shiftKey);
    } else if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      e.stopPropagation();
      if (patchDragActive()) endPatchDrag(info.key);
      else beginPatchDrag(info.key, { keyboard: true });
    } else if (e.key === "Escape" && patchDragActive()) {
      cancelPatchDrag();
    }
  });
  jack.addEventListener("pointerenter", () => {
    if (patchDragActive()) patchDragOver(info.key);
    else setJackFocus(info.key);
  });
  jack.addEventListener("pointerleave", () => {
    if (surface.hover === info.key || (surface.focus && surface.focus.jack === info.key)) setJackFocus(null);
  });
}

// The control itself takes dropped cables and opens the source menu.
function bindAnchor(element, id, destIdx) {
  // Over the control itself (not one of its jacks) it is the drag target, or its cables' ghost.
  element.addEventListener("pointerover", (e) => {
    if (e.target.closest(".jack")) return;
    if (patchDragActive()) patchDragOver(`anchor:${id}`);
    else setHover(`anchor:${id}`);
  });
  element.addEventListener("pointerleave", () => {
    if (surface.hover === `anchor:${id}`) setHover(null);
  });
  element.addEventListener("contextmenu", (e) => {
    if (e.target.closest(".jack")) return;
    e.preventDefault();
    openSourceMenu(destIdx, element, null);
  });
  element.addEventListener("keydown", (e) => {
    if ((e.key === "Enter" || e.key === " ") && patchDragActive() && !e.target.closest(".jack")) {
      e.preventDefault();
      endPatchDrag(`anchor:${id}`);
    }
  });
}

// ---- the audio sockets and outputs ------------------------------------------------------------

// The list of an audio input, opened from its socket; a choice goes through the panel's rule.
function openAudioList(jack, opener) {
  const labels = DISCRETE_LABELS.get(jack.id) || [];
  const texts = labels.map((name, i) => (i === 0 ? normLabelFor(jack.id) || name : name));
  openEnumChoiceMenu(opener, choiceRows(texts), audioJackValue(jack.id), (i) => setAudioInParam(jack.id, i), null, jack.name);
}

function wireAudioSocket(socket, jack) {
  const open = (e) => {
    e.preventDefault();
    if (!patchDragActive()) openAudioList(jack, socket);
  };
  socket.addEventListener("click", open);
  socket.addEventListener("contextmenu", open);
  socket.addEventListener("pointerenter", () => setAudioHover(jack.id));
  socket.addEventListener("pointerleave", () => setAudioHover(null));
}

// An output jack that patches a source: a press pulls a cable from it.
function wireAudioOut(jack, source) {
  jack.addEventListener("pointerdown", (e) => {
    e.preventDefault();
    beginPatchDrag(`src:${source}`, { clientX: e.clientX, clientY: e.clientY });
  });
}

// ---- the cable layer ---------------------------------------------------------------------------

// The gestures of every cable, on the layer once: entering focuses, a double-click unplugs, a
// press and pull of 8 pixels unplugs, a shorter press is a tap (the route's amount panel), and
// Alt+press pulls a new cable from the route's source.
function cableOf(target) {
  const group = target && typeof target.closest === "function" ? target.closest("g[data-grip]") : null;
  if (!group) return null;
  return group.dataset.slot !== undefined ? { slot: Number(group.dataset.slot) } : { jack: group.dataset.audioJack, yank: group.dataset.yank === "1" };
}

function unplug(c) {
  if (c.slot !== undefined) removeModRoute(c.slot);
  else if (c.yank) setAudioInParam(c.jack, 0);
}

let layerWired = null;
function wireLayer(svg) {
  if (layerWired === svg) return;
  layerWired = svg;
  svg.addEventListener("pointerover", (e) => {
    const c = cableOf(e.target);
    if (!c) return;
    if (c.slot !== undefined) setCableFocus(c.slot);
    else setAudioCableFocus(c.jack);
  });
  svg.addEventListener("pointerout", (e) => {
    const c = cableOf(e.target);
    if (!c || cableOf(e.relatedTarget)) return;
    if (c.slot !== undefined) {
      if (surface.focus && surface.focus.slot === c.slot) setCableFocus(null);
    } else setAudioCableFocus(null);
  });
  svg.addEventListener("dblclick", (e) => {
    const c = cableOf(e.target);
    if (c) unplug(c);
  });
  svg.addEventListener("pointerdown", (e) => {
    const c = cableOf(e.target);
    if (!c || e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    if (c.slot !== undefined && e.altKey) {
      beginPatchDragFromCable(c.slot, { alt: true, clientX: e.clientX, clientY: e.clientY });
      return;
    }
    const x0 = e.clientX;
    const y0 = e.clientY;
    const id = e.pointerId;
    let done = false;
    // The press is followed on the window: a redraw of the layer (a focus change, a route push)
    // can replace the pressed path before the pointer is let go.
    const stop = () => {
      window.removeEventListener("pointermove", move, true);
      window.removeEventListener("pointerup", up, true);
      window.removeEventListener("pointercancel", stop, true);
    };
    const move = (m) => {
      if (m.pointerId !== id || done || !isYank(m.clientX - x0, m.clientY - y0)) return;
      done = true;
      stop();
      setFocus(null);
      unplug(c);
    };
    const up = (u) => {
      if (u.pointerId !== id) return;
      stop();
      if (!done && c.slot !== undefined) openAttenuverter(c.slot);
    };
    window.addEventListener("pointermove", move, true);
    window.addEventListener("pointerup", up, true);
    window.addEventListener("pointercancel", stop, true);
  });
}

// The views hand over what they make from now on.
export function installPatchGestures() {
  Object.assign(wiring, {
    jack: wireJack, anchor: bindAnchor, audioSocket: wireAudioSocket, audioOut: wireAudioOut, cableLayer: wireLayer,
  });
}
