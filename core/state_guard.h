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

// Whether guardState keeps each of four values as they are, in one test for the common case: the
// sum of the magnitudes is finite only when each is (a sum that overflows merely says no), and the
// smallest one must reach 1e-30.
inline bool guardKeepsAll(double a, double b, double c, double d) {
    const double x = std::fabs(a), y = std::fabs(b), z = std::fabs(c), w = std::fabs(d);
    const double xy = x < y ? x : y, zw = z < w ? z : w;
    return (xy < zw ? xy : zw) >= 1e-30 && (x + y) + (z + w) <= std::numeric_limits<double>::max();
}

}  // namespace vn
