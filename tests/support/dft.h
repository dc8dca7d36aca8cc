#pragma once
// Single-bin DFT by the Goertzel recursion, for spectral checks of rendered signals. With a
// signal that completes a whole number of cycles in the buffer, bin k holds exactly the
// partial at k cycles per buffer, with no leakage into other bins.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace vn::test {

// |X_k|^2 of bin k (k cycles per buffer).
inline double binPower(const std::vector<double>& x, int k) {
    const double w = 2.0 * std::numbers::pi * k / static_cast<double>(x.size());
    const double coef = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (double v : x) {
        const double s0 = v + coef * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coef * s1 * s2;
}

// Peak amplitude of the sinusoid at bin k (0 < k < size / 2).
inline double binAmplitude(const std::vector<double>& x, int k) {
    return 2.0 * std::sqrt(std::max(0.0, binPower(x, k))) / static_cast<double>(x.size());
}

// Power of every bin 0 .. size / 2.
inline std::vector<double> powerSpectrum(const std::vector<double>& x) {
    std::vector<double> p(x.size() / 2 + 1);
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = binPower(x, static_cast<int>(k));
    return p;
}

}  // namespace vn::test
