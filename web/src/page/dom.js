// Small DOM helpers. Text from outside reaches the document only as text or attribute values.

export const SVG_NS = "http://www.w3.org/2000/svg";

// The document's element of that id, or null.
export function $(id) {
  return globalThis.document ? document.getElementById(id) : null;
}

// An element with attributes (class, dataset entries as data-*, aria-* and others) and children
// (elements, or strings added as text).
export function el(tag, attrs = {}, ...children) {
  return fill(document.createElement(tag), attrs, children);
}

export function svgEl(tag, attrs = {}, ...children) {
  return fill(document.createElementNS(SVG_NS, tag), attrs, children);
}

function fill(node, attrs, children) {
  for (const [key, value] of Object.entries(attrs)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === "text") node.textContent = String(value);
    else node.setAttribute(key === "className" ? "class" : key, value === true ? "" : String(value));
  }
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    node.append(typeof child === "string" ? document.createTextNode(child) : child);
  }
  return node;
}

// Sets an attribute only when its text changes (tooltips are rewritten on every frame otherwise).
export function setAttrIfChanged(node, name, value) {
  const text = String(value);
  if (node.getAttribute(name) !== text) node.setAttribute(name, text);
}

// Sets an element's text only when it changes, in place when the element holds one text node:
// replacing the node would make the browser lay out and composite the page again, not just repaint
// the few changed pixels.
export function setTextIfChanged(node, value) {
  const text = String(value);
  const only = node.firstChild;
  if (only && only.nodeType === 3 && only.nextSibling === null) {
    if (only.data !== text) only.data = text;
  } else if (node.textContent !== text) {
    node.textContent = text;
  }
}

// Points on a circle of the knob's drawing box, angle in degrees clockwise from twelve o'clock.
export function polar(cx, cy, r, deg) {
  const rad = (deg * Math.PI) / 180;
  return [cx + r * Math.sin(rad), cy - r * Math.cos(rad)];
}

// SVG path text of an arc from angle a0 to a1 (degrees, clockwise), or "" when shorter than 0.01.
export function arcPath(cx, cy, r, a0, a1) {
  const lo = Math.min(a0, a1);
  const hi = Math.max(a0, a1);
  if (hi - lo < 0.01) return "";
  const [x0, y0] = polar(cx, cy, r, lo);
  const [x1, y1] = polar(cx, cy, r, hi);
  const large = hi - lo > 180 ? 1 : 0;
  return `M${x0.toFixed(3)} ${y0.toFixed(3)}A${r} ${r} 0 ${large} 1 ${x1.toFixed(3)} ${y1.toFixed(3)}`;
}
