/*
 * Takes a new held value when the clock phase wraps or the gate input crosses its threshold; that
 * sample returns before the droop, so the fresh value goes out exact.
 */
#include "sample_hold.h"

#include <algorithm>
#include <cmath>

namespace vn {

void SampleHold::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate > 0.0 ? ctx.rate : 48000.0;
    updateRates();
    reset();
}

void SampleHold::reset() {
    value_ = 0.0;
    phase_ = 0.0;
    gateHigh_ = 0;
}

void SampleHold::updateRates() {
    phaseInc_ = rateHz_ / sampleRate_;
    droopStep_ = droop_ / sampleRate_;
}

void SampleHold::tick(const float* in, float* out) {
    if (external_ != 0) {
        const float c = in[1];
        if (gateHigh_ != 0 && c < threshold_ - 0.1f) gateHigh_ = 0;
        if (gateHigh_ == 0 && c >= threshold_) {
            gateHigh_ = 1;
            value_ = in[0];
            out[0] = static_cast<float>(value_);
            return;
        }
    } else if (phaseInc_ > 0.0) {
        phase_ += phaseInc_;
        if (phase_ >= 1.0) {
            // Keeping the fraction holds the average rate: 0.95 plus 0.1 wraps to 0.05, not 0.
            phase_ -= std::floor(phase_);
            value_ = in[0];
            out[0] = static_cast<float>(value_);
            return;
        }
    }
    if (droopStep_ > 0.0) {
        // Stopping at zero keeps a droop step from overshooting and flipping the sign.
        value_ = value_ > 0.0 ? std::max(0.0, value_ - droopStep_) : std::min(0.0, value_ + droopStep_);
    }
    out[0] = static_cast<float>(value_);
}

}  // namespace vn
