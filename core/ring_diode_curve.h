#pragma once
// The ring modulator's diode conduction curve, shared by its one-sample-at-a-time lattice and its
// vector-lane one (ring_mod_lanes.cpp), which must compute the same values bit for bit.

#include <cmath>

#include "state_guard.h"

namespace vn::ring_detail {

// Below this step between sub-samples a branch takes the curve at the midpoint, not the quotient.
inline constexpr double kMidpointEps = 1e-6;

// The diode's conduction curve for one breakpoint pair, with the constants its formulas share.
struct DiodeCurve {
    double vb, vl, span, twoSpan, sixSpan, halfSpan, spanSqSixth;

    DiodeCurve(double b, double l)
        : vb(b), vl(l), span(l - b), twoSpan(2.0 * span), sixSpan(6.0 * span), halfSpan(span / 2.0),
          spanSqSixth(span * span / 6.0) {}

    // Conduction f(u), u = |v|: 0 up to vb, square law up to vl, then linear. Even in v.
    double f(double u) const {
        if (u <= vb) return 0.0;
        if (u <= vl) return (u - vb) * (u - vb) / twoSpan;
        return halfSpan + (u - vl);
    }
    // Its antiderivative, odd in v.
    double antiderivative(double x) const {
        const double a = std::fabs(x);
        double r;
        if (a <= vb) {
            r = 0.0;
        } else if (a <= vl) {
            r = (a - vb) * (a - vb) * (a - vb) / sixSpan;
        } else {
            const double t = a - vl;
            r = halfSpan * t + t * t / 2.0 + spanSqSixth;
        }
        return x < 0.0 ? -r : r;
    }
    // One diode branch with antiderivative anti-aliasing: prev is the branch's previous input and
    // fPrev its antiderivative, carried from one sub-sample to the next.
    double branch(double v, double& prev, double& fPrev) const {
        const double fv = antiderivative(v);
        const double d = v - prev;
        const double y = std::fabs(d) <= kMidpointEps ? f(std::fabs((v + prev) / 2.0)) : (fv - fPrev) / d;
        prev = guardState(v);
        fPrev = prev == v ? fv : 0.0;  // a guarded input became 0, whose antiderivative is 0
        return y;
    }
};

}  // namespace vn::ring_detail
