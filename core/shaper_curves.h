#pragma once
// The waveshaper's four static curves with their first and second antiderivatives (u is the driven
// input): f is the curve, F1 its antiderivative, F2 the antiderivative of F1.

#include <cmath>

#include "fast_math_log.h"

namespace vn::shaper_detail {

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kThreePiOver2 = 4.71238898038469;
constexpr double kFoldC = 1.8369701987210297e-16;  // -cos(3 pi / 2) in double: keeps F1 continuous

// TUBE: asymmetric, tends to 1 above and -0.4 below.
struct Tube {
    // u / (1 + u) for u >= 0; u / (1 - 2.5 u) for u < 0
    static double f(double u) { return u >= 0.0 ? u / (1.0 + u) : u / (1.0 - 2.5 * u); }
    // u - log1p(u); -u / 2.5 - log1p(-2.5 u) / 6.25, which outside the exact-math build is taken as
    // (a - log1p(a)) 0.16 with a = -2.5 u: one form for both sides and no division (tubeF1Of in
    // shaper_eco_lanes.h: the same in lanes).
    static double F1(double u) {
        if (fast_math::kExact)
            return u >= 0.0 ? u - std::log1p(u) : -u / 2.5 - std::log1p(-2.5 * u) / 6.25;
        const bool above = u >= 0.0;
        const double a = above ? u : -2.5 * u;
        return (a - fast_math::log1pPoly(a)) * (above ? 1.0 : 0.16);
    }
    // u^2/2 - ((1+u) ln(1+u) - (1+u) + 1); -u^2/5 + (L ln L - L + 1) / 15.625, L = 1 - 2.5u.
    // Near 0 the closed forms cancel, so a series takes over for |b u| < 0.001.
    static double F2(double u) {
        const double b = u >= 0.0 ? 1.0 : 2.5;
        if (std::fabs(b * u) < 0.001) {
            // sum_k r^(k-1) u^(k+2) / ((k+1)(k+2)), k = 1..8; r = -1 above 0, 2.5 below
            const double r = u >= 0.0 ? -1.0 : 2.5;
            constexpr double kDen[8] = {6.0, 12.0, 20.0, 30.0, 42.0, 56.0, 72.0, 90.0};
            double term = u * u * u, sum = 0.0;
            for (double den : kDen) {
                sum += term / den;
                term *= r * u;
            }
            return sum;
        }
        if (u >= 0.0) {
            const double v = 1.0 + u;
            return 0.5 * u * u - (v * std::log(v) - v + 1.0);
        }
        const double L = 1.0 - 2.5 * u;
        return -u * u / 5.0 + (L * std::log(L) - L + 1.0) / 15.625;
    }
};

// TAPE: tanh, with log cosh as its antiderivative.
struct Tape {
    static double f(double u) { return std::tanh(u); }
    static double F1(double u) {
        const double a = std::fabs(u);
        return a + std::log1p(std::exp(-2.0 * a)) - kLn2;
    }
};

// DIODE: u / sqrt(1 + a u^2), a = 2 above 0 and 10 below; tends to 1/sqrt 2 and -1/sqrt 10.
struct Diode {
    static double slope(double u) { return u >= 0.0 ? 2.0 : 10.0; }
    static double f(double u) { return u / std::sqrt(1.0 + slope(u) * u * u); }
    // (sqrt(1 + a u^2) - 1) / a, written as u^2 / (sqrt(1 + a u^2) + 1) to avoid cancellation
    static double F1(double u) { return u * u / (std::sqrt(1.0 + slope(u) * u * u) + 1.0); }
    // ((u sqrt(1 + a u^2) + asinh(sqrt(a) u) / sqrt(a)) / 2 - u) / a, a series near 0
    static double F2(double u) {
        const double a = slope(u);
        const double sa = std::sqrt(a);
        if (std::fabs(u * sa) < 0.001) {
            const double u3 = u * u * u;
            return u3 / 6.0 - a * u3 * u * u / 40.0 + a * a * u3 * u3 * u / 112.0;
        }
        return ((u * std::sqrt(1.0 + a * u * u) + std::asinh(sa * u) / sa) * 0.5 - u) / a;
    }
};

// FOLD: sin u inside +-3 pi / 2, clamped to -1 above and +1 below.
struct Fold {
    static double f(double u) {
        if (u > kThreePiOver2) return -1.0;
        if (u < -kThreePiOver2) return 1.0;
        return std::sin(u);
    }
    static double F1(double u) {
        if (u > kThreePiOver2) return kFoldC - (u - kThreePiOver2);
        if (u < -kThreePiOver2) return (u + kThreePiOver2) + kFoldC;
        return -std::cos(u);
    }
};

}  // namespace vn::shaper_detail
