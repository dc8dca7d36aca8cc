#pragma once
// The 243-tap linear-phase low-pass of the oversampled voice loop, with its delay ring: a 2:1
// decimator for each bus channel and a 1:2 interpolator for the external input. A zero filter
// (all fields 0) passes nothing until designed.

#include <array>
#include <cstdint>

namespace vn {

struct KaiserFir {
    static constexpr std::int32_t kTaps = 243;
    static constexpr std::int32_t kCentre = 121;
    // The voice loop's design: half amplitude at 0.2375 of the running rate (0.475 of the host
    // rate at factor 2), more than 90 dB down from 0.25 (the host Nyquist frequency).
    static constexpr double kCutoff = 0.2375;
    static constexpr double kBeta = 9.51;

    std::array<float, kTaps> coefficients{};  // symmetric about tap 121
    // Delay ring: entries 0..242, with a copy in 243..485 (ring[i + 243] == ring[i]), so that
    // the 243 samples up to any position lie in one forward run, oldest first.
    std::array<float, 2 * kTaps> ring{};
    // The ring in reverse order, doubled: the sample at ring index i also sits at 242 - i and
    // 485 - i, so the 243 samples from the newest back lie in one forward run from any position.
    std::array<float, 2 * kTaps> reversed{};
    std::int32_t position = 0;  // ring index of the newest sample

    // Kaiser-windowed sinc with unit DC gain; cutoff as a fraction of the running rate. Ring and
    // position are not touched. Never allocates.
    void design(double cutoff, double beta);

    // Two new samples of the oversampled stream in, one output out; the convolution runs once
    // per pair. [audio thread]
    float decimate(float a, float b);

    // One sample in, two at twice the rate out. The input is doubled to make up for the inserted
    // zero. [audio thread]
    void interpolate(float x, float& first, float& second);

    // Empties the ring and sets the position to 0; the coefficients stay.
    void clearRing();
    // Whether every sample in the ring is +0: a convolution then gives +0 wherever it runs.
    bool holdsSilence() const;
    // count decimate(0, 0) calls on a ring that holds silence: only the position moves.
    void skipSilence(std::int32_t count) {
        position = static_cast<std::int32_t>((position + 2 * static_cast<std::int64_t>(count)) % kTaps);
    }

    // sum over k of coefficients[k] x ring[(at - k) mod 243], for 0 <= at < 243, read from
    // `reversed` (which must hold the ring's samples, as the ring operations keep it).
    float convolveAt(std::int32_t at) const;
    // The same sum folded about the centre tap (the taps are symmetric): each of taps 0..120
    // multiplies the sum of its two samples, in eight running sums. Not the rounding of
    // convolveAt(): the ring operations use it unless fast_math::kExact. Within 2e-6 of the sum
    // of |coefficient x sample| (about 20 roundings deep; measured below 2e-7).
    float convolveFolded(std::int32_t at) const;
    // convolveFolded() with its eight running sums in one AVX register: the same operations in the
    // same order, so the same bits. Only where the processor has AVX (cpu::kHasAvx).
    float convolveFoldedWide(std::int32_t at) const;

private:
    // Writes x at ring index p (0..242), its copy, and its two places in `reversed`.
    void store(std::int32_t p, float x) {
        ring[static_cast<std::size_t>(p)] = x;
        ring[static_cast<std::size_t>(p + kTaps)] = x;
        reversed[static_cast<std::size_t>(kTaps - 1 - p)] = x;
        reversed[static_cast<std::size_t>(2 * kTaps - 1 - p)] = x;
    }
    float convolve(std::int32_t at) const;
};

}  // namespace vn
