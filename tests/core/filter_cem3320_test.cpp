// PRO 3: both slopes against their small-signal equations, the 2-pole corner that matches the
// 4-pole's, the bounds of the cells and taps, and slope switching. The table design, the
// self-oscillation threshold and the 2x path are in filter_ota_loop_test.cpp.

#include "filter_cem3320.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "alloc_guard.h"
#include "filter_measure.h"
#include "ota_loop_reference.h"

namespace {

using vn::test::contextAt;
using vn::test::ota_loop::gridCutoff;
using vn::test::ota_loop::kImpulseLength;
using vn::test::ota_loop::kLinearTol;
using vn::test::ota_loop::stageResponse;
using cd = std::complex<double>;

// The 2-pole gain scale matches the corners to about 2e-4 (the two shapes differ, not the scale's
// precision).
constexpr double kCornerTol = 1e-3;

constexpr double kC = vn::Cem3320::kCoupling;

// 4 POLE: inverting integrators -c H1 (the first takes the input at c and the feedback at 1):
//   y / x = drive c^4 H1^4 / (1 + K r c^3 A H1^4).
cd fourPole(double G, double K, float res, float drive, double hz, double rate) {
    const cd z = vn::test::unitDelay(hz, rate);
    const cd h1 = stageResponse(G, z);
    const cd h4 = h1 * h1 * h1 * h1;
    const cd a = 0.5 * (1.0 + z);
    return double(drive) * kC * kC * kC * kC * h4 / (1.0 + K * double(res) * kC * kC * kC * a * h4);
}

// 2 POLE: two trapezoidal integrators of gain G2, s = 2 (1 - z) / (1 + z), damping D = d + 0.091:
//   y / x = drive G2^2 / (s^2 + (D + 0.091) G2 s + (1 + 0.091 D) G2^2).
cd twoPole(double G, float res, float drive, double hz, double rate) {
    const double g2 = G * vn::Cem3320::kTwoPoleGainScale;
    const double d = 1.4142 - 1.4142 * double(res) / double(4.3f) + 0.091;
    const cd z = vn::test::unitDelay(hz, rate);
    const cd s = 2.0 * (1.0 - z) / (1.0 + z);
    return double(drive) * g2 * g2 / (s * s + (d + 0.091) * g2 * s + (1.0 + 0.091 * d) * g2 * g2);
}

TEST(Cem3320, SmallSignalResponseOfBothSlopes) {
    struct Case {
        std::uint32_t slope;
        double rate;
        int entry;
        float res, drive;
    };
    const Case cases[] = {{0, 48000.0, 70, 0.0f, 1.0f}, {0, 96000.0, 120, 2.5f, 1.0f}, {0, 44100.0, 150, 3.8f, 0.5f},
                          {1, 48000.0, 70, 0.0f, 1.0f}, {1, 96000.0, 120, 2.5f, 1.0f}, {1, 44100.0, 100, 4.3f, 2.0f}};
    for (const Case& c : cases) {
        vn::Cem3320 m;
        m.prepare(contextAt(c.rate));
        m.slope_ = c.slope;
        const double fc = gridCutoff(c.entry, c.rate);
        m.setCutoff(fc);
        m.setResonance(c.res);
        m.setDrive(c.drive);
        const double G = m.base_.tables_->g[c.entry];
        const double K = m.base_.tables_->feedbackScale[c.entry];
        const auto h = vn::test::impulseResponse(m, kImpulseLength, 1e-3f);
        for (double ratio : {0.0, 0.2, 0.45, 1.0, 2.0}) {
            const double f = ratio * fc;
            const cd want = c.slope ? twoPole(G, c.res, c.drive, f, c.rate) : fourPole(G, K, c.res, c.drive, f, c.rate);
            const cd got = vn::test::spectrumAt(h, f, c.rate);
            EXPECT_LT(std::abs(got - want) / std::abs(want), kLinearTol)
                << "slope " << c.slope << ", " << fc << " Hz, res " << c.res << ", at " << f << " Hz";
        }
    }
}

// The -3 dB corner relative to DC, from the impulse response's spectrum.
double cornerHz(const std::vector<double>& h, double rate, double fc) {
    const double dc = std::abs(vn::test::spectrumAt(h, 0.0, rate));
    double lo = 0.05 * fc, hi = fc;
    for (int k = 0; k < 30; ++k) {
        const double mid = std::sqrt(lo * hi);
        if (std::abs(vn::test::spectrumAt(h, mid, rate)) / dc > std::sqrt(0.5))
            lo = mid;
        else
            hi = mid;
    }
    return std::sqrt(lo * hi);
}

TEST(Cem3320, TwoPoleCornerMatchesTheFourPoleCornerAtResonanceZero) {
    for (double rate : {44100.0, 96000.0}) {
        for (double fc : {300.0, 2500.0, 9000.0}) {
            double corner[2];
            for (std::uint32_t slope : {0u, 1u}) {
                vn::Cem3320 m;
                m.prepare(contextAt(rate));
                m.slope_ = slope;
                m.setCutoff(fc);
                // At resonance 0 the response has died out long before 8192 samples.
                corner[slope] = cornerHz(vn::test::impulseResponse(m, 1 << 13, 1e-3f), rate, fc);
            }
            EXPECT_NEAR(corner[1] / corner[0], 1.0, kCornerTol) << fc << " Hz at " << rate;
        }
    }
}

// On the base path; the 2x path's decimator may ring a little past the taps' limit.
TEST(Cem3320, LoudInputStaysWithinTheTapAndCellLimits) {
    for (std::uint32_t slope : {0u, 1u}) {
        for (float drive : {1.0f, 2.0f}) {
            vn::Cem3320 m;
            m.prepare(contextAt(48000.0));
            m.slope_ = slope;
            m.setCutoff(3000.0);
            m.setResonance(4.3f);
            m.setDrive(drive);
            for (int i = 0; i < 20000; ++i) {
                const float in[2] = {20.0f * float(std::sin(0.021 * i)) + (i % 97 == 0 ? 50.0f : 0.0f),
                                     float(2.0 * std::sin(0.0007 * i))};
                float y;
                m.tick(in, &y);
                ASSERT_LE(std::fabs(y), 1.2f) << "slope " << slope << ", drive " << drive << ", sample " << i;
                for (double s : m.fourState_) ASSERT_LE(std::fabs(s), 1.5);
                for (double s : m.twoState_) ASSERT_LE(std::fabs(s), 1.5);
            }
        }
    }
}

TEST(Cem3320, SlopeSwitchesBetweenSamplesWithoutAReset) {
    vn::Cem3320 m;
    m.prepare(contextAt(48000.0));
    m.setCutoff(1000.0);
    m.setResonance(2.0f);
    float y;
    for (int i = 0; i < 300; ++i) {
        const float in[2] = {0.3f * float(std::sin(0.05 * i)), 0.0f};
        m.tick(in, &y);
    }
    double four[4];
    for (int j = 0; j < 4; ++j) four[j] = m.fourState_[j];
    m.slope_ = 1;
    const float in[2] = {0.3f, 0.0f};
    m.tick(in, &y);
    // The 2-pole starts from its own (reset) state; the 4-pole state waits untouched.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m.fourState_[j], four[j]);
    EXPECT_NE(m.twoState_[0], 0.0);

    vn::Cem3320 fresh;
    fresh.prepare(contextAt(48000.0));
    fresh.setCutoff(1000.0);
    fresh.setResonance(2.0f);
    fresh.slope_ = 1;
    float yf;
    fresh.tick(in, &yf);
    EXPECT_EQ(y, yf);
}

TEST(Cem3320, SettersClampToTheirRanges) {
    vn::Cem3320 m;
    struct Case {
        float res, want;
    };
    for (const Case& c : {Case{4.29f, 4.29f}, Case{5.0f, 4.3f}, Case{-1.0f, 0.0f}}) {
        m.setResonance(c.res);
        EXPECT_EQ(m.resonance_, c.want);
    }
    m.setCutoff(5.0);
    EXPECT_EQ(m.cutoff_, 20.0);
    m.setCutoff(1e6);
    EXPECT_EQ(m.cutoff_, 20000.0);
    m.setDrive(0.0f);
    EXPECT_EQ(m.drive_, 0.1f);
    m.setDrive(1000.0f);
    EXPECT_EQ(m.drive_, 100.0f);
    m.prepare(contextAt(48000.0));
    EXPECT_EQ(m.twoPoleGainScale_, 0.43319878445523685);
}

TEST(Cem3320, SilenceNonFiniteInputAndNoAllocation) {
    for (std::uint32_t slope : {0u, 1u}) {
        vn::Cem3320 m;
        m.prepare(contextAt(96000.0));
        m.slope_ = slope;
        m.setResonance(3.0f);
        vn::test::AllocGuard g;
        float y = 1.0f;
        for (int i = 0; i < 50; ++i) {
            const float zero[2] = {0.0f, 0.0f};
            m.tick(zero, &y);
            ASSERT_EQ(y, 0.0f);
        }
        const float nan[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
        m.tick(nan, &y);
        for (int i = 0; i < 1000; ++i) {
            const float in[2] = {0.3f * float(std::sin(0.02 * i)), 0.0f};
            m.tick(in, &y);
            ASSERT_TRUE(std::isfinite(y)) << "slope " << slope << ", sample " << i;
        }
        EXPECT_EQ(g.count(), 0u);
    }
}

}  // namespace
