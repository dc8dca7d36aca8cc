// The displays' entry from the host bridge: the analysis frame's intake, and the start of every
// display's step in the page's one animation-frame loop.

import { hooks, provideHooks } from "../page/hooks.js";
import { adoptAnalysisFrame, adoptOutputPeaks } from "./analysis-state.js";
import { requestDisplayFrame } from "./canvas.js";
import { watchFxMeterDisplays } from "./fx-wanted.js";
import { startModDisplayLoop } from "./mod-display.js";
import { startMeterLoop } from "./output-meter.js";
import { startScopeLoops } from "./scope-panel.js";

export function adoptAnalysis(frame) {
  requestDisplayFrame();
  return adoptAnalysisFrame(frame, {
    setVoiceCount: (n) => hooks.setVoiceCount(n),
    setAudioPatchRejected: (mask) => hooks.setAudioPatchRejected(mask),
  });
}

let started = false;

export function startDisplayLoops() {
  if (started) return;
  started = true;
  startScopeLoops();
  startMeterLoop();
  startModDisplayLoop();
  watchFxMeterDisplays();
}

provideHooks({ adoptAnalysis, adoptOutputPeaks, startDisplayLoops });
