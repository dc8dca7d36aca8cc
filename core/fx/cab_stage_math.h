#pragma once
// Small helpers the cabinet's stages share on their per-sample paths.

#include <cmath>

namespace vn::cab_detail {

// A stage's output: 0 when it is not finite or below 1e-20 in magnitude.
inline float cleanOutput(double v) {
    const float f = static_cast<float>(v);
    return std::isfinite(f) && std::fabs(f) >= 1e-20f ? f : 0.0f;
}

// A filter state: 0 when it is not finite or below 1e-30 in magnitude.
inline double flushState(double s) { return std::isfinite(s) && std::fabs(s) >= 1e-30 ? s : 0.0; }

// v clamped into [lo, hi]; a NaN reads as `fallback`.
inline float clampSetting(float v, float lo, float hi, float fallback) {
    if (std::isnan(v)) return fallback;
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace vn::cab_detail
