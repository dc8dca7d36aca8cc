#pragma once
// What render tests measure a click with: the energy it adds above a high-pass, and the largest
// sample-to-sample step.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "test_constants.h"

namespace vn::test {

inline std::vector<double> highPassed(const std::vector<float>& x, double hz, double rate = kRate) {
    const double w = kTwoPi * hz / rate, c = std::cos(w), a = std::sin(w) / std::sqrt(2.0);
    const double b0 = (1.0 + c) / 2.0 / (1.0 + a), b1 = -(1.0 + c) / (1.0 + a), a1 = -2.0 * c / (1.0 + a),
                 a2 = (1.0 - a) / (1.0 + a);
    std::vector<double> y(x.size());
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        y[i] = b0 * x[i] + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = y[i];
    }
    return y;
}

// The largest step between neighbouring samples in [from, to); from is at least 1.
inline double largestStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double m = 0.0;
    for (std::size_t i = from; i < to; ++i) m = std::max(m, double(std::fabs(x[i] - x[i - 1])));
    return m;
}

}  // namespace vn::test
