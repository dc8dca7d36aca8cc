#pragma once
// The shaper's 4x chains: two half-band stages up (one sample to four) and two down (four to one),
// each output the same sum in the same order as the stage's own process gives, bit for bit.
//
// Every stage's output is one running sum, oldest input first, so each is a chain of dependent
// additions. Called stage by stage the chains run one after another; but all of a sum's terms
// except the last one or few read inputs the stage already holds. Here the held part of every
// sum in the chain runs in one loop, the sums side by side, and only their last terms wait for
// the stage before: the processor overlaps the chains instead of waiting on each in turn.
//
// Threads: audio thread only (the stages belong to one shaper).

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "halfband.h"
#include "state_guard.h"

namespace vn::shaper_detail {

// The stage's ring after writing a guarded input, as its process writes it.
template <class Stage, int L>
[[gnu::always_inline]] inline void pushHistory(Stage& s, float g) {
    s.hist_[s.pos_] = g;
    s.hist_[s.pos_ + L] = g;
    if (++s.pos_ == L) s.pos_ = 0;
}

// up[0] then up[1] twice: one sample in, four out in time order.
template <int N>
[[gnu::always_inline]] inline void upFour(InterpStage<N>* up, float x, float (&out)[4]) {
    constexpr int M = InterpStage<N>::M;
    static_assert(M >= 3, "two held inputs before the new ones");
    const float* e = up[0].taps_->even;
    const float* d = up[0].taps_->odd;
    const float* e1 = up[1].taps_->even;
    const float* d1 = up[1].taps_->odd;
    // The first stage's window after taking x: its M - 1 held inputs, then x.
    const float g = guardState(x);
    pushHistory<InterpStage<N>, M>(up[0], g);
    const float* w = up[0].hist_ + up[0].pos_;
    // The second stage's held window, oldest first: after its two new inputs, the first call's
    // window is o[1..M-1] then the first, the second's o[2..M-1] then both.
    const float* o = up[1].hist_ + up[1].pos_;
    float a0 = 0.0f, b0 = 0.0f, a1 = 0.0f, b1 = 0.0f, a2 = 0.0f, b2 = 0.0f;
    int k = 0;
#if defined(__SSE2__)
    {
        // Four terms of each sum at a time: their products side by side, then turned so that each
        // register holds one term of every sum, added in order.
        __m128 acc = _mm_setzero_ps();   // a0 b0 a1 b1
        __m128 acc2 = _mm_setzero_ps();  // a2 b2 (the upper lanes unused)
        for (; k + 4 <= M - 2; k += 4) {
            const __m128 wv = _mm_loadu_ps(w + k), o1 = _mm_loadu_ps(o + k + 1), o2 = _mm_loadu_ps(o + k + 2);
            const __m128 ev1 = _mm_loadu_ps(e1 + k), dv1 = _mm_loadu_ps(d1 + k);
            __m128 t0 = _mm_mul_ps(_mm_loadu_ps(e + k), wv);
            __m128 t1 = _mm_mul_ps(_mm_loadu_ps(d + k), wv);
            __m128 t2 = _mm_mul_ps(ev1, o1);
            __m128 t3 = _mm_mul_ps(dv1, o1);
            _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
            acc = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(acc, t0), t1), t2), t3);
            const __m128 p2 = _mm_mul_ps(ev1, o2), q2 = _mm_mul_ps(dv1, o2);
            const __m128 lo = _mm_unpacklo_ps(p2, q2), hi = _mm_unpackhi_ps(p2, q2);
            acc2 = _mm_add_ps(_mm_add_ps(acc2, lo), _mm_movehl_ps(lo, lo));
            acc2 = _mm_add_ps(_mm_add_ps(acc2, hi), _mm_movehl_ps(hi, hi));
        }
        alignas(16) float s[4], s2[4];
        _mm_store_ps(s, acc);
        _mm_store_ps(s2, acc2);
        a0 = s[0], b0 = s[1], a1 = s[2], b1 = s[3], a2 = s2[0], b2 = s2[1];
    }
