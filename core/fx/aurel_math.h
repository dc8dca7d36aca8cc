#pragma once
// The per-sample transcendental functions of the reverb engine, in one place so that they can move to
// the project's shared approximations (with their tested error bounds) without touching the signal
// path. For now they are the library's own.

#include <cmath>

namespace aurelis::math {

inline double sine(double x) { return std::sin(x); }
inline double saturate(double x) { return std::tanh(x); }
inline double dbToGain(double db) { return std::pow(10.0, db / 20.0); }
inline double gainToDb(double g) { return 20.0 * std::log10(g); }

}  // namespace aurelis::math
