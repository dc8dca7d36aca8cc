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

// A node of a uniform cubic Hermite table: the value and the slope times the node spacing.
struct HermiteNode {
    double value;
    double slope;
};

// Cubic Hermite interpolation between nodes i and i + 1 at fraction r (0..1). For a function with
// a continuous fourth derivative f4 the error is at most h^4 max|f4| / 384, h the spacing.
inline double hermite(const HermiteNode& a, const HermiteNode& b, double r) {
    const double r2 = r * r, r3 = r2 * r;
    const double h00 = 2.0 * r3 - 3.0 * r2 + 1.0, h10 = r3 - 2.0 * r2 + r;
    const double h01 = 3.0 * r2 - 2.0 * r3, h11 = r3 - r2;
    return h00 * a.value + h10 * a.slope + h01 * b.value + h11 * b.slope;
}

}  // namespace vn::fast_math
