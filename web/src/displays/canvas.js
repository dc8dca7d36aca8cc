// Canvas plumbing shared by the displays: sizing the backing store to the laid-out box, the theme's
// colours, and one animation-frame loop that every display steps from.

// Sizes the backing store to the box times the pixel ratio, touching it only when that changed.
// Null when the canvas has no laid-out box (its page or panel is not on show).
export function fitCanvas(canvas) {
  if (!canvas || !canvas.isConnected) return null;
  const cssW = canvas.clientWidth;
  const cssH = canvas.clientHeight;
  if (!cssW || !cssH) return null;
  const dpr = globalThis.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(cssW * dpr));
  const h = Math.max(1, Math.round(cssH * dpr));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  return { w, h, dpr };
}

let rootStyle = null;

// A CSS custom property of the document (the theme's tokens), or the fallback when unset. The
// computed style object is live, so a theme switch shows in the next read.
export function cssVar(name, fallback) {
  if (!globalThis.document) return fallback;
  if (rootStyle === null) rootStyle = getComputedStyle(document.documentElement);
  const v = rootStyle.getPropertyValue(name).trim();
  return v || fallback;
}

const steps = [];
let running = false;

// Adds a step to the page's one animation-frame loop. Steps run in the order added, every frame,
// and not at all while the document is hidden.
export function onAnimationFrame(step) {
  steps.push(step);
  const raf = globalThis.requestAnimationFrame;
  if (running || typeof raf !== "function") return;
  running = true;
  const tick = () => {
    raf(tick);
    if (document.hidden) return;
    for (const s of steps) {
      try {
        s();
      } catch (err) {
        console.error("display step:", err);
      }
    }
  };
  raf(tick);
}

// A canvas that is a replaced part of a display, found by id once.
export function context2d(canvas) {
  return canvas && typeof canvas.getContext === "function" ? canvas.getContext("2d") : null;
}
