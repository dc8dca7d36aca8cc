#pragma once
// The pedal's oversampling, S 2x half-band stages each way (R = 2^S sub-samples per chain-rate
// sample), each way run as one filter: the interpolators as one R-phase interpolator over the
// chain-rate inputs, the decimators as one FIR at the high rate of which every R-th output is kept.
// These are the same linear maps as the stages of stomp_halfband.h, in far fewer operations: no
// intermediate rates and no zero-padded rows, and the decimator's symmetric taps fold the two ends
// of its window into one product. Only the rounding differs; the exact-math build runs the stages
// themselves (their single running sums), and the default build is held to them.
//
// Guarding: the chain-rate input and the core's outputs are guarded as they enter; the values
// between the stages are sums of those with bounded weights and so need none.
//
// Every sum's order is fixed by this code: the eight-float vectors compile to SSE pairs or, inside
// an AVX caller, to eight-float registers, with the same result bit for bit.
//
// Threads: the taps are filled by guarded static initialisation (the pedal's prepare asks for them
// first) and only read afterwards; the histories belong to the audio thread.

#include <cstring>
#include <type_traits>

#include "fast_math.h"
#include "halfband_matrix.h"
#include "state_guard.h"
#include "stomp_halfband.h"

namespace vn::stomp_rs {

using hb_matrix::Float8;
using hb_matrix::Int8;
using hb_matrix::load8;

template <int N, int S>
struct Shape {
    static_assert(N % 2 == 1 && (S == 2 || S == 4), "odd prototype, two or four stages");
    static constexpr int R = 1 << S;                 // sub-samples per chain-rate sample
    static constexpr int J = (N - 1) * (R - 1) + 1;  // the cascade's length at the high rate
    static constexpr int K = (J + R - 1) / R;        // chain-rate inputs behind each sub-sample
    static constexpr int KC = (K - 1 + 7) / 8;       // of them, the older ones in chunks (R = 4)
    static constexpr int P = (J + 1) / 2;            // the decimator's folded pairs, its centre one of them
    static constexpr int C = (P + 7) / 8;            // ... in chunks, the last padded with zero taps
    static constexpr int LX = (K + 8 + 7) / 8 * 8;   // chain-rate inputs kept (a window and a chunk)
    static constexpr int L = (J + 15) / 16 * 16;     // high-rate inputs kept
};

// The interpolator's taps with the sub-samples in lanes (R = 16): lanes[k] holds, for each
// sub-sample, the weight of the input k chain-rate samples back.
template <int N, int S>
struct UpLanes {
    alignas(32) float t[Shape<N, S>::K][Shape<N, S>::R];
};

// The interpolator's taps with the inputs in lanes (R = 4): rows[p][c] weighs the inputs 1 + 8c ..
// 8 + 8c chain-rate samples back for sub-sample p; newest[p] weighs the new input.
template <int N, int S>
struct UpRows {
    alignas(32) float rows[Shape<N, S>::R][Shape<N, S>::KC][8];
    alignas(32) float newest[8];
};

template <int N, int S>
struct Taps {
    using Sh = Shape<N, S>;
    std::conditional_t<(Sh::R >= 8), UpLanes<N, S>, UpRows<N, S>> up;
    // Chunk c of the decimator's folded taps: pair i = 8c + l weighs the input i after the window's
    // oldest and the one i before its newest; the centre pair is one input twice at half its tap.
    alignas(32) float down[Sh::C][8];
    Taps();  // designs the pedal's prototype and composes its stages
};

// The taps of the pedal's three cascades, shared by every pedal.
template <int N, int S>
const Taps<N, S>& taps();

// v in every lane (Float8{} + v would add 0, which is not v when v is -0).
[[gnu::always_inline]] inline void broadcast8(float v, Float8& y) { y = Float8{v, v, v, v, v, v, v, v}; }

// A lane's reversal within each vector of eight.
[[gnu::always_inline]] inline void reverse8(const Float8& x, Float8& y) {
    y = __builtin_shuffle(x, Int8{7, 6, 5, 4, 3, 2, 1, 0});
}

// The R-phase interpolator: one chain-rate input to R sub-samples in time order.
template <int N, int S>
struct DirectUp {
    using Sh = Shape<N, S>;
    // The last LX inputs twice, LX apart, newest first from pos_; at R = 16 each in every lane of a
    // vector of its own (the loads are the broadcasts).
    static constexpr int kLanes = Sh::R >= 8 ? 8 : 1;
    alignas(32) float hist_[2 * Sh::LX][kLanes];
    std::int32_t pos_;

