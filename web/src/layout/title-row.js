// The title row never wraps: in a narrow window it scrolls sideways, and a cue on each edge that
// hides part of it says so (the editor's own window is wide enough for all of it).

import { edgeCue, wireEdgeCues } from "../kit/edge-cues.js";
import { $, el } from "../page/dom.js";

export function installTitleRowCues() {
  const row = globalThis.document?.querySelector(".topbar");
  if (!row || row.querySelector(".edge-cue")) return;
  const before = edgeCue("before");
  const after = edgeCue("after");
  row.prepend(el("span", { class: "edge-cue-anchor edge-cue-anchor--before" }, before));
  row.append(el("span", { class: "edge-cue-anchor edge-cue-anchor--after" }, after));
  // The master output is rebuilt with the page, and the tabs can gain a badge.
  wireEdgeCues(row, before, after, [$("master-out"), $("page-tabs")]);
}
