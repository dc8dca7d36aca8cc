// The page's one parameter writer and the one hook after every parameter write, whoever wrote it
// (a control, a patch load, an undo, the plug-in's own change).

import { hooks } from "../page/hooks.js";
import { defsById, state } from "./registry.js";
import { postToEngine } from "./transport.js";
import { isTuneModeId, reexpressTuneAmount, tuneAmountIdFor } from "./tune-modes.js";

// The rows of noteParamWritten in the order they run. Each row's owner registers one function,
// which tests its own condition on the id; a row nobody registered is skipped.
export const AFTER_WRITE_ROWS = Object.freeze([
  "sourceLabels", // captions of knobs whose source menu names this id
  "tuningModeLabels", // captions of tuning-amount knobs whose mode this is
  "normalLabels", // audio inputs whose normalled entry names the module this id selects
  "modDepths", // jack attenuator rings
  "combinerFormula",
  "stompVariant",
  "audioCables", // audio inputs and signal-flow ids
  "modInCables", // modulation-input selectors
  "outputBLed",
  "mapEditor",
  "envelopeCurves",
  "waveCurves",
  "lfoCurves",
  "reverbPicture",
  "reverbMode",
  "tapeMode",
  "wahResonance",
  "tapeReadouts",
  "fxPictures",
  "fxMeterDisplays", // whether a display of the effect meters is on show
  "chainPositions",
  "chainState",
  "modelGates",
  "responseSlots",
  "filterCurveSlot",
  "filterCurveGlobal",
  "keptConsole", // the ids written while the Voice console is put aside
]);

const rows = new Map();

export function registerAfterWrite(row, fn) {
  if (!AFTER_WRITE_ROWS.includes(row)) throw new Error(`unknown after-write row: ${row}`);
  rows.set(row, fn);
}

export function noteParamWritten(id) {
  for (const row of AFTER_WRITE_ROWS) {
    const fn = rows.get(row);
    if (fn) fn(id);
  }
  hooks.notePatchMaybeEdited();
}

// The rows again for ids written while the elements they repaint were put aside, now that those
// are back; nothing is posted and the patch is not marked.
export function replayWrites(ids) {
  for (const id of ids) {
    for (const row of AFTER_WRITE_ROWS) rows.get(row)?.(id);
  }
}

function clamp(v, lo, hi) {
  return Math.min(hi, Math.max(lo, v));
}

// Writes v (clamped to the registry range) for entry d, posts it and runs the after-write hook.
// A value that is not a number writes nothing. A tune-mode write first re-expresses its amount in the new mode (and posts the amount first).
// unmovedQuiet: a value the page holds already is still posted but runs no after-write hook, for a
// writer of many values at once that repaints what follows from them afterwards (a patch load).
export function setParam(d, v, { unmovedQuiet = false } = {}) {
  if (Number.isNaN(Number(v))) return state.values[d.id];
  hooks.noteUndoPoint("param:" + d.id);
  const nv = clamp(Number(v), d.min, d.max);
  const tuneMode = isTuneModeId(d.id);
  if (unmovedQuiet && !tuneMode && state.values[d.id] === nv) {
    postToEngine({ type: "setParam", id: d.id, value: nv });
    return nv;
  }
  if (tuneMode) reexpressAmount(d.id, nv);
  state.values[d.id] = nv;
  if (tuneMode) hooks.builtControl(tuneAmountIdFor(d.id))?.refresh?.();
  postToEngine({ type: "setParam", id: d.id, value: nv });
  noteParamWritten(d.id);
  return nv;
}

function reexpressAmount(modeId, newMode) {
  const amountDef = defsById.get(tuneAmountIdFor(modeId));
  if (!amountDef) return;
  const oldAmount = Number(state.values[amountDef.id]);
  const amount = reexpressTuneAmount(Number(state.values[modeId]), oldAmount, newMode, state.values.tempo);
  const stored = clamp(amount, amountDef.min, amountDef.max);
  state.values[amountDef.id] = stored;
  postToEngine({ type: "setParam", id: amountDef.id, value: stored });
  hooks.builtControl(amountDef.id)?.refresh?.();
}
