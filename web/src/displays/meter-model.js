// The master output meter: per channel the frame's peak, a hold marker that waits 1.5 s and then
// falls at 20 dB per second, the pre-clip figure the output stage was handed, and a clip latch.
// DOM-free.

export const METER_MIN_DB = -60;
export const METER_MAX_DB = 24;
export const METER_CLIP_LEVEL = 1.0;
export const METER_KNEE_LEVEL = 0.75;
export const METER_HOLD_MS = 1500;
export const METER_RELEASE_DB_PER_S = 20;
export const METER_CHANNEL_NAMES = Object.freeze(["L", "R", "3", "4"]);

export const meterState = { channels: [], frames: 0, softClip: true };

export function toDb(v) {
  return v > 1e-9 ? 20 * Math.log10(v) : METER_MIN_DB;
}

function newChannel(now) {
  return { peak: 0, hold: 0, holdAt: now, held: 0, clipped: false, pre: 0 };
}

function peakOf(samples) {
  let peak = 0;
  for (let i = 0; i < samples.length; i++) {
    const a = Math.abs(samples[i]);
    if (a > peak) peak = a;
  }
  return peak;
}

// A hold marker past its wait falls from the held level toward the channel's peak.
function fall(ch, now) {
  if (now - ch.holdAt <= METER_HOLD_MS) return;
  const fallDb = (METER_RELEASE_DB_PER_S * (now - ch.holdAt - METER_HOLD_MS)) / 1000;
  ch.hold = Math.max(ch.peak, ch.held * 10 ** (-fallDb / 20));
}

export function meterIngest(channels, now, prePeaks) {
  const list = meterState.channels;
  channels.forEach((samples, c) => {
    if (!list[c]) list[c] = newChannel(now);
    const ch = list[c];
    const peak = peakOf(samples);
    const given = prePeaks ? Number(prePeaks[c]) : NaN;
    ch.peak = peak;
    ch.pre = Number.isFinite(given) ? Math.abs(given) : peak;
    if (peak >= ch.hold) {
      ch.hold = peak;
      ch.held = peak;
      ch.holdAt = now;
    } else {
      fall(ch, now);
    }
    if (ch.pre >= METER_CLIP_LEVEL) ch.clipped = true;
  });
  list.length = channels.length;
  meterState.frames += 1;
}

// Whether a hold marker is still on its way down to its channel's peak, above the bar's floor.
export function meterFalling() {
  const floor = 10 ** (METER_MIN_DB / 20);
  return meterState.channels.some((ch) => ch.hold > ch.peak && ch.hold > floor);
}

// The holds' fall between frames: once the frames stop (the host sends none while nothing
// changes) the markers still come down to where the last frame left the peaks.
export function meterRelease(now) {
  for (const ch of meterState.channels) fall(ch, now);
}

export function resetMeterClip() {
  for (const ch of meterState.channels) ch.clipped = false;
}

export function channelName(i, count) {
  if (count < 2) return "SUM";
  return i < METER_CHANNEL_NAMES.length ? METER_CHANNEL_NAMES[i] : String(i + 1);
}

export function meterModel() {
  const count = meterState.channels.length;
  return meterState.channels.map((ch, i) => ({
    name: channelName(i, count),
    peakDb: toDb(ch.peak),
    holdDb: toDb(ch.hold),
    clipped: ch.clipped,
    pre: ch.pre,
    preDb: toDb(ch.pre),
    knee: meterSoftClipState() && ch.pre > METER_KNEE_LEVEL,
    over: ch.pre >= METER_CLIP_LEVEL,
  }));
}

export function setMeterSoftClipState(on) {
  meterState.softClip = Boolean(on);
}

export function meterSoftClipState() {
  return meterState.softClip;
}

// Where the bar's fill ends and the hold marker sits, as a share of the bar (0 to 1).
export function meterFraction(db) {
  return Math.max(0, Math.min(1, (db - METER_MIN_DB) / (METER_MAX_DB - METER_MIN_DB)));
}

// The same in percent of the bar with two decimals.
export function meterPercent(db) {
  return `${(meterFraction(db) * 100).toFixed(2)}%`;
}

export function meterRowTitle(row, softClip) {
  const pre = row.pre.toFixed(2);
  const db = row.preDb.toFixed(1);
  if (row.over && softClip) return `Over: the output stage was handed ${pre} (${db} dBFS) — turn the master down`;
  if (row.over) {
    return `Over: the output reached ${pre} (${db} dBFS), past full scale. ` +
      "Velorin passes it through unclipped; turn the master or the track down";
  }
  if (row.knee) return `Limiting: the output stage was handed ${pre}, above its ${METER_KNEE_LEVEL} threshold`;
  return "Output level";
}

export function meterClipTitle(softClip) {
  return softClip
    ? "The output stage was handed full scale or more since this was last reset — " +
        "click to clear. The rail turns amber while the soft clip is merely limiting."
    : "The output went past full scale since this was last reset — click to clear. " +
        "Velorin passes it through unclipped, so turn the master or the track down.";
}

// For tests.
export function resetMeter() {
  meterState.channels = [];
  meterState.frames = 0;
  meterState.softClip = true;
}
