// The split-array transform against vn::fft, bit for bit: the spectrum of a padded block, and the
// inverse of a real signal's spectrum by conjugation.

#include "fft_split.h"

#include <gtest/gtest.h>

#include <bit>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fft.h"

namespace {

using Fft = vn::SplitFft<256>;
// Has to equal the size in the Fft alias above: the padding, the mirror and the 1 / kN scale are
// worked out from kN, while the transform takes its size from the template argument.
constexpr int kN = 256;

struct Block {
    std::string name;
    std::vector<float> x;  // kN / 2 samples
};

// One vector is edited from case to case. push_back stores a copy, so later changes to x leave the
// earlier cases alone.
std::vector<Block> blocks() {
    std::vector<Block> cases;
    std::vector<float> x(kN / 2, 0.0f);
    x[0] = 1.0f;
    cases.push_back({"impulse at 0", x});
    // Wipes the impulse of the first case, so index 127 holds the only non-zero sample. Negative
    // zero equals zero under ==, but its sign bit can show in a bitwise comparison.
    x[0] = -0.0f;
    x[kN / 2 - 1] = -1.0f;
    cases.push_back({"impulse at the end, a negative zero first", x});
    cases.push_back({"constant", std::vector<float>(kN / 2, 0.25f)});
    // The fixed seed gives the same noise on each call, so both forms are tested on the same
    // input.
    std::mt19937 g(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (float& v : x) v = u(g);
    cases.push_back({"noise", x});
    return cases;
}

// Bins lie two to a lane: bin 5 is lane 2, element 1.
double valueAt(const vn::DoubleLane* v, int k) { return v[k / 2][k % 2]; }

// The SSE2 form and the widest the processor has (the same where it has no AVX).
const Fft* const kForms[] = {&Fft::plan(false), &Fft::plan(true)};

TEST(SplitFft, PaddedForwardIsTheComplexTransformBitForBit) {
    Fft::Work work;
    for (const Fft* form : kForms) {
        for (const Block& c : blocks()) {
            const std::string where = c.name + (form->wideLanes() ? " (AVX)" : " (SSE2)");
            std::vector<std::complex<double>> want(kN);
            // Only the first 128 entries are written. The rest keep the zeros the vector was built
            // with, which is the padding the split form has to imply.
            for (int i = 0; i < kN / 2; ++i) want[static_cast<std::size_t>(i)] = {static_cast<double>(c.x[static_cast<std::size_t>(i)]), 0.0};
            vn::fft(want);
            vn::DoubleLane re[Fft::kBinLanes], im[Fft::kBinLanes];
            // Filled with 9.0 so that an element the transform fails to write shows up, including
            // the spare ones that must come back as 0.
            for (int j = 0; j < Fft::kBinLanes; ++j) re[j] = im[j] = vn::DoubleLane{9.0, 9.0};
            form->forwardPadded(c.x.data(), re, im, work);
            for (int k = 0; k <= kN / 2; ++k) {
                const std::complex<double> w = want[static_cast<std::size_t>(k)];
                // Comparing bits tells -0.0 from 0.0, which EXPECT_EQ on doubles would not.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(valueAt(re, k)), std::bit_cast<std::uint64_t>(w.real())) << where << " bin " << k;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(valueAt(im, k)), std::bit_cast<std::uint64_t>(w.imag())) << where << " bin " << k;
            }
            // Bins 0 to 128 are 129 values, an odd count, so the last lane has an element beyond
            // the final bin. It must be cleared.
            for (int k = kN / 2 + 1; k < 2 * Fft::kBinLanes; ++k) {
                EXPECT_EQ(valueAt(re, k), 0.0) << where;
                EXPECT_EQ(valueAt(im, k), 0.0) << where;
            }
        }
    }
}

TEST(SplitFft, InverseByConjugationIsTheComplexTransformsBitForBit) {
    Fft::Work work;
    std::mt19937 g(11);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    // Any bins 0..N/2, imaginary parts of bins 0 and N/2 included: the mirror fills the rest.
    vn::DoubleLane re[Fft::kBinLanes], im[Fft::kBinLanes];
    for (int j = 0; j < Fft::kBinLanes; ++j) {
        re[j] = vn::DoubleLane{u(g), u(g)};
        im[j] = vn::DoubleLane{u(g), u(g)};
    }
    std::vector<std::complex<double>> c(kN);
    // A forward transform of the conjugated spectrum gives the conjugate of the unscaled inverse.
    // Only real parts are read below, so the result needs no second conjugation.
    for (int k = 0; k <= kN / 2; ++k) c[static_cast<std::size_t>(k)] = std::conj(std::complex<double>(valueAt(re, k), valueAt(im, k)));
    // Needs the lower bins already filled: c[255] is taken from c[1], and c[129] from c[127].
    for (int k = kN / 2 + 1; k < kN; ++k) c[static_cast<std::size_t>(k)] = std::conj(c[static_cast<std::size_t>(kN - k)]);
    vn::fft(c);
    // 1/256 is a power of two, so scaling these values adds no rounding; the narrowing to float is
    // the only rounding after the transform.
    constexpr double kScale = 1.0 / kN;
    for (const Fft* form : kForms) {
        std::vector<float> out(kN);
        form->inverseReal(re, im, out.data(), kScale, work);
        for (int i = 0; i < kN; ++i) {
            const float want = static_cast<float>(c[static_cast<std::size_t>(i)].real() * kScale);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[static_cast<std::size_t>(i)]), std::bit_cast<std::uint32_t>(want))
                << i << (form->wideLanes() ? " (AVX)" : " (SSE2)");
        }
    }
}

}  // namespace
