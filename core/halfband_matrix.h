#pragma once
// 2x half-band stages taking, per call, all the inputs a stage sees in one outer sample, in whole
// eight-float vectors (time order from lane 0 of the first). Every output is one row of a tap matrix
// against [the last L inputs, the new vectors]. The new inputs thus come from registers rather than
// from a history they were just stored into (a wide load over a fresh narrow store waits for the
// store to leave the core), the outputs are independent of each other, and each row's eight-float
// products are added as a tree rather than one chain. All outputs come back in whole vectors, which
// are the next stage's input.
//
// The sums' order is fixed by this code, not by the instruction set: the vector form compiles to
// SSE pairs or, inside an AVX caller, to eight-float registers, with the same result bit for bit.
// The exact-math build sums each row in one running sum over its window, as a single-sum FIR would.
//
// Threads: tap matrices are built before the audio thread reads them; a ring belongs to the audio
// thread.

#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "fast_math.h"

namespace vn::hb_matrix {

using Float8 = float __attribute__((vector_size(32)));
using Int8 = std::int32_t __attribute__((vector_size(32)));

// Vectors holding n samples.
constexpr int vecs(int n) { return (n + 7) / 8; }

// One stage's rows: per output, L / 8 chunks against the kept inputs, then NV against the new ones.
template <int L, int NOut, int NV = 1>
struct TapMatrix {
    alignas(32) float t[NOut][L / 8 + NV][8];
};

// Fills the rows of an interpolator whose polyphase branches have M taps each: output 2t (even) or
// 2t + 1 (odd) of new input t, whose window of M inputs ends at input t.
template <int L, int NOut, int NV>
void interpRows(TapMatrix<L, NOut, NV>& m, const float* even, const float* odd, int M) {
    for (int o = 0; o < NOut; ++o) {
        float* row = &m.t[o][0][0];
        for (int p = 0; p < L + 8 * NV; ++p) row[p] = 0.0f;
        const int start = L + o / 2 - (M - 1);
        for (int k = 0; k < M; ++k) row[start + k] = (o % 2 == 0 ? even : odd)[k];
    }
}

// Fills the rows of a decimator of N taps h: output o is the window of N inputs that ends at the
// new input 2o + 1.
template <int L, int NOut, int NV>
void decimRows(TapMatrix<L, NOut, NV>& m, const float* h, int N) {
    for (int o = 0; o < NOut; ++o) {
        float* row = &m.t[o][0][0];
        for (int p = 0; p < L + 8 * NV; ++p) row[p] = 0.0f;
        const int start = L + 2 * o + 1 - (N - 1);
        for (int k = 0; k < N; ++k) row[start + k] = h[k];
    }
}

// The helpers below take and give vectors by reference: by value, a 32-byte vector would be
// passed differently with and without AVX.

[[gnu::always_inline]] inline void load8(Float8& v, const float* p) { std::memcpy(&v, p, sizeof v); }

// guardState lane by lane: a lane that is not finite or below 1e-30 in magnitude becomes 0.
[[gnu::always_inline]] inline void guard8(Float8& x) {
    const Int8 bits = (Int8)x;
    const Float8 mag = (Float8)(bits & 0x7fffffff);
    const Int8 keep = (mag >= 1e-30f) & (mag <= std::numeric_limits<float>::max());
    x = (Float8)(bits & keep);
}

// Pairwise sums within 128-bit halves, as a horizontal add: {a0+a1, a2+a3, b0+b1, b2+b3 | same high}.
[[gnu::always_inline]] inline void pairSums(const Float8& a, const Float8& b, Float8& out) {
    out = __builtin_shuffle(a, b, Int8{0, 2, 8, 10, 4, 6, 12, 14}) +
          __builtin_shuffle(a, b, Int8{1, 3, 9, 11, 5, 7, 13, 15});
}

// Lane o of out: the sum of acc[o]'s lanes, ((0+1)+(2+3)) + ((4+5)+(6+7)); lanes past n are 0.
// v[0] + ... + v[N - 1] as a tree, into v[0]: adjacent pairs level by level, an odd last one
// carried up, depth log2 N instead of a chain of N - 1. The template fixes the order at any
// optimisation.
template <int N, class T>
[[gnu::always_inline]] inline void sumPairwise(T* v) {
    if constexpr (N > 1) {
        [&]<int... i>(std::integer_sequence<int, i...>) __attribute__((always_inline)) {
            ((v[i] = v[2 * i] + v[2 * i + 1]), ...);
        }(std::make_integer_sequence<int, N / 2>{});
        if constexpr (N % 2 != 0) v[N / 2] = v[N - 1];
        sumPairwise<(N + 1) / 2>(v);
    }
}

template <int n>
[[gnu::always_inline]] inline void totals(const Float8* acc, Float8& out) {
    static_assert(n >= 1 && n <= 8, "one vector of totals");
    const Float8 zero = {};
    const Float8* a[8];
    for (int i = 0; i < 8; ++i) a[i] = i < n ? &acc[i] : &zero;
    // lanes 0..3: the low halves' sums of acc 0..3; lanes 4..7: their high halves' sums
    Float8 p, q, u;
    pairSums(*a[0], *a[1], p);
    pairSums(*a[2], *a[3], q);
    pairSums(p, q, u);
    if constexpr (n <= 4) {
        out = __builtin_shuffle(u, zero, Int8{0, 1, 2, 3, 8, 8, 8, 8}) +
              __builtin_shuffle(u, zero, Int8{4, 5, 6, 7, 8, 8, 8, 8});
    } else {
        Float8 w;
        pairSums(*a[4], *a[5], p);
        pairSums(*a[6], *a[7], q);
        pairSums(p, q, w);
        out = __builtin_shuffle(u, w, Int8{0, 1, 2, 3, 8, 9, 10, 11}) +
              __builtin_shuffle(u, w, Int8{4, 5, 6, 7, 12, 13, 14, 15});
    }
}

// The last L guarded inputs twice, L apart, so the window from the write position is contiguous.
template <int L>
struct Ring {
    alignas(32) float hist_[2 * L];
    std::int32_t pos_;

