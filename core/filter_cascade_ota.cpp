/*
 * Copies each input sample unchanged to the output and remembers it in lastOutput_, while the
 * setters store cutoff, resonance and drive clamped to their ranges.
 */
#include "filter_cascade_ota.h"

namespace vn {

void RolandOta::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    reset();
}

void RolandOta::reset() { lastOutput_ = 0.0f; }

void RolandOta::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void RolandOta::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, 4.5f); }

void RolandOta::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

void RolandOta::tick(const float* in, float* out) {
    lastOutput_ = in[0];
    out[0] = in[0];
}

}  // namespace vn
