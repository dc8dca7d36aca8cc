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
    const __m128 z = _mm_setzero_ps();
    const int nz = _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(sums), z)) |
                   _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(sums + 4), z)) << 4 |
                   _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(sums + 8), z)) << 8 |
                   _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(sums + 12), z)) << 12;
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
