#pragma once
// 2x half-band stages one sample at a time, and the tap design of the pedal's and the amplifier's
// stages (halfband_matrix.h, which runs these filters a stage's whole block at a time and stands
// against these as its reference): every dot product summed in eight lanes (two four-float
// vectors, plain SSE) instead of one running sum the compiler may not reorder. The kernels are
// padded with zero taps to a multiple of eight. The lanes change only the rounding of the sums;
// the exact-math build keeps the single running sum.

#include <array>
#include <cstdint>

#include "fast_math.h"
#include "float_lanes.h"
#include "kaiser.h"
#include "state_guard.h"

namespace vn {

namespace lanes_detail {

using lanes::Float4;
using lanes::load4;

constexpr int padded(int n) { return (n + 7) / 8 * 8; }

// sum of a[k] b[k] over k < K (K a multiple of 8).
template <int K>
inline float dot(const float* a, const float* b) {
    static_assert(K % 8 == 0, "padded length");
    if constexpr (fast_math::kExact) {
        float s = 0.0f;
        for (int k = 0; k < K; ++k) s += a[k] * b[k];
        return s;
    } else {
        Float4 s0 = {0.0f, 0.0f, 0.0f, 0.0f}, s1 = s0;
#pragma GCC unroll 16
        for (int k = 0; k < K; k += 8) {
            s0 += load4(a + k) * load4(b + k);
            s1 += load4(a + k + 4) * load4(b + k + 4);
        }
        const Float4 s = s0 + s1;
        return (s[0] + s[1]) + (s[2] + s[3]);
    }
}

// Both phases of an interpolator over one window: the two sums share the window's loads.
template <int K>
inline void dot2(const float* a, const float* b, const float* x, float& outA, float& outB) {
    static_assert(K % 8 == 0, "padded length");
    if constexpr (fast_math::kExact) {
        float sa = 0.0f, sb = 0.0f;
        for (int k = 0; k < K; ++k) {
            sa += a[k] * x[k];
            sb += b[k] * x[k];
        }
        outA = sa;
        outB = sb;
    } else {
        Float4 a0 = {0.0f, 0.0f, 0.0f, 0.0f}, a1 = a0, b0 = a0, b1 = a0;
#pragma GCC unroll 16
        for (int k = 0; k < K; k += 8) {
            const Float4 x0 = load4(x + k), x1 = load4(x + k + 4);
            a0 += load4(a + k) * x0;
            a1 += load4(a + k + 4) * x1;
            b0 += load4(b + k) * x0;
            b1 += load4(b + k + 4) * x1;
        }
        const Float4 sa = a0 + a1, sb = b0 + b1;
        outA = (sa[0] + sa[1]) + (sa[2] + sa[3]);
        outB = (sb[0] + sb[1]) + (sb[2] + sb[3]);
    }
}

// The interpolator's two polyphase branches of 2h (unit DC gain), each padded with zero taps to P:
// even = 2h[0], 2h[2], ..., 2h[N-1]; odd = 0, 2h[N-2], 2h[N-4], ..., 2h[1].
template <int N, int P>
void designInterpTaps(double fc, double beta, float* even, float* odd) {
    constexpr int M = (N + 1) / 2;
    const std::array<float, N> h = designHb<N>(fc, beta);
    for (int k = 0; k < P; ++k) even[k] = odd[k] = 0.0f;
    for (int k = 0; k < M; ++k) even[k] = 2.0f * h[std::size_t(2 * k)];
    for (int k = 1; k < M; ++k) odd[k] = 2.0f * h[std::size_t(N - 2 * k)];
}

// The decimator's taps: h, then zeros to P.
template <int N, int P>
void designDecimTaps(double fc, double beta, float* taps) {
    const std::array<float, N> h = designHb<N>(fc, beta);
    for (int k = 0; k < P; ++k) taps[k] = k < N ? h[std::size_t(k)] : 0.0f;
}

// Both designs of one prototype, as the tap-matrix stages take them.
template <int N>
struct HalfbandPrototype {
    static constexpr int kPhase = (N + 1) / 2;  // an interpolator's taps per output
    float even[padded(kPhase)], odd[padded(kPhase)], h[padded(N)];
    HalfbandPrototype(double fc, double beta) {
        designInterpTaps<N, padded(kPhase)>(fc, beta, even, odd);
        designDecimTaps<N, padded(N)>(fc, beta, h);
    }
};

}  // namespace lanes_detail

// Zero-stuffs to twice the rate and filters with 2h (unit DC gain); group delay (N - 1) / 2
// high-rate samples. out[0] is aligned with the input, out[1] follows it.
template <int N>
struct LaneInterpStage {
    static_assert(N % 2 == 1, "odd tap count");
    static constexpr int M = (N + 1) / 2;
    static constexpr int P = lanes_detail::padded(M);

    // The last M inputs twice, M apart; a window reads P from the write position, its entries past
    // M meet zero taps.
    float hist_[M + P];
    std::int32_t pos_;
    alignas(16) float even_[P];  // 2h[0], 2h[2], ..., 2h[N-1], zeros
    alignas(16) float odd_[P];   // 0, 2h[N-2], 2h[N-4], ..., 2h[1], zeros

    // Sets the taps only; the owner's reset clears the history.
    void design(double fc, double beta) { lanes_detail::designInterpTaps<N, P>(fc, beta, even_, odd_); }

    void reset() {
        for (float& v : hist_) v = 0.0f;
        pos_ = 0;
    }

    void process(float x, float* out) { lanes_detail::dot2<P>(even_, odd_, push(x), out[0], out[1]); }

    // Appends an input and returns the window that ends with it. [[gnu::always_inline]] so that it
    // takes its caller's instruction set.
    [[gnu::always_inline]] inline const float* push(float x) {
        // Guarded like every other kept state: a non-finite sample must not ring for M samples.
        const float g = guardState(x);
        hist_[pos_] = g;
        hist_[pos_ + M] = g;
        if (++pos_ == M) pos_ = 0;
        return hist_ + pos_;
    }
};

// Filters with h at the high rate and keeps every second sample (the one of input b).
template <int N>
struct LaneDecimStage {
    static_assert(N % 2 == 1, "odd tap count");
    static constexpr int P = lanes_detail::padded(N);

    float hist_[N + P];  // the last N inputs twice, N apart
    std::int32_t pos_;
    alignas(16) float taps_[P];  // h, then zeros

    void design(double fc, double beta) { lanes_detail::designDecimTaps<N, P>(fc, beta, taps_); }

    void reset() {
        for (float& v : hist_) v = 0.0f;
        pos_ = 0;
    }

    float process(float a, float b) { return lanes_detail::dot<P>(taps_, push2(a, b)); }

    // Appends inputs a and b; returns the window of the oldest kept input .. b, then zero taps.
    // [[gnu::always_inline]] so that it takes its caller's instruction set.
    [[gnu::always_inline]] inline const float* push2(float a, float b) {
        push(a);
        push(b);
        return hist_ + pos_;
    }

private:
    [[gnu::always_inline]] inline void push(float x) {
        const float g = guardState(x);
        hist_[pos_] = g;
        hist_[pos_ + N] = g;
        if (++pos_ == N) pos_ = 0;
    }
};

}  // namespace vn
