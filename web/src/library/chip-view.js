// The header's patch chip: the loaded patch's name, the edited dot, its tooltip and accessible
// name. The name is outside text and is only ever set as text.

import { $, setAttrIfChanged } from "../page/dom.js";
import { patchChipTexts } from "./identity.js";

export function paintPatchChip() {
  const chip = $("patch-chip");
  if (!chip) return;
  const texts = patchChipTexts(chip.getAttribute("data-overwrite") === "1");
  const name = $("patch-chip-name");
  if (name && name.textContent !== texts.name) name.textContent = texts.name;
  const dot = $("patch-chip-dot");
  if (dot) dot.classList.toggle("hidden", !texts.edited);
  setAttrIfChanged(chip, "data-edited", texts.edited ? "1" : "0");
  setAttrIfChanged(chip, "title", texts.title);
  setAttrIfChanged(chip, "aria-label", texts.label);
}
