#include "filter_comb.h"

namespace vn {

void Comb::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    reset();
}

void Comb::reset() { lastOutput_ = 0.0f; }

void Comb::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void Comb::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, 1.0f); }

void Comb::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

void Comb::tick(const float* in, float* out) {
    lastOutput_ = in[0];
    out[0] = in[0];
}

}  // namespace vn
