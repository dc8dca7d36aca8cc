// The pulse-width axis: with a non-zero depth the width reshapes SIN (a phase-distorted sine
// whose first half-cycle is squeezed into the width), SAW and TRI (the wave minus, or plus, a
// copy of itself delayed by the width, normalised to the plain wave's range). PLS ignores it.

#include <algorithm>
#include <cmath>

#include "osc_va.h"

namespace vn {

using osc_va_detail::clampRamp;
using osc_va_detail::kTwoPi;

namespace {

double plainSaw(double x) { return 2.0 * x - 1.0; }
double plainTri(double x) { return 1.0 - 4.0 * std::abs(x - 0.5); }

// Phase of the copy delayed by the width.
double delayedPhase(double phi0, double w) {
    const double p = phi0 - w;
    return p < 0.0 ? p + 1.0 : p;
}

}  // namespace

double OscVA::pwSine(double phi0, double inc, int wrapped, double frac) {
    const double d = pwDepth_;
    const double w = pw_;
    // psi(phi) = phi k1 below the width, pk + (phi - w) k2 above; at d = 1 the first half of the
    // sine cycle fills exactly the width.
    const double k1 = 0.5 * d / w + (1.0 - d);
    const double k2 = 0.5 * d / (1.0 - w) + (1.0 - d);
    const double pk = (1.0 - d) * w + 0.5 * d;
    const double dd = inc * dir_;
    double at = 0.0;
    if (wrapped == 1) {
        injectBlamp(clampRamp((k1 - k2) * kTwoPi * dd), frac);
    } else if (wrapped == -1) {
        injectBlamp(clampRamp((k2 - k1) * kTwoPi * dd), frac);
    } else if (const int knee = reaches(phi0, dd, w, at); knee != 0) {
        injectBlamp(clampRamp(std::cos(kTwoPi * pk) * kTwoPi * (k2 - k1) * dd * knee), at);
    }
    const double psi = phi0 < w ? phi0 * k1 : pk + (phi0 - w) * k2;
    return std::sin(kTwoPi * psi);
}

float OscVA::pwMixSaw(double phi0, double inc, int wrapped, double frac) {
    const double d = pwDepth_;
    const double w = pw_;
    const double s = pwMode_ == kPwSum ? 1.0 : -1.0;
    const bool dcTerm = pwMode_ != kPwSum && pwDc_ != 0.0f;
    const double e = dcTerm ? -static_cast<double>(pwDc_) * d * (2.0 * w - 1.0) : 0.0;

    // Normaliser: the mix never exceeds the plain wave's range.
    double n = 0.0;
    if (!dcTerm) {
        n = std::max(1.0, 1.0 + d * (2.0 * std::max(w, 1.0 - w) - 1.0));
    } else {
        const double edge = e - (1.0 - 2.0 * w) * d;
        const double mid = (2.0 * w - 1.0) + e;
        n = std::max({1.0, std::abs(1.0 + edge), std::abs(-1.0 + edge), std::abs(mid + d), std::abs(mid - d)});
    }

    const double dd = inc * dir_;
    if (wrapped == 1) injectBlep(-2.0 / n, frac);
    else if (wrapped == -1) injectBlep(2.0 / n, frac);
    double at = 0.0;
    if (const int reset = reaches(phi0, dd, w, at); reset != 0) injectBlep(-2.0 * s * d / n * reset, at);  // the copy's reset

    return emit((plainSaw(phi0) + s * d * plainSaw(delayedPhase(phi0, w)) + e) / n);
}

float OscVA::pwMixTri(double phi0, double inc, int wrapped, double frac) {
    const double d = pwDepth_;
    const double w = pw_;
    const bool sum = pwMode_ == kPwSum;
    const double s = sum ? 1.0 : -1.0;
    const double v = plainTri(w);
    const double n = sum ? std::max({1.0, std::abs(1.0 - d * v), std::abs(v - d)})
                         : std::max({1.0, std::abs(1.0 + d * v), std::abs(v + d)});
    double p2 = w + 0.5;  // the delayed copy's peak; its trough is at w
    if (p2 >= 1.0) p2 -= 1.0;

    const double dd = inc * dir_;
    const double main = 8.0 * dd / n;       // slope change of the main triangle, -4 -> +4
    const double copy = 8.0 * s * d * dd / n;  // the same for the delayed copy
    double at = 0.0;
    if (wrapped == 1) {
        injectBlamp(clampRamp(main), frac);
        if (p2 == 0.0) injectBlamp(clampRamp(-copy), frac);  // the copy peaks on the main trough
    } else if (wrapped == -1) {
        injectBlamp(clampRamp(-main), frac);
        if (p2 == 0.0) injectBlamp(clampRamp(copy), frac);
    } else if (const int peak = reaches(phi0, dd, 0.5, at); peak != 0) {
        injectBlamp(clampRamp(-main * peak), at);
    }
    if (const int trough = reaches(phi0, dd, w, at); trough != 0) injectBlamp(clampRamp(copy * trough), at);
    if (p2 != 0.0) {
        if (const int peak = reaches(phi0, dd, p2, at); peak != 0) injectBlamp(clampRamp(-copy * peak), at);
    }

    return emit((plainTri(phi0) + s * d * plainTri(delayedPhase(phi0, w))) / n);
}

}  // namespace vn
