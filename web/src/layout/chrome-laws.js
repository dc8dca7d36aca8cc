// The small laws of the chrome above the pages: VCA 2's "On" dot, the Warmth knob's saturation
// ring and the spacing of the band's lines. DOM-free.

// VCA 2 is in the voice's graph while its Volume is above 0 or its In socket is off NORM.
export function outbEngaged(level, input) {
  return Number(level) > 0 || Math.round(Number(input)) > 0;
}

function clamp01(v) {
  return Math.min(1, Math.max(0, v));
}

// Extents (fractions of the 270-degree travel) of the Warmth ring's underlay and fill, from the
// chain head's latest meter frame {headInDb, headOutDb, sleeping, enabled} and the knob's
// normalised position. The underlay follows the head's input on the -40 to +14 dBFS axis; the fill
// is the squash, full at 6 dB.
export function warmthRing(frame, warmthNorm) {
  const live = Boolean(frame) && Number.isFinite(frame.headInDb) && !frame.sleeping && Boolean(frame.enabled);
  const level = live ? clamp01((frame.headInDb + 40) / 54) : 0;
  const out = live && Number.isFinite(frame.headOutDb) ? frame.headOutDb : live ? frame.headInDb : 0;
  const squash = live ? Math.max(0, frame.headInDb - out) : 0;
  const warmth = clamp01(Number(warmthNorm) || 0);
  return { live, level, heat: clamp01(squash / 6), underlay: warmth * (0.25 + 0.75 * level) };
}

// An arc shorter than this is not drawn.
export const WARMTH_ARC_MIN = 0.005;

// The band's lines. items: one per band child with a box {top, bottom, width} and, for a group
// wrapper, memberWidths. Returns per item "center", {gap} (a group wrapper's column gap, in the
// same units as the widths) or null (left alone).
export function planBandLines(items, contentWidth, baseGap) {
  const actions = items.map(() => null);
  const order = items.map((it, i) => i).filter((i) => items[i].width > 0 && items[i].bottom > items[i].top)
    .sort((a, b) => items[a].top - items[b].top);
  const lines = [];
  let line = null;
  for (const i of order) {
    const it = items[i];
    if (!line || it.top >= line.bottom - 0.5) {
      line = { members: [i], bottom: it.bottom };
      lines.push(line);
    } else {
      line.members.push(i);
      line.bottom = Math.max(line.bottom, it.bottom);
    }
  }
  for (const { members } of lines) {
    const groups = members.filter((i) => Array.isArray(items[i].memberWidths));
    if (members.length === 1 && groups.length === 0) {
      actions[members[0]] = "center";
      continue;
    }
    if (groups.length === 0) continue;
    let count = 0;
    let sum = 0;
    for (const i of members) {
      const widths = items[i].memberWidths;
      if (widths) {
        count += widths.length;
        sum += widths.reduce((a, b) => a + b, 0);
      } else {
        count++;
        sum += items[i].width;
      }
    }
    if (count < 2) continue;
    const gap = Math.max(baseGap, (contentWidth - sum) / (count - 1) - 0.25);
    for (const i of groups) actions[i] = { gap };
  }
  return actions;
}
