// The RAMP core's sawtooth: a ramp whose comparator takes a finite time to reset, whose rise
// bends, whose switching point wanders from cycle to cycle and whose reset is noisy.

#include <algorithm>

#include "osc_va.h"

namespace vn {

using osc_va_detail::clampRamp;
using osc_va_detail::curvedRise;

namespace osc_va_detail {

double curvedRise(double x, double c) {
    const double s = x * x * (3.0 - 2.0 * x);  // S(x) = 3x^2 - 2x^3, slope 0 at both ends
    return 2.0 * (s + c * (x - s)) - 1.0;
}

}  // namespace osc_va_detail

double OscVA::rampSaw(double phi0, double inc, int wrapped, double frac, double fEff) {
    const double d = inc * dir_;
    const double t = resetUs_ > 0.0 ? resetUs_ / 1e6 : 0.0;  // as effectiveHz()
    // r: share of the cycle the reset takes (never more than half), e: share of the rise.
    const double r = std::clamp(fEff * t, 0.0, 0.5);
    const double e = 1.0 - r;
    const bool finiteReset = r > 0.0 && t * sampleRate_ >= 1.0;  // at least one sample long
    const bool character = jitter_ != 0.0f || grit_ != 0.0f || curve_ != 0.0f;

    if (!character) {
        if (!finiteReset) {
            // Plain band-limited saw.
            if (wrapped == 1) injectBlep(-2.0, frac);
            else if (wrapped == -1) injectBlep(2.0, frac);
            return 2.0 * phi0 - 1.0;
        }
        // Linear rise over 0..e, linear fall over e..1: two slope changes per cycle.
        const double up = 2.0 / e + 2.0 / r;  // slope change from the fall into the rise
        double at = 0.0;
        if (wrapped == 1) injectBlamp(clampRamp(up * d), frac);
        else if (wrapped == -1) injectBlamp(clampRamp(-up * d), frac);
        else if (const int knee = reaches(phi0, d, e, at); knee != 0) injectBlamp(clampRamp(-up * d * knee), at);
        return phi0 < e ? 2.0 * phi0 / e - 1.0 : 1.0 - 2.0 * (phi0 - e) / r;
    }

    const double c = 1.0 + 0.45 * static_cast<double>(curve_);  // end slope of the rise: 2c
    if (finiteReset) {
        // Curved rise, linear fall. At a wrap grit is drawn before jitter.
        const double up = 2.0 * c / e + 2.0 / r;
        if (wrapped == 1) {
            double a = clampRamp(up * d);
            if (grit_ > 0.0f) a += static_cast<double>(grit_) * instabilityNoise() * 0.02;
            injectBlamp(a, frac);
            jitterOffset_ = jitter_ > 0.0f ? static_cast<double>(jitter_) * instabilityNoise() * 4.5e-5 : 0.0;
        } else if (wrapped == -1) {
            injectBlamp(clampRamp(-up * d), frac);
        } else if (double at = 0.0; const int knee = reaches(phi0, d, e, at)) {
            double a = clampRamp(-up * d * knee);
            if (knee > 0 && grit_ > 0.0f) a += static_cast<double>(grit_) * instabilityNoise() * 0.02;  // forwards only
            injectBlamp(a, at);
        }
        return phi0 < e ? curvedRise(phi0 / e + jitterOffset_, c) : 1.0 - 2.0 * (phi0 - e) / r;
    }

    // Curved ramp with a vertical reset. At a wrap jitter is drawn before grit.
    const double x = phi0 + jitterOffset_;  // offset of the cycle that is ending
    if (wrapped == 1) {
        const double o = jitter_ > 0.0f ? static_cast<double>(jitter_) * instabilityNoise() * 4.5e-5 : 0.0;
        double h = curvedRise(o, c) - curvedRise(jitterOffset_ + 1.0, c);  // end of old cycle -> start of new
        if (grit_ > 0.0f) h += static_cast<double>(grit_) * instabilityNoise() * 0.02;
        injectBlep(h, frac);
        jitterOffset_ = o;
    } else if (wrapped == -1) {
        injectBlep(2.0, frac);
    }
    return curvedRise(x, c);
}

}  // namespace vn
