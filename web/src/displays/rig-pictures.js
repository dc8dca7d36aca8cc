// The rig slots' live pictures, drawn on a canvas at every effect-meter frame: the amp's valve with
// the in/out waveform pair, the pedal's transfer curve, the cabinet's drivers, microphone and
// measured response, and the cabinet room's plan and reflectogram. Each drawer takes
// c = {ctx, w, h, dpr}, the palette and a view model, and returns the picture's texts.

import { ampTexts, cabRoomTexts, cabTexts, stompTexts } from "./rig-texts.js";
import { FLOOR_DB } from "./fx-meters.js";
import { CAB_ROOM_MAX_READ_MS } from "./rig-rooms.js";

function withAlpha(ctx, alpha, fn) {
  const a = ctx.globalAlpha;
  ctx.globalAlpha = a * alpha;
  fn();
  ctx.globalAlpha = a;
}

// The channels of a "#rrggbb" or "rgb(r, g, b)" colour, or null.
function channels(color) {
  const text = String(color).trim();
  const hex = /^#([0-9a-f]{6})$/i.exec(text);
  if (hex) {
    const n = parseInt(hex[1], 16);
    return [n >> 16, (n >> 8) & 255, n & 255];
  }
  const rgb = /^rgba?\(\s*([\d.]+)[,\s]+([\d.]+)[,\s]+([\d.]+)/i.exec(text);
  return rgb ? [Number(rgb[1]), Number(rgb[2]), Number(rgb[3])] : null;
}

function mixToWhite(color, amount) {
  const ch = channels(color);
  if (!ch) return color;
  const [r, g, b] = ch.map((v) => Math.round(v + (255 - v) * amount));
  return `rgb(${r}, ${g}, ${b})`;
}

function withOpacity(color, alpha) {
  const ch = channels(color);
  return ch ? `rgba(${ch[0]}, ${ch[1]}, ${ch[2]}, ${Math.max(0, Math.min(1, alpha))})` : color;
}

function roundRect(ctx, x, y, w, h, r) {
  const rr = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + rr, y);
  ctx.arcTo(x + w, y, x + w, y + h, rr);
  ctx.arcTo(x + w, y + h, x, y + h, rr);
  ctx.arcTo(x, y + h, x, y, rr);
  ctx.arcTo(x, y, x + w, y, rr);
  ctx.closePath();
}

const heightOf = (c) => c.hInner ?? c.h;
const shapeColour = (pal, m) => (m.state === "hot" ? pal.hot : m.state === "off" || m.state === "idle" ? pal.muted : pal.fx);

function envelopePeak(env) {
  let p = 0;
  for (let i = 0; i < env.min.length; i++) p = Math.max(p, Math.abs(env.min[i]), Math.abs(env.max[i]));
  return Math.min(p, 1e3);
}

// The slot's input (outline) and output (band) traces on one scale, between x0 and x1.
export function drawFxStagePair(c, pal, m, x0, x1) {
  if (!m.known || !m.inBoundary || !m.outBoundary) return;
  const { ctx, dpr } = c;
  const h = heightOf(c);
  const inEnv = m.inBoundary;
  const outEnv = m.outBoundary;
  const refIn = Math.max(envelopePeak(inEnv), 1e-4);
  const floor = FLOOR_DB;
  const outDiv = m.inRmsDb > floor && m.outRmsDb > floor ? 10 ** ((m.outRmsDb - m.inRmsDb) / 20) : Math.max(1e-4, envelopePeak(outEnv)) / refIn;
  const cols = inEnv.min.length;
  const x = (i) => x0 + ((x1 - x0) * i) / Math.max(1, cols - 1);
  const y = (v, scale) => h / 2 - Math.max(-1.1, Math.min(1.1, v / scale)) * (h / 2) * 0.8;
  withAlpha(ctx, 0.45, () => {
    ctx.fillStyle = m.hot ? pal.hot : pal.signal;
    ctx.beginPath();
    for (let i = 0; i < cols; i++) ctx.lineTo(x(i), y(outEnv.max[i] / outDiv, refIn));
    for (let i = cols - 1; i >= 0; i--) ctx.lineTo(x(i), y(outEnv.min[i] / outDiv, refIn));
    ctx.closePath();
    ctx.fill();
  });
  withAlpha(ctx, 0.75, () => {
    ctx.strokeStyle = pal.muted;
    ctx.lineWidth = Math.max(1, dpr);
    ctx.beginPath();
    for (let i = 0; i < cols; i++) ctx.lineTo(x(i), y(inEnv.max[i], refIn));
    ctx.moveTo(x(0), y(inEnv.min[0], refIn));
    for (let i = 0; i < cols; i++) ctx.lineTo(x(i), y(inEnv.min[i], refIn));
    ctx.stroke();
  });
}

