#pragma once
// Whether this processor runs AVX code (four doubles per register), for the few kernels that have
// an AVX form beside their SSE2 one. Asked once at preparation; both forms give the same bits.

#if defined(__x86_64__) || defined(__i386__)
#define VN_AVX_LANES 1
#else
#define VN_AVX_LANES 0
#endif

namespace vn {

inline bool cpuHasAvx() {
#if VN_AVX_LANES
    return __builtin_cpu_supports("avx") != 0;
#else
    return false;
#endif
}

}  // namespace vn
