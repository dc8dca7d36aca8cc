// The title and page of a module rail, as the page's rail table gives them. The table belongs to
// the page layout; until a rail is known, its drawn panel is asked (title from its heading, page
// unknown).

import { hooks } from "../page/hooks.js";

export function railInfo(rail) {
  const known = hooks.railInfo(rail);
  if (known && typeof known === "object") return known;
  const node = globalThis.document?.querySelector(`.control-module[data-rail="${CSS.escape(String(rail))}"], .module-sub[data-rail="${CSS.escape(String(rail))}"]`);
  if (!node) return null;
  const heading = node.querySelector(".module-head :is(h2, h3, h4)");
  return { title: heading ? heading.textContent : String(rail), page: "" };
}

export function railPage(rail) {
  return railInfo(rail)?.page || "";
}
