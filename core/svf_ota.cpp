#include "svf_ota.h"

namespace vn {

void SvfOta::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    reset();
}

void SvfOta::reset() { lastOutput_ = 0.0f; }

void SvfOta::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void SvfOta::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, 4.0f); }

void SvfOta::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

void SvfOta::tick(const float* in, float* out) {
    lastOutput_ = in[0];
    out[0] = in[0];
}

}  // namespace vn
