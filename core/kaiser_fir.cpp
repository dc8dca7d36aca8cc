#include "kaiser_fir.h"

#include "kaiser.h"

namespace vn {

void KaiserFir::design(double cutoff, double beta) { coefficients = designHb<kTaps>(cutoff, beta); }

void KaiserFir::clearRing() {
    ring.fill(0.0f);
    position = 0;
}

float KaiserFir::convolveAt(std::int32_t at) const {
    // Two straight runs instead of a modulo per tap: k = 0..at reads ring[at - k], and
    // k = at+1..242 reads ring[at - k + 243]. Four partial sums keep the adds independent.
    const float* c = coefficients.data();
    const float* r = ring.data();
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    std::int32_t k = 0;
    for (; k + 3 <= at; k += 4) {
        s0 += c[k] * r[at - k];
        s1 += c[k + 1] * r[at - k - 1];
        s2 += c[k + 2] * r[at - k - 2];
        s3 += c[k + 3] * r[at - k - 3];
    }
    for (; k <= at; ++k) s0 += c[k] * r[at - k];
    const std::int32_t wrap = at + kTaps;
    for (; k + 3 < kTaps; k += 4) {
        s1 += c[k] * r[wrap - k];
        s2 += c[k + 1] * r[wrap - k - 1];
        s3 += c[k + 2] * r[wrap - k - 2];
        s0 += c[k + 3] * r[wrap - k - 3];
    }
    for (; k < kTaps; ++k) s1 += c[k] * r[wrap - k];
    return (s0 + s1) + (s2 + s3);
}

float KaiserFir::decimate(float a, float b) {
    std::int32_t p = position + 1;
    if (p >= kTaps) p -= kTaps;
    ring[static_cast<std::size_t>(p)] = a;
    ++p;
    if (p >= kTaps) p -= kTaps;
    ring[static_cast<std::size_t>(p)] = b;
    position = p;
    return convolveAt(p);
}

void KaiserFir::interpolate(float x, float& first, float& second) {
    std::int32_t p = position + 1;
    if (p >= kTaps) p -= kTaps;
    ring[static_cast<std::size_t>(p)] = 2.0f * x;
    first = convolveAt(p);
    ++p;
    if (p >= kTaps) p -= kTaps;
    ring[static_cast<std::size_t>(p)] = 0.0f;
    position = p;
    second = convolveAt(p);
}

}  // namespace vn
