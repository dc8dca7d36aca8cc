#include "xpander.h"

namespace vn {

void Xpander::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    reset();
}

void Xpander::reset() { lastOutput_ = 0.0f; }

void Xpander::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void Xpander::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, 4.2f); }

void Xpander::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

void Xpander::tick(const float* in, float* out) {
    lastOutput_ = in[0];
    out[0] = in[0];
}

}  // namespace vn