    void reset() {
        for (auto& e : hist_)
            for (float& v : e) v = 0.0f;
        pos_ = 0;
    }

    // y receives the R sub-samples in vecs(R) vectors (lanes past R are 0). [[gnu::always_inline]]
    // so that it takes its caller's instruction set.
    [[gnu::always_inline]] inline void run(const Taps<N, S>& t, double xin, Float8* y) {
        constexpr int K = Sh::K;
        const float x = guardState(float(xin));
        pos_ = pos_ == 0 ? Sh::LX - 1 : pos_ - 1;
        Float8 bx;
        broadcast8(x, bx);
        std::memcpy(hist_[pos_], &bx, sizeof(float) * kLanes);
        std::memcpy(hist_[pos_ + Sh::LX], &bx, sizeof(float) * kLanes);
        const float(*w)[kLanes] = hist_ + pos_;  // w[k]: the input k samples back
        if constexpr (Sh::R >= 8) {
            // Sub-samples in lanes: per input, its broadcast times its weights, in four partial sums.
            const auto& u = t.up.t;
            Float8 a[4][2];
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                Float8 b, t0, t1;
                load8(b, w[k]);
                load8(t0, u[k]);
                load8(t1, u[k] + 8);
                a[k][0] = t0 * b;
                a[k][1] = t1 * b;
            }
            // A loop rather than one long unrolled run: unrolled, the compiler hoists every
            // load to the front and spills them.
            constexpr int kWhole = K / 4 * 4;
#pragma GCC unroll 1
            for (int k = 4; k < kWhole; k += 4) {
#pragma GCC unroll 4
                for (int i = 0; i < 4; ++i) {
                    Float8 b, t0, t1;
                    load8(b, w[k + i]);
                    load8(t0, u[k + i]);
                    load8(t1, u[k + i] + 8);
                    a[i][0] += t0 * b;
                    a[i][1] += t1 * b;
                }
            }
#pragma GCC unroll 4
            for (int i = 0; i < K - kWhole; ++i) {
                Float8 b, t0, t1;
                load8(b, w[kWhole + i]);
                load8(t0, u[kWhole + i]);
                load8(t1, u[kWhole + i] + 8);
                a[i][0] += t0 * b;
                a[i][1] += t1 * b;
            }
            y[0] = (a[0][0] + a[1][0]) + (a[2][0] + a[3][0]);
            y[1] = (a[0][1] + a[1][1]) + (a[2][1] + a[3][1]);
        } else {
            // Inputs in lanes: the older inputs' chunks against each sub-sample's row, as a tree,
            // then the new input's weights.
            constexpr int KC = Sh::KC;
            Float8 win[KC];
#pragma GCC unroll 16
            for (int c = 0; c < KC; ++c) load8(win[c], &w[1 + 8 * c][0]);
            Float8 acc[Sh::R];
#pragma GCC unroll 4
            for (int p = 0; p < Sh::R; ++p) {
                Float8 q[KC];
#pragma GCC unroll 16
                for (int c = 0; c < KC; ++c) {
                    load8(q[c], t.up.rows[p][c]);
                    q[c] *= win[c];
                }
#pragma GCC unroll 16
                for (int n = KC; n > 1; n = (n + 1) / 2) {
#pragma GCC unroll 16
                    for (int i = 0; i < n / 2; ++i) q[i] = q[2 * i] + q[2 * i + 1];
                    if (n % 2 != 0) q[n / 2] = q[n - 1];
                }
                acc[p] = q[0];
            }
            Float8 newest;
            load8(newest, t.up.newest);
            hb_matrix::totals<Sh::R>(acc, y[0]);
            y[0] += newest * bx;
        }
    }
};