export function drawFxAmp(c, pal, m) {
  const { ctx, w, dpr } = c;
  const h = heightOf(c);
  const pad = 4 * dpr;
  const tubeW = Math.min(0.42 * w, 1.1 * h);
  const cx = pad + tubeW / 2;
  const cy = h / 2;
  const bw = tubeW / 2;
  const bh = 0.74 * h;
  const hotState = m.state === "hot";
  const heat = mixToWhite(hotState ? pal.hot : pal.heat, m.clip * (hotState ? 0.6 : 0.75));
  if (m.glow > 0.02) {
    const r = Math.max(1, Math.min(2.1 * bw, cy, h - cy, cx) * (0.72 + 0.28 * m.rail));
    const g = ctx.createRadialGradient(cx, cy, 0, cx, cy, r);
    g.addColorStop(0, withOpacity(heat, 0.8 * m.glow));
    g.addColorStop(0.55, withOpacity(heat, 0.3 * m.glow));
    g.addColorStop(1, withOpacity(heat, 0));
    ctx.fillStyle = g;
    ctx.beginPath();
    ctx.arc(cx, cy, r, 0, 2 * Math.PI);
    ctx.fill();
  }
  ctx.strokeStyle = m.glow > 0.35 ? heat : shapeColour(pal, m);
  ctx.lineWidth = Math.max(1, dpr);
  roundRect(ctx, cx - bw / 2, cy - bh / 2, bw, bh, bw / 2);
  ctx.stroke();
  ctx.strokeStyle = pal.line;
  ctx.strokeRect(cx - (0.52 * bw) / 2, cy - (0.56 * bh) / 2, 0.52 * bw, 0.56 * bh);
  ctx.strokeStyle = m.glow > 0.02 ? heat : pal.line;
  ctx.lineWidth = (0.8 + 2.2 * m.glow) * dpr;
  ctx.beginPath();
  for (let i = 0; i <= 16; i++) {
    const t = i / 16;
    ctx.lineTo(cx + Math.sin(3 * Math.PI * t) * 0.19 * bw, cy - bh / 4 + t * (bh / 2));
  }
  ctx.stroke();
  ctx.strokeStyle = pal.line;
  ctx.lineWidth = Math.max(1, dpr);
  ctx.beginPath();
  for (const dx of [-0.2, 0.2]) {
    ctx.moveTo(cx + dx * bw, cy + bh / 2);
    ctx.lineTo(cx + dx * bw, Math.min(h, cy + bh / 2 + 3 * dpr));
  }
  ctx.stroke();
  if (m.known && m.rail < 0.995) {
    const rw = 0.7 * tubeW;
    const rx = cx - rw / 2;
    const ry = h - 3 * dpr;
    ctx.fillStyle = pal.inset;
    ctx.fillRect(rx, ry, rw, 2 * dpr);
    ctx.fillStyle = pal.heat;
    ctx.fillRect(rx, ry, (rw * (m.rail - 0.2)) / 0.8, 2 * dpr);
  }
  drawFxStagePair(c, pal, m, pad + tubeW + pad, w - pad);
  return ampTexts(m);
}

export function stompTransfer(x, m) {
  const g = x * m.gain * (1 - 0.55 * m.cleanup);
  return Math.tanh(g) * (1 - m.hard) + Math.max(-1, Math.min(1, g)) * m.hard;
}

