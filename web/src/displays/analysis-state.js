// What the host's analysis frames leave for the scope, the spectrum and the output meter: the last
// channels, the last spectrum, the fundamental of the last note, the rate the samples were rendered
// at, and a count of accepted frames that the three drawing loops compare with their own marks.
// DOM-free.

export const SCOPE_SOURCE_MASTER = "master";
export const SCOPE_SOURCES = Object.freeze([
  Object.freeze({ key: SCOPE_SOURCE_MASTER, name: "Master", note: "the instrument's own output, after the FX chain and the master fader" }),
]);

// Frames from a host that does not name its rate were rendered at this one.
export const DEFAULT_HOST_SAMPLE_RATE = 48000;
const RATE_MIN = 1000;
const RATE_MAX = 1536000;

export const analysis = {
  scopeChannels: [],
  spectrumBuf: null,
  lastF0: 0,
  seq: 0,
  hostSampleRate: DEFAULT_HOST_SAMPLE_RATE,
  scopeSource: SCOPE_SOURCE_MASTER,
  pendingPrePeaks: null,
};

// The host writes every value as a finite number.
function floats(list) {
  return new Float32Array(list);
}

// The rate a frame names, or the default for a frame without one (older hosts).
export function frameSampleRate(frame) {
  const r = Number(frame && frame.sampleRate);
  return Number.isFinite(r) && r >= RATE_MIN && r <= RATE_MAX ? r : DEFAULT_HOST_SAMPLE_RATE;
}

// Keeps the peak of the pre-clip peaks gathered since the meter last painted. False for anything
// but a non-empty array.
export function adoptOutputPeaks(frame) {
  const pre = frame && frame.pre;
  if (!Array.isArray(pre) || pre.length === 0) return false;
  const pending = analysis.pendingPrePeaks;
  if (!pending || pending.length !== pre.length) {
    analysis.pendingPrePeaks = pre.map(Number);
    return true;
  }
  pre.forEach((v, i) => {
    const n = Number(v);
    if (Number.isFinite(n) && !(n <= pending[i])) pending[i] = n;
  });
  return true;
}

export function takePendingPrePeaks() {
  const p = analysis.pendingPrePeaks;
  analysis.pendingPrePeaks = null;
  return p;
}

// Takes one "analysis" frame. `side` receives what is not the instruments' own: the voice count
// and the refused audio jacks.
export function adoptAnalysisFrame(frame, side = {}) {
  if (frame === null || typeof frame !== "object") return false;
  const scope = frame.scope;
  if (Array.isArray(scope) && Array.isArray(scope[0])) analysis.scopeChannels = scope.filter(Array.isArray).map(floats);
  if (Array.isArray(frame.spectrum)) analysis.spectrumBuf = floats(frame.spectrum);
  if (Array.isArray(frame.prePeak)) adoptOutputPeaks({ pre: frame.prePeak });
  analysis.hostSampleRate = frameSampleRate(frame);
  analysis.seq += 1;
  if (typeof frame.voices === "number" && side.setVoiceCount) side.setVoiceCount(frame.voices);
  if (typeof frame.audioPatchRejected === "number" && side.setAudioPatchRejected) side.setAudioPatchRejected(frame.audioPatchRejected);
  if (typeof frame.lastNote === "number" && frame.lastNote >= 0) analysis.lastF0 = 440 * 2 ** ((frame.lastNote - 69) / 12);
  return true;
}

function tapData(data) {
  return analysis.scopeSource === SCOPE_SOURCE_MASTER && data ? data : null;
}

// The only ways the three instruments read frame data: nothing unless the master tap is selected
// and the data is not empty.
export function scopeFeed() {
  return tapData(analysis.scopeChannels.length ? analysis.scopeChannels : null);
}

export function spectrumFeed() {
  return tapData(analysis.spectrumBuf && analysis.spectrumBuf.length ? analysis.spectrumBuf : null);
}

export function meterFeed() {
  return scopeFeed();
}

// For tests: back to the state of a fresh page.
export function resetAnalysis() {
  Object.assign(analysis, {
    scopeChannels: [], spectrumBuf: null, lastF0: 0, seq: 0,
    hostSampleRate: DEFAULT_HOST_SAMPLE_RATE, scopeSource: SCOPE_SOURCE_MASTER, pendingPrePeaks: null,
  });
}
