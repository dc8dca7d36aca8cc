#include "slew.h"

#include <cmath>
#include <limits>

#include "state_guard.h"

namespace vn {

namespace {
// Per-sample step of a full unit in `time` seconds; no limit for a time of 0.
double stepFor(double time, double rate) {
    return time > 0.0 ? 1.0 / (time * rate) : std::numeric_limits<double>::infinity();
}
// One-pole coefficient with time constant `time`; 1 (no lag) for a time of 0.
double coefFor(double time, double rate) { return time > 0.0 ? 1.0 - std::exp(-1.0 / (time * rate)) : 1.0; }
}  // namespace

void Slew::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate > 0.0 ? ctx.rate : 48000.0;
    updateCoeffs();
    reset();
}

void Slew::updateCoeffs() {
    riseStep_ = stepFor(rise_, sampleRate_);
    fallStep_ = stepFor(fall_, sampleRate_);
    riseCoef_ = coefFor(rise_, sampleRate_);
    fallCoef_ = coefFor(fall_, sampleRate_);
}

void Slew::tick(const float* in, float* out) {
    const double x = in[0];
    const double d = x - value_;
    double next = x;
    if (mode_ == kExp) {
        const double c = d > 0.0 ? riseCoef_ : fallCoef_;
        if (c < 1.0) next = guardState(value_ + d * c);
    } else if (d > 0.0) {
        if (riseStep_ < d) next = value_ + riseStep_;
    } else if (d < 0.0) {
        if (fallStep_ < -d) next = value_ - fallStep_;
    }
    value_ = next;
    out[0] = static_cast<float>(value_);
}

}  // namespace vn

