// The controls built for parameters, by id, so that the host's value pushes can repaint them
// without writing. A later build for the same id replaces the entry.

import { keepCollectionsWithConsole } from "../page/console-state.js";

export const knobElsById = new Map();
keepCollectionsWithConsole(knobElsById);

export function registerControl(id, el) {
  knobElsById.set(id, el);
}

export function controlFor(id) {
  return knobElsById.get(id);
}

// Repaints the control of an id from the page's values, if one is built.
export function refreshControl(id) {
  const el = knobElsById.get(id);
  if (el && typeof el.refresh === "function") el.refresh();
}
