// The RAMP core's sawtooth character and the TRIANGLE core.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dft.h"
#include "osc_va.h"
#include "osc_va_make.h"

namespace {

using vn::OscVA;
using vn::osc_va_detail::coreShape;
using vn::osc_va_detail::coreShapeSlope;
using vn::osc_va_detail::curvedRise;
using vn::test::makeOsc;

double slopeOf(double (*f)(double, double), double x, double c) {
    constexpr double h = 1e-6;
    return (f(x + h, c) - f(x - h, c)) / (2.0 * h);
}

// The curved rise meets the straight line at -1, 0 and +1 and leaves both ends with slope 2c.
TEST(OscVACharacter, CurvedRiseAndCoreShape) {
    struct Case {
        float curve;
        double endSlope;  // of the rise -1..+1 over 0..1
        int bendInFirstHalf;  // +1 above the line, -1 below, 0 on it
    };
    const Case cases[] = {{1.0f, 2.9, 1}, {-1.0f, 1.1, -1}, {0.0f, 2.0, 0}, {0.5f, 2.45, 1}};
    for (const Case& c : cases) {
        const double k = 1.0 + 0.45 * c.curve;
        EXPECT_NEAR(curvedRise(0.0, k), -1.0, 1e-15);
        EXPECT_NEAR(curvedRise(0.5, k), 0.0, 1e-15);
        EXPECT_NEAR(curvedRise(1.0, k), 1.0, 1e-15);
        EXPECT_NEAR(slopeOf(curvedRise, 0.0, k), c.endSlope, 1e-6) << c.curve;
        EXPECT_NEAR(slopeOf(curvedRise, 1.0, k), c.endSlope, 1e-6) << c.curve;
        const double above = curvedRise(0.25, k) - (2.0 * 0.25 - 1.0);
        const double below = curvedRise(0.75, k) - (2.0 * 0.75 - 1.0);
        EXPECT_EQ((above > 1e-12) - (above < -1e-12), c.bendInFirstHalf) << c.curve;
        EXPECT_NEAR(below, -above, 1e-15) << c.curve;  // mirror image in the second half
        // The triangle core's half-cycle has the same bend at half the height.
        for (double x : {0.0, 0.2, 0.5, 0.9, 1.0}) {
            EXPECT_NEAR(2.0 * coreShape(x, c.curve) - 1.0, curvedRise(x, k), 1e-15);
        }
        EXPECT_NEAR(coreShapeSlope(0.0, c.curve), c.endSlope / 2.0, 1e-12);
        EXPECT_NEAR(coreShapeSlope(1.0, c.curve), c.endSlope / 2.0, 1e-12);
    }
}

// A saw whose reset takes the share r of the cycle is an asymmetric triangle (rise e = 1 - r):
// partial k has amplitude 2 |sin(pi k e)| / (pi^2 k^2 e r), which tends to the saw's 2 / (pi k).
TEST(OscVACharacter, ResetTimeShapesTheSpectrum) {
    struct Case {
        double resetUs, fs, hz;
        double fundamental;  // effective, after the reset-time law
        double share;        // r; 0 plays the plain saw
    };
    const Case cases[] = {
        {0.0, 48000.0, 1000.0, 1000.0, 0.0},
        {10.0, 48000.0, 1000.0, 1000.0, 0.0},     // shorter than a sample: still the plain saw
        {25.0, 48000.0, 1000.0, 1000.0, 0.025},   // 1.2 samples: the linear finite reset
        {100.0, 96000.0, 10000.0, 5000.0, 0.5},   // half the cycle: a symmetric triangle
    };
    for (const Case& c : cases) {
        OscVA o = makeOsc(c.fs, OscVA::kSaw, c.hz);
        o.resetUs_ = c.resetUs;
        const int length = static_cast<int>(c.fs / 10.0);  // 10 Hz bins, whole cycles
        std::vector<double> x;
        for (int n = 0; n < 64 + length; ++n) {
            const float y = o.generate(0.0f, 0.0f);
            if (n >= 64) x.push_back(y);
        }
        for (int k = 1; k <= 3; ++k) {
            if (k * c.fundamental > 0.125 * c.fs) break;  // well inside the residuals' passband
            const double e = 1.0 - c.share;
            const double expected = c.share > 0.0 ? 2.0 * std::abs(std::sin(std::numbers::pi * k * e)) /
                                                        (std::numbers::pi * std::numbers::pi * k * k * e * c.share)
                                                  : 2.0 / (std::numbers::pi * k);
            const int bin = static_cast<int>(std::lround(k * c.fundamental / 10.0));
            EXPECT_NEAR(vn::test::binAmplitude(x, bin), expected, 1e-4) << c.resetUs << " us, partial " << k;
        }
    }
}

TEST(OscVACharacter, JitterAndGritStayWithinTheirBounds) {
    OscVA plain = makeOsc(48000.0, OscVA::kSaw, 1000.0);
    OscVA jitter = plain, grit = plain;
    jitter.jitter_ = 1.0f;
    grit.grit_ = 1.0f;
    double largestOffset = 0.0, largestGritDiff = 0.0;
    for (int n = 0; n < 48000; ++n) {
        jitter.generate(0.0f, 0.0f);
        largestOffset = std::max(largestOffset, std::abs(jitter.jitterOffset_));
        // Grit only moves the height of each reset step: at most 0.02 x the largest residual, 0.5.
        const double diff = std::abs(static_cast<double>(grit.generate(0.0f, 0.0f)) - plain.generate(0.0f, 0.0f));
        largestGritDiff = std::max(largestGritDiff, diff);
    }
    EXPECT_LE(largestOffset, 4.5e-5);
    EXPECT_GT(largestOffset, 3e-5);
    EXPECT_LE(largestGritDiff, 0.01 + 1e-6);
    EXPECT_GT(largestGritDiff, 0.005);
}

// With both depths on, the finite-reset saw draws grit before jitter at a wrap, the instant-reset
// saw jitter before grit.
TEST(OscVACharacter, WrapDrawOrder) {
    struct Case {
        double resetUs;
        unsigned jitterDraw;  // index of the jitter value in the sequence
        unsigned drawsByWrap;
    };
    const Case cases[] = {
        {25.0, 2, 3},  // knee (grit), then the wrap: grit, jitter
        {0.0, 0, 2},   // wrap: jitter, grit
    };
    for (const Case& c : cases) {
        OscVA o = makeOsc(48000.0, OscVA::kSaw, 1000.0);
        o.seed_ = 77;
        o.resetUs_ = c.resetUs;
        o.jitter_ = o.grit_ = 1.0f;
        o.reset();
        OscVA sequence = o;
        std::vector<float> draws;
        for (unsigned i = 0; i < c.drawsByWrap; ++i) draws.push_back(sequence.instabilityNoise());
        while (o.noiseCount_ < c.drawsByWrap) o.generate(0.0f, 0.0f);
        EXPECT_EQ(o.noiseCount_, c.drawsByWrap) << c.resetUs;
        EXPECT_DOUBLE_EQ(o.jitterOffset_, draws[c.jitterDraw] * 4.5e-5) << c.resetUs;
    }
}

TEST(OscVATriangleCore, WaveAndSlopeAroundThePeak) {
    struct Case {
        int wave;
        double beta, t, value, slope;
    };
    constexpr double kJustBefore = 1e-12;
    const Case cases[] = {
        {OscVA::kTri, 0.525, 0.0, -1.0, 2.0 / 0.525},
        {OscVA::kTri, 0.525, 0.525, 1.0, -2.0 / 0.475},
        {OscVA::kTri, 0.525, 1.0 - kJustBefore, -1.0, -2.0 / 0.475},
        {OscVA::kTri, 0.525, 0.2625, 0.0, 2.0 / 0.525},
        {OscVA::kSaw, 0.525, 0.525 - kJustBefore, 0.0, 1.0 / 0.525},  // continuous at the peak,
        {OscVA::kSaw, 0.525, 0.525, 0.0, 1.0 / 0.475},                // but its slope changes
        {OscVA::kSaw, 0.525, 0.0, -1.0, 1.0 / 0.525},
        {OscVA::kPls, 0.55, 0.2749, -1.0, 0.0},  // width 0.5 straddles the peak: 0.275 .. 0.775
        {OscVA::kPls, 0.55, 0.2751, 1.0, 0.0},
        {OscVA::kPls, 0.55, 0.7749, 1.0, 0.0},
        {OscVA::kPls, 0.55, 0.7751, -1.0, 0.0},
        {OscVA::kSin, 0.55, 0.125, std::sqrt(0.5), 2.0 * std::numbers::pi * std::sqrt(0.5)},
    };
    for (const Case& c : cases) {
        OscVA o;
        o.wave_ = c.wave;
        o.core_ = OscVA::kTriangleCore;
        o.beta_ = c.beta;
        EXPECT_NEAR(o.triCoreAt(c.t), c.value, 1e-9) << c.wave << " at " << c.t;
        EXPECT_NEAR(o.triCoreSlopeAt(c.t), c.slope, 1e-9) << c.wave << " at " << c.t;
    }
}

TEST(OscVATriangleCore, SymmetryDraws) {
    OscVA o = makeOsc(48000.0, OscVA::kTri, 1000.0);
    o.seed_ = 5;
    o.setCore(OscVA::kTriangleCore);
    o.reset();
    const double base = o.baseBeta();
    EXPECT_EQ(o.beta_, base);

    // Without jitter and sag every cycle keeps the base symmetry and draws nothing.
    for (int n = 0; n < 4800; ++n) o.generate(0.0f, 0.0f);
    EXPECT_EQ(o.beta_, base);
    EXPECT_EQ(o.noiseCount_, 0u);
    EXPECT_EQ(o.drawBeta(), base);

    // Jitter and grit: the peak draws grit; the wrap draws the symmetry (jitter), then grit.
    o.reset();
    o.jitter_ = o.grit_ = 1.0f;
    OscVA sequence = o;
    const float n0 = sequence.instabilityNoise();
    const float n1 = sequence.instabilityNoise();
    (void)n0;
    while (o.noiseCount_ < 3) o.generate(0.0f, 0.0f);
    o.generate(0.0f, 0.0f);  // the new symmetry takes effect after the wrap's sample
    EXPECT_EQ(o.noiseCount_, 3u);
    EXPECT_DOUBLE_EQ(o.beta_, base + n1 * 4.5e-5);

    // A backward wrap (negative FM) keeps the symmetry of the running cycle.
    o.fmDepth_ = 1.0;
    o.phase_ = 0.01;
    const double before = o.beta_;
    const unsigned drawsBefore = o.noiseCount_;
    o.generate(-3.0f, 0.0f);
    EXPECT_GT(o.phase_, 0.9);
    EXPECT_EQ(o.beta_, before);
    EXPECT_EQ(o.noiseCount_, drawsBefore);

    // Jitter and sag together move a drawn symmetry by at most 4.5e-5 + 4e-4.
    o.sag_ = 1.0f;
    for (int i = 0; i < 1000; ++i) EXPECT_NEAR(o.drawBeta(), base, 4.5e-5 + 4e-4 + 1e-15);
}

}  // namespace
