/*
 * The output equals in[0] whatever cutoff, resonance or drive is stored; prepare() records the
 * rate and clears the last output, leaving the clamped settings alone.
 */
#include "filter_ota_cell.h"

namespace vn {

void Cem3320::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    reset();
}

void Cem3320::reset() { lastOutput_ = 0.0f; }

void Cem3320::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void Cem3320::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, 4.3f); }

void Cem3320::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

void Cem3320::tick(const float* in, float* out) {
    lastOutput_ = in[0];
    out[0] = in[0];
}

}  // namespace vn
