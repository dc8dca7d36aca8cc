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

#include <cstdint>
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
    // R = 16: sub-sample p at k inputs back weighs the same as sub-sample s(p) at k0 - k back, with
    // s(p) = rho - p and k0 = Q for p <= rho, s(p) = 16 + rho - p and k0 = Q - 1 above.
    static constexpr int Q = (J - 1) / R;
    static constexpr int kRho = (J - 1) % R;
    static constexpr int kSteps = Q / 2 + 1;  // the folded interpolator's steps
};

// The interpolator's taps at R = 16, folded. Sub-samples p and s(p) (see Shape) form seven pairs
// and two that pair with themselves. Lane i < 7 of the sums u and v holds pair i's
//   u = sum over k of a_k (x_k + x_k0-k),  v = sum of b_k (x_k - x_k0-k),
// with a_k, b_k the half sum and half difference of the pair's two weights of the input k back
// (x_k), so that the pair is u + v and u - v; lane 7 of u and of v holds a self-paired sub-sample's
// u. A step k reads x_k in every lane and each lane's partner x_k0-k (negated in v's first seven),
// kept per input in a vector of its own.
template <int N, int S>
struct UpFolded {
    static constexpr int kSteps = Shape<N, S>::kSteps;
    alignas(32) float u[kSteps][8];
    alignas(32) float v[kSteps][8];
    // A partner vector's lanes: the new input's sign in each, or (k0 one longer) the previous one's.
    alignas(32) float newSign[16];
    alignas(32) float prevSign[16];
    // Where sub-sample p lands in [u + v, u - v, u, v].
    std::uint8_t where[16];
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
    std::conditional_t<(Sh::R >= 8), UpFolded<N, S>, UpRows<N, S>> up;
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

// The R-phase interpolator: one chain-rate input to R sub-samples.
template <int N, int S>
struct DirectUp {
    using Sh = Shape<N, S>;
    static constexpr int LX = Sh::LX;
    // The last LX inputs twice, LX apart, newest first from pos_; at R = 16 each in every lane of a
    // vector of its own (the loads are the broadcasts), beside its partner vector (see UpFolded).
    static constexpr int kLanes = Sh::R >= 8 ? 8 : 1;
    static constexpr int kPartner = Sh::R >= 8 ? 16 : 1;
    alignas(32) float hist_[2 * LX][kLanes];
    alignas(32) float partner_[2 * LX][kPartner];
    std::int32_t pos_;

    void reset() {
        for (auto& e : hist_)
            for (float& v : e) v = 0.0f;
        for (auto& e : partner_)
            for (float& v : e) v = 0.0f;
        pos_ = 0;
    }

    // out receives the sub-samples: sub-sample i at out[where(t, i)]. [[gnu::always_inline]] so
    // that it takes its caller's instruction set.
    [[gnu::always_inline]] inline void run(const Taps<N, S>& t, double xin, float* out) {
        const float x = guardState(float(xin));
        pos_ = pos_ == 0 ? LX - 1 : pos_ - 1;
        Float8 bx;
        broadcast8(x, bx);
        std::memcpy(hist_[pos_], &bx, sizeof(float) * kLanes);
        std::memcpy(hist_[pos_ + LX], &bx, sizeof(float) * kLanes);
        const float(*w)[kLanes] = hist_ + pos_;  // w[k]: the input k samples back
        if constexpr (Sh::R >= 8) {
            const auto& f = t.up;
            Float8 prev, e[2];
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) {
                Float8 sn, sp;
                load8(prev, w[1]);
                load8(sn, f.newSign + 8 * h);
                load8(sp, f.prevSign + 8 * h);
                e[h] = bx * sn + prev * sp;
            }
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) {
                std::memcpy(partner_[pos_] + 8 * h, &e[h], sizeof(Float8));
                std::memcpy(partner_[pos_ + LX] + 8 * h, &e[h], sizeof(Float8));
            }
            // e[k0 - k] for the shorter k0: the partners of step k.
            const float(*pe)[16] = partner_ + pos_ + (Sh::Q - 1);
            const auto step = [&](int k, Float8& su, Float8& sv) {
                Float8 b, pu, pv, tu, tv;
                load8(b, w[k]);
                load8(pu, pe[-k]);
                load8(pv, pe[-k] + 8);
                load8(tu, f.u[k]);
                load8(tv, f.v[k]);
                su = tu * (b + pu);
                sv = tv * (b + pv);
            };
            static_assert(Sh::kSteps >= 8, "four partial sums");
            Float8 au[4], av[4];
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) step(i, au[i], av[i]);
            // A loop rather than one long unrolled run: unrolled, the compiler hoists every load to
            // the front and spills them.
            constexpr int kWhole = Sh::kSteps / 4 * 4;
#pragma GCC unroll 1
            for (int k = 4; k < kWhole; k += 4) {
#pragma GCC unroll 4
                for (int i = 0; i < 4; ++i) {
                    Float8 su, sv;
                    step(k + i, su, sv);
                    au[i] += su;
                    av[i] += sv;
                }
            }
#pragma GCC unroll 4
            for (int i = 0; i < Sh::kSteps - kWhole; ++i) {
                Float8 su, sv;
                step(kWhole + i, su, sv);
                au[i] += su;
                av[i] += sv;
            }
            const Float8 u = (au[0] + au[1]) + (au[2] + au[3]);
            const Float8 v = (av[0] + av[1]) + (av[2] + av[3]);
            const Float8 sums[4] = {u + v, u - v, u, v};
            std::memcpy(out, sums, sizeof sums);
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
                hb_matrix::sumPairwise<KC>(q);
                acc[p] = q[0];
            }
            Float8 newest, y;
            load8(newest, t.up.newest);
            hb_matrix::totals<Sh::R>(acc, y);
            y += newest * bx;
            std::memcpy(out, &y, sizeof(float) * Sh::R);
        }
    }

    // Where run puts sub-sample i.
    static int where(const Taps<N, S>& t, int i) {
        if constexpr (Sh::R >= 8)
            return t.up.where[i];
        else
            return i;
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
        // Vector by vector: one copy of the whole block goes through integer registers.
#pragma GCC unroll 2
        for (int v = 0; v < V; ++v) {
            constexpr std::size_t kBytes = sizeof(float) * (R < 8 ? R : 8);
            std::memcpy(fwd_ + kOff + fpos_ + 8 * v, &u[v], kBytes);
            std::memcpy(fwd_ + kOff + fpos_ + L + 8 * v, &u[v], kBytes);
            std::memcpy(rev_ + rpos_ + 8 * v, &r[v], kBytes);
            std::memcpy(rev_ + rpos_ + L + 8 * v, &r[v], kBytes);
        }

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
