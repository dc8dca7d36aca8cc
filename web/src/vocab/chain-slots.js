// The effects chain's slots as the chain editor draws them: one row per slot with its rail, name,
// position, switch and bus parameters, the position it has by default and the engine's slot id,
// which orders slots of equal position. DOM-free.

export const CHAIN_SLOTS = Object.freeze([
  ["wah", "Wah", 0, 5], ["stomp", "Stomp", 1, 0], ["amp", "Amp", 2, 1], ["cab", "Cab", 3, 2], ["comp", "Comp", 4, 3],
  ["eq", "EQ", 5, 4], ["fat", "Fat", 6, 6], ["modfx", "Modulation", 7, 10], ["tape", "Delay", 9, 8], ["plate", "Aurelis", 10, 9],
].map(([rail, name, def, slot]) => Object.freeze({ rail, name, pos: `${rail}_pos`, on: `${rail}_on`, bus: `${rail}_fx_bus`, def, slot })));

export const CHAIN_SLOT_BY_RAIL = new Map(CHAIN_SLOTS.map((s) => [s.rail, s]));

// The chain editor's master switch.
export const CHAIN_MASTER_ID = "fx_on";

// The retired ensemble slot keeps its place in the engine's walk, and no chip of its own.
export const ENSEMBLE_POS_ID = "ens_pos";

export const CHAIN_POS_IDS = new Set(CHAIN_SLOTS.map((s) => s.pos));
export const CHAIN_ON_IDS = new Set([...CHAIN_SLOTS.map((s) => s.on), CHAIN_MASTER_ID]);
export const CHAIN_BUS_IDS = new Set(CHAIN_SLOTS.map((s) => s.bus));
