// A table of parameter values kept small: only the values that differ from the registry's
// defaults, by their place in the registry's order. The edit history keeps up to 128 whole
// snapshots, each with the loaded patch's baseline; as objects of every id they took some 60 KB a
// step, so an evening of patch loads doubled the page's heap. A patch moves few parameters from
// their defaults. DOM-free.

import { defsById } from "./registry.js";

const orders = new WeakMap(); // registry -> {ids, defaults}: one per adopted registry

function orderOf(defs) {
  let order = orders.get(defs);
  if (!order) {
    const ids = [...defs.keys()];
    order = { ids, defaults: Float64Array.from(ids, (id) => Number(defs.get(id).def)) };
    orders.set(defs, order);
  }
  return order;
}

// values: parameter id -> number. What is not a number, and an id the registry lacks, is kept
// as it is.
export function packValues(values) {
  const order = orderOf(defsById);
  const at = [];
  const moved = [];
  const odd = Object.create(null);
  order.ids.forEach((id, i) => {
    const v = values[id];
    if (typeof v !== "number") odd[id] = v;
    else if (!Object.is(v, order.defaults[i])) {
      at.push(i);
      moved.push(v);
    }
  });
  for (const id of Object.keys(values)) if (!defsById.has(id)) odd[id] = values[id];
  return { order, at: Uint32Array.from(at), moved: Float64Array.from(moved), odd };
}

// The table packValues took, as a new object with the ids in the registry's order (that
// registry's, even after another was adopted).
export function unpackValues(packed) {
  const { ids, defaults } = packed.order;
  const values = Object.create(null);
  ids.forEach((id, i) => {
    values[id] = defaults[i];
  });
  packed.at.forEach((i, k) => {
    values[ids[i]] = packed.moved[k];
  });
  return Object.assign(values, packed.odd);
}
