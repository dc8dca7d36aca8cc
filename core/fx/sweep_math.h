#pragma once
// The per-sample math of the modulation effects and the wah, in one place: the sine of a phase in
// cycles, the bilinear warp of a corner frequency and the exponentials of the sweeps. These are
// the library forms; a shared approximation with a tested bound can replace them here for every
// caller at once.

#include <algorithm>
#include <cmath>

namespace vn::sweep_math {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 6.283185307179586;

// sin(2 pi turns) and cos(2 pi turns).
inline double sinTurns(double turns) { return std::sin(kTwoPi * turns); }
inline double cosTurns(double turns) { return std::cos(kTwoPi * turns); }

// tan(pi f / rate) with f capped at 0.45 x rate: the prewarped integrator gain of a corner.
inline double warp(double hz, double rate) { return std::tan(kPi * std::min(hz, 0.45 * rate) / rate); }

// e^x and 2^octaves, for geometric sweeps.
inline double exponential(double x) { return std::exp(x); }
inline double octaves(double oct) { return std::exp2(oct); }

}  // namespace vn::sweep_math
