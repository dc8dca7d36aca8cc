#include "filter_ladder.h"

namespace vn {

void Ladder::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    reset();
}

void Ladder::reset() { lastOutput_ = 0.0f; }

void Ladder::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void Ladder::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, 4.2f); }

void Ladder::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

void Ladder::setPoles(int poles) { poles_ = poles < 2 ? 1 : (poles > 4 ? 4 : poles); }

void Ladder::setHighpass(bool on) { highpass_ = on; }

void Ladder::tick(const float* in, float* out) {
    lastOutput_ = in[0];
    out[0] = in[0];
}

}  // namespace vn
