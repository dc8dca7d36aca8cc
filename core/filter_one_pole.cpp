#include "filter_one_pole.h"

#include <cmath>

namespace vn {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718055994530942;

// log cosh u, written so that it cannot overflow: the antiderivative of tanh.
inline double logCosh(double u) {
    const double a = std::fabs(u);
    return a + std::log1p(std::exp(-2.0 * a)) - kLn2;
}
}  // namespace

void OnePole::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    reset();
}

void OnePole::reset() {
    state_ = 0.0;
    prevDriven_ = 0.0;
    logCoshArg_ = std::numeric_limits<double>::quiet_NaN();
    lastOutput_ = 0.0f;
}

void OnePole::setCutoff(double hz) { cutoff_ = clampSetting(hz, 20.0, 20000.0); }

void OnePole::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

void OnePole::tick(const float* in, float* out) {
    const double x = double(in[0]) * double(drive_);
    const double p = prevDriven_;

    // v = (L(x) - L(p)) / (x - p) with L = log cosh; the midpoint tanh when the step is tiny or NaN.
    const double dx = x - p;
    double v;
    if (std::fabs(dx) > 1e-6) {
        const double lx = logCosh(x);
        v = (lx - (p == logCoshArg_ ? logCoshKept_ : logCosh(p))) / dx;
        logCoshArg_ = x;
        logCoshKept_ = lx;
    } else {
        v = std::tanh(0.5 * (x + p));
    }

    // Effective cutoff fc x 2^offset, limited to 20 Hz .. 0.45 fs (NaN falls to 20 Hz).
    double f = cutoff_ * std::exp2(double(in[1]));
    f = !(f >= 20.0) ? 20.0 : std::fmin(f, 0.45 * sampleRate_);

    // TPT one-pole: g = tan(pi f / fs), G = g / (1 + g); y = G v + (1 - G) s, s' = 2y - s.
    const double g = std::tan(kPi * f / sampleRate_);
    const double G = g / (1.0 + g);
    const double y = G * v + (1.0 - G) * state_;
    state_ = guardState(2.0 * y - state_);
    prevDriven_ = guardState(x);

    lastOutput_ = float(y);
    out[0] = lastOutput_;
}

}  // namespace vn
