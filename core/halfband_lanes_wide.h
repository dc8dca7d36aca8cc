#pragma once
// The dot products of halfband_lanes.h in eight-float AVX vectors, for callers compiled for AVX and
// entered only where the processor has it (cpu_features.h). Each vector's low and high halves are
// the two four-float sums of halfband_lanes.h, added in the same order, so the output is the same
// bit for bit on either path; only the instruction count halves.

#include <cstring>

#include "halfband_lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vn {

#if defined(__x86_64__) || defined(__i386__)
#define VN_HALFBAND_WIDE 1

namespace lanes_detail {

using Float8 = float __attribute__((vector_size(32)));

[[gnu::target("avx"), gnu::always_inline]] inline Float8 load8(const float* p) {
    Float8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// (s0 + s1) summed across as dot() does, s0 and s1 being the halves of s: t = s0 + s1, then
// (t[0] + t[1]) + (t[2] + t[3]), the pairs added by horizontal adds (the same single additions).
[[gnu::target("avx"), gnu::always_inline]] inline float sumHalves(Float8 s) {
    const __m256 v = (__m256)s;
    __m128 t = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    t = _mm_hadd_ps(t, t);
    return _mm_cvtss_f32(_mm_hadd_ps(t, t));
}

// sumHalves of a and of b at once: both halves' sums in one vector, then the pairs within each.
[[gnu::target("avx"), gnu::always_inline]] inline void sumHalves2(Float8 a, Float8 b, float& outA, float& outB) {
    const __m256 va = (__m256)a, vb = (__m256)b;
    __m256 t = _mm256_add_ps(_mm256_permute2f128_ps(va, vb, 0x20), _mm256_permute2f128_ps(va, vb, 0x31));
    t = _mm256_hadd_ps(t, t);
    t = _mm256_hadd_ps(t, t);
    outA = _mm_cvtss_f32(_mm256_castps256_ps128(t));
    outB = _mm_cvtss_f32(_mm256_extractf128_ps(t, 1));
}

template <int K>
[[gnu::target("avx"), gnu::always_inline]] inline float dotWide(const float* a, const float* b) {
    static_assert(K % 8 == 0, "padded length");
    if constexpr (fast_math::kExact) {
        return dot<K>(a, b);
    } else {
        Float8 s = {};
#pragma GCC unroll 16
        for (int k = 0; k < K; k += 8) s += load8(a + k) * load8(b + k);
        return sumHalves(s);
    }
}

template <int K>
[[gnu::target("avx"), gnu::always_inline]] inline void dot2Wide(const float* a, const float* b, const float* x,
                                                                 float& outA, float& outB) {
    static_assert(K % 8 == 0, "padded length");
    if constexpr (fast_math::kExact) {
        dot2<K>(a, b, x, outA, outB);
    } else {
        Float8 sa = {}, sb = {};
#pragma GCC unroll 16
        for (int k = 0; k < K; k += 8) {
            const Float8 w = load8(x + k);
            sa += load8(a + k) * w;
            sb += load8(b + k) * w;
        }
        sumHalves2(sa, sb, outA, outB);
    }
}

}  // namespace lanes_detail

#endif

}  // namespace vn
