#pragma once
// The soft limit shared by the feedback hops, the mixer and the filter mix.

#include <cmath>

namespace vn {

// Untouched up to 3 in magnitude, never beyond 5: sign(v) x (3 + 2 tanh((|v| - 3) / 2)).
template <typename T>
inline T softLimit(T v) {
    const T a = std::fabs(v);
    if (!(a > T(3))) return v;
    const T y = T(3) + T(2) * std::tanh((a - T(3)) * T(0.5));
    return v < T(0) ? -y : y;
}

}  // namespace vn
