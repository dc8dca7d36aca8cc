#pragma once
// The four trapezoidal one-poles in series that LADDER and 15-MODE run after their saturator.

#include <array>

#include "state_guard.h"

namespace vn::ladder_detail {

// guardState on each state.
[[gnu::cold, gnu::noinline]] inline void guardStates(std::array<double, 4>& s) {
    for (double& v : s) v = guardState(v);
}

struct StageOutputs {
    double y1, y2, y3, y4;
};

// One sample of the four stages driven by t: y_i = g in_i + h s_i (h = 1 - g), and each state
// becomes 2 y_i - s_i, guarded. [audio thread]
inline StageOutputs stepStages(std::array<double, 4>& s, double t, double g, double h) {
    const double y1 = g * t + h * s[0];
    const double y2 = g * y1 + h * s[1];
    const double y3 = g * y2 + h * s[2];
    const double y4 = g * y3 + h * s[3];
    s = {2.0 * y1 - s[0], 2.0 * y2 - s[1], 2.0 * y3 - s[2], 2.0 * y4 - s[3]};
    // One test for the four guards; the branch keeps them off the states' dependency chain.
    if (!guardKeepsAll(s[0], s[1], s[2], s[3])) [[unlikely]]
        guardStates(s);
    return {y1, y2, y3, y4};
}

}  // namespace vn::ladder_detail
