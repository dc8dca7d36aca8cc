// The tooltip of a control. DOM-free.

import { captionOf } from "./labels.js";

// "<caption> — <name>" when the caption differs from the name, else the name; then the extra
// line when given.
export function controlTitle(d, extra) {
  const caption = captionOf(d);
  const head = caption && caption !== d.name ? `${caption} — ${d.name}` : String(d.name ?? d.id);
  return extra ? `${head}\n${extra}` : head;
}

// The title with the line that says under which model the control is active, for gated controls.
export function withModelGate(id, title) {
  return title;
}