#endif
    for (; k < M - 2; ++k) {
        a0 += e[k] * w[k];
        b0 += d[k] * w[k];
        a1 += e1[k] * o[k + 1];
        b1 += d1[k] * o[k + 1];
        a2 += e1[k] * o[k + 2];
        b2 += d1[k] * o[k + 2];
    }
    a0 += e[M - 2] * w[M - 2];
    b0 += d[M - 2] * w[M - 2];
    a1 += e1[M - 2] * o[M - 1];
    b1 += d1[M - 2] * o[M - 1];
    a0 += e[M - 1] * w[M - 1];
    b0 += d[M - 1] * w[M - 1];
    // The first stage's two outputs are the second's inputs.
    const float g0 = guardState(a0);
    const float g1 = guardState(b0);
    a1 += e1[M - 1] * g0;
    b1 += d1[M - 1] * g0;
    a2 += e1[M - 2] * g0;
    b2 += d1[M - 2] * g0;
    a2 += e1[M - 1] * g1;
    b2 += d1[M - 1] * g1;
    pushHistory<InterpStage<N>, M>(up[1], g0);
    pushHistory<InterpStage<N>, M>(up[1], g1);
    out[0] = a1;
    out[1] = b1;
    out[2] = a2;
    out[3] = b2;
}

// down[1] twice then down[0]: four samples in time order to one.
template <int N>
[[gnu::always_inline]] inline float downFour(DecimStage<N>* down, const float (&y)[4]) {
    static_assert(N >= 5, "four held inputs before the new ones");
    const float* h1 = down[1].taps_->h;
    const float* h0 = down[0].taps_->h;
    // Held windows, oldest first: the first call of down[1] sums o[2..N-1] then y0, y1, the second
    // o[4..N-1] then y0..y3; down[0] sums q[2..N-1] then the two.
    const float* o = down[1].hist_ + down[1].pos_;
    const float* q = down[0].hist_ + down[0].pos_;
    float c0 = 0.0f, c1 = 0.0f, r = 0.0f;
    int k = 0;
#if defined(__SSE2__)
    {
        // As in upFour: four terms of the three sums at a time, turned to one term of each.
        __m128 acc = _mm_setzero_ps();  // c0 c1 r (the last lane unused)
        for (; k + 4 <= N - 4; k += 4) {
            const __m128 hv1 = _mm_loadu_ps(h1 + k);
            __m128 t0 = _mm_mul_ps(hv1, _mm_loadu_ps(o + k + 2));
            __m128 t1 = _mm_mul_ps(hv1, _mm_loadu_ps(o + k + 4));
            __m128 t2 = _mm_mul_ps(_mm_loadu_ps(h0 + k), _mm_loadu_ps(q + k + 2));
            __m128 t3 = _mm_setzero_ps();
            _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
            acc = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(acc, t0), t1), t2), t3);
        }
        alignas(16) float s[4];
        _mm_store_ps(s, acc);
        c0 = s[0], c1 = s[1], r = s[2];
    }
#endif
    for (; k < N - 4; ++k) {
        c0 += h1[k] * o[k + 2];
        c1 += h1[k] * o[k + 4];
        r += h0[k] * q[k + 2];
    }
    c0 += h1[N - 4] * o[N - 2];
    c0 += h1[N - 3] * o[N - 1];
    r += h0[N - 4] * q[N - 2];
    r += h0[N - 3] * q[N - 1];
    float g[4];
    for (int k = 0; k < 4; ++k) g[k] = guardState(y[k]);
    c0 += h1[N - 2] * g[0];
    c0 += h1[N - 1] * g[1];
    c1 += h1[N - 4] * g[0];
    c1 += h1[N - 3] * g[1];
    c1 += h1[N - 2] * g[2];
    c1 += h1[N - 1] * g[3];
    for (float v : g) pushHistory<DecimStage<N>, N>(down[1], v);
    const float u0 = guardState(c0);
    const float u1 = guardState(c1);
    r += h0[N - 2] * u0;
    r += h0[N - 1] * u1;
    pushHistory<DecimStage<N>, N>(down[0], u0);
    pushHistory<DecimStage<N>, N>(down[0], u1);
    return r;
}

}  // namespace vn::shaper_detail
