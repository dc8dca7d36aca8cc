import assert from "node:assert/strict";
import { test } from "node:test";

import {
  DEFAULT_HOST_SAMPLE_RATE, adoptAnalysisFrame, adoptOutputPeaks, analysis, meterFeed, resetAnalysis, takePendingPrePeaks,
} from "../../../../web/src/displays/analysis-state.js";
import { scopeSpan, scopeTrigger, scopeX } from "../../../../web/src/displays/scope-model.js";
import { smoothColumns, specFreqAt, spectrumAxis, spectrumColumns } from "../../../../web/src/displays/spectrum-model.js";

const WINDOW = 2048;
const BANDS = 128;

function sine(hz, rate, n = WINDOW, phase = 0.3) {
  return Array.from({ length: n }, (_, i) => 0.5 * Math.sin((2 * Math.PI * hz * i) / rate + phase));
}

// The host's spectrum of one channel: Hann window, 2048-point transform, the largest bin magnitude
// of each of 128 linear bands, in dB.
function hostSpectrum(samples) {
  const hann = (i) => 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (WINDOW - 1));
  const x = samples.map((v, i) => v * hann(i));
  const mags = new Float64Array(1025);
  for (let k = 0; k <= 1024; k++) {
    let re = 0;
    let im = 0;
    for (let i = 0; i < WINDOW; i++) {
      const a = (-2 * Math.PI * k * i) / WINDOW;
      re += x[i] * Math.cos(a);
      im += x[i] * Math.sin(a);
    }
    mags[k] = Math.hypot(re, im);
  }
  return Array.from({ length: BANDS }, (_, b) => {
    const lo = Math.floor((b * 1025) / BANDS);
    const hi = Math.min(1025, Math.max(Math.floor(((b + 1) * 1025) / BANDS), lo + 1));
    let peak = 0;
    for (let k = lo; k < hi; k++) peak = Math.max(peak, mags[k]);
    return 20 * Math.log10(Math.max(1e-6, peak / 1024));
  });
}

function framePeakFrequency(bands, rate, columns = 600) {
  const levels = smoothColumns(spectrumColumns(bands, columns, rate));
  let best = 0;
  for (let p = 1; p < levels.length; p++) if (levels[p] > levels[best]) best = p;
  return specFreqAt((best + 0.5) / levels.length, spectrumAxis(rate).fMax);
}

test("a frame takes its channels, spectrum, peaks, note and the host's rate; side values go on", () => {
  resetAnalysis();
  const side = { voices: null, mask: null };
  adoptAnalysisFrame({ scope: [[0, 0.5], [0, -0.25]], spectrum: [-10, -20], prePeak: [0.8, 1.2], voices: 3, lastNote: 45, audioPatchRejected: 5, sampleRate: 96000 },
    { setVoiceCount: (n) => { side.voices = n; }, setAudioPatchRejected: (m) => { side.mask = m; } });
  assert.equal(analysis.seq, 1);
  assert.deepEqual(meterFeed().map((c) => [...c]), [[0, 0.5], [0, -0.25]]);
  assert.deepEqual([...analysis.spectrumBuf], [-10, -20]);
  assert.equal(analysis.lastF0, 110);
  assert.equal(analysis.hostSampleRate, 96000);
  assert.deepEqual(side, { voices: 3, mask: 5 });

  // A frame of an older host names no rate; one without a spectrum keeps the last; -1 is no note.
  adoptAnalysisFrame({ scope: [[1]], lastNote: -1, sampleRate: "fast" });
  assert.equal(analysis.hostSampleRate, DEFAULT_HOST_SAMPLE_RATE);
  assert.deepEqual([...analysis.spectrumBuf], [-10, -20]);
  assert.equal(analysis.lastF0, 110);
  adoptAnalysisFrame({ scope: [], sampleRate: 44100 });
  assert.equal(meterFeed().length, 1, "an empty scope list keeps the channels");
  assert.equal(analysis.hostSampleRate, 44100);
});

test("pre-clip peaks gathered between meter frames keep the peak of each channel", () => {
  resetAnalysis();
  assert.equal(adoptOutputPeaks({ pre: [] }), false);
  assert.equal(adoptOutputPeaks({ pre: "1" }), false);
  adoptOutputPeaks({ pre: [0.2, 0.9] });
  adoptOutputPeaks({ pre: [0.5, Number.NaN] });
  adoptOutputPeaks({ pre: [0.1, 0.3] });
  assert.deepEqual(takePendingPrePeaks(), [0.5, 0.9]);
  assert.equal(takePendingPrePeaks(), null);
  adoptOutputPeaks({ pre: [0.4, 0.4] });
  adoptOutputPeaks({ pre: [0.1, 0.2, 0.3] });
  assert.deepEqual(takePendingPrePeaks(), [0.1, 0.2, 0.3], "a new channel count starts again");
});

// The scope's time base and the spectrum's axis follow the host's rate: at 44.1, 48 and 96 kHz a
// 1 kHz sine peaks at 1 kHz and one of its periods spans 1 ms of the 20 ms trace.
for (const rate of [44100, 48000, 96000]) {
  test(`at ${rate} Hz a 1 kHz sine peaks at 1 kHz and one period spans a twentieth of the trace`, () => {
    resetAnalysis();
    const samples = sine(1000, rate);
    adoptAnalysisFrame({ scope: [samples], spectrum: hostSpectrum(samples), sampleRate: rate });
    const rateNow = analysis.hostSampleRate;

    const halfBand = rate / 2 / BANDS / 2;
    const peak = framePeakFrequency(analysis.spectrumBuf, rateNow);
    assert.ok(Math.abs(peak - 1000) <= halfBand, `peak at ${peak.toFixed(1)} Hz`);

    const ch = analysis.scopeChannels[0];
    const start = scopeTrigger(ch);
    const span = scopeSpan(ch.length, start, 20, rateNow);
    const next = start + scopeTrigger(ch.subarray(start + 1)) + 1;
    const width = 1000;
    const period = scopeX(next - start, span, width);
    assert.ok(Math.abs(period - width / 20) < 1.5, `one period spans ${period.toFixed(2)} px of ${width}`);
  });
}

test("at 44.1 kHz a 10 kHz sine is placed by the host's rate, not 48 kHz", () => {
  resetAnalysis();
  const samples = sine(10000, 44100);
  adoptAnalysisFrame({ scope: [samples], spectrum: hostSpectrum(samples), sampleRate: 44100 });
  const peak = framePeakFrequency(analysis.spectrumBuf, analysis.hostSampleRate);
  assert.ok(Math.abs(peak - 10000) <= 44100 / 2 / BANDS / 2, `peak at ${peak.toFixed(0)} Hz`);
});
