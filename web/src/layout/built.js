// The elements of the page build, by key: rails by rail key and the control built for each
// parameter id, both cleared on every build (an entry kept from another page would hold that
// page's detached rail alive).

import { keepCollectionsWithConsole } from "../page/console-state.js";

export const moduleEls = new Map();
export const builtCtlById = new Map();
keepCollectionsWithConsole(moduleEls, builtCtlById);

export function builtControl(id) {
  return builtCtlById.get(id);
}
