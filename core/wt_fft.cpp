// Radix-2 inverse FFT of 2,048 points.

#include "wt_fft.h"

#include <array>
#include <cmath>
#include <numbers>
#include <utility>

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

unsigned reverseBits(unsigned v) {
    unsigned r = 0;
    for (int b = 0; b < kFftBits; ++b) {
        r = (r << 1) | (v & 1u);
        v >>= 1;
    }
    return r;
}

}  // namespace

void inverseFft(double* re, double* im) {
    const auto& tw = twiddles();

    for (unsigned i = 0; i < static_cast<unsigned>(kFftSize); ++i) {
        const unsigned j = reverseBits(i);
        if (j > i) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }

    for (int len = 2; len <= kFftSize; len <<= 1) {
        const int half = len / 2;
        const int stride = kFftSize / len;
        for (int b = 0; b < kFftSize; b += len) {
            for (int j = 0; j < half; ++j) {
                // w = e^(+2 pi i j stride / N): the positive exponent makes this the inverse transform.
                const double c = tw[j * stride];
                const double s = tw[kHalf + j * stride];
                const int a = b + j;
                const int h = a + half;
                const double tr = re[h] * c - im[h] * s;
                const double ti = re[h] * s + im[h] * c;
                re[h] = re[a] - tr;
                im[h] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

}  // namespace vn::wt
