// Wave spectra: the designed partials and their copy through the flat interface.

#include "wt_spectrum.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "capi.h"
#include "test_constants.h"

namespace {

using vn::wt::Partial;
using vn::wt::Shape;
using vn::test::kPi;
// Exactly representable in float, so an untouched element compares equal with EXPECT_EQ. It is
// negative, while the amplitudes and phases expected in these tests are zero or positive.
constexpr float kSentinel = -7.0f;

// Prefilling with 9.0 makes an entry that designSpectrum leaves unwritten show up as 9 instead of
// passing for a zero, so the tests for silent partials also prove that zeros were written.
std::vector<Partial> spectrum(Shape s) {
    std::vector<Partial> p(vn::wt::kSpectrumSize, Partial{9.0, 9.0});
    vn::wt::designSpectrum(s, p.data());
    return p;
}

// A capacity of 2 returns DC and k = 1. The expected values are computed in double and rounded
// once to float, which is what lets the comparison be exact.
TEST(WtSpectrumApi, CombFirstPartialIsTheSawsOne) {
    EXPECT_EQ(vn_wt_shape_count(), 12);
    float a[2] = {kSentinel, kSentinel};
    float p[2] = {kSentinel, kSentinel};
    ASSERT_EQ(vn_wt_spectrum(11, a, p, 2), 2);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(a[1], static_cast<float>(2.0 / kPi));
    EXPECT_EQ(p[1], static_cast<float>(kPi));
}

TEST(WtSpectrumApi, RefusedCallsWriteNothing) {
    struct Case {
        int shape;
        bool nullAmps, nullPhases;
        int capacity;
    };
    // Capacity 1 is refused although capacity 2 is accepted above, and shape 12 is one past the
    // last valid index.
    const Case cases[] = {
        {0, false, false, 1}, {0, false, false, 0}, {0, false, false, -5}, {12, false, false, 16},
        {-1, false, false, 16}, {0, true, false, 16}, {0, false, true, 16},
    };
    for (const Case& c : cases) {
        std::array<float, 16> a, p;
        a.fill(kSentinel);
        p.fill(kSentinel);
        EXPECT_EQ(vn_wt_spectrum(c.shape, c.nullAmps ? nullptr : a.data(), c.nullPhases ? nullptr : p.data(),
                                 c.capacity),
                  0)
            << "shape " << c.shape << " capacity " << c.capacity;
        // With one null pointer, the other array is the one that matters: it must stay untouched
        // too.
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(a[k], kSentinel);
            EXPECT_EQ(p[k], kSentinel);
        }
    }
}

TEST(WtSpectrumApi, LargeCapacityWritesTheWholeSpectrumOnly) {
    std::vector<float> a(5000, kSentinel), p(5000, kSentinel);
    // The return value is the number of partials written, not the capacity, so the last index
    // written is 1023.
    ASSERT_EQ(vn_wt_spectrum(5, a.data(), p.data(), 5000), 1024);
    EXPECT_NE(a[1023], kSentinel);
    EXPECT_EQ(a[1024], kSentinel);
    EXPECT_EQ(p[1024], kSentinel);
    EXPECT_EQ(a[4999], kSentinel);
}

TEST(WtSpectrum, DcIsSilentAndUnknownShapesStayEmpty) {
    for (int s = 0; s < 12; ++s) {
        const auto p = spectrum(static_cast<Shape>(s));
        EXPECT_EQ(p[0].amplitude, 0.0) << s;
        EXPECT_EQ(p[0].phase, 0.0) << s;
    }
    for (const Partial& q : spectrum(static_cast<Shape>(12))) {
        EXPECT_EQ(q.amplitude, 0.0);
        EXPECT_EQ(q.phase, 0.0);
    }
}

TEST(WtSpectrum, HashedPhasesAreReproducible) {
    EXPECT_DOUBLE_EQ(spectrum(Shape::Glass)[1023].phase, 3.7395418239226643);
    // Metal offsets the hash index by 4096, so its partial 11 takes the phase of index 4107.
    EXPECT_EQ(spectrum(Shape::Metal)[11].phase, vn::wt::hashedPhase(11 + 4096));
    // 4097 and 5119 are that offset plus 1 and plus 1023, the ends of the range for k = 1 to 1023.
    for (std::uint32_t m : {1u, 500u, 1023u, 4097u, 5119u}) {
        const double ph = vn::wt::hashedPhase(m);
        EXPECT_GE(ph, 0.0);
        EXPECT_LT(ph, 2.0 * kPi);
    }
}

