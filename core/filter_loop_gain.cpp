/*
 * Passes each input sample straight to the output and keeps it for lastOutput(); settings are
 * clamped, with NaN landing on the lower bound, and survive reset().
 */
#include "filter_loop_gain.h"

namespace vn {

void Ssm2040::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    reset();
}

void Ssm2040::reset() { lastOutput_ = 0.0f; }

void Ssm2040::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void Ssm2040::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, 4.76f); }

void Ssm2040::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

void Ssm2040::tick(const float* in, float* out) {
    lastOutput_ = in[0];
    out[0] = in[0];
}

}  // namespace vn
