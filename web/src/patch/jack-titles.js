// The tooltips and accessible names of the jacks, from the routes they carry. DOM-free.

import { state } from "../bridge/registry.js";
import { slotRoutes } from "../bridge/routes.js";
import { jackInfo } from "./jack-keys.js";
import { MOD_SOURCE_JACKS } from "./mod-tables.js";
import { depthIdOf, destRoutes, routesForSource } from "./route-mirror.js";
import { destName, modDepthReadout, modDestGloss, patchAnnotation, sourceName } from "./route-texts.js";

// "LFO 1 → Cutoff  +2.00 oct"
export function routeLine(slot) {
  const r = slotRoutes[slot];
  if (!r) return "";
  return `${sourceName(r.sourceIdx)} → ${destName(r.destIdx)}  ${modDepthReadout(r.destIdx, state.values[depthIdOf(slot)]).text}`;
}

// merged: the jack also serves as its module's audio output.
export function sourceJackTitle(sourceIdx, merged = false) {
  const name = sourceName(sourceIdx);
  const row = MOD_SOURCE_JACKS[sourceIdx];
  let head;
  if (row?.audioRate) {
    head = `${name} — module output, and a modulation source at audio rate. Drag onto any knob for filter FM, audio-rate PWM and the like.`;
  } else if (merged) {
    head = `${name} out — drag to an input, or onto any knob to modulate it`;
  } else {
    head = `${name} — modulation output`;
  }
  const lines = routesForSource(sourceIdx).map(({ slot }) => routeLine(slot));
  return [head, ...(lines.length ? lines : ["driving nothing"])].join("\n");
}

// Input n of a destination shows its n-th route in slot order.
export function inputSlot(destIdx, socket) {
  const slots = destRoutes(destIdx);
  return socket < slots.length ? slots[socket] : -1;
}

export function inputTitle(destIdx, socket) {
  const slot = inputSlot(destIdx, socket);
  const name = destName(destIdx);
  const first = slot >= 0 ? routeLine(slot) : `${name} input ${socket + 1} — unpatched`;
  const help = `${name} — modulation input. Click opens this cable's amount panel; `
    + "drag up/down sets its depth (shift = fine, arrows nudge); double-click unplugs it; "
    + "right-click switches its source; alt-drag pulls a new cable. ";
  const note = patchAnnotation(destIdx);
  return `${first}\n${help}${modDestGloss(destIdx)}${note ? ` ${note}` : ""}`;
}

export function jackAccessibleName(key) {
  const info = jackInfo(key);
  if (!info) return "";
  if (info.kind === "src") return `${info.name} output jack`;
  return `${info.name} input jack${info.socket === null ? "" : ` ${info.socket + 1}`}`;
}
