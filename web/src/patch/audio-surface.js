// The audio patch surface on the rails: a socket on the title row for each audio input (its
// drop-down steps aside), dashed marks for the hardwired inputs, a footer of output jacks under
// each module that has one, and the engine's refusals drawn red. Rebuilt whole after the page it
// sits on changed; repainted in place after the values or refusals alone changed. What a press or a
// hover does is patch-gestures.js's.

import { state } from "../bridge/registry.js";
import { controlFor } from "../kit/control-registry.js";
import { el, setAttrIfChanged } from "../page/dom.js";
import { normLabelFor } from "../vocab/gates.js";
import {
  AUDIO_FIXED_IN, AUDIO_IN_JACKS, AUDIO_OUT_JACKS, MIX_CHANNEL_ANCHORS, audioJackValue, audioSourceLabel,
} from "./audio-jacks.js";
import { jackEls, markMergedSource } from "./jacks.js";
import { MOD_SOURCE_JACKS } from "./mod-tables.js";
import { surface } from "./surface-state.js";
import { wiring } from "./surface-wiring.js";

export const REFUSED_LINE = "REFUSED: the engine could not wire this source here (a loop); it is running at NORM";
const SHAPE2_PRE_TITLE = "Shape 2 is in the PRE position; this input is not in the path";

// Audio input id -> its selector control (refreshed when its normal changes).
export const audioInEls = new Map();

// {added: [nodes], hidden: [nodes], moved: [{node, parent, next}], placed: [{node, into}], sockets, outs, fixed, channels,
// seats: what seatsOf found}
let installed = null;

// The rails by key, the first in the page's order for each, read once per install: a search of the
// whole page for every jack made the install a large part of a patch load.
function railIndex() {
  const rails = new Map();
  for (const node of document.querySelectorAll(".control-module[data-rail], .module-sub[data-rail]")) {
    if (!rails.has(node.dataset.rail)) rails.set(node.dataset.rail, node);
  }
  return rails;
}

function headOf(rails, rail) {
  const node = rails.get(rail);
  return node ? node.querySelector(":scope > .module-head") : null;
}

export function uninstallAudioPatchSurface() {
  if (!installed) return;
  for (const node of installed.added) node.remove();
  for (const node of installed.hidden) node.classList.remove("audio-in-moved");
  for (const { node, parent, next } of installed.moved.reverse()) {
    if (parent.isConnected) parent.insertBefore(node, next && next.parentNode === parent ? next : null);
  }
  for (const s of installed.merged) markMergedSource(s, false);
  installed = null;
}

const isRefused = (bit) => Boolean((surface.rejectedMask >>> bit) & 1);
const shape2IsPre = () => Number(state.values.shape2_mix) > 0 && Math.round(Number(state.values.shape2_pos)) === 0;

function socketTitle(jack, bit) {
  const v = audioJackValue(jack.id);
  const what = v > 0 ? audioSourceLabel(v) : `${(normLabelFor(jack.id) || "‹ ?").replace(/^‹ /, "")} (normalled)`;
  let text = `${jack.name} input: ${what}\nDrop an output here, or click to choose`;
  if (isRefused(bit)) text += `\n${REFUSED_LINE}`;
  return text;
}

// What a socket shows of the values and the engine's refusals.
function paintSocket(socket, jack, bit) {
  const inert = jack.id === "shape2_in" && shape2IsPre();
  socket.classList.toggle("audio-socket--patched", audioJackValue(jack.id) > 0);
  socket.classList.toggle("audio-socket--refused", isRefused(bit));
  socket.classList.toggle("audio-socket--inert", inert);
  setAttrIfChanged(socket, "title", inert ? SHAPE2_PRE_TITLE : socketTitle(jack, bit));
}

function makeSocket(jack, bit) {
  const socket = el("button", {
    type: "button", class: "audio-socket", "data-audio-in": jack.id, "aria-haspopup": "listbox", "aria-label": `${jack.name} audio input`,
  }, el("span", { class: "audio-socket-hole", "aria-hidden": "true" }));
  paintSocket(socket, jack, bit);
  wiring.audioSocket(socket, jack);
  return socket;
}

// The nodes an install seats its parts in or moves, looked up afresh: while they are the same, the
// surface stands as an install would build it, and only what the sockets show can have changed.
function seatsOf(rails) {
  const live = (node) => (node && node.isConnected ? node : null);
  const seats = [];
  AUDIO_IN_JACKS.forEach((jack) => seats.push(live(controlFor(jack.id)), jack.fm ? null : headOf(rails, jack.rail)));
  for (const [rail] of AUDIO_FIXED_IN) seats.push(headOf(rails, rail));
  MIX_CHANNEL_ANCHORS.forEach((anchor) => seats.push(anchor ? live(controlFor(anchor)) : null));
  for (const out of AUDIO_OUT_JACKS) {
    const source = MOD_SOURCE_JACKS.findIndex((row) => row && row.audioSrc === out.src);
    seats.push(rails.get(out.rail) || null, source >= 0 ? live(jackEls.get(`src:${source}`)) : null);
  }
  for (const id of ["outa_fx_bus", "outb_fx_bus"]) seats.push(live(controlFor(id)));
  return seats;
}

function standsAsInstalled(done) {
  if (!done.added.every((node) => node.isConnected) || !done.placed.every(({ node, into }) => node.parentNode === into)) return false;
  const seats = seatsOf(railIndex());
  return seats.length === done.seats.length && seats.every((node, i) => node === done.seats[i]);
}

