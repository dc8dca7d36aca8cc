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

// A straight history of guarded inputs: Keep entries a window needs before its newest input, room
// for kSpan inputs, then Pad entries a padded window reads past its newest input (against zero taps;
// they only need to be finite). When a block would pass the end, the last Keep inputs are copied
// back to the front.
template <int Keep, int Pad>
struct History {
    float hist_[Keep + kSpan + Pad];
    int write_;  // where the next input goes

    void reset() {
        for (float& v : hist_) v = 0.0f;
        write_ = Keep;
    }

    // Appends n guarded inputs; returns the start of the first input's window.
    template <int n>
    [[gnu::always_inline]] inline const float* append(const float* in) {
        static_assert(kSpan % n == 0, "block length");
        if (write_ + n > Keep + kSpan) {
            std::memmove(hist_, hist_ + write_ - Keep, sizeof(float) * Keep);
            write_ = Keep;
        }
        guardInto<n>(in, hist_ + write_);
        const float* h = hist_ + write_ - Keep;
        write_ += n;
        return h;
    }
};

}  // namespace blocks_detail

// Zero-stuffs to twice the rate and filters with 2h (unit DC gain); group delay (N - 1) / 2
// high-rate samples. Of the two outputs of each input, the first is aligned with it.
template <int N>
struct BlockInterpStage {
    static_assert(N % 2 == 1, "odd tap count");
    static constexpr int M = (N + 1) / 2;
    static constexpr int P = lanes_detail::padded(M);

    blocks_detail::History<M - 1, P> history_;
    alignas(32) float even_[P];  // 2h[0], 2h[2], ..., 2h[N-1], zeros
    alignas(32) float odd_[P];   // 0, 2h[N-2], 2h[N-4], ..., 2h[1], zeros

    // Sets the taps only; the owner's reset clears the history.
    void design(double fc, double beta) { lanes_detail::designInterpTaps<N, P>(fc, beta, even_, odd_); }

    void reset() { history_.reset(); }

    // n inputs in time order to 2n outputs; out may be in.
    template <int n>
    void process(const float* in, float* out) {
        const float* h = history_.template append<n>(in);
        for (int i = 0; i < n; ++i) lanes_detail::dot2<P>(even_, odd_, h + i, out[2 * i], out[2 * i + 1]);
    }

#ifdef VN_HALFBAND_WIDE
    template <int n>
    [[gnu::target("avx"), gnu::always_inline]] inline void processWide(const float* in, float* out) {
        const float* h = history_.template append<n>(in);
        for (int i = 0; i < n; ++i) lanes_detail::dot2Wide<P>(even_, odd_, h + i, out[2 * i], out[2 * i + 1]);
    }
#endif
};

// Filters with h at the high rate and keeps every second sample (the one of each pair's second).
template <int N>
struct BlockDecimStage {
    static_assert(N % 2 == 1, "odd tap count");
    static constexpr int P = lanes_detail::padded(N);

    blocks_detail::History<N - 1, P> history_;
    alignas(32) float taps_[P];  // h, then zeros

    void design(double fc, double beta) { lanes_detail::designDecimTaps<N, P>(fc, beta, taps_); }

    void reset() { history_.reset(); }

    // 2n inputs in time order to n outputs; out may be in.
    template <int n>
    void process(const float* in, float* out) {
        const float* h = history_.template append<2 * n>(in);
        for (int i = 0; i < n; ++i) out[i] = lanes_detail::dot<P>(taps_, h + 2 * i + 1);
    }

#ifdef VN_HALFBAND_WIDE
    template <int n>
    [[gnu::target("avx"), gnu::always_inline]] inline void processWide(const float* in, float* out) {
        const float* h = history_.template append<2 * n>(in);
        for (int i = 0; i < n; ++i) out[i] = lanes_detail::dotWide<P>(taps_, h + 2 * i + 1);
    }
#endif
};

}  // namespace vn