    void reset() {
        for (float& v : hist_) v = 0.0f;
        pos_ = 0;
    }

    // x: NIn inputs in vecs(NIn) vectors, lanes past NIn 0; guarded in place. y receives the NOut
    // outputs in vecs(NOut) vectors (lanes past NOut 0); the inputs are kept. [[gnu::always_inline]]
    // so that it takes its caller's instruction set.
    template <int NIn, int NOut>
    [[gnu::always_inline]] inline void run(const TapMatrix<L, NOut, vecs(NIn)>& m, Float8* x, Float8* y) {
        static_assert(L % NIn == 0 && (NIn <= 8 || NIn % 8 == 0), "block shape");
        constexpr int C = L / 8;
        constexpr int V = vecs(NIn);
        constexpr int W = vecs(NOut);
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) guard8(x[v]);
        const float* h = hist_ + pos_;
        if constexpr (fast_math::kExact) {
            for (int w = 0; w < W; ++w) y[w] = Float8{};
            float z[L + 8 * V];
            std::memcpy(z, h, sizeof(float) * L);
            std::memcpy(z + L, x, sizeof(Float8) * V);
            for (int o = 0; o < NOut; ++o) {
                float s = 0.0f;
                for (int c = 0; c < C + V; ++c)
                    for (int k = 0; k < 8; ++k) s += m.t[o][c][k] * z[8 * c + k];
                y[o / 8][o % 8] = s;
            }
        } else {
            Float8 win[C];
#pragma GCC unroll 16
            for (int c = 0; c < C; ++c) load8(win[c], h + 8 * c);
            Float8 acc[NOut];
#pragma GCC unroll 16
            for (int o = 0; o < NOut; ++o) {
                Float8 p[C + V];
#pragma GCC unroll 16
                for (int c = 0; c < C; ++c) {
                    load8(p[c], m.t[o][c]);
                    p[c] *= win[c];
                }
#pragma GCC unroll 4
                for (int v = 0; v < V; ++v) {
                    load8(p[C + v], m.t[o][C + v]);
                    p[C + v] *= x[v];
                }
                sumPairwise<C + V>(p);
                acc[o] = p[0];
            }
            if constexpr (NOut <= 8) {
                totals<NOut>(acc, y[0]);
            } else {
                static_assert(NOut % 8 == 0, "whole vectors of outputs");
#pragma GCC unroll 4
                for (int w = 0; w < W; ++w) totals<8>(acc + 8 * w, y[w]);
            }
        }
        std::memcpy(hist_ + pos_, x, sizeof(float) * NIn);
        std::memcpy(hist_ + pos_ + L, x, sizeof(float) * NIn);
        pos_ = pos_ + NIn == L ? 0 : pos_ + NIn;
    }

    // One vector in, one vector out.
    template <int NIn, int NOut>
    [[gnu::always_inline]] inline void run(const TapMatrix<L, NOut>& m, Float8& x, Float8& y) {
        static_assert(NIn <= 8 && NOut <= 8, "one vector each way");
        run<NIn, NOut>(m, &x, &y);
    }
};

}  // namespace vn::hb_matrix