TEST(WtSpectrum, SparseShapesHoldOnlyTheirPartials) {
    const auto tri = spectrum(Shape::Tri);
    EXPECT_DOUBLE_EQ(tri[1].amplitude, 8.0 / (kPi * kPi));
    EXPECT_DOUBLE_EQ(tri[3].amplitude, 8.0 / (9.0 * kPi * kPi));
    // The alternating phase lines the partials up at a quarter cycle: for k = 3, sin(3 pi/2 + pi)
    // = 1, so the amplitudes add there, toward a peak of 1.
    const double triPhase[] = {0.0, kPi, 0.0, kPi};  // k = 1, 3, 5, 7
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tri[2 * i + 1].phase, triPhase[i]);
    for (int k = 2; k < 1024; k += 2) EXPECT_EQ(tri[k].amplitude, 0.0) << k;

    const auto organ = spectrum(Shape::Organ);
    const std::array<double, 9> organAmp = {0.0, 1.0, 0.8, 0.5, 0.4, 0.0, 0.25, 0.0, 0.15};
    for (int k = 0; k < 1024; ++k) EXPECT_EQ(organ[k].amplitude, k < 9 ? organAmp[k] : 0.0) << k;

    const auto sin = spectrum(Shape::Sin);
    for (int k = 0; k < 1024; ++k) EXPECT_EQ(sin[k].amplitude, k == 1 ? 1.0 : 0.0) << k;

    const auto metal = spectrum(Shape::Metal);
    for (int k : {1, 2, 4, 6, 9, 11}) EXPECT_DOUBLE_EQ(metal[k].amplitude, std::pow(k, -0.6)) << k;
    for (int k : {3, 5, 7, 8, 10}) EXPECT_EQ(metal[k].amplitude, 0.0) << k;

    const auto prime = spectrum(Shape::Prime);
    // k = 1 is kept as the fundamental although it is not a prime.
    EXPECT_EQ(prime[1].amplitude, 1.0);
    EXPECT_DOUBLE_EQ(prime[2].amplitude, std::pow(2.0, -0.8));
    EXPECT_DOUBLE_EQ(prime[1021].amplitude, std::pow(1021.0, -0.8));  // the largest prime below 1024
    // Composites must be silent even without small factors: 1001 = 7 * 11 * 13 and 1023 = 3 * 11 *
    // 31.
    for (int k : {4, 9, 25, 1001, 1023}) EXPECT_EQ(prime[k].amplitude, 0.0) << k;

    const auto comb = spectrum(Shape::Comb);
    // Partial 4 is cut to 5 % of the saw's amplitude, while partial 5 keeps it in full.
    EXPECT_DOUBLE_EQ(comb[4].amplitude, 2.0 / (4.0 * kPi) * 0.05);
    EXPECT_DOUBLE_EQ(comb[5].amplitude, 2.0 / (5.0 * kPi));
}

TEST(WtSpectrum, ShapedSpectraFollowTheirFormulas) {
    // Gaussian bump over the harmonic number: 1 at k = c, about 0.61 at a distance of w.
    auto g = [](double k, double c, double w) { return std::exp(-0.5 * ((k - c) / w) * ((k - c) / w)); };
    const auto formant = spectrum(Shape::Formant);
    const auto vowel = spectrum(Shape::Vowel);
    const auto brass = spectrum(Shape::Brass);
    const auto glass = spectrum(Shape::Glass);
    for (int k : {1, 3, 8, 16, 100, 1023}) {
        EXPECT_DOUBLE_EQ(formant[k].amplitude, (0.04 + g(k, 3.0, 1.6) + 0.62 * g(k, 7.5, 2.6) + 0.34 * g(k, 15, 5)) / k);
        EXPECT_DOUBLE_EQ(vowel[k].amplitude, (0.03 + g(k, 2, 1.2) + 0.45 * g(k, 10, 2.2) + 0.25 * g(k, 16, 3.5)) / k);
        EXPECT_DOUBLE_EQ(brass[k].amplitude,
                         2.0 / (kPi * k) * (1 + 1.6 * g(k, 5, 3.5)) / (1 + (k / 32.0) * (k / 32.0)));
        EXPECT_DOUBLE_EQ(glass[k].amplitude, 1.0 / std::sqrt(k));
        EXPECT_EQ(formant[k].phase, 0.0);
        EXPECT_EQ(brass[k].phase, kPi);
    }
}

// The saw's partials with phase pi sum to a rising ramp from -1 to +1 over the cycle; PLS carries
// the same spectrum.
TEST(WtSpectrum, SawPartialsSumToARisingRamp) {
    const auto saw = spectrum(Shape::Saw);
    const auto pls = spectrum(Shape::Pls);
    // These points keep clear of the jump at the cycle's ends, where the truncated series
    // overshoots; x = 0.25 must give -0.5.
    for (double x : {0.1, 0.25, 0.5, 0.8}) {
        double sum = 0.0;
        for (int k = 1; k < 1024; ++k) sum += saw[k].amplitude * std::sin(2.0 * kPi * k * x + saw[k].phase);
        EXPECT_NEAR(sum, 2.0 * x - 1.0, 2e-3) << x;
    }
    for (int k = 0; k < 1024; ++k) {
        EXPECT_EQ(pls[k].amplitude, saw[k].amplitude);
        EXPECT_EQ(pls[k].phase, saw[k].phase);
    }
}

}  // namespace
