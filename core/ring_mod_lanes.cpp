// The ring modulator's oversampled core in AVX2 registers: each interpolator's two phases in one
// eight-float register, the first decimator's two outputs in another, and the lattice's four
// sub-samples of a branch in four double lanes (both sides of its conditions taken, one kept).
// Every lane takes the scalar code's operations in the same order (partial sums included), so the
// results are the scalar ones bit for bit. Windows are read before the new inputs are stored, the
// new inputs coming from registers: a vector load over a fresh scalar store waits for the cache.

#include "ring_mod.h"

#if VN_AVX_LANES

#include <immintrin.h>


#include "avx_lanes.h"
#include "ring_diode_curve.h"

namespace vn {

namespace {

using namespace lanes;
using halfband_detail::DecimRing;
using halfband_detail::InterpRing;
using ring_detail::DiodeCurve;

constexpr int kTaps = static_cast<int>(RingMod::kTaps);
constexpr int kLen = static_cast<int>(InterpRing<RingMod::kTaps>::kLen);
static_assert(kLen == 20 && kTaps == 39, "the groups below are laid out for these lengths");

VN_AVX2 inline __m256 both(__m128 v) { return _mm256_set_m128(v, v); }
VN_AVX2 inline __m256 load8(const float* p) { return _mm256_loadu_ps(p); }
VN_AVX2 inline __m256 bothOf(const float* p) { return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(p)); }

// dot's (s0 + s1) + (s2 + s3) of each half's partial sums, in the half's lane 0.
VN_AVX2 inline __m256 halfSums(__m256 s) {
    const __m256 t = _mm256_add_ps(s, _mm256_permute_ps(s, 0xB1));
    return _mm256_add_ps(t, _mm256_permute_ps(t, 0x4E));
}

VN_AVX2 inline float lane0(__m256 v) { return _mm256_cvtss_f32(v); }
VN_AVX2 inline float lane4(__m256 v) { return _mm_cvtss_f32(_mm256_extractf128_ps(v, 1)); }

// Both phases over the window r (oldest first) whose last value is x, not yet stored: phase A in
// lane 0, phase B in lane 4.
VN_AVX2 inline __m256 phasesOver(const float* ab, const float* r, __m128 last) {
    __m256 s = _mm256_setzero_ps();
#pragma GCC unroll 4
    for (int g = 0; g < kLen / 4 - 1; ++g) s = _mm256_add_ps(s, _mm256_mul_ps(load8(ab + 8 * g), bothOf(r + 4 * g)));
    s = _mm256_add_ps(s, _mm256_mul_ps(load8(ab + 2 * kLen - 8), both(last)));
    return halfSums(s);
}

VN_AVX2 inline int nextOf(int i, int n) { return i + 1 == n ? 0 : i + 1; }

VN_AVX2 inline void store(float* ring, int& idx, int n, float x) {
    ring[idx] = x;
    ring[idx + n] = x;
    idx = nextOf(idx, n);
}

// InterpRing::process for one input.
VN_AVX2 inline __m256 interpolate(InterpRing<RingMod::kTaps>& st, const float* ab, float x) {
    const float* r = st.ring + nextOf(st.idx, kLen);
    const __m256 out = phasesOver(ab, r, _mm_blend_ps(_mm_loadu_ps(r + kLen - 4), _mm_set1_ps(x), 0x8));
    store(st.ring, st.idx, kLen, x);
    return out;
}

// InterpRing::process for u0, then for u1: the outputs {A, B} over u0's window, then over u1's.
VN_AVX2 [[gnu::always_inline]] inline __m128 interpolateTwo(InterpRing<RingMod::kTaps>& st, const float* ab, float u0, float u1) {
    const int i1 = nextOf(st.idx, kLen);
    const float* w0 = st.ring + i1;
    const float* w1 = st.ring + nextOf(i1, kLen);
    const __m256 first = phasesOver(ab, w0, _mm_blend_ps(_mm_loadu_ps(w0 + kLen - 4), _mm_set1_ps(u0), 0x8));
    const __m256 second =
        phasesOver(ab, w1, _mm_blend_ps(_mm_loadu_ps(w1 + kLen - 4), _mm_setr_ps(u0, u0, u0, u1), 0xC));
    store(st.ring, st.idx, kLen, u0);
    store(st.ring, st.idx, kLen, u1);
    const __m128 a = _mm_unpacklo_ps(_mm256_castps256_ps128(first), _mm256_extractf128_ps(first, 1));
    const __m128 b = _mm_unpacklo_ps(_mm256_castps256_ps128(second), _mm256_extractf128_ps(second, 1));
    return _mm_movelh_ps(a, b);
}

// The taps' last group {h36, h37, h38, -} (the fourth lane is not summed).
VN_AVX2 inline __m128 lastTaps(const float* h) {
    return _mm_permute_ps(_mm_loadu_ps(h + kTaps - 4), _MM_SHUFFLE(3, 3, 2, 1));
}

// DecimRing::process for (y0, y1), then for (y2, y3): the two outputs in lanes 0 and 4.
VN_AVX2 inline __m256 decimateTwo(DecimRing<RingMod::kTaps>& st, const float* h, __m128 y) {
    const int i2 = (st.idx + 2) % kTaps;
    const float* w0 = st.ring + i2;
    const float* w1 = st.ring + (i2 + 2) % kTaps;
    __m256 s = _mm256_setzero_ps();
#pragma GCC unroll 8
    for (int g = 0; g < 8; ++g)
        s = _mm256_add_ps(s, _mm256_mul_ps(bothOf(h + 4 * g),
                                           _mm256_set_m128(_mm_loadu_ps(w1 + 4 * g), _mm_loadu_ps(w0 + 4 * g))));
    // w0's positions 37 and 38 are y0 and y1; w1's 35 to 38 are y0 to y3.
    const __m128 w1g8 = _mm_blend_ps(_mm_loadu_ps(w1 + 32), _mm_shuffle_ps(y, y, 0), 0x8);
    s = _mm256_add_ps(s, _mm256_mul_ps(bothOf(h + 32), _mm256_set_m128(w1g8, _mm_loadu_ps(w0 + 32))));
    const __m128 w0g9 = _mm_blend_ps(_mm_loadu_ps(w0 + 36), _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 0, 0)), 0xE);
    const __m128 w1g9 = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 2, 1));
    s = _mm256_blend_ps(_mm256_add_ps(s, _mm256_mul_ps(both(lastTaps(h)), _mm256_set_m128(w1g9, w0g9))), s, 0x88);
    alignas(16) float v[4];
    _mm_store_ps(v, y);
    for (const float x : v) store(st.ring, st.idx, kTaps, x);
    return halfSums(s);
}

