// The short captions the controls print; a control without one prints its registry name.
// DOM-free.

export const UI_LABELS = new Map();

export function captionOf(d) {
  return UI_LABELS.get(d.id) ?? d.name ?? d.id;
}
