#include "fft.h"

#include <cstddef>
#include <numbers>
#include <utility>

namespace vn {

namespace {

// The plain product: without fast-math flags operator* takes the slow path that mends
// infinities, which a transform of finite samples never needs.
inline std::complex<double> mul(std::complex<double> a, std::complex<double> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}  // namespace

void fft(std::vector<std::complex<double>>& v) {
    const std::size_t n = v.size();
    if (n < 2) return;
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(v[i], v[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> wLen = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        const std::size_t half = len >> 1;
        for (std::size_t start = 0; start < n; start += len) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t j = start; j < start + half; ++j) {
                const std::complex<double> u = v[j];
                const std::complex<double> t = mul(v[j + half], w);
                v[j] = u + t;
                v[j + half] = u - t;
                w = mul(w, wLen);
            }
        }
    }
}

}  // namespace vn
