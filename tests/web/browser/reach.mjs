// Run inside the page (page.evaluate(reachSurvey)): can a player reach every control? For each
// parameter control and each button of the header, the performance bar and the keyboard dock:
// its region (the title row, the band, the master strip, the VCA stacks, the console pane, the
// keyboard dock, the performance bar) must lie inside the window; every box between the control
// and its region that clips must show it, a scrolling box once scrolled to it; and the control's
// middle, once in view, must be the control itself, not something of another region drawn over it.
// Also: captions cut with an ellipsis, and marks rulers that leave their rail. Returns the faults
// as short texts (empty when every control is reachable and readable). With titleFits, the title row
// must show all it holds without being scrolled sideways (the editor's own sizes). Other regions and
// targets survey another part of the page the same way (the patch browser), without the captions.
export function reachSurvey({ titleFits = false, regions = null, targets = null } = {}) {
  const REGIONS = regions || ".topbar, .perf-band, .master-strip, .vca-stacks, .controls-pane, .keyboard-dock, .perf-bar, .flow-bar";
  const TARGETS = targets || [
    ".app [data-param]",
    ".chrome button", ".perf-bar button", ".keyboard-dock button",
  ].join(", ");
  const onConsole = regions === null;
  const faults = [];
  const name = (n) => n.dataset?.param || n.id || n.getAttribute("aria-label") || n.textContent.trim().slice(0, 24) || n.className;
  const where = (n) => {
    const rail = n.closest("[data-rail]");
    return rail ? `${rail.dataset.rail}/${name(n)}` : name(n);
  };
  const vw = window.innerWidth;
  const vh = window.innerHeight;
  const SLACK = 1;
  const clips = (v) => v !== "visible";
  const scrolls = (v) => v === "auto" || v === "scroll";

  const regionFaults = new Set();
  for (const r of document.querySelectorAll(REGIONS)) {
    if (!r.getClientRects().length) continue;
    const b = r.getBoundingClientRect();
    if (b.left < -SLACK || b.top < -SLACK || b.right > vw + SLACK || b.bottom > vh + SLACK) {
      regionFaults.add(r);
      faults.push(`region ${r.id || r.className.split(" ")[0]} leaves the window (${Math.round(b.left)},${Math.round(b.top)} to ${Math.round(b.right)},${Math.round(b.bottom)} in ${vw}x${vh})`);
    }
  }

  const title = document.querySelector(".topbar");
  if (onConsole && titleFits && title && title.scrollWidth > title.clientWidth + SLACK) {
    faults.push(`the title row needs ${title.scrollWidth - title.clientWidth}px more than its ${title.clientWidth}px`);
  }

  const visible = (n) => n.getClientRects().length > 0 && getComputedStyle(n).visibility !== "hidden";
  // A control's box with everything drawn in it (its caption, readout, ruler, a button's text).
  const extent = (n) => {
    const b = n.getBoundingClientRect();
    let { left, top, right, bottom } = b;
    for (const d of n.querySelectorAll("*")) {
      if (d.closest("svg") !== null && d.tagName.toLowerCase() !== "svg") continue;
      if (d.classList.contains("sr-only") || !d.getClientRects().length) continue;
      const r = d.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      left = Math.min(left, r.left);
      top = Math.min(top, r.top);
      right = Math.max(right, r.right);
      bottom = Math.max(bottom, r.bottom);
    }
    return { left, top, right, bottom, width: right - left, height: bottom - top };
  };
  for (const n of document.querySelectorAll(TARGETS)) {
    if (!visible(n) || n.closest(".patch-floating, .hidden")) continue;
    const region = n.closest(REGIONS);
    if (!region) {
      faults.push(`${where(n)}: in no region`);
      continue;
    }
    if (regionFaults.has(region)) continue;
    // Each clipping box from the control outward: scroll it to the control, then it must show it.
    let lost = null;
    for (let a = n.parentElement; a && !lost; a = a.parentElement) {
      const cs = getComputedStyle(a);
      if (!clips(cs.overflowX) && !clips(cs.overflowY)) {
        if (a === region) break;
        continue;
      }
      const box = a.getBoundingClientRect();
      const inner = {
        left: box.left + a.clientLeft, top: box.top + a.clientTop,
        right: box.left + a.clientLeft + a.clientWidth, bottom: box.top + a.clientTop + a.clientHeight,
      };
      // A scroller's padding keeps what it scrolls to clear of its sticky parts (row labels, the
      // cues on its edges).
      const view = {
        left: inner.left + (parseFloat(cs.scrollPaddingLeft) || 0), top: inner.top + (parseFloat(cs.scrollPaddingTop) || 0),
        right: inner.right - (parseFloat(cs.scrollPaddingRight) || 0), bottom: inner.bottom - (parseFloat(cs.scrollPaddingBottom) || 0),
      };
      let r = extent(n);
      const at = [a.scrollLeft, a.scrollTop];
      if (scrolls(cs.overflowY)) {
        if (r.top < view.top) a.scrollTop -= view.top - r.top;
        else if (r.bottom > view.bottom) a.scrollTop += Math.min(r.bottom - view.bottom, r.top - view.top);
      }
      if (scrolls(cs.overflowX)) {
        if (r.left < view.left) a.scrollLeft -= view.left - r.left;
        else if (r.right > view.right) a.scrollLeft += Math.min(r.right - view.right, r.left - view.left);
      }
      // The page hears of the scroll at once, as it would before a player's next look or click (the
      // cues on a scroller's edges follow it).
      if (a.scrollLeft !== at[0] || a.scrollTop !== at[1]) a.dispatchEvent(new Event("scroll"));
      r = extent(n);
      const outX = clips(cs.overflowX) && (r.left < inner.left - SLACK || r.right > inner.right + SLACK);
      const outY = clips(cs.overflowY) && (r.top < inner.top - SLACK || r.bottom > inner.bottom + SLACK);
      if (outX || outY) {
        const box = a === region ? "its region" : (a.dataset?.rail ? `rail ${a.dataset.rail}` : a.className.split(" ")[0] || a.tagName);
        lost = `${where(n)}: cut by ${box} (${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)})`;
      }
      if (a === region) break;
    }
    if (lost) {
      faults.push(lost);
      continue;
    }
    const r = extent(n);
    const rb = region.getBoundingClientRect();
    if (r.left < rb.left - SLACK || r.top < rb.top - SLACK || r.right > rb.right + SLACK || r.bottom > rb.bottom + SLACK) {
      faults.push(`${where(n)}: spills out of its region ${region.id || region.className.split(" ")[0]}`);
      continue;
    }
    // The middle of the control must hit the control (or what it holds), or a box of its own region
    // that holds it; anything else is drawn over it.
    const own = n.getBoundingClientRect();
    const x = Math.min(vw - 1, Math.max(0, own.left + own.width / 2));
    const y = Math.min(vh - 1, Math.max(0, own.top + own.height / 2));
    const hit = document.elementFromPoint(x, y);
    if (!hit || n.contains(hit) || (hit.contains(n) && hit.closest(REGIONS) === region)) continue;
    const over = hit.closest(REGIONS);
    faults.push(`${where(n)}: covered by ${over && over !== region ? `region ${over.id || over.className.split(" ")[0]}` : (hit.id || hit.className?.baseVal || hit.className || hit.tagName)}`);
  }

  if (!onConsole) return faults;
  // Captions: whole, never cut with an ellipsis.
  for (const c of document.querySelectorAll(".app .knob-label, .app .enum-label")) {
    if (!visible(c) || c.closest(".seq-cell")) continue;
    if (c.scrollWidth > c.clientWidth + 1 || c.scrollHeight > c.clientHeight + 1) faults.push(`caption cut: ${where(c.closest("[data-param]") || c)} "${c.textContent}"`);
  }
  // A performance cell holds its name, whole, and its meter and value.
  for (const cell of document.querySelectorAll(".perf-cell")) {
    if (!visible(cell)) continue;
    const label = cell.querySelector(".perf-name");
    if (label && label.scrollWidth > label.clientWidth + 1) faults.push(`performance cell name cut: "${label.textContent}"`);
    const b = cell.getBoundingClientRect();
    for (const part of cell.children) {
      const r = part.getBoundingClientRect();
      if (r.left < b.left - SLACK || r.right > b.right + SLACK) {
        faults.push(`performance cell "${cell.textContent.trim()}" does not hold its ${part.className.split(" ")[0]}`);
        break;
      }
    }
  }
  // A marks ruler stays inside its rail, each name on one line.
  for (const m of document.querySelectorAll(".app .knob-ruler-mark")) {
    if (!visible(m)) continue;
    const rail = m.closest(".control-module");
    const r = m.getBoundingClientRect();
    const b = rail.getBoundingClientRect();
    if (r.left < b.left + rail.clientLeft - SLACK || r.right > b.right - rail.clientLeft + SLACK || r.height > 14) {
      faults.push(`ruler mark "${m.textContent}" of ${where(m.closest("[data-param]"))} leaves its rail or wraps`);
    }
  }
  return faults;
}
