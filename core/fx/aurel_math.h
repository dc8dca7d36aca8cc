#pragma once
// The per-sample transcendental functions of the reverb engine, in one place: the sine of the
// shifters' crossfade windows (and of the line modulators in the exact-math build; the default build
// turns a sine and cosine pair instead) comes from the shared approximation (absolute error below
// 4e-16), the rest are the library's own.

#include <cmath>

#include "fast_math.h"

namespace aurelis::math {

inline double sine(double x) {
    if constexpr (vn::fast_math::kExact) return std::sin(x);
    return vn::fast_math::sin2Pi(x * 0.15915494309189535);  // x / (2 pi)
}
inline double saturate(double x) { return std::tanh(x); }
inline double dbToGain(double db) { return std::pow(10.0, db / 20.0); }
inline double gainToDb(double g) { return 20.0 * std::log10(g); }

}  // namespace aurelis::math
