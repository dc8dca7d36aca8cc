#pragma once
// The pedal's 2x half-band stages, taking all the samples a stage sees per chain-rate sample in one
// call: the inputs are guarded and appended to a straight history, then every output is one dot
// product over a window of it. When a block would pass the end, the history the windows still
// need is copied back to the front, so a sample is written once rather than twice and no index
// wraps per sample. The sums are those of halfband_lanes.h (process) or, compiled for AVX,
// halfband_lanes_wide.h (processWide): the same output bit for bit as those stages.

#include <array>
#include <cstring>

#include "halfband_lanes.h"
#include "halfband_lanes_wide.h"
#include "kaiser.h"
#include "state_guard.h"

namespace vn {

namespace blocks_detail {

// Inputs appended between two copies back to the front; a multiple of every block length.
inline constexpr int kSpan = 128;

// Guards n inputs into dst. [[gnu::always_inline]] so that it takes its caller's instruction set.
template <int n>
[[gnu::always_inline]] inline void guardInto(const float* in, float* dst) {
    for (int i = 0; i < n; ++i) dst[i] = guardState(in[i]);
}

}  // namespace blocks_detail

// Zero-stuffs to twice the rate and filters with 2h (unit DC gain); group delay (N - 1) / 2
// high-rate samples. Of the two outputs of each input, the first is aligned with it.
template <int N>
struct BlockInterpStage {
    static_assert(N % 2 == 1, "odd tap count");
    static constexpr int M = (N + 1) / 2;
    static constexpr int P = lanes_detail::padded(M);
    static constexpr int kKeep = M - 1;  // history a window needs before its newest input

    // History, then room for kSpan inputs, then the entries a padded window reads past its newest
    // input (against zero taps; they only need to be finite).
    float hist_[kKeep + blocks_detail::kSpan + P];
    int write_;  // where the next input goes
    alignas(32) float even_[P];  // 2h[0], 2h[2], ..., 2h[N-1], zeros
    alignas(32) float odd_[P];   // 0, 2h[N-2], 2h[N-4], ..., 2h[1], zeros

    // Sets the taps only; the owner's reset clears the history.
    void design(double fc, double beta) {
        const std::array<float, N> h = designHb<N>(fc, beta);
        for (int k = 0; k < P; ++k) even_[k] = odd_[k] = 0.0f;
        for (int k = 0; k < M; ++k) even_[k] = 2.0f * h[std::size_t(2 * k)];
        for (int k = 1; k < M; ++k) odd_[k] = 2.0f * h[std::size_t(N - 2 * k)];
    }

    void reset() {
        for (float& v : hist_) v = 0.0f;
        write_ = kKeep;
    }

    // n inputs in time order to 2n outputs; out may be in.
    template <int n>
    void process(const float* in, float* out) {
        const float* h = append<n>(in);
        for (int i = 0; i < n; ++i) lanes_detail::dot2<P>(even_, odd_, h + i, out[2 * i], out[2 * i + 1]);
    }

#ifdef VN_HALFBAND_WIDE
    template <int n>
    [[gnu::target("avx"), gnu::always_inline]] inline void processWide(const float* in, float* out) {
        const float* h = append<n>(in);
        for (int i = 0; i < n; ++i) lanes_detail::dot2Wide<P>(even_, odd_, h + i, out[2 * i], out[2 * i + 1]);
    }
#endif

private:
    // Appends n guarded inputs; returns the start of the first input's window.
    template <int n>
    [[gnu::always_inline]] inline const float* append(const float* in) {
        static_assert(blocks_detail::kSpan % n == 0, "block length");
        if (write_ + n > kKeep + blocks_detail::kSpan) {
            std::memmove(hist_, hist_ + write_ - kKeep, sizeof(float) * kKeep);
            write_ = kKeep;
        }
        blocks_detail::guardInto<n>(in, hist_ + write_);
        const float* h = hist_ + write_ - kKeep;
        write_ += n;
        return h;
    }
};

// Filters with h at the high rate and keeps every second sample (the one of each pair's second).
template <int N>
struct BlockDecimStage {
    static_assert(N % 2 == 1, "odd tap count");
    static constexpr int P = lanes_detail::padded(N);
    static constexpr int kKeep = N - 1;

    float hist_[kKeep + blocks_detail::kSpan + P];
    int write_;
    alignas(32) float taps_[P];  // h, then zeros

    void design(double fc, double beta) {
        const std::array<float, N> h = designHb<N>(fc, beta);
        for (int k = 0; k < P; ++k) taps_[k] = k < N ? h[std::size_t(k)] : 0.0f;
    }

    void reset() {
        for (float& v : hist_) v = 0.0f;
        write_ = kKeep;
    }

    // 2n inputs in time order to n outputs; out may be in.
    template <int n>
    void process(const float* in, float* out) {
        const float* h = append<2 * n>(in);
        for (int i = 0; i < n; ++i) out[i] = lanes_detail::dot<P>(taps_, h + 2 * i + 1);
    }

#ifdef VN_HALFBAND_WIDE
    template <int n>
    [[gnu::target("avx"), gnu::always_inline]] inline void processWide(const float* in, float* out) {
        const float* h = append<2 * n>(in);
        for (int i = 0; i < n; ++i) out[i] = lanes_detail::dotWide<P>(taps_, h + 2 * i + 1);
    }
#endif

private:
    template <int n>
    [[gnu::always_inline]] inline const float* append(const float* in) {
        static_assert(blocks_detail::kSpan % n == 0, "block length");
        if (write_ + n > kKeep + blocks_detail::kSpan) {
            std::memmove(hist_, hist_ + write_ - kKeep, sizeof(float) * kKeep);
            write_ = kKeep;
        }
        blocks_detail::guardInto<n>(in, hist_ + write_);
        const float* h = hist_ + write_ - kKeep;
        write_ += n;
        return h;
    }
};

}  // namespace vn