export function drawFxStomp(c, pal, m) {
  const { ctx, w, dpr } = c;
  const h = heightOf(c);
  const cw = Math.round(0.46 * w);
  const xMax = 2.4 / Math.max(0.05, m.gain);
  const px = (x) => ((x / xMax + 1) / 2) * cw;
  const py = (y) => h / 2 - y * (h / 2) * 0.86;
  ctx.strokeStyle = pal.line;
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(0, h / 2);
  ctx.lineTo(cw, h / 2);
  ctx.moveTo(cw / 2, 0);
  ctx.lineTo(cw / 2, h);
  ctx.stroke();
  if (m.measured) {
    const e = Math.min(10 ** (m.inDb / 20), xMax);
    ctx.fillStyle = pal.signal;
    withAlpha(ctx, 0.14, () => ctx.fillRect(px(-e), 0, px(e) - px(-e), h));
    ctx.strokeStyle = pal.signal;
    withAlpha(ctx, 0.55, () => {
      ctx.beginPath();
      ctx.moveTo(px(-e), 0);
      ctx.lineTo(px(-e), h);
      ctx.moveTo(px(e), 0);
      ctx.lineTo(px(e), h);
      ctx.stroke();
    });
  }
  if (m.clip > 0.005) {
    let edge = null;
    for (let i = 0; i <= 60; i++) {
      const x = (i / 60) * xMax;
      if (Math.abs(stompTransfer(x, m)) > 0.93) {
        edge = x;
        break;
      }
    }
    if (edge !== null) {
      ctx.fillStyle = pal.hot;
      withAlpha(ctx, 0.1 + 0.45 * m.clip, () => {
        ctx.fillRect(px(edge), 0, cw - px(edge), h);
        ctx.fillRect(0, 0, px(-edge), h);
      });
    }
  }
  ctx.strokeStyle = shapeColour(pal, m);
  ctx.lineWidth = 1.5 * dpr;
  ctx.beginPath();
  for (let i = 0; i <= 100; i++) {
    const x = -xMax + (2 * xMax * i) / 100;
    ctx.lineTo(px(x), py(stompTransfer(x, m)));
  }
  ctx.stroke();
  drawFxStagePair(c, pal, m, cw + 4 * dpr, w - 4 * dpr);
  return stompTexts(m);
}

export function cabDriverGrid(n) {
  const cols = n >= 8 ? 4 : n >= 4 ? 2 : n;
  return { cols, rows: Math.ceil(n / cols), drawn: Math.min(16, n) };
}

export function drawFxCab(c, pal, m) {
  const { ctx, w, dpr } = c;
  const h = heightOf(c);
  const bw = Math.round(0.34 * w);
  const n = Math.max(1, m.drivers);
  const grid = cabDriverGrid(n);
  const cellW = bw / grid.cols;
  const cellH = h / grid.rows;
  const base = Math.min(cellW, cellH) * 0.42 * Math.min(1.05, Math.max(0.4, (0.85 * m.coneIn) / 12 + 0.2));
  const r = Math.min(base * (0.72 + 0.5 * m.size), 0.47 * cellW, 0.47 * cellH);
  const push = m.known ? m.excursion : 0;
  ctx.strokeStyle = pal.line;
  ctx.lineWidth = 1;
  ctx.strokeRect(0.5, 0.5, bw - 1, h - 1);
  for (let i = 0; i < grid.drawn; i++) {
    const x = cellW * (i % grid.cols + 0.5);
    const y = cellH * (Math.floor(i / grid.cols) + 0.5);
    ctx.strokeStyle = shapeColour(pal, m);
    ctx.beginPath();
    ctx.arc(x, y, r, 0, 2 * Math.PI);
    ctx.stroke();
    withAlpha(ctx, 0.45 + 0.5 * push, () => {
      ctx.beginPath();
      ctx.arc(x, y, 0.66 * r * (1 + 0.42 * push), 0, 2 * Math.PI);
      ctx.stroke();
    });
    ctx.fillStyle = shapeColour(pal, m);
    withAlpha(ctx, 0.3 + 0.7 * push, () => {
      ctx.beginPath();
      ctx.arc(x, y, 0.27 * r * (1 + 0.6 * push), 0, 2 * Math.PI);
      ctx.fill();
    });
    if (i === 0) {
      const d = 0.92 * r * Math.min(1, m.micPos / 3);
      const mx = x + d * Math.SQRT1_2;
      const my = y - d * Math.SQRT1_2;
      ctx.fillStyle = pal.signal;
      ctx.beginPath();
      ctx.arc(mx, my, 2.2 * dpr, 0, 2 * Math.PI);
      ctx.fill();
      if (m.micPos > 3) {
        const len = (3.5 + 6 * (m.micPos - 3)) * dpr;
        ctx.strokeStyle = pal.signal;
        ctx.beginPath();
        ctx.moveTo(mx, my);
        ctx.lineTo(mx + len * Math.SQRT1_2, my - len * Math.SQRT1_2);
        ctx.stroke();
      }
    }
  }
  const x0 = bw + 4 * dpr;
  const x1 = w - 2 * dpr;
  const yDb = (db) => ((12 - Math.max(-48, Math.min(12, db))) / 60) * h;
  const curve = m.respDb ? Array.from(m.respDb) : Array(33).fill(0);
  const xAt = (i) => (m.respDb ? x0 + ((i + 0.5) / curve.length) * (x1 - x0) : x0 + (i / 32) * (x1 - x0));
  ctx.strokeStyle = pal.fx;
  ctx.lineWidth = Math.max(1, dpr);
  ctx.beginPath();
  curve.forEach((db, i) => ctx.lineTo(xAt(i), yDb(db)));
  ctx.stroke();
  if (m.respDb) {
    ctx.fillStyle = pal.fx;
    withAlpha(ctx, 0.16, () => {
      ctx.beginPath();
      curve.forEach((db, i) => ctx.lineTo(xAt(i), yDb(db)));
      ctx.lineTo(xAt(curve.length - 1), h);
      ctx.lineTo(xAt(0), h);
      ctx.closePath();
      ctx.fill();
    });
  }
  if (m.known && m.roomDb > -60) {
    const y = yDb(m.roomDb);
    ctx.strokeStyle = pal.muted;
    ctx.setLineDash([3 * dpr, 3 * dpr]);
    ctx.beginPath();
    ctx.moveTo(x0, y);
    ctx.lineTo(x1, y);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.fillStyle = pal.muted;
    withAlpha(ctx, 0.08, () => ctx.fillRect(x0, y, x1 - x0, h - y));
  }
  if (m.lowDb > FLOOR_DB) {
    const x = x0 + (Math.log(120 / 20) / Math.log(1000)) * (x1 - x0);
    ctx.strokeStyle = pal.heat;
    ctx.beginPath();
    ctx.moveTo(x, h);
    ctx.lineTo(x, h - m.excursion * h);
    ctx.stroke();
  }
  return cabTexts(m);
}

