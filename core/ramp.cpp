/*
 * Steps a level linearly between 0 and 1 through rise, hold, fall and rest, advancing one sample
 * per tick(). prepare() must come first, as it turns the times into steps for the sample rate.
 * trigger() restarts the rise from any state.
 */
#include "ramp.h"

#include <algorithm>
#include <cmath>

namespace vn {

void Ramp::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    updateSteps();
    reset();
}

void Ramp::reset() {
    value_ = 0.0;
    state_ = kIdle;
    holdCount_ = 0;
    restCount_ = 0;
    out_ = 0.0f;
}

void Ramp::updateSteps() {
    // The floor of 1 turns a zero time into a one-tick move instead of a division by zero. At
    // 48000 Hz, 0.1 s gives about 1/4800.
    upStep_ = 1.0 / std::max(1.0, sampleRate_ * up_);
    downStep_ = 1.0 / std::max(1.0, sampleRate_ * down_);
}

void Ramp::tick(const float*, float* out) {
    switch (state_) {
        case kIdle:
            if (rest_ < kNoRepeat) state_ = kRise;  // free-running: starts by itself
            break;
        case kRise:
            value_ += upStep_;
            if (value_ >= 1.0) {
                value_ = 1.0;
                // The hold length is frozen when the plateau begins.
                holdCount_ = static_cast<std::int32_t>(std::lround(hold_ * sampleRate_));
                state_ = holdCount_ < 1 ? kFall : kHold;
            }
            break;
        case kHold:
            // Tests the count before decrementing it, so a count of 3 spends three ticks here.
            if (holdCount_-- < 2) state_ = kFall;
            break;
        case kFall:
            value_ -= downStep_;
            if (value_ <= 0.0) {
                value_ = 0.0;
                if (rest_ < kNoRepeat) {
                    restCount_ = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(rest_ * sampleRate_)));
                    state_ = kRest;
                } else {
                    state_ = kIdle;
                }
            }
            break;
        case kRest:
            if (restCount_-- <= 1) state_ = kRise;
            break;
        default:
            state_ = kIdle;
            break;
    }
    out_ = static_cast<float>(value_);
    out[0] = out_;
}

}  // namespace vn
