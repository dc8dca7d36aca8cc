#pragma once
// Which of sixteen consecutive destinations the follow rule would act on this sample, found in a
// few vector compares, so a group of routed destinations visits only the live ones.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vn::voice_detail {

// Bit i set when sums[i] is not 0 (NaN counts as not 0, -0 as 0) or flags[i] is set: exactly the
// destinations follow() would write. Reads sums[0..15] and flags[0..15].
inline std::uint32_t followMask16(const float* sums, const std::uint8_t* flags) {
#if defined(__SSE2__)
    // The sums are loaded one by one: the route refresh has just stored them, and a wider load
    // across fresh scalar stores waits for them to reach the cache (the empty statement keeps the
    // compiler from merging the loads). The flags are a sample old.
    auto fresh = [sums](int i) {
        float x = sums[i];
        asm("" : "+x"(x));
        return x;
    };
    auto quad = [&](int i) {
        const __m128 v = _mm_set_ps(fresh(i + 3), fresh(i + 2), fresh(i + 1), fresh(i));
        return _mm_movemask_ps(_mm_cmpneq_ps(v, _mm_setzero_ps())) << i;
    };
    const int nz = quad(0) | quad(4) | quad(8) | quad(12);
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags));
    const int clear = _mm_movemask_epi8(_mm_cmpeq_epi8(f, _mm_setzero_si128()));
    return static_cast<std::uint32_t>(nz | (~clear & 0xFFFF));
#else
    std::uint32_t m = 0;
    for (int i = 0; i < 16; ++i)
        if (sums[i] != 0.0f || flags[i] != 0) m |= 1u << i;
    return m;
#endif
}

}  // namespace vn::voice_detail
