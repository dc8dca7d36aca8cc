#pragma once
// Shared approximations for per-sample paths, each with a stated error bound and tested against
// the library function over its whole input range (tests/core/fast_math_test.cpp). The filters,
// envelopes, LFOs and effects take their cheap math from here. A build with VELORIN_EXACT_MATH
// selects the library functions instead; it makes the golden references that bound what the
// approximations may change.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vn::fast_math {

#ifdef VELORIN_EXACT_MATH
inline constexpr bool kExact = true;
#else
inline constexpr bool kExact = false;
#endif

// One interval of a cubic Hermite table, as the cubic a0 + a1 r + a2 r^2 + a3 r^3 in the fraction
// r (0..1) of the interval. For a function with a continuous fourth derivative f4 the error is at
// most h^4 max|f4| / 384, h the interval.
struct CubicSegment {
    double a0, a1, a2, a3;

    // The Hermite cubic through values v0, v1 with slopes s0, s1 (per interval) at its ends.
    static CubicSegment hermite(double v0, double s0, double v1, double s1) {
        return {v0, s0, 3.0 * (v1 - v0) - 2.0 * s0 - s1, 2.0 * (v0 - v1) + s0 + s1};
    }

    // Estrin's form: two short chains instead of one long one.
    double at(double r) const { return (a0 + a1 * r) + (r * r) * (a2 + a3 * r); }
};

// The polynomial of sin2Pi below, for |r| <= 1/4. The terms past the constant run as two
// independent chains joined by s^4, so the longest chain is twelve operations where Horner's took
// eighteen; the constant is still added last, which keeps the error of the single chain. In doubles
// or in vector lanes, the same operations either way.
template <typename T>
[[gnu::always_inline]] inline void sin2PiFoldedOf(const T& r, T& out) {
    const T s = r * r;
    const T s2 = s * s;
    const T low = -41.341702240399756862 +
                  s * (81.605249276073615183 + s * (-76.705859752824919209 + s * 42.05869392542868225));
    const T high = -15.094641676117900093 +
                   s * (3.8199280942271642021 + s * (-0.71773379214134533133 + s * 0.10089695501646811163));
    out = r * (6.2831853071795864756 + s * (low + (s2 * s2) * high));
}
inline double sin2PiFolded(double r) {
    double s;
    sin2PiFoldedOf(r, s);
    return s;
}

// sin(2 pi x). x - round(x), exact for |x| < 2^52, is folded into [-1/4, 1/4] (sin(2 pi (1/2 - r))
// = sin(2 pi r)) and an odd polynomial of degree 17 in r follows (a Chebyshev fit of
// sin(2 pi r) / r in r^2, truncation below 1e-18). Absolute error below 4e-16: the library's
// sin(2 pi x) is no closer, as it rounds 2 pi x first. Larger or non-finite x go to the library.
inline double sin2Pi(double x) {
    constexpr double kTwoPi = 6.283185307179586;
    if (kExact || !(std::fabs(x) < 0x1p52)) return std::sin(kTwoPi * x);
    double r = x - static_cast<double>(static_cast<std::int64_t>(x < 0.0 ? x - 0.5 : x + 0.5));
    if (r > 0.25)
        r = 0.5 - r;
    else if (r < -0.25)
        r = -0.5 - r;
    return sin2PiFolded(r);
}

// sin2Pi for a phase 0 <= q < 1 (an oscillator's or LFO's), bit for bit: q + 0.5 rounds to 1 or
// above exactly where sin2Pi's rounding subtracts 1, so the range test and the integer round trip go.
inline double sin2PiPhase(double q) {
    if (kExact) return std::sin(6.283185307179586 * q);
    double r = q + 0.5 >= 1.0 ? q - 1.0 : q;
    if (r > 0.25)
        r = 0.5 - r;
    else if (r < -0.25)
        r = -0.5 - r;
    return sin2PiFolded(r);
}

// tan(pi u) for 0 <= u <= 0.46 (a prewarp below 0.46 of the rate): sin(pi u) over
// cos(pi u) = sin(pi (1/2 - u)), both by sin2Pi's polynomial (their arguments u / 2 and 1/4 - u / 2
// stay within its quarter cycle). Relative error below 2e-15; other u go to the library.
inline double tanPi(double u) {
    if (kExact || !(u >= 0.0 && u <= 0.46)) return std::tan(3.141592653589793 * u);
    return sin2PiFolded(0.5 * u) / sin2PiFolded(0.25 - 0.5 * u);
}

// tan(pi u) / (1 + tan(pi u)), a trapezoidal one-pole's gain, for 0 <= u <= 0.46: sin(pi u) over
// sin(pi u) + cos(pi u), both by sin2Pi's polynomial as in tanPi, so one division where tanPi and the
// gain took two in a row. Relative error below 1e-15; other u go to the library's tan.
inline double tanPiGain(double u) {
    if (kExact || !(u >= 0.0 && u <= 0.46)) {
        const double g = std::tan(3.141592653589793 * u);
        return g / (1.0 + g);
    }
    const double s = sin2PiFolded(0.5 * u);
    return s / (s + sin2PiFolded(0.25 - 0.5 * u));
}

// log(1 + u) by the library's log, which is about twice as fast as its log1p, and the rounding of
// 1 + u put back: with w = 1 + u rounded and c = u - (w - 1) exact, log1p(u) = log w + c / w to
// within c^2 / w^2 (below 1e-32). Relative error below 4e-16 (two units in the last place) for
// u > -1; u <= -1, infinite and NaN u go to the library.
inline double log1p(double u) {
    if (kExact || !(u > -1.0 && u < 0x1p1023)) return std::log1p(u);
    const double w = 1.0 + u;
    const double c = u - (w - 1.0);
    return std::log(w) + c / w;
}

// exp(x) - 1: below 1/2 in magnitude its Taylor polynomial to x^15 (the first term left out is
// below 2e-18 of the value), two chains joined by x^8 and the leading x added last; beyond, the
// library's exp less 1, which loses nothing there (exp(x) >= 1.6 or <= 0.61, and 1 - exp(x) is exact
// from 0.5 up). Relative error below 4e-16; the library's expm1, as old a routine as its log1p, took
// about twice as long. |x| >= 700 and NaN go to the library.
// expm1's polynomial for |x| < 1/2 below, in doubles or in vector lanes, the same operations either way.
template <typename T>
[[gnu::always_inline]] inline void expm1SmallOf(const T& x, T& out) {
    const T x2 = x * x, x4 = x2 * x2, x8 = x4 * x4;
    const T low = ((1.0 / 2.0 + x * (1.0 / 6.0)) + x2 * (1.0 / 24.0 + x * (1.0 / 120.0))) +
                  x4 * ((1.0 / 720.0 + x * (1.0 / 5040.0)) + x2 * (1.0 / 40320.0 + x * (1.0 / 362880.0)));
    const T high = ((1.0 / 3628800.0 + x * (1.0 / 39916800.0)) + x2 * (1.0 / 479001600.0 + x * (1.0 / 6227020800.0))) +
                   x4 * (1.0 / 87178291200.0 + x * (1.0 / 1307674368000.0));
    out = x + x2 * (low + x8 * high);
}

inline double expm1(double x) {
    if (kExact || !(std::fabs(x) < 700.0)) return std::expm1(x);
    if (!(std::fabs(x) < 0.5)) return std::exp(x) - 1.0;
    double y;
    expm1SmallOf(x, y);
    return y;
}

}  // namespace vn::fast_math