// The surface brought up to the values and refusals: in place while it stands as it was installed
// (a patch load, an undo, a route), which spares the page the layout of every rail it sits in;
// installed anew otherwise.
export function refreshAudioPatchSurface() {
  if (!installed || !globalThis.document || !standsAsInstalled(installed)) {
    installAudioPatchSurface();
    return;
  }
  AUDIO_IN_JACKS.forEach((jack, bit) => {
    const cell = audioInEls.get(jack.id);
    if (!cell) return;
    cell.classList.toggle("audio-select--refused", isRefused(bit));
    const socket = installed.sockets.get(jack.id);
    if (socket) paintSocket(socket, jack, bit);
  });
}

function fixedMark(name, why) {
  return el("span", { class: "audio-fixed-in", "aria-hidden": "true", title: `${name} input — wired to ${why}` });
}

function outTitle(out) {
  if (out.terminal) return `${out.name} out — the signal leaves here`;
  if (out.chain) return `${out.name} out — to the next effect in the chain`;
  return `${out.name} out — drag to an input`;
}

export function installAudioPatchSurface() {
  uninstallAudioPatchSurface();
  if (!globalThis.document) return;
  const done = {
    added: [], hidden: [], moved: [], placed: [], merged: [], sockets: new Map(), outs: new Map(), fixed: new Map(), channels: new Map(), seats: [],
  };
  installed = done;
  audioInEls.clear();
  const rails = railIndex();
  done.seats = seatsOf(rails);

  AUDIO_IN_JACKS.forEach((jack, bit) => {
    const cell = controlFor(jack.id);
    if (!cell || !cell.isConnected) return;
    audioInEls.set(jack.id, cell);
    cell.classList.toggle("audio-select--refused", isRefused(bit));
    if (jack.fm) return;
    const head = headOf(rails, jack.rail);
    if (!head) return;
    cell.classList.add("audio-in-moved");
    done.hidden.push(cell);
    const socket = makeSocket(jack, bit);
    head.append(socket);
    done.added.push(socket);
    done.sockets.set(jack.id, socket);
  });

  for (const [rail, [name, why]] of AUDIO_FIXED_IN) {
    const head = headOf(rails, rail);
    if (!head) continue;
    const mark = fixedMark(name, why);
    head.append(mark);
    done.added.push(mark);
    done.fixed.set(rail, mark);
  }
  MIX_CHANNEL_ANCHORS.forEach((anchor, port) => {
    const cell = anchor ? controlFor(anchor) : null;
    if (!cell || !cell.isConnected) return;
    const mark = el("span", { class: "mix-channel-mark", "aria-hidden": "true", title: `Mixer channel ${port + 1} — wired to the module feeding this channel` });
    cell.append(mark);
    done.added.push(mark);
    done.channels.set(port, mark);
  });

  const footers = new Map();
  const footerOf = (rail) => {
    if (footers.has(rail)) return footers.get(rail);
    const node = rails.get(rail);
    const foot = node ? el("div", { class: "rail-foot" }) : null;
    if (foot) {
      // Under the rail's own controls, above any module stacked into its panel.
      node.insertBefore(foot, node.querySelector(":scope > .module-sub"));
      done.added.push(foot);
    }
    footers.set(rail, foot);
    return foot;
  };
  for (const out of AUDIO_OUT_JACKS) {
    const foot = footerOf(out.rail);
    if (!foot) continue;
    const source = MOD_SOURCE_JACKS.findIndex((row) => row && row.audioSrc === out.src);
    const merged = source >= 0 ? jackEls.get(`src:${source}`) : null;
    if (merged && merged.isConnected) {
      done.moved.push({ node: merged, parent: merged.parentNode, next: merged.nextSibling });
      done.placed.push({ node: merged, into: foot });
      foot.append(merged);
      merged.classList.add("jack--out");
      markMergedSource(source, true);
      done.merged.push(source);
      done.outs.set(out.rail, merged);
      continue;
    }
    const jack = el("span", { class: `audio-out${out.terminal ? " audio-out--terminal" : ""}`, "data-audio-out": String(out.src), title: outTitle(out) },
      el("span", { class: "jack-hole", "aria-hidden": "true" }), el("span", { class: "jack-label", text: out.name }));
    if (!out.terminal && !out.chain && source >= 0) wiring.audioOut(jack, source);
    foot.append(jack);
    done.outs.set(out.rail, jack);
  }
  for (const [id, rail] of [["outa_fx_bus", "outa"], ["outb_fx_bus", "outb"]]) {
    const cell = controlFor(id);
    const foot = footers.get(rail) || null;
    if (!cell || !cell.isConnected || !foot) continue;
    done.moved.push({ node: cell, parent: cell.parentNode, next: cell.nextSibling });
    const holder = el("span", { class: "rail-foot-bus" }, el("span", { class: "rail-foot-label", text: "BUS" }));
    foot.append(holder);
    holder.append(cell);
    done.placed.push({ node: cell, into: holder });
  }
}

// Where an audio edge leaves a rail: its footer's output jack.
export function audioOutputEl(rail) {
  return installed ? installed.outs.get(rail) || null : null;
}

// Where a selectable edge arrives: the input's socket, or its drop-down for an FM jack.
export function audioInputEl(id) {
  if (!installed) return null;
  return installed.sockets.get(id) || null;
}

// Where a hardwired edge arrives: the mixer channel's mark, else the rail's hardwired mark.
export function fixedInputEl(rail, port) {
  if (!installed) return null;
  if (rail === "mix" && installed.channels.has(port)) return installed.channels.get(port);
  return installed.fixed.get(rail) || null;
}

export function refreshAudioInControls(ids) {
  for (const id of ids) {
    const cell = audioInEls.get(id) || controlFor(id);
    cell?.refresh?.();
  }
}
