#pragma once
// The dot products of halfband_lanes.h in eight-float AVX vectors, for callers compiled for AVX and
// entered only where the processor has it (cpu_features.h). Each vector's low and high halves are
// the two four-float sums of halfband_lanes.h, added in the same order, so the output is the same
// bit for bit on either path; only the instruction count halves.

#include <cstring>

#include "halfband_lanes.h"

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

// (s0 + s1) summed across as dot() does, s0 and s1 being the halves of s.
[[gnu::target("avx"), gnu::always_inline]] inline float sumHalves(Float8 s) {
    const Float4 lo = {s[0], s[1], s[2], s[3]}, hi = {s[4], s[5], s[6], s[7]};
    const Float4 t = lo + hi;
    return (t[0] + t[1]) + (t[2] + t[3]);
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
        outA = sumHalves(sa);
        outB = sumHalves(sb);
    }
}

}  // namespace lanes_detail

#endif

}  // namespace vn
