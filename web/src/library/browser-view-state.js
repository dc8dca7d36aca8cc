// What the patch browser's view keeps between its paints: whether it is open, the elements of the
// current build, the one open inline editor, and the expanded engine tag row. The floating menus
// keep their own.

export const view = {
  open: false,
  els: null, // the current build's elements, by part; null while closed
  editor: null, // {field, draft, start, end, error}: the one open inline editor of the right column
  engineExpanded: false,
  scrollTo: true, // after the next paint, scroll the just-saved or loaded row into the middle
  scrolledSave: 0, // the save the list was last scrolled to
  moveError: "", // the move bar's last refusal
  repainting: false, // a repaint is replacing the right column (its editors' blurs are not the player's)
  pressed: false, // a press is held on the panel: refills wait for its release
  refillHeld: false, // a refill came while pressed
  redraw: null, // refills everything the filter and the library decide
  onSelection: null, // repaints what the selection decides (the move bar)
};

export function overlayHost() {
  return globalThis.document ? document.getElementById("preset-browser") : null;
}
