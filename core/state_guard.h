#pragma once
// The rule every recursive state of the voice's modules follows: not finite, or below 1e-30 in
// magnitude (a denormal on its way), is stored as 0.

#include <cmath>

namespace vn {

inline double guardState(double v) { return (std::isfinite(v) && std::fabs(v) >= 1e-30) ? v : 0.0; }

}  // namespace vn
