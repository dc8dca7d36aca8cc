// The reverb console's three pictures on their canvases: the level over time after a short sound,
// the decay time across frequency, and the tank's delay modulation. Each drawer takes
// c = {ctx, w, h, dpr}, the palette and its view model (reverb-model.js), and returns the picture's
// texts {label, title, caption}.

const LOW_DB = -60;
// The lowest CSS pixels of the decay picture, where its name stands (style.css: 8 px, 1 px up).
const NAME_BAND_PX = 11;

function line(ctx, points) {
  ctx.beginPath();
  points.forEach(([x, y], i) => (i ? ctx.lineTo(x, y) : ctx.moveTo(x, y)));
}

// A curve over a faint fill down to the floor (the bottom by default) between x0 and x1.
function filledCurve(c, pal, pts, x0, x1, floor = c.h) {
  const { ctx, dpr } = c;
  ctx.fillStyle = pal.fx;
  ctx.globalAlpha = 0.18;
  line(ctx, [[x0, floor], ...pts, [x1, floor]]);
  ctx.fill();
  ctx.globalAlpha = 1;
  ctx.strokeStyle = pal.fx;
  ctx.lineWidth = 1.5 * dpr;
  line(ctx, pts);
  ctx.stroke();
}

function grid(c, pal, xs, bottom = c.h) {
  const { ctx, dpr } = c;
  ctx.strokeStyle = pal.line;
  ctx.lineWidth = dpr;
  for (const x of xs) {
    ctx.beginPath();
    ctx.moveTo(Math.round(x) + 0.5, 0);
    ctx.lineTo(Math.round(x) + 0.5, bottom);
    ctx.stroke();
  }
}

const ms = (v) => (v >= 1000 ? `${(v / 1000).toFixed(2)} s` : `${Math.round(v)} ms`);
const secs = (s) => (Number.isFinite(s) ? (s >= 10 ? `${s.toFixed(0)} s` : `${s.toFixed(1)} s`) : "∞");
const hz = (f) => (f >= 1000 ? `${(f / 1000).toFixed(1)} kHz` : `${Math.round(f)} Hz`);

const ENVELOPE_WORDS = ["", "gated", "reverse swell"];

// Time runs on a square-root axis, so the first reflections and a long tail both show. The
// reflections rise from a floor above the picture's name, which they would otherwise cross.
export function drawReverbDecay(c, pal, v, live = null) {
  const { ctx, w, h, dpr } = c;
  const span = v.spanS;
  const floor = Math.max(h / 2, h - NAME_BAND_PX * dpr);
  const x = (t) => Math.sqrt(Math.max(0, t) / span) * (w - 2 * dpr) + dpr;
  const y = (level) => ((Math.min(0, Math.max(LOW_DB, level)) / LOW_DB) * (floor - 4 * dpr)) + 2 * dpr;
  grid(c, pal, [x(v.pre / 1000)], floor);
  ctx.strokeStyle = pal.muted;
  ctx.lineWidth = Math.max(1, dpr);
  for (const tap of v.taps) {
    if (tap.db <= LOW_DB) continue;
    const tx = Math.round(x(tap.ms / 1000)) + 0.5;
    line(ctx, [[tx, floor], [tx, y(tap.db)]]);
    ctx.stroke();
  }
  const pts = [];
  const n = Math.max(24, Math.round(w / (2 * dpr)));
  for (let i = 0; i <= n; i++) {
    const t = (span * i * i) / (n * n);
    pts.push([x(t), y(v.tailDb(t))]);
  }
  filledCurve(c, pal, pts, x(0), x(span), floor);
  if (live && Number.isFinite(live.tailDb) && live.tailDb > LOW_DB) {
    ctx.strokeStyle = pal.signal;
    ctx.lineWidth = dpr;
    const ly = Math.round(y(live.tailDb)) + 0.5;
    line(ctx, [[0, ly], [w, ly]]);
    ctx.stroke();
  }
  const tail = v.freeze ? "frozen" : `falls 60 dB in ${secs(v.decay)}`;
  const env = ENVELOPE_WORDS[v.envelope] ? `, ${ENVELOPE_WORDS[v.envelope]}` : "";
  const early = v.earlyBypass ? "no early reflections" : `${v.taps.length} early reflections`;
  const caption = v.freeze ? "FREEZE" : `${secs(v.decay)} · pre ${ms(v.pre)}`;
  const title = `Level after a short sound: pre-delay ${ms(v.pre)}, ${early}, then the tail ${tail}${env}`;
  return { label: `Reverb decay: ${title}`, title, caption };
}

