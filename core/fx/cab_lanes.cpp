/*
 * Multiplies a ring of past spectra by the partitions of a kernel and sums the complex products
 * bin by bin, the inner step of a partitioned convolution. multiplyAccumulate picks the AVX loop
 * or the SSE2 one; both walk the kernel forwards while the ring slot steps back from head. Nothing
 * is kept between calls, and the caller owns the buffers. halfValues has to be a multiple of 12,
 * or the last group of the AVX loop would run past its half.
 */
#include "fx/cab_lanes.h"

#include <cstddef>

#include "cpu_features.h"

namespace vn::cab_detail {

namespace {

using D = DoubleLane;

// Three lanes of bins at a time keep their sums in registers across all partitions. The products
// are written out (re = ar br - ai bi, im = ar bi + ai br), as std::complex's operator* would guard
// against infinities at a cost this loop does not need.
void multiplyAccumulateSse2(const D* delay, int head, int partitions, const D* kernel, D* sum, int halfValues) {
    const int half = halfValues / 2;  // lanes
    // Counted in lanes of two doubles: with halfValues = 24, half is 12 and a partition spans 24
    // lanes, the imaginary parts starting at lane 12.
    const std::ptrdiff_t stride = 2 * half;
    for (int j = 0; j < half; j += 3) {
        D r0{}, r1{}, r2{}, i0{}, i1{}, i2{};
        const D* b = kernel + j;
        int slot = head;
        for (int p = 0; p < partitions; ++p, b += stride) {
            const D* a = delay + slot * stride + j;
            r0 += a[0] * b[0] - a[half] * b[half];
            i0 += a[0] * b[half] + a[half] * b[0];
            r1 += a[1] * b[1] - a[half + 1] * b[half + 1];
            i1 += a[1] * b[half + 1] + a[half + 1] * b[1];
            r2 += a[2] * b[2] - a[half + 2] * b[half + 2];
            i2 += a[2] * b[half + 2] + a[half + 2] * b[2];
            // Steps to the next older spectrum and wraps: head 1 of 4 partitions reads slots 1, 0,
            // 3, 2.
            slot = slot == 0 ? partitions - 1 : slot - 1;
        }
        // The sums replace what was in sum, so the caller need not clear it.
        sum[j] = r0;
        sum[j + 1] = r1;
        sum[j + 2] = r2;
        sum[half + j] = i0;
        sum[half + j + 1] = i1;
        sum[half + j + 2] = i2;
    }
}

#if VN_AVX_LANES
// Compiled for AVX by its attribute, so it may run only on a processor that has it. The target
// does not name FMA: a fused product and sum would round once instead of twice and no longer match
// the SSE2 loop.
__attribute__((target("avx"))) void multiplyAccumulateAvx(const double* delay, int head, int partitions,
                                                          const double* kernel, double* sum, int halfValues) {
    using Q = double __attribute__((vector_size(32)));
    using Unaligned = double __attribute__((vector_size(32), aligned(8), may_alias));
// Reads four doubles through the type aligned to 8 bytes; through Q the compiler could assume
// 32-byte alignment and use a load that faults.
#define load(p) (*reinterpret_cast<const Unaligned*>(p))
    // Counted in doubles here, not in lanes: 48 for halfValues = 24, the same distance in memory
    // as in the SSE2 loop.
    const std::ptrdiff_t stride = 2 * halfValues;
    for (int j = 0; j < halfValues; j += 12) {
        Q r0{}, r1{}, r2{}, i0{}, i1{}, i2{};
        const double* b = kernel + j;
        int slot = head;
        for (int p = 0; p < partitions; ++p, b += stride) {
            const double* a = delay + slot * stride + j;
            const double* ai = a + halfValues;
            const double* bi = b + halfValues;
            r0 += load(a) * load(b) - load(ai) * load(bi);
            i0 += load(a) * load(bi) + load(ai) * load(b);
            r1 += load(a + 4) * load(b + 4) - load(ai + 4) * load(bi + 4);
            i1 += load(a + 4) * load(bi + 4) + load(ai + 4) * load(b + 4);
            r2 += load(a + 8) * load(b + 8) - load(ai + 8) * load(bi + 8);
            i2 += load(a + 8) * load(bi + 8) + load(ai + 8) * load(b + 8);
            slot = slot == 0 ? partitions - 1 : slot - 1;
        }
        *reinterpret_cast<Unaligned*>(sum + j) = r0;
        *reinterpret_cast<Unaligned*>(sum + j + 4) = r1;
        *reinterpret_cast<Unaligned*>(sum + j + 8) = r2;
        *reinterpret_cast<Unaligned*>(sum + halfValues + j) = i0;
        *reinterpret_cast<Unaligned*>(sum + halfValues + j + 4) = i1;
        *reinterpret_cast<Unaligned*>(sum + halfValues + j + 8) = i2;
    }
#undef load
}
#endif

}  // namespace

// wideLanes may be true only where the processor has AVX; nothing is checked here. A build without
// the AVX loop ignores it.
void multiplyAccumulate(bool wideLanes, const DoubleLane* delay, int head, int partitions, const DoubleLane* kernel,
                        DoubleLane* sum, int halfValues) {
#if VN_AVX_LANES
    if (wideLanes) {
        // Read and written through may_alias vectors only.
        multiplyAccumulateAvx(reinterpret_cast<const double*>(delay), head, partitions,
                              reinterpret_cast<const double*>(kernel), reinterpret_cast<double*>(sum), halfValues);
        return;
    }
#else
    (void)wideLanes;
#endif
    multiplyAccumulateSse2(delay, head, partitions, kernel, sum, halfValues);
}

}  // namespace vn::cab_detail
