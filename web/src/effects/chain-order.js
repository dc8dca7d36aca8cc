// The effects chain's order as the engine walks it, read from the position parameters, and the
// positions a drop in the chain editor writes. DOM-free: the values are read through the function
// handed in.

import { CHAIN_SLOTS, ENSEMBLE_POS_ID } from "../vocab/chain-slots.js";

const SLOT_COUNT = 11; // the engine's slots, the retired ensemble's included

function positionOf(slot, read) {
  const v = Number(read(slot.pos));
  return Number.isFinite(v) ? v : slot.def;
}

// Every slot of the editor, sorted by position; equal positions keep the engine's slot-id order,
// as the engine's own sort does.
export function chainSlotsInOrder(read) {
  return CHAIN_SLOTS
    .map((s) => ({ s, at: positionOf(s, read) }))
    .sort((a, b) => (a.at - b.at) || (a.s.slot - b.s.slot))
    .map((e) => e.s);
}

// The places a drop hands out: the engine's eleven whole positions less the one the ensemble
// holds, so that together they stay one permutation of 0..10.
function freePositions(read) {
  const ens = Number(read(ENSEMBLE_POS_ID));
  const taken = Number.isFinite(ens) ? Math.min(SLOT_COUNT - 1, Math.max(0, Math.floor(ens + 0.5))) : -1;
  const out = [];
  for (let p = 0; p < SLOT_COUNT && out.length < CHAIN_SLOTS.length; p++) if (p !== taken) out.push(p);
  return out;
}

// The order after moving one slot (by rail) to index `to` of the list (its index once it has
// moved); an unknown rail leaves the order as it is.
export function movedOrder(order, rail, to) {
  const from = order.findIndex((s) => s.rail === rail);
  if (from < 0) return order.slice();
  const rest = order.filter((_, i) => i !== from);
  const at = Math.min(rest.length, Math.max(0, Math.round(Number(to)) || 0));
  rest.splice(at, 0, order[from]);
  return rest;
}

// The position writes that put the slots in this order: [{id, value}] for the positions that
// change, nothing when the order already holds with these exact positions.
export function positionWrites(order, read) {
  const places = freePositions(read);
  const writes = [];
  order.forEach((s, i) => {
    if (Number(read(s.pos)) !== places[i]) writes.push({ id: s.pos, value: places[i] });
  });
  return writes;
}
