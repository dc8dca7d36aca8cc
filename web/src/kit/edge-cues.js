// Cues on the edges of a row that scrolls sideways: on each side where the row hides something, a
// faded strip with a button that scrolls it most of a view that way. A scrollbar alone does not
// say it: overlay scrollbars show only while scrolling, some browsers hide them, and a scrollbar
// under a tall row can lie below the window.

import { el } from "../page/dom.js";
import { edgeStep, hiddenEdges } from "./edge-cues-model.js";

const refreshers = new WeakMap(); // watched element -> its row's refresh
let sizes = null;

function watchSize(node, refresh) {
  refreshers.set(node, refresh);
  if (typeof globalThis.ResizeObserver !== "function") return;
  sizes ??= new ResizeObserver((entries) => {
    for (const e of entries) refreshers.get(e.target)?.();
  });
  sizes.observe(node);
}

export function edgeCue(side) {
  const before = side === "before";
  return el("button", {
    type: "button", class: `edge-cue edge-cue--${side}`, tabindex: "-1", "aria-hidden": "true",
    title: before ? "Scroll left" : "Scroll right",
  }, el("span", { class: "edge-cue-face", text: before ? "◀" : "▶" }));
}

function reduceMotion() {
  return Boolean(globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches);
}

// Shows each cue while its side hides something: after every scroll, and whenever the row or one
// of the watched elements (parts whose width can change) changes size.
export function wireEdgeCues(row, before, after, watched = []) {
  const refresh = () => {
    const edges = hiddenEdges(row.scrollLeft, row.clientWidth, row.scrollWidth);
    before.classList.toggle("edge-cue--shown", edges.before);
    after.classList.toggle("edge-cue--shown", edges.after);
  };
  const press = (sign) => () => row.scrollBy({ left: sign * edgeStep(row.clientWidth), behavior: reduceMotion() ? "auto" : "smooth" });
  before.addEventListener("click", press(-1));
  after.addEventListener("click", press(1));
  row.addEventListener("scroll", refresh, { passive: true });
  for (const node of [row, ...watched]) if (node) watchSize(node, refresh);
  refresh();
}
