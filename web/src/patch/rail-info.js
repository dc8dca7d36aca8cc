// The title and page of a module rail, from the page's rail table.

import { pageToDraw } from "../vocab/pages.js";
import { GROUPS_BY_KEY } from "../vocab/rails.js";

export function railInfo(rail) {
  const g = GROUPS_BY_KEY.get(rail);
  return g ? { title: g.title, page: g.page } : null;
}

// The page a rail is drawn on (the effects are drawn with the voice page).
export function railPage(rail) {
  const page = railInfo(rail)?.page;
  return page ? pageToDraw(page) : "";
}
