#pragma once
// fast_math::log1pPoly in four AVX2 double lanes: the reduction's integer steps in integer lanes,
// the rest the scalar function's operations in the same order, so each lane gives its bits. A lane
// outside its domain (v <= -1, infinite, NaN) takes the library's log1p, as the scalar one does.
// Only for code entered when cpu::kHasAvx2 is set and the build is not exact-math.

#include <cmath>
#include <limits>

#include "avx_lanes.h"
#include "fast_math_log.h"

#if VN_AVX_LANES

namespace vn::lanes {

typedef unsigned long long U4 __attribute__((vector_size(32)));

VN_AVX2 inline V4 log1pOf(V4 v) {
    using namespace fast_math::log_detail;
    const V4 w = 1.0 + v;
    const V4 c = v - (w - 1.0);
    const U4 h = U4(w) + kShift;
    // The exponent field, below 2^11, as the low bits of 2^52's mantissa: 2^52 + e - (2^52 + 1023).
    const V4 k = V4((h >> 52) | U4(splat(0x1p52))) - (0x1p52 + 1023.0);
    const V4 m = V4((h & kMantissa) + kSqrtHalfBits);
    V4 out;
    logReducedOf(m - 1.0, k, c / w, out);
    out = pick(v == 0.0, v, out);
    const M4 inside = (v > -1.0) & (v <= std::numeric_limits<double>::max());
    if (__builtin_expect(any(~inside), 0))
        for (int i = 0; i < 4; ++i)
            if (!inside[i]) out[i] = std::log1p(v[i]);
    return out;
}

}  // namespace vn::lanes

#endif
