#include "kaiser_fir.h"

#include <cstring>

#include "cpu_features.h"
#include "fast_math.h"
#include "kaiser.h"

namespace vn {

void KaiserFir::design(double cutoff, double beta) { coefficients = designHb<kTaps>(cutoff, beta); }

void KaiserFir::clearRing() {
    ring.fill(0.0f);
    reversed.fill(0.0f);
    position = 0;
}

bool KaiserFir::holdsSilence() const {
    // The doubled ring read whole as words (its copy holds the same samples): no sign bit masked.
    static_assert(sizeof(ring) % sizeof(std::uint64_t) == 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(ring.data());
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof(ring); i += sizeof(std::uint64_t)) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, sizeof w);
        bits |= w;
    }
    return bits == 0;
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

float KaiserFir::convolveFolded(std::int32_t at) const {
    // y[m]: the sample m steps after the oldest (y[242] is the newest); z[m] = y[242 - m].
    const float* c = coefficients.data();
    const float* y = ring.data() + at + 1;
    const float* z = reversed.data() + (kTaps - 1 - at);
    float acc[8] = {};
    for (std::int32_t m = 0; m < 120; m += 8)
        for (std::int32_t j = 0; j < 8; ++j) acc[j] += c[m + j] * (y[m + j] + z[m + j]);
    const float rest = c[120] * (y[120] + y[122]) + c[kCentre] * y[kCentre];
    return rest + (((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7])));
}

#if VN_AVX_LANES
namespace {

using Float8 = float __attribute__((vector_size(32)));

[[gnu::target("avx")]] inline Float8 load8(const float* p) {
    Float8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

[[gnu::target("avx")]] float KaiserFir::convolveFoldedWide(std::int32_t at) const {
    const float* c = coefficients.data();
    const float* y = ring.data() + at + 1;
    const float* z = reversed.data() + (kTaps - 1 - at);
    Float8 acc = {};
    for (std::int32_t m = 0; m < 120; m += 8) acc += load8(c + m) * (load8(y + m) + load8(z + m));
    float a[8];
    std::memcpy(a, &acc, sizeof a);
    const float rest = c[120] * (y[120] + y[122]) + c[kCentre] * y[kCentre];
    return rest + (((a[0] + a[4]) + (a[1] + a[5])) + ((a[2] + a[6]) + (a[3] + a[7])));
}
#else
float KaiserFir::convolveFoldedWide(std::int32_t at) const { return convolveFolded(at); }
#endif

float KaiserFir::convolve(std::int32_t at) const {
    if (fast_math::kExact) return convolveAt(at);
    return cpu::kHasAvx ? convolveFoldedWide(at) : convolveFolded(at);
}

float KaiserFir::decimate(float a, float b) {
    std::int32_t p = position + 1;
    if (p >= kTaps) p -= kTaps;
    store(p, a);
    ++p;
    if (p >= kTaps) p -= kTaps;
    store(p, b);
    position = p;
    return convolve(p);
}

void KaiserFir::interpolate(float x, float& first, float& second) {
    std::int32_t p = position + 1;
    if (p >= kTaps) p -= kTaps;
    store(p, 2.0f * x);
    first = convolve(p);
    ++p;
    if (p >= kTaps) p -= kTaps;
    store(p, 0.0f);
    position = p;
    second = convolve(p);
}

}  // namespace vn
