// Which page is drawn and which tab is lit. The page drawn is stored; the lit tab differs from it
// only after the FX tab was used (the effects are drawn under the voice page).

import { readStored, writeStored } from "../page/storage.js";
import { pageToDraw } from "../vocab/pages.js";

export const PAGE_STORE_KEY = "velorin-page";

const initial = pageToDraw(readStored(PAGE_STORE_KEY));

export const pageState = { activePage: initial, activeTab: initial };

export function setActivePage(key) {
  pageState.activePage = pageToDraw(key);
  writeStored(PAGE_STORE_KEY, pageState.activePage);
  return pageState.activePage;
}