// Frequency on a log axis from 20 Hz to 20 kHz, decay time on a log axis from 0.1 s to 30 s.
export function drawReverbTone(c, pal, v) {
  const { ctx, w, h, dpr } = c;
  const x = (f) => (Math.log10(f / 20) / 3) * w;
  const y = (s) => {
    const t = Number.isFinite(s) ? Math.min(30, Math.max(0.1, s)) : 30;
    return (1 - Math.log10(t / 0.1) / Math.log10(300)) * (h - 4 * dpr) + 2 * dpr;
  };
  ctx.fillStyle = pal.inset;
  ctx.globalAlpha = 0.7;
  if (v.lowCut > 20) ctx.fillRect(0, 0, x(v.lowCut), h);
  if (v.highCut < 20000) ctx.fillRect(x(v.highCut), 0, w - x(v.highCut), h);
  ctx.globalAlpha = 1;
  ctx.fillStyle = pal.line;
  if (v.lowCut > 20) ctx.fillRect(Math.round(x(v.lowCut)), 0, dpr, h);
  if (v.highCut < 20000) ctx.fillRect(Math.round(x(v.highCut)), 0, dpr, h);
  grid(c, pal, [x(v.crossover)]);
  const pts = v.rt.map((p) => [x(p.f), y(p.s)]);
  filledCurve(c, pal, pts, 0, w);
  const cuts = [v.lowCut > 20 ? `lows cut below ${hz(v.lowCut)}` : "", v.highCut < 20000 ? `highs cut above ${hz(v.highCut)}` : ""]
    .filter(Boolean).join(", ");
  const title = v.freeze
    ? "Decay time across frequency: frozen, only the damping shortens the highs"
    : `Decay time across frequency: ${secs(v.lowS)} below ${hz(v.crossover)}, ${secs(v.highS)} above, damping shortening the highs${cuts ? `; ${cuts}` : ""}`;
  return { label: `Reverb tone: ${title}`, title, caption: v.freeze ? "FREEZE" : `${secs(v.lowS)} / ${secs(v.highS)}` };
}

export function drawReverbMotion(c, pal, v) {
  const { ctx, w, h, dpr } = c;
  const mid = h / 2;
  const scale = (h / 2 - 3 * dpr) / 1.8; // the full swing of the deepest algorithm fills the box
  ctx.fillStyle = pal.line;
  ctx.fillRect(0, Math.round(mid), w, dpr);
  ctx.lineWidth = Math.max(1, dpr);
  v.lines.forEach((trace, j) => {
    ctx.strokeStyle = j % 2 ? pal.fx : pal.signal;
    ctx.globalAlpha = 0.35 + 0.5 * (1 - j / 8);
    line(ctx, trace.map((d, i) => [(i / (trace.length - 1)) * w, mid - d * scale]));
    ctx.stroke();
  });
  ctx.globalAlpha = 1;
  const kind = v.randomness >= 0.99 ? "random drift" : v.randomness <= 0.01 ? "a sine" : `${Math.round(v.randomness * 100)} % random drift`;
  const title = v.still
    ? "Delay modulation: off, the tank's lines are still"
    : `Delay modulation of the tank's eight lines: ±${v.depthMs.toFixed(2)} ms at ${v.hz.toFixed(2)} Hz, ${kind}`;
  return { label: `Reverb motion: ${title}`, title, caption: v.still ? "still" : `±${v.depthMs.toFixed(2)} ms` };
}
