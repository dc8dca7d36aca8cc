// The voice loop's 243-tap low-pass: its design, its response and its two ring operations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <complex>
#include <cstring>
#include <vector>

#include "cpu_features.h"
#include "kaiser_fir.h"
#include "test_constants.h"

namespace vn {
namespace {

using vn::test::kPi;

KaiserFir designed() {
    KaiserFir f;
    f.design(KaiserFir::kCutoff, KaiserFir::kBeta);
    return f;
}

// Magnitude of the taps' frequency response at f cycles per sample, in dB.
double responseDb(const KaiserFir& fir, double f) {
    std::complex<double> h = 0.0;
    for (int n = 0; n < KaiserFir::kTaps; ++n)
        h += static_cast<double>(fir.coefficients[static_cast<std::size_t>(n)]) * std::polar(1.0, -2.0 * kPi * f * n);
    return 20.0 * std::log10(std::abs(h));
}

// The convolution as written out, one modulo per tap.
float reference(const KaiserFir& fir, int at) {
    float s = 0.0f;
    for (int k = 0; k < KaiserFir::kTaps; ++k)
        s += fir.coefficients[static_cast<std::size_t>(k)] *
             fir.ring[static_cast<std::size_t>(((at - k) % KaiserFir::kTaps + KaiserFir::kTaps) % KaiserFir::kTaps)];
    return s;
}

TEST(KaiserFir, DesignIsSymmetricWithUnitDcGainAndItsCentreTap) {
    const KaiserFir f = designed();
    double sum = 0.0;
    for (float c : f.coefficients) sum += c;
    EXPECT_NEAR(sum, 1.0, 1e-6);
    for (int n = 0; n < KaiserFir::kCentre; ++n)
        EXPECT_EQ(f.coefficients[static_cast<std::size_t>(n)], f.coefficients[static_cast<std::size_t>(242 - n)]) << n;
    const float centre = f.coefficients[KaiserFir::kCentre];
    EXPECT_NEAR(centre, 0.4750, 5e-5);
    for (float c : f.coefficients) EXPECT_LE(c, centre);
    // Designing touches neither ring nor position.
    KaiserFir g;
    g.ring[5] = 3.0f;
    g.position = 7;
    g.design(0.2375, 9.51);
    EXPECT_EQ(g.ring[5], 3.0f);
    EXPECT_EQ(g.position, 7);
}

TEST(KaiserFir, ResponseIsFlatThenHalfAmplitudeAtCutoffThenBelowMinus90) {
    const KaiserFir f = designed();
    for (double x = 0.0; x <= 0.2; x += 0.0025) EXPECT_NEAR(responseDb(f, x), 0.0, 0.005) << x;
    EXPECT_NEAR(responseDb(f, 0.2375), -6.02, 0.05);
    for (double x = 0.25; x <= 0.5; x += 0.0005) EXPECT_LT(responseDb(f, x), -90.0) << x;
}

TEST(KaiserFir, DecimatingRejectsWhatWouldAliasAndPassesTheBand) {
    // At factor 2: a tone at 0.26 of the internal rate folds back into the host band; one at 0.1
    // is in the band. Steady-state RMS of the decimated output against the input's.
    const auto rmsOut = [](double f) {
        KaiserFir d = designed();
        double sum = 0.0;
        int n = 0;
        for (int i = 0; i < 4000; ++i) {
            const auto a = static_cast<float>(std::sin(2.0 * kPi * f * (2 * i)));
            const auto b = static_cast<float>(std::sin(2.0 * kPi * f * (2 * i + 1)));
            const float y = d.decimate(a, b);
            if (i >= 1000) {
                sum += double(y) * y;
                ++n;
            }
        }
        return std::sqrt(sum / n) / std::sqrt(0.5);
    };
    EXPECT_LT(20.0 * std::log10(rmsOut(0.26)), -90.0);
    EXPECT_NEAR(20.0 * std::log10(rmsOut(0.1)), 0.0, 0.01);
}

TEST(KaiserFir, RingOperationsMatchTheWrittenOutConvolution) {
    KaiserFir d = designed();
    KaiserFir u = designed();
    for (int i = 0; i < 600; ++i) {  // more than two laps of the ring
        const float a = std::sin(0.37f * i), b = std::cos(0.11f * i);
        const float y = d.decimate(a, b);
        ASSERT_EQ(d.position, (2 * (i + 1)) % KaiserFir::kTaps);
        ASSERT_NEAR(y, reference(d, d.position), 1e-6f) << i;

        float first = 0.0f, second = 0.0f;
        u.interpolate(a, first, second);
        const int p1 = (u.position + KaiserFir::kTaps - 1) % KaiserFir::kTaps;
        ASSERT_EQ(u.ring[static_cast<std::size_t>(u.position)], 0.0f);
        ASSERT_EQ(u.ring[static_cast<std::size_t>(p1)], 2.0f * a);
        ASSERT_NEAR(second, reference(u, u.position), 1e-6f) << i;
    }
}

// The folded convolution against the sum in double precision, within 2e-6 of the sum of
// |coefficient x sample|, over more than two laps of inputs from quiet to loud with random signs.
TEST(KaiserFir, FoldedConvolutionStaysWithinItsBoundOfTheExactSum) {
    KaiserFir d = designed();
    std::uint32_t state = 12345u;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) * 0x1p-24f * 2.0f - 1.0f;  // -1..1
    };
    double worst = 0.0;
    for (int i = 0; i < 600; ++i) {
        const float scale = std::pow(10.0f, 4.0f * next());  // 1e-4..1e4
        d.decimate(scale * next(), scale * next());
        double exact = 0.0, magnitude = 0.0;
        for (int k = 0; k < KaiserFir::kTaps; ++k) {
            const double term = static_cast<double>(d.coefficients[static_cast<std::size_t>(k)]) *
                                d.ring[static_cast<std::size_t>((d.position - k + KaiserFir::kTaps) % KaiserFir::kTaps)];
            exact += term;
            magnitude += std::fabs(term);
        }
        const double err = std::fabs(static_cast<double>(d.convolveFolded(d.position)) - exact) / magnitude;
        worst = std::max(worst, err);
        ASSERT_LE(err, 2e-6) << i;
    }
    EXPECT_GT(worst, 0.0);  // rounding happened: the bound was exercised
}

