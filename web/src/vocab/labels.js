// The short captions the controls print; a control without one prints its registry name.
// DOM-free.

import { CAPTION_OVERRIDES } from "./caption-overrides.js";

export const UI_LABELS = new Map();

export function captionOf(d) {
  return CAPTION_OVERRIDES.get(d.id) ?? UI_LABELS.get(d.id) ?? d.name ?? d.id;
}
