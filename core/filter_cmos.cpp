/*
 * Copies each input sample to the output and remembers it for lastOutput(); the setters store
 * clamped values that tick() does not read.
 */
#include "filter_cmos.h"

namespace vn {

void WaspFilter::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    reset();
}

// Settings and rate are kept, so prepare() can call this without losing them.
void WaspFilter::reset() { lastOutput_ = 0.0f; }

void WaspFilter::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void WaspFilter::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, 4.0f); }

void WaspFilter::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

void WaspFilter::tick(const float* in, float* out) {
    lastOutput_ = in[0];
    out[0] = in[0];
}

}  // namespace vn