export function cabRoomTimeX(t) {
  return Math.log(1 + t / 4) / Math.log(1 + CAB_ROOM_MAX_READ_MS / 4);
}

export function drawFxCabRoom(c, pal, m) {
  const { ctx, w, dpr } = c;
  const h = heightOf(c);
  const pad = 3 * dpr;
  const [rw, rd] = m.geometry.dims;
  const aspect = Math.min(8, Math.max(1 / 8, rw / rd));
  const boxW = Math.round(0.56 * w) - pad;
  let pw = boxW;
  let ph = pw / aspect;
  if (ph > h - 2 * pad) {
    ph = h - 2 * pad;
    pw = ph * aspect;
  }
  const ox = pad + (boxW - pw) / 2;
  const oy = pad + (h - 2 * pad - ph) / 2;
  const px = (x) => ox + (x / rw) * pw;
  const py = (y) => oy + ph - (y / rd) * ph;
  const ink = m.blend === 0 ? pal.muted : pal.fx;
  ctx.strokeStyle = ink;
  ctx.lineWidth = 1;
  ctx.strokeRect(ox, oy, pw, ph);
  const [cabX, cabY] = m.geometry.cab;
  const [micX, micY] = m.geometry.mic;
  // The four first-order paths: cabinet to a wall point to the pair, by the mirror image.
  const bounces = [
    [0, (cabY * micX + micY * cabX) / (cabX + micX)],
    [rw, (cabY * (rw - micX) + micY * (rw - cabX)) / (2 * rw - cabX - micX)],
    [(cabX * (rd - micY) + micX * (rd - cabY)) / (2 * rd - cabY - micY), rd],
    [(cabX * micY + micX * cabY) / (cabY + micY), 0],
  ];
  withAlpha(ctx, 0.5, () => {
    ctx.beginPath();
    for (const [bx, by] of bounces) {
      ctx.moveTo(px(cabX), py(cabY));
      ctx.lineTo(px(bx), py(by));
      ctx.lineTo(px(micX), py(micY));
    }
    ctx.stroke();
  });
  ctx.fillStyle = ink;
  const s = 2.4 * dpr;
  ctx.fillRect(px(cabX) - s, py(cabY) - s, 2 * s, 2 * s);
  for (const dx of [-2.2 * dpr, 2.2 * dpr]) {
    ctx.beginPath();
    ctx.arc(px(micX) + dx, py(micY), 1.5 * dpr, 0, 2 * Math.PI);
    ctx.fill();
  }
  const x0 = Math.round(0.56 * w) + pad;
  const x1 = w - pad;
  const base = h - pad;
  const peak = m.taps.reduce((p, t) => Math.max(p, t.gain), 0) || 1;
  ctx.strokeStyle = ink;
  withAlpha(ctx, m.blend, () => {
    ctx.beginPath();
    for (const t of m.taps) {
      const x = x0 + cabRoomTimeX(Math.min(CAB_ROOM_MAX_READ_MS, t.delay * m.size)) * (x1 - x0);
      ctx.moveTo(x, base);
      ctx.lineTo(x, base - (t.gain / peak) * (base - pad));
    }
    ctx.stroke();
  });
  withAlpha(ctx, 0.32, () => {
    ctx.beginPath();
    ctx.moveTo(x0, base);
    ctx.lineTo(x1, base);
    ctx.stroke();
  });
  return cabRoomTexts(m);
}
