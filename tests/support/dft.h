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

// |X(k)|^2 at k cycles per buffer; k need not be whole.
inline double powerAt(const std::vector<double>& x, double k) {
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

// |X_k|^2 of bin k (k cycles per buffer).
inline double binPower(const std::vector<double>& x, int k) { return powerAt(x, static_cast<double>(k)); }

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

// Frequency of the strongest partial of x[from..] within guessHz +/- 3 %, from the peak of the
// Hann-windowed spectrum (searched on a 0.25 Hz grid, then refined by golden section). Other
// partials at least 20 Hz away shift it by far less than a cent over a few thousand samples.
inline double toneHz(const std::vector<float>& x, double rate, std::size_t from, double guessHz) {
    std::vector<double> w(x.size() > from ? x.size() - from : 0);
    const double n = static_cast<double>(w.size());
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = double(x[from + i]) * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / n));
    const auto power = [&](double hz) { return powerAt(w, hz * n / rate); };
    constexpr double kStep = 0.25;
    double best = guessHz * 0.97, bestPower = power(best);
    for (double hz = best + kStep; hz <= guessHz * 1.03; hz += kStep) {
        const double p = power(hz);
        if (p > bestPower) {
            best = hz;
            bestPower = p;
        }
    }
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double lo = best - kStep, hi = best + kStep;
    while (hi - lo > 1e-3) {
        const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        if (power(a) > power(b))
            hi = b;
        else
            lo = a;
    }
    return 0.5 * (lo + hi);
}

}  // namespace vn::test
