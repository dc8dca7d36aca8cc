#pragma once
// What the processor offers beyond the build's baseline, asked once when the program loads, so
// code compiled for a wider instruction set is entered only where it runs. Paths chosen by these
// flags give the same results as the baseline ones; only their cost differs.
//
// Threads: set by static initialisation, read-only afterwards.

// Whether this target can compile AVX kernels at all (beside their SSE2 forms).
#if defined(__x86_64__) || defined(__i386__)
#define VN_AVX_LANES 1
#else
#define VN_AVX_LANES 0
#endif

namespace vn::cpu {

inline bool detectAvx() {
#if VN_AVX_LANES
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
#else
    return false;
#endif
}

inline bool detectAvx2() {
#if VN_AVX_LANES
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

// Read before their initialisation (another static initialiser) they are false: the baseline path.
inline const bool kHasAvx = detectAvx();
inline const bool kHasAvx2 = detectAvx2();

}  // namespace vn::cpu
