#pragma once
// Kaiser-windowed lowpass design shared by the oversampling stages of the voice and the filters.

#include <array>
#include <atomic>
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

template <std::size_t N>
std::array<float, N> computeHb(double fc, double beta) {
    static_assert(N % 2 == 1, "odd tap count");
    constexpr double kPi = 3.14159265358979323846;
    std::array<float, N> h{};
    const double c = (N - 1) / 2.0;
    const double i0b = besselI0(beta);
    double sum = 0.0;
    for (std::size_t n = 0; n < N; ++n) {
        const double k = double(n) - c;
        const double ideal = (k == 0.0) ? 2.0 * fc : std::sin(2.0 * kPi * fc * k) / (kPi * k);
        const double x = 2.0 * double(n) / double(N - 1) - 1.0;
        const double w = besselI0(beta * std::sqrt(std::fmax(0.0, 1.0 - x * x))) / i0b;
        h[n] = float(ideal * w);
        sum += h[n];
    }
    for (auto& v : h) v = float(v / sum);
    return h;
}

// The designs of one tap count already made in this process. Every voice asks for the same few
// designs at each preparation, a render-quality change included, and the series are costly. Slots
// are claimed in order and published with release; a reader that sees a slot published sees its
// design. Never locks or allocates.
template <std::size_t N>
struct HbDesigns {
    static constexpr int kSlots = 8;
    struct Slot {
        std::atomic<int> state{0};  // 0 free, 1 being written, 2 published
        double fc = 0.0;
        double beta = 0.0;
        std::array<float, N> taps{};
    };
    Slot slots[kSlots];
};

template <std::size_t N>
HbDesigns<N>& hbDesigns() {
    static HbDesigns<N> designs;  // constant-initialised: no guard, no lock
    return designs;
}

}  // namespace kaiser_detail

// N odd taps, cutoff fc in cycles per sample of the rate the filter runs at, unit DC gain.
// Computed once per (N, fc, beta) in the process, then copied. [any thread]
template <std::size_t N>
std::array<float, N> designHb(double fc, double beta) {
    auto& designs = kaiser_detail::hbDesigns<N>();
    for (auto& s : designs.slots) {
        const int state = s.state.load(std::memory_order_acquire);
        if (state == 0) break;  // later slots are free too
        if (state == 2 && s.fc == fc && s.beta == beta) return s.taps;
    }
    const std::array<float, N> h = kaiser_detail::computeHb<N>(fc, beta);
    for (auto& s : designs.slots) {
        int expected = 0;
        if (s.state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            s.fc = fc;
            s.beta = beta;
            s.taps = h;
            s.state.store(2, std::memory_order_release);
            break;
        }
    }
    return h;  // every slot taken: computed each time, still correct
}

}  // namespace vn
