// The elements of the page build, by key: rails by rail key (cleared on every build) and the
// control last built for each parameter id (never cleared; each build overwrites its ids).

export const moduleEls = new Map();
export const builtCtlById = new Map();

export function builtControl(id) {
  return builtCtlById.get(id);
}
