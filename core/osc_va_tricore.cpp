// The TRIANGLE core: a triangle whose peak sits at a symmetry point beta_ near the middle of the
// cycle, drawn afresh every cycle. SAW is the triangle folded (a kink at the peak), PLS a
// comparator pulse centred on the peak; both halves of the triangle bend with curve_.

#include <algorithm>
#include <cmath>

#include "osc_va.h"

namespace vn {

using osc_va_detail::clampRamp;
using osc_va_detail::coreShape;
using osc_va_detail::coreShapeSlope;
using osc_va_detail::kTwoPi;

namespace osc_va_detail {

double coreShape(double x, float curve) {
    if (curve == 0.0f) return x;
    const double c = 1.0 + 0.45 * static_cast<double>(curve);
    const double s = x * x * (3.0 - 2.0 * x);  // S(x) = 3x^2 - 2x^3
    return s + c * (x - s);
}

double coreShapeSlope(double x, float curve) {
    if (curve == 0.0f) return 1.0;
    const double c = 1.0 + 0.45 * static_cast<double>(curve);
    const double ds = 6.0 * x - 6.0 * x * x;  // S'(x)
    return ds + c * (1.0 - ds);
}

}  // namespace osc_va_detail

double OscVA::triCoreAt(double t) const {
    const double b = beta_;
    const bool rise = t < b;
    const double u = rise ? t / b : (t - b) / (1.0 - b);
    switch (wave_) {
        case kSin: return std::sin(kTwoPi * t);
        case kTri: return rise ? 2.0 * coreShape(u, curve_) - 1.0 : 1.0 - 2.0 * coreShape(u, curve_);
        case kSaw: return rise ? coreShape(u, curve_) - 1.0 : coreShape(u, curve_);
        case kPls: {
            const double w = pw_;  // the high part has width w and straddles the peak
            return (1.0 - w) * b <= t && t < b + (1.0 - b) * w ? 1.0 : -1.0;
        }
        default: return 0.0;
    }
}

double OscVA::triCoreSlopeAt(double t) const {
    const double b = beta_;
    const bool rise = t < b;
    const double u = rise ? t / b : (t - b) / (1.0 - b);
    switch (wave_) {
        case kSin: return kTwoPi * std::cos(kTwoPi * t);
        case kTri: return rise ? 2.0 * coreShapeSlope(u, curve_) / b : -2.0 * coreShapeSlope(u, curve_) / (1.0 - b);
        case kSaw: return rise ? coreShapeSlope(u, curve_) / b : coreShapeSlope(u, curve_) / (1.0 - b);
        default: return 0.0;
    }
}

double OscVA::drawBeta() {
    double b = baseBeta();
    if (jitter_ > 0.0f) b += static_cast<double>(jitter_) * instabilityNoise() * 4.5e-5;
    if (sag_ > 0.0f) b += static_cast<double>(sag_) * instabilityNoise() * 0.0004;
    return std::clamp(b, 0.2, 0.8);
}

float OscVA::triCoreGenerate(double phi0, double inc, int wrapped, double frac) {
    const double b = beta_;                              // the cycle that is running
    const double bn = wrapped == 1 ? drawBeta() : b;     // the cycle a forward wrap starts
    const double d = inc * dir_;
    const double rb = 1.0 / b;
    const double rf = 1.0 / (1.0 - b);
    const double g = curve_ == 0.0f ? 2.0 : 2.0 * (1.0 + 0.45 * static_cast<double>(curve_));
    const auto grit = [this] { return grit_ > 0.0f ? static_cast<double>(grit_) * instabilityNoise() * 0.02 : 0.0; };
    double atPeak = 0.0;
    const int peakDir = wrapped == 0 ? reaches(phi0, d, b, atPeak) : 0;

    switch (wave_) {
        case kTri: {
            const double peak = g * rb + g * rf;  // slope change at the peak, per unit of phase
            if (wrapped == 1) {
                // The fall of the old cycle meets the rise of the new one.
                const double a = clampRamp(d * (g / bn + g * rf));
                injectBlamp(a + grit(), frac);
            } else if (wrapped == -1) {
                injectBlamp(clampRamp(-peak * d), frac);
            } else if (peakDir > 0) {
                injectBlamp(clampRamp(-peak * d) + grit(), atPeak);
            } else if (peakDir < 0) {
                injectBlamp(clampRamp(peak * d), atPeak);
            }
            break;
        }
        case kSaw: {
            const double kink = g * rf / 2.0 - g * rb / 2.0;  // continuous at the peak, slope 1/b -> 1/(1-b)
            if (wrapped == 1) {
                injectBlep(-2.0 + grit(), frac);
                injectBlamp(clampRamp(d * (g / (2.0 * bn) - g * rf / 2.0)), frac);
            } else if (wrapped == -1) {
                injectBlep(2.0, frac);
                injectBlamp(clampRamp(kink * d), frac);
            } else if (peakDir > 0) {
                injectBlamp(clampRamp(d * kink) + grit(), atPeak);
            } else if (peakDir < 0) {
                injectBlamp(clampRamp(-kink * d), atPeak);
            }
            break;
        }
        case kPls: {
            if (wrapped != 0) break;
            const double w = pw_;
            const double lo = b * (1.0 - w);
            const double hi = b + (1.0 - b) * w;
            double at = 0.0;
            if (const int rise = reaches(phi0, d, lo, at); rise != 0) injectBlep(2.0 * rise, at);
            if (const int fall = reaches(phi0, d, hi, at); fall != 0) injectBlep(-2.0 * fall, at);
            break;
        }
        default: break;  // SIN: no corrections
    }

    const float out = emit(triCoreAt(phi0));
    beta_ = bn;  // the new symmetry takes effect from the next sample
    return out;
}

}  // namespace vn
