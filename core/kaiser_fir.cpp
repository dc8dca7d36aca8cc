#include "kaiser_fir.h"

#include "kaiser.h"

namespace vn {

void KaiserFir::design(double cutoff, double beta) { coefficients = designHb<kTaps>(cutoff, beta); }

void KaiserFir::clearRing() {
    ring.fill(0.0f);
    reversed.fill(0.0f);
    position = 0;
}

float KaiserFir::convolveAt(std::int32_t at) const {
    // x[k] = ring[(at - k) mod 243] is one forward run of `reversed`. Four running sums keep the
    // adds independent: taps 0..at go to sums k mod 4 in groups of four (the rest of them to the
    // first sum), the taps after at to the sums rotated by one (their rest to the second), each
    // sum in tap order; the groups of four compile to vector operations.
    const float* c = coefficients.data();
    const float* x = reversed.data() + (kTaps - 1 - at);
    float a[4] = {};
    std::int32_t k = 0;
    for (; k + 3 <= at; k += 4)
        for (int j = 0; j < 4; ++j) a[j] += c[k + j] * x[k + j];
    for (; k <= at; ++k) a[0] += c[k] * x[k];
    float b[4] = {a[1], a[2], a[3], a[0]};
    for (; k + 3 < kTaps; k += 4)
        for (int j = 0; j < 4; ++j) b[j] += c[k + j] * x[k + j];
    for (; k < kTaps; ++k) b[0] += c[k] * x[k];
    return (b[3] + b[0]) + (b[1] + b[2]);
}

float KaiserFir::decimate(float a, float b) {
    std::int32_t p = position + 1;
    if (p >= kTaps) p -= kTaps;
    store(p, a);
    ++p;
    if (p >= kTaps) p -= kTaps;
    store(p, b);
    position = p;
    return convolveAt(p);
}

void KaiserFir::interpolate(float x, float& first, float& second) {
    std::int32_t p = position + 1;
    if (p >= kTaps) p -= kTaps;
    store(p, 2.0f * x);
    first = convolveAt(p);
    ++p;
    if (p >= kTaps) p -= kTaps;
    store(p, 0.0f);
    position = p;
    second = convolveAt(p);
}

}  // namespace vn
