#pragma once
// The small laws of the voice loop: the equal-power pan, the bus DC blocker and the external
// envelope follower. Free functions so they can be measured on their own. [audio thread]

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vn::voice_loop_detail {

// The soft plus of zero input, log1p(exp(-1)): subtracted so a silent input rectifies to 0.
inline constexpr float kRectZeroOffset = 0.31326169f;
// The rectifier's knee (0.0006) and the factor from a rectified mean to the RMS of a sine.
inline constexpr float kRectKnee = 0.0006f;
inline constexpr float kMeanToRms = 1.1107208f;
inline constexpr float kFollowerInputCap = 1.8f;
inline constexpr float kFollowerCap = 4.0f;
inline constexpr float kOpticalExponent = 0.7f;

// A block of one value, as a silent block's output: +0, the usual value, by memset.
inline void fillBlock(float* x, int n, float v) {
    if (n <= 0) return;
    if (std::bit_cast<std::uint32_t>(v) == 0)
        std::memset(x, 0, static_cast<std::size_t>(n) * sizeof(float));
    else
        std::fill_n(x, n, v);
}

// Equal power with unity gain in the centre: p = 0 gives exactly 1 and 1; otherwise, with
// t = (p + 1) pi / 4, left = cos t sqrt 2 and right = sin t sqrt 2 (p = -1: sqrt 2 and 0).
inline void panGains(float p, float& left, float& right) {
    if (p == 0.0f) {
        left = right = 1.0f;
        return;
    }
    constexpr double kQuarterPi = 0.7853981633974483;
    constexpr double kSqrt2 = 1.4142135623730951;
    const double t = (static_cast<double>(p) + 1.0) * kQuarterPi;
    left = static_cast<float>(std::cos(t) * kSqrt2);
    right = static_cast<float>(std::sin(t) * kSqrt2);
}

// y = x - x1 + R y1. Exact silence after silence lets the output decay by 0.99 per sample and
// flush below 1e-9, so a blocked offset dies out instead of lingering as a denormal tail.
inline float dcBlock(float x, float& x1, float& y1, float r) {
    float y;
    if (x == 0.0f && x1 == 0.0f) {
        y = y1 * 0.99f;
        if (std::fabs(y) < 1e-9f) y = 0.0f;
    } else {
        y = x - x1 + r * y1;
        x1 = x;
    }
    y1 = y;
    return y;
}

// The target of the follower for an input magnitude f: a soft-plus rectifier that reads 0 for
// silence, f x 1.1107 for a steady magnitude well above the knee, capped at an input of 1.8.
inline float followerTarget(float f) {
    const float c = std::min(f, kFollowerInputCap);
    float u = c / kRectKnee - 1.0f;
    if (u <= 30.0f) u = std::log1p(std::exp(u));
    return (u - kRectZeroOffset) * kRectKnee * kMeanToRms;
}

// The follower's two stages one step toward the target r. coef: attack, release, 0.5 s rise,
// 2 s fall.
inline void followerMove(float r, const float* coef, float& fast, float& slow) {
    fast += (r - fast) * (r > fast ? coef[0] : coef[1]);
    slow += (fast - slow) * (fast > slow ? coef[2] : coef[3]);
}

// The follower's output from its stages: the slow stage adds the lag of an optical cell, weighted
// by `optical`. Within [0, 4].
inline float followerOutput(float optical, float fast, float slow) {
    float out = fast + (std::pow(std::max(fast, slow), kOpticalExponent) - fast) * optical;
    if (!(out >= 0.0f)) out = 0.0f;  // also NaN
    return std::min(out, kFollowerCap);
}

// One step of the follower on an input magnitude f.
inline float followerStep(float f, const float* coef, float optical, float& fast, float& slow) {
    followerMove(followerTarget(f), coef, fast, slow);
    return followerOutput(optical, fast, slow);
}

}  // namespace vn::voice_loop_detail
