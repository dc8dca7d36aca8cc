#include "filter_diode_ladder.h"

namespace vn {

void DiodeLadder::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    reset();
}

void DiodeLadder::reset() { lastOutput_ = 0.0f; }

void DiodeLadder::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void DiodeLadder::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, 60.0f); }

void DiodeLadder::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

void DiodeLadder::tick(const float* in, float* out) {
    lastOutput_ = in[0];
    out[0] = in[0];
}

}  // namespace vn