// DecimRing::process for (z0, z1).
VN_AVX2 inline float decimate(DecimRing<RingMod::kTaps>& st, const float* h, float z0, float z1) {
    const float* w = st.ring + (st.idx + 2) % kTaps;
    __m128 s = _mm_setzero_ps();
#pragma GCC unroll 9
    for (int g = 0; g < 9; ++g) s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(h + 4 * g), _mm_loadu_ps(w + 4 * g)));
    const __m128 g9 = _mm_blend_ps(_mm_loadu_ps(w + 36), _mm_setr_ps(0.0f, z0, z1, 0.0f), 0x6);
    s = _mm_blend_ps(_mm_add_ps(s, _mm_mul_ps(lastTaps(h), g9)), s, 0x8);
    store(st.ring, st.idx, kTaps, z0);
    store(st.ring, st.idx, kTaps, z1);
    const __m128 t = _mm_add_ps(s, _mm_permute_ps(s, 0xB1));
    return _mm_cvtss_f32(_mm_add_ps(t, _mm_permute_ps(t, 0x4E)));
}

// DiodeCurve's constants in lanes.
struct CurveLanes {
    V4 vb, vl, twoSpan, sixSpan, halfSpan, spanSqSixth;
    VN_AVX2 explicit CurveLanes(const DiodeCurve& c)
        : vb(splat(c.vb)), vl(splat(c.vl)), twoSpan(splat(c.twoSpan)), sixSpan(splat(c.sixSpan)),
          halfSpan(splat(c.halfSpan)), spanSqSixth(splat(c.spanSqSixth)) {}

