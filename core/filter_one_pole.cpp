#include "filter_one_pole.h"

#include <cmath>

#include "fast_math.h"

namespace vn {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

void OnePole::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    reset();
}

void OnePole::reset() {
    state_ = 0.0;
    input_.reset();
    lastOutput_ = 0.0f;
}

void OnePole::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void OnePole::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

void OnePole::tick(const float* in, float* out) {
    input_.refreshDue();
    const double v = input_.step(double(in[0]) * double(drive_));

    const double offset = double(in[1]);
    if (!(offset == gainOffset_ && cutoff_ == gainCutoff_ && sampleRate_ == gainRate_)) {
        // Effective cutoff fc x 2^offset, limited to 20 Hz .. 0.45 fs (NaN falls to 20 Hz).
        double f = cutoff_ * std::exp2(offset);
        f = !(f >= 20.0) ? 20.0 : std::fmin(f, 0.45 * sampleRate_);

        // TPT one-pole: g = tan(pi f / fs), G = g / (1 + g); y = G v + (1 - G) s, s' = 2y - s.
        if constexpr (fast_math::kExact) {
            const double g = std::tan(kPi * f / sampleRate_);
            gain_ = g / (1.0 + g);
        } else {
            gain_ = fast_math::tanPiGain(f / sampleRate_);
        }
        gainOffset_ = offset, gainCutoff_ = cutoff_, gainRate_ = sampleRate_;
    }
    const double G = gain_;
    const double y = G * v + (1.0 - G) * state_;
    state_ = guardState(2.0 * y - state_);

    lastOutput_ = float(y);
    out[0] = lastOutput_;
}

}  // namespace vn