// The AVX form of the folded sum gives the same bits on every ring position, quiet to loud.
TEST(KaiserFir, WideFoldedConvolutionGivesTheFoldedBits) {
    if (!vn::cpu::kHasAvx) GTEST_SKIP() << "no AVX";
    KaiserFir d = designed();
    std::uint32_t state = 777u;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) * 0x1p-24f * 2.0f - 1.0f;
    };
    for (int i = 0; i < 600; ++i) {
        const float scale = std::pow(10.0f, 4.0f * next());
        d.decimate(scale * next(), scale * next());
        const float folded = d.convolveFolded(d.position), wide = d.convolveFoldedWide(d.position);
        ASSERT_EQ(std::memcmp(&folded, &wide, sizeof folded), 0) << i;
    }
}

TEST(KaiserFir, InterpolatorKeepsUnitGainAndAZeroFilterPassesNothing) {
    KaiserFir u = designed();
    float first = 0.0f, second = 0.0f;
    for (int i = 0; i < 300; ++i) u.interpolate(0.5f, first, second);
    EXPECT_NEAR(first, 0.5f, 1e-5f);
    EXPECT_NEAR(second, 0.5f, 1e-5f);

    KaiserFir zero;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(zero.decimate(1.0f, 1.0f), 0.0f);
    zero.interpolate(1.0f, first, second);
    EXPECT_EQ(first, 0.0f);
    EXPECT_EQ(second, 0.0f);

    u.clearRing();
    EXPECT_EQ(u.position, 0);
    for (float r : u.ring) EXPECT_EQ(r, 0.0f);
    EXPECT_NEAR(u.coefficients[KaiserFir::kCentre], 0.4750f, 5e-5f);
}

}  // namespace
}  // namespace vn
