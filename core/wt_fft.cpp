// Radix-2 inverse FFT of 2,048 points.

#include "wt_fft.h"

#include <array>
#include <cstdint>
#include <cmath>
#include <numbers>
#include <utility>

#include "float_lanes.h"

namespace vn::wt {
namespace {

constexpr int kHalf = kFftSize / 2;

// cos(2 pi k / N) for k = 0..N/2-1, then sin(2 pi k / N) for the same k.
// Built under the one-time initialisation of a function-local static.
const std::array<double, kFftSize>& twiddles() {
    static const std::array<double, kFftSize> table = [] {
        std::array<double, kFftSize> t{};
        for (int k = 0; k < kHalf; ++k) {
            const double w = 2.0 * std::numbers::pi * k / kFftSize;
            t[k] = std::cos(w);
            t[kHalf + k] = std::sin(w);
        }
        return t;
    }();
    return table;
}

// The index pairs the bit-reversal permutation swaps, i < j.
struct Swaps {
    std::array<std::pair<std::uint16_t, std::uint16_t>, kHalf> pairs{};
    int count = 0;
};

const Swaps& swaps() {
    static const Swaps table = [] {
        Swaps t;
        for (unsigned i = 0; i < static_cast<unsigned>(kFftSize); ++i) {
            unsigned j = 0;
            for (unsigned v = i, b = 0; b < static_cast<unsigned>(kFftBits); ++b, v >>= 1) j = (j << 1) | (v & 1u);
            if (j > i) t.pairs[static_cast<std::size_t>(t.count++)] = {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j)};
        }
        return t;
    }();
    return table;
}

// Each stage's twiddles side by side: the stage of half-length h keeps cos then sin of
// 2 pi j stride / N for j < h at offset 2 (h - 1) (h = 1, 2, 4, ...), copied from twiddles().
const std::array<double, 2 * kFftSize>& stageTwiddles() {
    static const std::array<double, 2 * kFftSize> table = [] {
        const auto& tw = twiddles();
        std::array<double, 2 * kFftSize> t{};
        for (int half = 1; half <= kHalf; half <<= 1) {
            const int stride = kHalf / half;
            double* c = t.data() + 2 * (half - 1);
            for (int j = 0; j < half; ++j) {
                c[j] = tw[static_cast<std::size_t>(j * stride)];
                c[half + j] = tw[static_cast<std::size_t>(kHalf + j * stride)];
            }
        }
        return t;
    }();
    return table;
}

using lanes::Double2;
using lanes::load2;
using lanes::store2;

}  // namespace

// Two butterflies per step from the second stage on, in two-double lanes: each lane does what the
// one-at-a-time loop did, in the same order, so the result is the same bits.
void inverseFft(double* re, double* im) {
    const Swaps& sw = swaps();
    for (int k = 0; k < sw.count; ++k) {
        const auto [i, j] = sw.pairs[static_cast<std::size_t>(k)];
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
    }

    const auto& tw = stageTwiddles();
    // The first stage's only twiddle is 1 + 0i, multiplied out as in every other stage.
    {
        const double c = tw[0], s = tw[1];
        for (int a = 0; a < kFftSize; a += 2) {
            const int h = a + 1;
            const double tr = re[h] * c - im[h] * s;
            const double ti = re[h] * s + im[h] * c;
            re[h] = re[a] - tr;
            im[h] = im[a] - ti;
            re[a] += tr;
            im[a] += ti;
        }
    }
    for (int half = 2; half <= kHalf; half <<= 1) {
        // w = e^(+2 pi i j stride / N): the positive exponent makes this the inverse transform.
        const double* cs = tw.data() + 2 * (half - 1);
        const double* sn = cs + half;
        for (int b = 0; b < kFftSize; b += 2 * half) {
            for (int j = 0; j < half; j += 2) {
                const Double2 c = load2(cs + j), s = load2(sn + j);
                const int a = b + j;
                const int h = a + half;
                const Double2 rh = load2(re + h), ih = load2(im + h);
                const Double2 tr = rh * c - ih * s;
                const Double2 ti = rh * s + ih * c;
                const Double2 ra = load2(re + a), ia = load2(im + a);
                store2(re + h, ra - tr);
                store2(im + h, ia - ti);
                store2(re + a, ra + tr);
                store2(im + a, ia + ti);
            }
        }
    }
}

}  // namespace vn::wt
