// The convolution's multiply-accumulate in SSE2 and in AVX lanes against the plain complex sum in
// the same order: bit for bit, the delay line's wrap included.

#include "fx/cab_lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "cpu_features.h"

namespace {

using vn::DoubleLane;

// Compares the vectorised multiply-accumulate with a scalar complex sum over random spectra. Both
// pair the newest delay partition with the first kernel partition and walk backwards through the
// delay line. Floating-point addition depends on its order, so the scalar loop has to add the
// partitions in the same sequence for the bits to agree.
TEST(CabLanes, MultiplyAccumulateIsThePlainComplexSumBitForBit) {
    constexpr int kHalf = 2 * vn::cab_detail::kMacGroupValues;  // values per half partition
    constexpr int kLanes = kHalf / 2;
    constexpr int kPartitions = 5;
    std::mt19937 g(3);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::vector<DoubleLane> delay(kPartitions * 2 * kLanes), kernel(kPartitions * 2 * kLanes);
    for (DoubleLane& v : delay) v = DoubleLane{u(g), u(g)};
    for (DoubleLane& v : kernel) v = DoubleLane{u(g), u(g)};
    // A partition stores its real values first and then as many imaginary ones, two doubles to a
    // lane. The value index is therefore halved to find the lane, and its remainder picks the
    // element.
    const auto at = [](const std::vector<DoubleLane>& v, int partition, int k, bool imag) {
        const int i = partition * 2 * kHalf + (imag ? kHalf : 0) + k;
        return v[static_cast<std::size_t>(i / 2)][i % 2];
    };
    for (const int head : {0, 2, kPartitions - 1}) {
        std::vector<std::complex<double>> want(kHalf);
        for (int k = 0; k < kHalf; ++k) {
            std::complex<double> s{};
            for (int p = 0; p < kPartitions; ++p) {
                // Adding the partition count keeps the index from going negative: with head 0 and
                // p = 1 the slot is 4.
                const int slot = (head - p + kPartitions) % kPartitions;
                const double ar = at(delay, slot, k, false), ai = at(delay, slot, k, true);
                const double br = at(kernel, p, k, false), bi = at(kernel, p, k, true);
                s += std::complex<double>(ar * br - ai * bi, ar * bi + ai * br);
            }
            want[static_cast<std::size_t>(k)] = s;
        }
        // On a machine without AVX both entries are false, and the SSE2 path simply runs twice.
        for (const bool wide : {false, vn::cpu::kHasAvx}) {
            std::vector<DoubleLane> sum(2 * kLanes);
            vn::cab_detail::multiplyAccumulate(wide, delay.data(), head, kPartitions, kernel.data(), sum.data(), kHalf);
            for (int k = 0; k < kHalf; ++k) {
                const double re = sum[static_cast<std::size_t>(k / 2)][k % 2];
                const double im = sum[static_cast<std::size_t>((kHalf + k) / 2)][(kHalf + k) % 2];
                // Comparing bit patterns also tells 0.0 from -0.0, which an ordinary comparison
                // treats as equal.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(re), std::bit_cast<std::uint64_t>(want[static_cast<std::size_t>(k)].real()))
                    << "head " << head << " bin " << k << (wide ? " (AVX)" : " (SSE2)");
                ASSERT_EQ(std::bit_cast<std::uint64_t>(im), std::bit_cast<std::uint64_t>(want[static_cast<std::size_t>(k)].imag()))
                    << "head " << head << " bin " << k << (wide ? " (AVX)" : " (SSE2)");
            }
        }
    }
}

}  // namespace
