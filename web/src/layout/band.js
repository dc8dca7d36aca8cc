// The band's keep-together groups and the spacing of its wrapped lines.

import { $, el } from "../page/dom.js";
import { planBandLines } from "./chrome-laws.js";

// The band's wrapper for a group key, created on first use as a direct child of the band.
export function bandGroup(band, key = "toggles") {
  for (const child of band.children) {
    if (child.classList.contains("band-group") && child.dataset.group === key) return child;
  }
  const group = el("div", { class: "band-group", "data-group": key });
  band.append(group);
  return group;
}

function isGroup(node) {
  return node.classList.contains("band-group");
}

let observed = null;
// Made outside distributeBand, so the observer holds no band of an earlier build.
const spreadAgain = () => distributeBand();

// Centres a lone control on its line and spaces a group's members like the loose items of theirs.
export function distributeBand() {
  const band = $("perf-band");
  if (typeof ResizeObserver === "undefined" || !band) return;
  if (observed !== band) {
    observed = band;
    new ResizeObserver(spreadAgain).observe(band);
  }
  if (!(band.clientWidth > 0)) return;
  const children = [...band.children];
  for (const child of children) {
    child.style.marginLeft = "";
    child.style.marginRight = "";
    if (isGroup(child)) child.style.columnGap = "";
  }
  const box = band.getBoundingClientRect();
  const k = band.offsetWidth > 0 ? box.width / band.offsetWidth : 1;
  const style = getComputedStyle(band);
  const content = (band.clientWidth - parseFloat(style.paddingLeft || "0") - parseFloat(style.paddingRight || "0")) * k;
  const baseGap = (parseFloat(style.columnGap) || 0) * k;
  const items = children.map((child) => {
    const r = child.getBoundingClientRect();
    const item = { top: r.top, bottom: r.bottom, width: r.width };
    if (isGroup(child)) item.memberWidths = [...child.children].map((m) => m.getBoundingClientRect().width);
    return item;
  });
  planBandLines(items, content, baseGap).forEach((action, i) => {
    if (action === "center") {
      children[i].style.marginLeft = "auto";
      children[i].style.marginRight = "auto";
    } else if (action) {
      children[i].style.columnGap = `${action.gap / k}px`;
    }
  });
}
