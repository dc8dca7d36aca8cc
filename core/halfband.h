#pragma once
// Polyphase half-band stages for 2x oversampling: one input to two outputs, two inputs to one.
// Histories are stored twice, M (or N) apart, so every output is one straight dot product.

#include <array>
#include <cstdint>

#include "kaiser.h"
#include "state_guard.h"

namespace vn {

// Zero-stuffs to twice the rate and filters with 2h (unit DC gain); group delay (N - 1) / 2
// high-rate samples. out[0] is aligned with the input, out[1] follows it.
template <int N>
struct InterpStage {
    static_assert(N % 2 == 1, "odd tap count");
    static constexpr int M = (N + 1) / 2;

    float hist_[2 * M];  // the last M inputs, twice
    std::int32_t pos_;   // write position, 0..M-1
    float even_[M];      // 2h[0], 2h[2], ..., 2h[N-1]
    float odd_[M];       // 0, 2h[N-2], 2h[N-4], ..., 2h[1]

    // Sets the taps only; the owner's reset clears the history.
    void design(double fc, double beta) {
        const std::array<float, N> h = designHb<N>(fc, beta);
        for (int k = 0; k < M; ++k) even_[k] = 2.0f * h[std::size_t(2 * k)];
        odd_[0] = 0.0f;
        for (int k = 1; k < M; ++k) odd_[k] = 2.0f * h[std::size_t(N - 2 * k)];
    }

    void reset() {
        for (float& v : hist_) v = 0.0f;
        pos_ = 0;
    }

    void process(float x, float* out) {
        // Guarded like every other kept state: a non-finite sample must not ring for M samples.
        const float g = guardState(x);
        hist_[pos_] = g;
        hist_[pos_ + M] = g;
        if (++pos_ == M) pos_ = 0;
        const float* h = hist_ + pos_;  // oldest .. newest
        float a = 0.0f, b = 0.0f;
        for (int k = 0; k < M; ++k) {
            a += even_[k] * h[k];
            b += odd_[k] * h[k];
        }
        out[0] = a;
        out[1] = b;
    }
};

// Filters with h at the high rate and keeps every second sample (the one of input b).
template <int N>
struct DecimStage {
    static_assert(N % 2 == 1, "odd tap count");

    float hist_[2 * N];  // the last N inputs, twice
    std::int32_t pos_;   // write position, 0..N-1
    float taps_[N];

    void design(double fc, double beta) {
        const std::array<float, N> h = designHb<N>(fc, beta);
        for (int k = 0; k < N; ++k) taps_[k] = h[std::size_t(k)];
    }

    void reset() {
        for (float& v : hist_) v = 0.0f;
        pos_ = 0;
    }

    float process(float a, float b) {
        push(a);
        push(b);
        const float* h = hist_ + pos_;  // oldest .. b
        float y = 0.0f;
        for (int k = 0; k < N; ++k) y += taps_[k] * h[k];
        return y;
    }

private:
    void push(float x) {
        const float g = guardState(x);
        hist_[pos_] = g;
        hist_[pos_ + N] = g;
        if (++pos_ == N) pos_ = 0;
    }
};

}  // namespace vn
