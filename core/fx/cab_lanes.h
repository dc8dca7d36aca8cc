#pragma once
// The cabinet convolution's frequency-domain multiply-accumulate, in SSE2 lanes or, where the
// processor has AVX, in AVX lanes: the same products and sums in the same order either way, so
// the same bits.

#include "fft_split.h"

namespace vn::cab_detail {

// Values per half partition the kernels accept: a multiple of 12 (three AVX registers).
inline constexpr int kMacGroupValues = 12;

// sum = the sum over p < partitions, p rising, of delay slot (head - p) mod partitions times
// kernel partition p, bin by bin. A partition is halfValues real parts, then halfValues
// imaginary parts (halfValues a multiple of kMacGroupValues); so is sum. [any thread] No allocation.
void multiplyAccumulate(bool wideLanes, const DoubleLane* delay, int head, int partitions, const DoubleLane* kernel,
                        DoubleLane* sum, int halfValues);

}  // namespace vn::cab_detail
