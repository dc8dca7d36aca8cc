#include "filter_lowpass_gate.h"

namespace vn {

void LowpassGate::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    reset();
}

void LowpassGate::reset() { lastOutput_ = 0.0f; }

void LowpassGate::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void LowpassGate::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, 4.0f); }

void LowpassGate::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

void LowpassGate::tick(const float* in, float* out) {
    lastOutput_ = in[0];
    out[0] = in[0];
}

}  // namespace vn
