#pragma once
// The frequency of a periodic signal from its upward zero crossings.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vn::test {

// Frequency from the upward zero crossings of x[from..] (linearly interpolated), first to last; 0
// with fewer than two crossings.
inline double zeroCrossingHz(const std::vector<float>& x, double rate, std::size_t from = 0) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t n = std::max<std::size_t>(from, 1); n < x.size(); ++n) {
        if (x[n - 1] < 0.0f && x[n] >= 0.0f) {
            const double at = double(n - 1) + double(x[n - 1]) / double(x[n - 1] - x[n]);
            if (first < 0.0) first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? rate * double(crossings - 1) / (last - first) : 0.0;
}

}  // namespace vn::test
