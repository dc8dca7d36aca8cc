// Canvas plumbing shared by the displays: the laid-out size of each canvas (kept by a resize
// observer, so drawing never forces a layout), whether a display is on screen (kept by an
// intersection observer, so nothing is drawn that nobody sees), the theme's colours (read once per
// theme), and the page's display frame, which runs only when something asked for it.

const sizes = new WeakMap(); // canvas -> {cssW, cssH}
const redrawOnResize = new WeakMap(); // canvas -> function
let observer = null;

// Elements known to be outside the window (scrolled away, or on a part of the console not shown).
// An element not yet reported counts as on screen, as does every element where the browser has no
// intersection observer.
const offScreen = new WeakSet();
const onShow = new WeakMap(); // element -> function run when it comes on screen
const onHide = new WeakMap(); // element -> function run when it leaves the screen
let visibility = null;

function watchVisibility(node) {
  if (visibility === null) {
    if (typeof globalThis.IntersectionObserver !== "function") return;
    visibility = new IntersectionObserver((entries) => {
      for (const e of entries) {
        if (e.isIntersecting) {
          if (!offScreen.has(e.target)) continue;
          offScreen.delete(e.target);
          const show = onShow.get(e.target);
          if (show) afterNextFrame(show);
        } else if (!offScreen.has(e.target)) {
          offScreen.add(e.target);
          const hide = onHide.get(e.target);
          if (hide) afterNextFrame(hide);
        }
      }
    });
  }
  visibility.observe(node);
}

// Runs show in the display frame after the element comes on screen again, and hide (when given)
// in the one after it leaves.
export function watchOnScreen(node, show, hide) {
  if (!node) return;
  if (!onShow.has(node)) watchVisibility(node);
  onShow.set(node, show);
  if (hide) onHide.set(node, hide);
}

export function isOnScreen(node) {
  return !offScreen.has(node);
}

function observe(canvas) {
  if (observer === null) {
    if (typeof globalThis.ResizeObserver !== "function") return false;
    observer = new ResizeObserver((entries) => {
      for (const e of entries) {
        const box = e.contentRect;
        sizes.set(e.target, { cssW: box.width, cssH: box.height });
        const redraw = redrawOnResize.get(e.target);
        if (redraw) afterNextFrame(redraw);
      }
    });
  }
  observer.observe(canvas);
  sizes.set(canvas, null);
  return true;
}

// Registers a canvas with its drawing: it is drawn again whenever its laid-out box changes and
// whenever it comes back on screen.
export function watchCanvas(canvas, redraw) {
  redrawOnResize.set(canvas, redraw);
  if (!sizes.has(canvas)) observe(canvas);
  watchOnScreen(canvas, redraw);
}

// Sizes the backing store to the box times the pixel ratio, touching it only when that changed.
// Null while the canvas has no laid-out box (its page or panel is not on show), while it is off
// screen, or before its first measurement: the caller then draws nothing.
export function fitCanvas(canvas) {
  if (!canvas || !canvas.isConnected || offScreen.has(canvas)) return null;
  if (!sizes.has(canvas) && !observe(canvas)) sizes.set(canvas, { cssW: canvas.clientWidth, cssH: canvas.clientHeight });
  const size = sizes.get(canvas);
  if (!size || !size.cssW || !size.cssH) return null;
  const dpr = globalThis.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(size.cssW * dpr));
  const h = Math.max(1, Math.round(size.cssH * dpr));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  return { w, h, dpr };
}

let colours = new Map();
let themeWatched = false;
const themeListeners = [];

// Runs fn after every theme change (the colours every display reads changed).
export function onThemeChange(fn) {
  themeListeners.push(fn);
}

function watchTheme() {
  themeWatched = true;
  if (typeof globalThis.MutationObserver !== "function") return;
  new MutationObserver(() => {
    colours = new Map();
    for (const fn of themeListeners) fn();
  }).observe(document.documentElement, { attributes: true });
}

// A CSS custom property of the document (the theme's tokens), or the fallback when unset.
export function cssVar(name, fallback) {
  if (!globalThis.document) return fallback;
  if (!themeWatched) watchTheme();
  let v = colours.get(name);
  if (v === undefined) {
    v = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    colours.set(name, v);
  }
  return v || fallback;
}

// Frames arrive from the host on its 33 ms tick, each stream on its own ticks (analysis every
// 100 ms, the others every 67 ms), so something new comes on every tick: one display frame per
// tick at most paints what arrived since the last, and frames that arrive together (a backlog)
// share one.
export const MIN_FRAME_GAP_MS = 25;

const steps = [];
const once = new Set();
let scheduled = false;
let lastTick = -Infinity;

const now = () => (globalThis.performance ? performance.now() : Date.now());

function tick() {
  scheduled = false;
  if (globalThis.document && document.hidden) return;
  lastTick = now();
  const jobs = [...once];
  once.clear();
  for (const job of jobs) run(job);
  let again = false;
  for (const s of steps) again = run(s) === true || again;
  if (again) requestDisplayFrame();
}

function run(fn) {
  try {
    return fn();
  } catch (err) {
    console.error("display step:", err);
    return false;
  }
}

// Asks for one display frame: every step runs once then. Nothing runs while nothing asks, and
// nothing while the document is hidden (it asks again when it is shown).
export function requestDisplayFrame() {
  const raf = globalThis.requestAnimationFrame;
  if (scheduled || typeof raf !== "function") return;
  scheduled = true;
  const wait = lastTick + MIN_FRAME_GAP_MS - now();
  if (wait > 4) setTimeout(() => raf(tick), wait);
  else raf(tick);
}

// Adds a step to every display frame. A step that returns true asks for the next frame.
export function onDisplayFrame(step) {
  steps.push(step);
  if (steps.length === 1 && globalThis.document) {
    document.addEventListener("visibilitychange", () => {
      if (!document.hidden) requestDisplayFrame();
    });
  }
  requestDisplayFrame();
}

// Runs fn once in the next display frame.
export function afterNextFrame(fn) {
  once.add(fn);
  requestDisplayFrame();
}

export function context2d(canvas) {
  return canvas && typeof canvas.getContext === "function" ? canvas.getContext("2d") : null;
}
