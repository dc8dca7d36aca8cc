// Where a floating panel (the attenuverter, the patch menu, the choice list) goes beside the
// element that opened it. All sizes in client pixels. DOM-free.

export const FLOATING_GAP = 6;
export const FLOATING_MIN_HEIGHT = 48;

// opener {top, bottom}, bounds {top, bottom}, wanted: the panel's height. Returns {top, height, above}.
export function floatingVerticalPlacement(opener, bounds, wanted, scale = 1) {
  const gap = FLOATING_GAP * scale;
  const below = Math.max(0, bounds.bottom - opener.bottom - gap);
  const aboveRoom = Math.max(0, opener.top - bounds.top - gap);
  const above = wanted > below && aboveRoom > below;
  const height = Math.min(wanted, above ? aboveRoom : below);
  const top = above ? Math.max(bounds.top, opener.top - gap - height) : Math.min(opener.bottom + gap, bounds.bottom - height);
  return { top, height, above };
}

// opener {left}, span {left, right}: the visible span, wanted: the panel's width. Returns {left, width}.
export function floatingHorizontalPlacement(opener, span, wanted, scale = 1) {
  const visible = Math.max(0, span.right - span.left);
  const inset = Math.min(FLOATING_GAP * scale, visible / 2);
  const width = Math.min(wanted, visible - 2 * inset);
  const left = Math.max(span.left + inset, Math.min(opener.left, span.right - inset - width));
  return { left, width };
}

// The height a panel asks for: its measured or content height, at least 48 units.
export function floatingWantedHeight(measured, content, scale = 1) {
  return Math.max(measured, content, FLOATING_MIN_HEIGHT * scale);
}
