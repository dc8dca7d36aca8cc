#pragma once
// Kaiser-windowed lowpass design shared by the oversampling stages of the voice and the filters.

#include <array>
#include <cmath>
#include <cstddef>

namespace vn {

namespace kaiser_detail {
// I0 by its power series; stops once a term falls below 1e-18 of the running sum.
inline double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int m = 2; m < 128; m += 2) {
        const double r = x / m;
        term *= r * r;
        sum += term;
        if (term < sum * 1e-18) break;
    }
    return sum;
}
}  // namespace kaiser_detail

// N odd taps, cutoff fc in cycles per sample of the rate the filter runs at, unit DC gain.
template <std::size_t N>
std::array<float, N> designHb(double fc, double beta) {
    static_assert(N % 2 == 1, "odd tap count");
    constexpr double kPi = 3.14159265358979323846;
    std::array<float, N> h{};
    const double c = (N - 1) / 2.0;
    const double i0b = kaiser_detail::besselI0(beta);
    double sum = 0.0;
    for (std::size_t n = 0; n < N; ++n) {
        const double k = double(n) - c;
        const double ideal = (k == 0.0) ? 2.0 * fc : std::sin(2.0 * kPi * fc * k) / (kPi * k);
        const double x = 2.0 * double(n) / double(N - 1) - 1.0;
        const double w = kaiser_detail::besselI0(beta * std::sqrt(std::fmax(0.0, 1.0 - x * x))) / i0b;
        h[n] = float(ideal * w);
        sum += h[n];
    }
    for (auto& v : h) v = float(v / sum);
    return h;
}

}  // namespace vn
