// The machine preferences' keys and laws: how a stored text reads, how the console scale clamps,
// what size the host window takes. DOM-free.

export const UI_SCALE_KEY = "velorin-ui-scale";
export const AUTO_RESIZE_KEY = "velorin-auto-resize-window";
export const CUSTOM_LAYOUT_KEY = "velorin-custom-layout-enabled";
export const CUSTOM_ORDER_PREFIX = "velorin-custom-order-";
export const ASK_OVERWRITE_KEY = "velorin.askBeforeOverwrite";
export const PRESET_CONFIRM_KEY = "velorin-preset-confirm-switch";
export const AUTHOR_KEY = "velorin.author";

// The pages whose module order a player can change.
export const ORDER_PAGES = Object.freeze(["voice", "fx", "arp", "circuit"]);

export const UI_SCALE_MIN = 0.7;
export const UI_SCALE_MAX = 2.0;
export const UI_SCALE_DEFAULT = 1;
export const UI_SCALE_STOPS = Object.freeze([70, 80, 90, 100, 110, 125, 150, 175, 200]);

export const BASE_WINDOW_WIDTH = 1360;
export const BASE_WINDOW_HEIGHT = 860;

export const AUTHOR_MAX = 80;

// Any value in range is taken, not only the stops; nonsense (not finite, zero or less) reads as 1.
export function clampUiScale(v) {
  const n = typeof v === "number" ? v : Number(v);
  if (!Number.isFinite(n) || n <= 0) return UI_SCALE_DEFAULT;
  return Math.min(UI_SCALE_MAX, Math.max(UI_SCALE_MIN, n));
}

// A stored scale: absent or not a number reads as 1, one outside the range is clamped.
export function parseStoredScale(text) {
  if (text === null || text === undefined || String(text).trim() === "") return UI_SCALE_DEFAULT;
  return clampUiScale(Number(text));
}

// Auto-resize is on until a choice is stored; a stored value other than "1" is off.
export function autoResizeFromStored(text) {
  return text === null || text === undefined ? true : text === "1";
}

export function windowSizeFor(scale) {
  return { width: Math.round(BASE_WINDOW_WIDTH * scale), height: Math.round(BASE_WINDOW_HEIGHT * scale) };
}

export function scalePercent(scale) {
  return Math.round(scale * 100);
}

export function trimAuthor(name) {
  const text = name === null || name === undefined ? "" : String(name);
  return text.trim().slice(0, AUTHOR_MAX);
}

// A stored module order: a JSON array of rail keys, or null when absent or unreadable.
export function parseStoredOrder(text) {
  if (typeof text !== "string") return null;
  try {
    const list = JSON.parse(text);
    return Array.isArray(list) ? list.filter((k) => typeof k === "string") : null;
  } catch {
    return null;
  }
}

// Items (rail keys, or modules with keyOf giving their rail key) in stored order: named rails by
// their position, the rest after them in their current order.
export function orderByStored(items, stored, keyOf = (x) => x) {
  if (!Array.isArray(stored) || stored.length === 0) return [...items];
  const rank = (key) => {
    const i = stored.indexOf(key);
    return i < 0 ? 999 : i;
  };
  return items.map((item, i) => ({ item, i, r: rank(keyOf(item)) })).sort((a, b) => a.r - b.r || a.i - b.i).map((e) => e.item);
}

// A drop of one rail on another: the dragged key moves right after the target (below its middle)
// or right before it. Null when nothing moves.
export function moveRailKey(current, dragged, target, below) {
  if (!dragged || !target || dragged === target) return null;
  if (!current.includes(dragged) || !current.includes(target)) return null;
  const list = current.filter((k) => k !== dragged);
  const at = list.indexOf(target) + (below ? 1 : 0);
  list.splice(at, 0, dragged);
  return list;
}

// The wheel's vertical travel in pixels for a scroll surface of the given visible height.
export function wheelDeltaPx(deltaY, deltaMode, visibleHeight) {
  if (deltaMode === 1) return deltaY * 16;
  if (deltaMode === 2) return deltaY * visibleHeight;
  return deltaY;
}

// Whether a wheel event keeps its native behaviour: a zoom gesture, no vertical travel, or a
// mostly sideways swipe.
export function wheelLeftNative({ ctrlKey, metaKey, deltaX, deltaY }) {
  if (ctrlKey || metaKey) return true;
  if (!deltaY) return true;
  return Math.abs(deltaX || 0) > Math.abs(deltaY);
}
