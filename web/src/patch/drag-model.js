// A cable drag's laws: what a drag carries, whether a target takes it and what letting go over a
// target does. DOM-free: a target is {kind: "jack", key} | {kind: "audio", id} | {kind: "modin",
// id} (an element may ride along as el); patch-drag.js finds the targets, measures and acts.

import { audioDropVerdict, modInValue } from "./audio-jacks.js";
import { jackInfo, patchValidity } from "./jack-keys.js";

// {key, info, audioSrc, from {x, y}, to {x, y}, over, valid, keyboard, alt}
export function newDrag(info, from, options = {}) {
  return {
    key: info.key, info, audioSrc: info.kind === "src" ? info.audioSrc : null, from, to: { ...from },
    over: null, valid: true, keyboard: Boolean(options.keyboard), alt: Boolean(options.alt),
  };
}

// Why a target refuses the drag, or "" when it takes it.
export function dropVerdict(d, target) {
  if (!d || !target) return "";
  if (target.kind === "jack") return patchValidity(d.key, target.key);
  if (target.kind === "modin") return d.info.kind === "src" ? "" : "only a source can be patched into an input";
  if (d.audioSrc === null) return "only an audio output can be patched into an audio input";
  return audioDropVerdict(target.id, d.audioSrc);
}

// The drag now over a target (or over nothing): drawn as refused when the target would refuse it.
export function dragOver(d, target) {
  d.over = target;
  d.valid = !target || dropVerdict(d, target) === "";
  return d;
}

// What letting go over a target does: null (let go where it started: a click, not a patch),
// {refuse: reason}, {route: {source, destination}}, {modin: id, value} (value null when that
// input cannot select the source) or {audio: id, src}.
export function dropOutcome(d, target) {
  if (target && target.kind === "jack" && jackInfo(target.key)?.key === d.key) return null;
  if (!target) return { refuse: "released on nothing" };
  const reason = dropVerdict(d, target);
  if (reason) return { refuse: reason };
  if (target.kind === "jack") {
    const other = jackInfo(target.key);
    const src = d.info.kind === "src" ? d.info : other;
    const dst = d.info.kind === "dst" ? d.info : other;
    return { route: { source: src.idx, destination: dst.idx } };
  }
  if (target.kind === "modin") return { modin: target.id, value: modInValue(target.id, d.info.idx) };
  return { audio: target.id, src: d.audioSrc };
}
