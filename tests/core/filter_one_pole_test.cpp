// The one-pole model: its response against theory, its limits and its recovery from bad input.

#include "filter_one_pole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "fast_math.h"
#include "filter_measure.h"

namespace {

using vn::test::contextAt;
using vn::test::kPi;

constexpr double kOnePoleDbTol = 0.02;

// Gain in dB of a small sine at f through the model (linear region of the tanh).
double gainDb(vn::OnePole& m, double rate, double f, float octaves = 0.0f) {
    return vn::test::sineGainDbFromReset(m, rate, f, 1e-3, octaves, 0.2, 0.5);
}

// The bilinear one-pole is -3.01 dB at its cutoff; the anti-aliased input stage averages successive
// samples in its linear region, adding 20 log10 cos(pi f / fs).
TEST(OnePole, MinusThreeDecibelsAtTheCutoff) {
    for (double rate : {48000.0, 96000.0}) {
        for (double fc : {100.0, 1000.0, 5000.0}) {
            vn::OnePole m;
            m.prepare(contextAt(rate));
            m.setCutoff(fc);
            const double expected = -3.0103 + 20.0 * std::log10(std::cos(kPi * fc / rate));
            EXPECT_NEAR(gainDb(m, rate, fc), expected, kOnePoleDbTol) << fc << " Hz at " << rate;
        }
    }
}

TEST(OnePole, CutoffOffsetInOctavesAndItsLimits) {
    const double rate = 48000.0;
    vn::OnePole m;
    m.prepare(contextAt(rate));
    m.setCutoff(250.0);
    // +2 octaves from 250 Hz puts the corner at 1 kHz.
    EXPECT_NEAR(gainDb(m, rate, 1000.0, 2.0f), -3.0103 + 20.0 * std::log10(std::cos(kPi * 1000.0 / rate)),
                kOnePoleDbTol);

    // -10 octaves from 800 Hz is held at 20 Hz; any offset past 0.45 fs is held at 21.6 kHz.
    vn::OnePole low, at20, far, farther;
    for (vn::OnePole* p : {&low, &at20, &far, &farther}) p->prepare(contextAt(rate));
    at20.setCutoff(20.0);
    far.setCutoff(20000.0);
    farther.setCutoff(20000.0);
    for (int n = 0; n < 200; ++n) {
        const float x = float(std::sin(0.05 * n));
        float a, b, c, d;
        const float inLow[2] = {x, -10.0f}, in0[2] = {x, 0.0f}, inFar[2] = {x, 1.0f},
                    inFarther[2] = {x, 30.0f};
        low.tick(inLow, &a);
        at20.tick(in0, &b);
        far.tick(inFar, &c);
        farther.tick(inFarther, &d);
        ASSERT_EQ(a, b);
        ASSERT_EQ(c, d);
    }
}

TEST(OnePole, UnityDcAndConstantInputSettlesToTanh) {
    struct Case {
        float input, drive, expected;
    };
    const Case cases[] = {{1e-3f, 1.0f, float(std::tanh(1e-3))},
                          {0.5f, 2.0f, float(std::tanh(1.0))},
                          {-0.3f, 10.0f, float(std::tanh(-3.0))}};
    for (const Case& c : cases) {
        vn::OnePole m;
        m.prepare(contextAt(44100.0));
        m.setDrive(c.drive);
        float y = 0.0f;
        for (int n = 0; n < 20000; ++n) {
            const float in[2] = {c.input, 0.0f};
            m.tick(in, &y);
        }
        EXPECT_NEAR(y, c.expected, 1e-6f) << c.input << " x " << c.drive;
        EXPECT_EQ(m.lastOutput(), y);
    }
}

// The state against the model in long double, (L(x) - L(p)) / (x - p) with L = log cosh taken whole
// and the library's tan: the series about the last input keeps double precision for the short
// steps, where the quotient lost 1e-16 / |x - p| to cancellation (1e-10 at the smallest here), and
// the quotient serves the long ones. Each case walks a sine whose step per sample is at most the one
// named, the cutoff offset moving on every sample.
TEST(OnePole, StateMatchesTheExactModelForShortAndLongSteps) {
    if (vn::fast_math::kExact) GTEST_SKIP() << "the exact-math build keeps the quotient at every step";
    struct Case {
        double amplitude, step;
        float drive;
    };
    const Case cases[] = {{0.3, 1e-6, 1.0f}, {0.9, 0x1p-8, 1.0f}, {0.9, 0.02, 2.0f}, {0.8, 0.5, 4.0f}};
    constexpr long double kPiL = 3.141592653589793238462643383279503L;
    for (const Case& c : cases) {
        const double rate = 48000.0;
        vn::OnePole m;
        m.prepare(contextAt(rate));
        m.setCutoff(700.0);
        m.setDrive(c.drive);
        long double p = 0.0L, s = 0.0L;
        double worst = 0.0;
        const double w = c.step / (c.amplitude * double(c.drive));
        for (int n = 0; n < 2000; ++n) {
            const float in[2] = {float(c.amplitude * std::sin(w * n + 0.3)), float(0.5 * std::sin(0.01 * n))};
            float y;
            m.tick(in, &y);
            const long double x = (long double)in[0] * (long double)c.drive, d = x - p, T = tanhl(p);
            long double v = T;
            if (d != 0.0L) {
                const long double E = expm1l(d);
                v = log1pl(E * (E + T * (2.0L + E)) / (2.0L * (1.0L + E))) / d;
            }
            const long double g = tanl(kPiL * (700.0L * exp2l((long double)in[1])) / (long double)rate);
            const long double G = g / (1.0L + g), out = G * v + (1.0L - G) * s;
            s = 2.0L * out - s;
            p = x;
            worst = std::fmax(worst, std::fabs(double((long double)m.state_ - s)));
        }
        EXPECT_LE(worst, 1e-13) << c.amplitude << " " << c.step;
    }
}

TEST(OnePole, SettersClampAndIgnoredControls) {
    vn::OnePole m;
    m.setCutoff(5.0);
    EXPECT_EQ(m.cutoff_, 20.0);
    m.setCutoff(50000.0);
    EXPECT_EQ(m.cutoff_, 20000.0);
    m.setCutoff(std::nan(""));
    EXPECT_EQ(m.cutoff_, 20.0);
    m.setDrive(0.0f);
    EXPECT_EQ(m.drive_, 0.1f);
    m.setDrive(500.0f);
    EXPECT_EQ(m.drive_, 100.0f);

    vn::OnePole a, b;
    a.prepare(contextAt(48000.0));
    b.prepare(contextAt(48000.0));
    b.setResonance(3.0f);
    b.setPoles(2);
    b.setHighpass(true);
    for (int n = 0; n < 100; ++n) {
        const float in[2] = {float(std::sin(0.1 * n)), 0.0f};
        float ya, yb;
        a.tick(in, &ya);
        b.tick(in, &yb);
        ASSERT_EQ(ya, yb);
    }
}

// The gain kept from the last sample is taken again only while its offset, cutoff and rate all hold:
// against a model that works it out afresh every sample, each change below, held for a while and
// then moved, renders the same bits.
TEST(OnePole, KeptGainFollowsEachOfItsInputs) {
    struct Step {
        int samples;
        double cutoff;
        float offset;
        double rate;
    };
    const Step steps[] = {{64, 800.0, 0.0f, 48000.0},  {64, 800.0, -0.0f, 48000.0}, {64, 2500.0, -0.0f, 48000.0},
                          {64, 2500.0, 1.5f, 48000.0}, {64, 2500.0, 1.5f, 96000.0}, {64, 20000.0, 3.0f, 96000.0},
                          {64, 20.0, -4.0f, 96000.0},  {64, 20.0, std::numeric_limits<float>::quiet_NaN(), 96000.0},
                          {64, 20.0, -4.0f, 96000.0}};
    vn::OnePole kept, fresh;
    for (vn::OnePole* m : {&kept, &fresh}) m->prepare(contextAt(48000.0));
    int n = 0;
    for (const Step& s : steps) {
        for (vn::OnePole* m : {&kept, &fresh}) {
            m->setCutoff(s.cutoff);
            m->sampleRate_ = s.rate;
        }
        for (int i = 0; i < s.samples; ++i, ++n) {
            const float in[2] = {float(0.8 * std::sin(0.05 * n)), s.offset};
            float a, b;
            fresh.gainOffset_ = std::numeric_limits<double>::quiet_NaN();
            kept.tick(in, &a);
            fresh.tick(in, &b);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "sample " << n;
        }
    }
}

TEST(OnePole, ResetSilenceAndRecoveryFromNonFiniteInput) {
    vn::OnePole m;
    m.prepare(contextAt(48000.0));
    float y = 1.0f;
    const float zero[2] = {0.0f, 0.0f};
    m.tick(zero, &y);
    EXPECT_EQ(y, 0.0f);

    const float nan[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    m.tick(nan, &y);
    EXPECT_TRUE(std::isnan(y));
    for (int n = 0; n < 10; ++n) {
        const float in[2] = {0.25f, 0.0f};
        m.tick(in, &y);
        ASSERT_TRUE(std::isfinite(y));
    }
    // A NaN cutoff offset falls to the lowest cutoff rather than poisoning the output.
    const float badOffset[2] = {0.25f, std::numeric_limits<float>::quiet_NaN()};
    m.tick(badOffset, &y);
    EXPECT_TRUE(std::isfinite(y));
}

}  // namespace
