#include "adsr_punch.h"

#include <algorithm>
#include <cmath>

namespace vn::adsr_detail {

namespace {

constexpr double kAim = 1.3;  // the RC attack's aim above the peak
constexpr double kTiny = 1e-12;

// Negative punch: w blends toward a straight line (full at -0.5), m bends beyond it (full at -1).
struct NegativeBlend {
    double w, m;
};

NegativeBlend negativeBlend(double punch) {
    const double n = std::max(-punch, 0.0);
    return {std::min(2.0 * n, 1.0), 2.0 * n - 1.0};
}

}  // namespace

double snapAttackBend(double pr, double punch) {
    if (punch > 0.0) {
        const double r = 1.0 - pr;
        const double r2 = r * r;
        return (0.5 * pr + 0.5 * (1.0 - r2 * r2) - pr) * punch;  // toward 1 - (1 - pr)^4
    }
    if (punch < -0.5) {
        const double p2 = pr * pr;
        return (0.5 * pr + 0.5 * p2 * p2 - pr) * 2.0 * (-0.5 - punch);  // toward pr^4
    }
    return 0.0;
}

double snapDecayBend(double pr, double punch) {
    if (punch == 0.0) return 0.0;
    const double d = 1.0 - pr;
    const double d3 = d * d * d;
    const NegativeBlend b = negativeBlend(punch);
    double y = d3;
    if (b.w > 0.0) y += b.w * (d - d3);                            // straight fall
    if (b.m > 0.0) y += b.m * ((1.0 - pr * std::sqrt(pr)) - d);  // 1 - pr^1.5: holds, then drops
    if (punch > 0.0) {
        // 0.536 d^20 + 0.464 d^2: a fast first drop with a slow tail.
        const double d2 = d * d, d4 = d2 * d2, d8 = d4 * d4, d16 = d8 * d8;
        y += punch * (0.53584127 * (d16 * d4) + 0.46415872999999996 * d2 - d3);
    }
    return y - d3;
}

double analogAttackShape(double v, double start, double peak, double progress, double punch) {
    const double span = peak - start;
    const double room = kAim - start;
    if (span <= kTiny || room <= kTiny) return v;

    const double x = (v - start) / span;  // the RC curve normalised to 0..1
    const NegativeBlend nb = negativeBlend(punch);
    double y = nb.w > 0.0 ? x + nb.w * (progress - x) : x;  // -0.5: a straight line in time
    if (punch > 0.0 || nb.m > 0.0) {
        // a, b: remaining distances to the aim, now and at the peak; A = a^6, B = b^6.
        const double b = (kAim - peak) / room;
        const double a = std::clamp((kAim - v) / room, b, 1.0);
        const double a2 = a * a, b2 = b * b;
        const double bigA = a2 * a2 * a2, bigB = b2 * b2 * b2;
        const bool spread = 1.0 - bigB > kTiny;
        if (punch > 0.0) {
            const double z = spread ? (1.0 - bigA) / (1.0 - bigB) : progress;
            y += punch * (0.5 * progress + 0.5 * z - x);  // climbs early
        }
        if (nb.m > 0.0) {
            const double z2 = spread ? (bigB / bigA - bigB) / (1.0 - bigB) : progress;
            y += nb.m * (0.5 * z2 - 0.5 * progress);  // starts slow, accelerates into the peak
        }
    }
    return v + span * (y - x);
}

double analogDecayBend(double p, double e, double punch) {
    if (punch == 0.0) return 0.0;
    const NegativeBlend nb = negativeBlend(punch);
    double y = e;
    if (nb.w > 0.0) {
        double lin = 1.0 - 0.39086503371292664 * p;
        if (nb.m > 0.0) lin += nb.m * ((1.0 - std::pow(0.4048359731 * p, 1.5)) - lin);
        lin = std::max(lin, 0.0);
        y = e + nb.w * (lin - e);
    }
    if (punch > 0.0) {
        // At full punch a fast component carries 0.879 of the span and spends itself in a twelfth
        // of the decay time; a slow tail carries the rest.
        const double t = 0.1367049934 * p;
        const double tail = t < 1.0 ? 0.12144821989999999 * (1.0 - std::pow(t, 1.5)) : 0.0;
        const double e2 = e * e, e4 = e2 * e2;
        y += punch * (0.8785517801 * (e4 * e4 * e4) + tail - e);
    }
    return y - e;
}

}  // namespace vn::adsr_detail