// The decimator: R high-rate inputs to one chain-rate output.
template <int N, int S>
struct DirectDown {
    using Sh = Shape<N, S>;
    static constexpr int R = Sh::R;
    static constexpr int L = Sh::L;
    // Where the forward history starts, so that its windows begin on a whole vector (at R = 16).
    static constexpr int kOff = ((Sh::J - R) % 8 + 8) % 8;
    // The last L inputs twice, L apart: forward in time from the window's oldest, and reversed
    // from its newest. Pairs add one of each.
    alignas(32) float fwd_[kOff + 2 * L];
    alignas(32) float rev_[2 * L];
    std::int32_t fpos_;  // where the next R inputs go forward
    std::int32_t rpos_;  // where the next R inputs go reversed (newest first)

    void reset() {
        for (float& v : fwd_) v = 0.0f;
        for (float& v : rev_) v = 0.0f;
        fpos_ = 0;
        rpos_ = L - R;
    }

    // u: the R inputs in vecs(R) vectors, guarded in place. [[gnu::always_inline]] so that it takes
    // its caller's instruction set.
    [[gnu::always_inline]] inline float run(const Taps<N, S>& t, Float8* u) {
        constexpr int V = hb_matrix::vecs(R);
        constexpr int C = Sh::C;
        static_assert(8 * C <= Sh::J - R, "the forward window stays clear of the new inputs");
#pragma GCC unroll 2
        for (int v = 0; v < V; ++v) hb_matrix::guard8(u[v]);
        // The newest chunks of the reversed window come from registers.
        Float8 r[2];
        if constexpr (R == 16) {
            reverse8(u[1], r[0]);
            reverse8(u[0], r[1]);
        } else {
            static_assert(R == 4, "four or sixteen sub-samples");
            Float8 older;
            load8(older, rev_ + rpos_ + R);  // the previous inputs, newest first
            r[0] = __builtin_shuffle(u[0], older, Int8{3, 2, 1, 0, 8, 9, 10, 11});
        }
        std::memcpy(fwd_ + kOff + fpos_, u, sizeof(float) * R);
        std::memcpy(fwd_ + kOff + fpos_ + L, u, sizeof(float) * R);
        std::memcpy(rev_ + rpos_, r, sizeof(float) * R);
        std::memcpy(rev_ + rpos_ + L, r, sizeof(float) * R);

        int start = fpos_ + R + L - Sh::J;
        if (start >= L) start -= L;
        const float* f = fwd_ + kOff + start;  // the window's oldest input, forward
        const float* b = rev_ + rpos_;         // its newest, backward
        constexpr int kNew = R == 16 ? 2 : 1;  // reversed chunks already in registers
        Float8 acc[4];
#pragma GCC unroll 64
        for (int c = 0; c < C; ++c) {
            Float8 fv, bv, g;
            load8(fv, f + 8 * c);
            if (c < kNew)
                bv = r[c];
            else
                load8(bv, b + 8 * c);
            load8(g, t.down[c]);
            const Float8 p = (fv + bv) * g;
            if (c < 4)
                acc[c] = p;
            else
                acc[c % 4] += p;
        }
        fpos_ = fpos_ + R == L ? 0 : fpos_ + R;
        rpos_ = rpos_ == 0 ? L - R : rpos_ - R;
        const Float8 s = (acc[0] + acc[1]) + (acc[2] + acc[3]);
        return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    }
};

// The stages of the exact-math build.
template <int N, int S>
struct StagedUp {
    stomp_hb::InterpStage<N> stage[S];
    void reset() {
        for (auto& s : stage) s.reset();
    }
};

template <int N, int S>
struct StagedDown {
    stomp_hb::DecimStage<N> stage[S];
    void reset() {
        for (auto& s : stage) s.reset();
    }
};

template <int N, int S>
struct Upsampler : std::conditional_t<fast_math::kExact, StagedUp<N, S>, DirectUp<N, S>> {};
template <int N, int S>
struct Downsampler : std::conditional_t<fast_math::kExact, StagedDown<N, S>, DirectDown<N, S>> {};

}  // namespace vn::stomp_rs
