#pragma once
// The rule every recursive state of the voice's modules and filter models follows: a value kept
// from one sample to the next is stored as 0 when it is not finite or smaller than 1e-30 in
// magnitude, so a blow-up never persists and no denormals are carried.

#include <cmath>
#include <limits>

namespace vn {

inline double guardState(double v) {
    const double a = std::fabs(v);
    return (a >= 1e-30 && a <= std::numeric_limits<double>::max()) ? v : 0.0;
}
inline float guardState(float v) {
    const float a = std::fabs(v);
    return (a >= 1e-30f && a <= std::numeric_limits<float>::max()) ? v : 0.0f;
}

}  // namespace vn