    VN_AVX2 V4 f(V4 u) const {
        const V4 b = u - vb;
        return pick(u <= vb, splat(0.0), pick(u <= vl, b * b / twoSpan, halfSpan + (u - vl)));
    }
    VN_AVX2 V4 antiderivative(V4 x) const {
        const V4 a = absOf(x), b = a - vb, t = a - vl;
        const V4 r = pick(a <= vb, splat(0.0), pick(a <= vl, b * b * b / sixSpan, halfSpan * t + t * t / 2.0 + spanSqSixth));
        return pick(x < splat(0.0), -r, r);
    }
};

// DiodeCurve::branch over four sub-samples v in a row; prev is the branch's previous input and
// fPrev its antiderivative, and on return the last input kept and fLast its antiderivative.
// Without branches: the signal would steer them.
VN_AVX2 inline V4 branches(const CurveLanes& c, V4 v, double& prev, double fPrev, double& fLast) {
    const V4 fv = c.antiderivative(v);
    const V4 guarded = guardOf(v);
    const V4 kept = pick(guarded == v, fv, splat(0.0));  // a guarded input became 0, whose antiderivative is 0
    const V4 p = V4{prev, guarded[0], guarded[1], guarded[2]};
    const V4 fp = V4{fPrev, kept[0], kept[1], kept[2]};
    prev = guarded[3];
    fLast = kept[3];
    const V4 d = v - p;
    const M4 midpoint = absOf(d) <= splat(ring_detail::kMidpointEps);
    const V4 y = (fv - fp) / d;
    // The midpoint's curve only where a lane takes it: its division would otherwise cost every
    // sample, where moving inputs (nearly always) take none.
    if (!any(midpoint)) return y;
    return pick(midpoint, c.f(absOf((v + p) / 2.0)), y);
}

// RingMod::oversampled.
VN_AVX2 float oversampledIn(RingMod& r, float p, float q) {
    const float* ab = r.pairedPhases_;
    const __m256 pa = interpolate(r.upA_[0].ring, ab, p);
    const __m256 qa = interpolate(r.upB_[0].ring, ab, q);
    const V4 ps = _mm256_cvtps_pd(interpolateTwo(r.upA_[1].ring, ab, lane0(pa), lane4(pa)));
    const V4 qs = _mm256_cvtps_pd(interpolateTwo(r.upB_[1].ring, ab, lane0(qa), lane4(qa)));

    V4 y;
    if (r.mode_ == RingMod::kIdeal) {
        y = (ps * ps - qs * qs) / 2.0;  // c x m
    } else {
        if (r.vb_ != r.laneVb_ || r.vl_ != r.laneVl_) {
            r.laneCurve_ = DiodeCurve(r.vb_, r.vl_);
            r.laneVb_ = r.vb_;
            r.laneVl_ = r.vl_;
            const V4 f = CurveLanes(r.laneCurve_).antiderivative(V4{r.lanePrevA_, r.lanePrevB_, 0.0, 0.0});
            r.laneFA_ = f[0];
            r.laneFB_ = f[1];
        }
        const CurveLanes c(r.laneCurve_);
        double fA = r.laneFA_, fB = r.laneFB_;
        if (r.prevA_ != r.lanePrevA_ || r.prevB_ != r.lanePrevB_) {  // a reset or the scalar core since
            const V4 fPrev = c.antiderivative(V4{r.prevA_, r.prevB_, 0.0, 0.0});
            fA = fPrev[0];
            fB = fPrev[1];
        }
        const V4 ya = branches(c, ps, r.prevA_, fA, r.laneFA_);
        const V4 yb = branches(c, qs, r.prevB_, fB, r.laneFB_);
        r.lanePrevA_ = r.prevA_;
        r.lanePrevB_ = r.prevB_;
        y = splat(r.gainA_) * ya - splat(r.gainB_) * yb + splat(0.5) * (ps + qs) * splat(r.sumLeak_) +
            (ps - qs) * splat(r.diffLeak_);
    }
    const __m256 z = decimateTwo(r.down1_.ring, r.down1_.taps, _mm256_cvtpd_ps(y));
    return decimate(r.down2_.ring, r.down2_.taps, lane0(z), lane4(z));
}

}  // namespace

template <int S, bool L>
float RingModT<S, L>::oversampledLanes(float p, float q) {
    return oversampledIn(*this, p, q);
}

template float RingModT<2, true>::oversampledLanes(float, float);

}  // namespace vn

#endif
