// The modulation-matrix module as data: the count line, one tab per source, and the selected
// source's routes or the destinations it can still be sent to. DOM-free.

import { MOD_ROUTE_COUNT, MOD_SOURCES } from "../bridge/registry.js";
import { sourceInfo, MATRIX_FULL_TEXT, destName, modDestGloss, sourceName } from "./route-texts.js";
import { MOD_DEST_JACKS } from "./mod-tables.js";
import { depthIdOf, routesForSource, usedSlotCount } from "./route-mirror.js";

export function matrixModel(selectedSourceIdx) {
  const used = usedSlotCount();
  const tabs = MOD_SOURCES.map((label, source) => {
    const n = routesForSource(source).length;
    return { source, label, count: n ? String(n) : "–", title: sourceInfo(source), selected: source === selectedSourceIdx };
  });
  const selected = selectedSourceIdx;
  const routes = routesForSource(selected);
  const model = { countLine: `${used} / ${MOD_ROUTE_COUNT} routes used`, tabs, empty: "", rows: [], chips: [], full: "" };
  if (!routes.length) model.empty = `${sourceName(selected)} drives nothing yet.`;
  model.rows = routes.map(({ slot, destIdx }) => ({
    slot, destIdx, name: destName(destIdx), title: modDestGloss(destIdx), depthId: depthIdOf(slot),
    controlName: `${sourceName(selected)} to ${destName(destIdx)} depth`,
    removeName: `Remove ${sourceName(selected)} to ${destName(destIdx)}`,
  }));
  if (used >= MOD_ROUTE_COUNT) {
    model.full = MATRIX_FULL_TEXT;
  } else {
    const driven = new Set(routes.map((r) => r.destIdx));
    MOD_DEST_JACKS.forEach((row, destIdx) => {
      if (row.retired || !row.rail || driven.has(destIdx)) return;
      model.chips.push({ destIdx, text: `+ ${destName(destIdx)}`, title: modDestGloss(destIdx) });
    });
  }
  return model;
}

// The routes grouped by source, one entry per source in source order, for a list of the patch.
export function listViewModel() {
  return MOD_SOURCES.map((name, source) => ({ source, name, routes: routesForSource(source) }));
}
