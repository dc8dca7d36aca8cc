#pragma once
// The preamp's 2x half-band stages, one call per host sample and stage: the inputs a stage sees in
// that sample arrive together in one eight-float vector (time order from lane 0), and every output
// is one row of a tap matrix against [the last L inputs, the new vector]. The new inputs thus come
// from registers rather than from a history they were just stored into (a wide load over a fresh
// narrow store waits for the store to leave the core), the outputs are independent of each other,
// and each row's eight-float products are added as a tree rather than one chain. All outputs of a
// stage come back in one vector, which is the next stage's input.
//
// The sums' order is fixed by this code, not by the instruction set: the vector form compiles to
// SSE pairs or, inside an AVX caller, to eight-float registers, with the same result bit for bit.
// The exact-math build sums each row in one running sum over its window, as a single-sum FIR would.
//
// Threads: the tap matrices are filled by guarded static initialisation and only read afterwards;
// a stage's history belongs to the audio thread.

#include <cstdint>
#include <cstring>
#include <limits>

#include "fast_math.h"

namespace vn {

namespace amp_hb {

using Float8 = float __attribute__((vector_size(32)));
using Int8 = std::int32_t __attribute__((vector_size(32)));

inline constexpr int kTaps = 95;                 // prototype length
inline constexpr int kPhase = (kTaps + 1) / 2;   // an interpolator's taps per output
inline constexpr int kUpOld = 48;                // inputs an interpolator keeps (it needs 47)
inline constexpr int kDownOld = 96;              // inputs a decimator keeps (it needs 94)

// One stage's rows: per output, L / 8 chunks against the kept inputs, then one against the new ones.
template <int L, int NOut>
struct TapMatrix {
    alignas(32) float t[NOut][L / 8 + 1][8];
};

// The six stages' rows: interpolators taking 1, 2, 4 inputs, decimators taking 8, 4, 2.
struct Taps {
    TapMatrix<kUpOld, 2> up0;
    TapMatrix<kUpOld, 4> up1;
    TapMatrix<kUpOld, 8> up2;
    TapMatrix<kDownOld, 4> down0;
    TapMatrix<kDownOld, 2> down1;
    TapMatrix<kDownOld, 1> down2;
    Taps();  // designs the preamp's prototype
};

// The tap matrices, shared by every preamp.
const Taps& taps();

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

// Lane o of out: the sum of acc[o]'s lanes, ((0+1)+(2+3)) + ((4+5)+(6+7)); lanes past NOut are 0.
template <int NOut>
[[gnu::always_inline]] inline void totals(const Float8 (&acc)[NOut], Float8& out) {
    const Float8 zero = {};
    const Float8* a[8];
    for (int i = 0; i < 8; ++i) a[i] = i < NOut ? &acc[i] : &zero;
    // lanes 0..3: the low halves' sums of acc 0..3; lanes 4..7: their high halves' sums
    Float8 p, q, u;
    pairSums(*a[0], *a[1], p);
    pairSums(*a[2], *a[3], q);
    pairSums(p, q, u);
    if constexpr (NOut <= 4) {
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

    // x: NIn inputs in lanes 0..NIn-1, the other lanes 0; guarded in place. y receives the NOut
    // outputs in lanes 0..NOut-1 (the other lanes 0); the inputs are kept. [[gnu::always_inline]]
    // so that it takes its caller's instruction set.
    template <int NIn, int NOut>
    [[gnu::always_inline]] inline void run(const TapMatrix<L, NOut>& m, Float8& x, Float8& y) {
        static_assert(L % NIn == 0 && NIn <= 8 && NOut <= 8, "block shape");
        constexpr int C = L / 8;
        guard8(x);
        const float* h = hist_ + pos_;
        if constexpr (fast_math::kExact) {
            y = Float8{};
            float z[L + 8];
            std::memcpy(z, h, sizeof(float) * L);
            std::memcpy(z + L, &x, sizeof x);
            for (int o = 0; o < NOut; ++o) {
                float s = 0.0f;
                for (int c = 0; c <= C; ++c)
                    for (int k = 0; k < 8; ++k) s += m.t[o][c][k] * z[8 * c + k];
                y[o] = s;
            }
        } else {
            Float8 win[C];
#pragma GCC unroll 16
            for (int c = 0; c < C; ++c) load8(win[c], h + 8 * c);
            Float8 acc[NOut];
#pragma GCC unroll 8
            for (int o = 0; o < NOut; ++o) {
                Float8 p[C + 1];
#pragma GCC unroll 16
                for (int c = 0; c < C; ++c) {
                    load8(p[c], m.t[o][c]);
                    p[c] *= win[c];
                }
                load8(p[C], m.t[o][C]);
                p[C] *= x;
                // Adjacent pairs, level by level: a tree of depth 4 (or 3) instead of a chain of 12.
#pragma GCC unroll 16
                for (int n = C + 1; n > 1; n = (n + 1) / 2) {
#pragma GCC unroll 16
                    for (int i = 0; i < n / 2; ++i) p[i] = p[2 * i] + p[2 * i + 1];
                    if (n % 2 != 0) p[n / 2] = p[n - 1];
                }
                acc[o] = p[0];
            }
            totals<NOut>(acc, y);
        }
        std::memcpy(hist_ + pos_, &x, sizeof(float) * NIn);
        std::memcpy(hist_ + pos_ + L, &x, sizeof(float) * NIn);
        pos_ = pos_ + NIn == L ? 0 : pos_ + NIn;
    }
};

}  // namespace amp_hb

}  // namespace vn
