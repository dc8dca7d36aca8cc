#pragma once
// log(1 + v) without the library, in operations that run the same in doubles or in vector lanes
// (log1p_lanes.h), so a four-lane path gives this scalar one's bits.
//
// w = 1 + v rounded, and c = v - (w - 1) what the rounding dropped. Integer arithmetic on w's bits
// splits it into 2^k m with m in [sqrt 2 / 2, sqrt 2); f = m - 1 is exact. log m = 2 atanh s with
// s = f / (2 + f), |s| <= 0.1716, written as f - (f^2 / 2 - s (f^2 / 2 + R(s^2))), R a degree-7
// polynomial in z = s^2 without a constant term (a weighted minimax fit of (2 atanh s - 2s) / s,
// made for this file: within 2^-58.49), and k ln 2 in two parts, the first exact for every k a
// double gives; c / w puts the rounding of 1 + v back. Error below 0.85 units in the last place
// (0.83 measured, as the library's log1p; tested against long double from the smallest double to
// the largest and toward -1): the shaper's anti-aliasing divides differences of it by small steps,
// so it must be as close as the library's. v <= -1, infinite and NaN v go to the library; so does
// every v in the exact-math build.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fast_math.h"

namespace vn::fast_math {

namespace log_detail {

inline constexpr std::uint64_t kSqrtHalfBits = 0x3fe6a09e667f3bcdULL;           // sqrt 2 / 2
inline constexpr std::uint64_t kShift = 0x3ff0000000000000ULL - kSqrtHalfBits;  // moves sqrt 2 / 2 to 1
inline constexpr std::uint64_t kMantissa = 0x000fffffffffffffULL;
inline constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 32 bits: k kLn2Hi is exact
inline constexpr double kLn2Lo = 1.90821492927058770002e-10;

// log(2^k (1 + f)) + c from f = m - 1, k and the correction c.
template <typename T>
[[gnu::always_inline]] inline void logReducedOf(const T& f, const T& k, const T& c, T& out) {
    const T s = f / (2.0 + f);
    const T z = s * s, w = z * z;
    // R's even and odd powers of w as two chains.
    const T even = w * (3.999999999941465997e-01 + w * (2.222219857287633868e-01 + w * 1.531405021647603027e-01));
    const T odd = z * (6.666666666666734416e-01 +
                       w * (2.857142874239105821e-01 + w * (1.818356434048585624e-01 + w * 1.479595280782934645e-01)));
    const T r = odd + even;
    const T halfSquare = 0.5 * f * f;
    out = k * kLn2Hi - ((halfSquare - (s * (halfSquare + r) + (k * kLn2Lo + c))) - f);
}

// Whether log1pPoly's own path takes v.
inline bool inDomain(double v) { return v > -1.0 && v <= std::numeric_limits<double>::max(); }

}  // namespace log_detail

inline double log1pPoly(double v) {
    using namespace log_detail;
    if (kExact || !inDomain(v)) return std::log1p(v);
    const double w = 1.0 + v;
    const double c = v - (w - 1.0);
    std::uint64_t bits;
    std::memcpy(&bits, &w, sizeof bits);
    const std::uint64_t h = bits + kShift;
    const double k = double(std::int64_t(h >> 52) - 1023);
    const std::uint64_t mBits = (h & kMantissa) + kSqrtHalfBits;
    double m;
    std::memcpy(&m, &mBits, sizeof m);
    double out;
    logReducedOf(m - 1.0, k, c / w, out);
    return v == 0.0 ? v : out;  // the sign of a zero kept
}

}  // namespace vn::fast_math
