/*
 * Checks a saturation stage both as a whole, through process, and piece by piece, through its
 * static curve, its clipper and its filter coefficients. Tests write the fields directly and then
 * call updateCoeffs, which derives the thresholds and the filter coefficients from them. The
 * correction method gives what the curve adds to an input and is zero between the two thresholds,
 * while excess returns the clipped value and depends on the previous input too.
 */
#include "sat_stage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "alloc_guard.h"
#include "kaiser.h"
#include "test_constants.h"

namespace {

using vn::test::kPi;
using vn::test::kRate;

// A linear-region set-up: ceiling 1, no bias, no emphasis, output lowpass off.
vn::SatStage makeStage(float knee = 0.5f, int stages = 0) {
    vn::SatStage s;
    s.sampleRate_ = kRate;
    s.stages_ = stages;
    s.knee_ = knee;
    s.lpHz_ = 0.49f * static_cast<float>(kRate);
    // The kernel is designed first, then the coefficients are derived from the fields above, and
    // reset comes last so that each test starts from cleared state.
    s.design(0.19, 9.0);
    s.updateCoeffs();
    s.reset();
    return s;
}

TEST(SatStageTest, KernelIsSymmetricWithUnitDcGain) {
    const auto h = vn::designHb<31>(0.19, 9.0);
    double sum = 0.0;
    for (float v : h) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-6);
    for (int n = 0; n < 31; ++n) EXPECT_FLOAT_EQ(h[static_cast<std::size_t>(n)], h[static_cast<std::size_t>(30 - n)]);
    EXPECT_GT(h[15], h[14]);
}

TEST(SatStageTest, BelowThresholdPassesTimesGainThenDecaysThroughTheDcBlocker) {
    vn::SatStage s = makeStage();
    s.outGain_ = 0.5f;
    const double r = s.dcR_;
    EXPECT_NEAR(r, 1.0 - 2.0 * kPi * 10.0 / kRate, 1e-15);
    EXPECT_FLOAT_EQ(s.process(0.4f), 0.2f);
    float y = 0.0f;
    // The first sample passed whole as 0.4 x 0.5 = 0.2; from there a constant input shrinks by the
    // factor r per sample, so sample n is 0.2 r^n.
    for (int n = 1; n <= 1000; ++n) y = s.process(0.4f);
    EXPECT_NEAR(y, 0.2 * std::pow(r, 1000), 1e-6);
}

TEST(SatStageTest, ClipperBendsTowardThresholdTimesOnePlusKnee) {
    vn::SatStage s = makeStage(0.5f);
    double prev = 0.0;
    double y = 0.0;
    for (int i = 1; i <= 100000; ++i) {
        // Above the threshold the curve is 1 + k u / (1 + u) with u = (x - 1) / k. At x = 100 and
        // k = 0.5, u is 198 and the result about 1.4975, just under the limit of 1.5.
        y = s.excess(i * 1e-3);  // slowly up to 100
        EXPECT_GE(y, prev - 1e-9);
        prev = y;
    }
    EXPECT_LT(y, 1.5);
    EXPECT_GT(y, 1.49);
}

TEST(SatStageTest, EqualInputsTakeTheMidpointBranchAndMatchTheDirectFormula) {
    vn::SatStage s = makeStage(0.5f);
    // Makes 1.3 the previous input, so that the next call sees two equal inputs.
    s.excess(1.3);
    // k = 0.5, u = 0.6: 1.3 - 0.5 x 0.36 / 1.6.
    EXPECT_NEAR(s.excess(1.3), 1.1875, 1e-12);
    EXPECT_DOUBLE_EQ(s.correction(1.3), -0.1125);
    EXPECT_EQ(s.correction(0.99), 0.0);
}

TEST(SatStageTest, AsymmetryLowersTheNegativeThreshold) {
    struct Case {
        float asym;
        double negThr;
    };
    // An asymmetry of 0 is held at a threshold of 0.001 rather than 0, and 1 makes both sides
    // symmetric. The positive threshold stays at 1 in all three cases.
    for (const Case c : {Case{0.7f, 0.7}, Case{0.0f, 0.001}, Case{1.0f, 1.0}}) {
        vn::SatStage s = makeStage(0.5f);
        s.asym_ = c.asym;
        s.updateCoeffs();
        EXPECT_NEAR(s.negThr_, c.negThr, 1e-7) << c.asym;
        EXPECT_EQ(s.correction(-c.negThr * 0.999), 0.0) << c.asym;
        EXPECT_GT(s.correction(-c.negThr * 1.1), 0.0) << c.asym;  // pulls a negative swing back up
        EXPECT_EQ(s.correction(0.999), 0.0) << c.asym;
    }
}

TEST(SatStageTest, ZeroKneeOrCeilingStaysFinite) {
    struct Case {
        float knee, ceiling;
    };
    for (const Case c : {Case{0.0f, 1.0f}, Case{1.0f, 0.0f}, Case{0.0f, 0.0f}, Case{-1.0f, 1.0f}}) {
        for (int stages = 0; stages <= 2; ++stages) {
            vn::SatStage s = makeStage(c.knee, stages);
            s.ceiling_ = c.ceiling;
            s.bias_ = 0.3f;
            s.updateCoeffs();
            for (int n = 0; n < 400; ++n) {
                // A peak of 3 drives the signal well past both thresholds, so the curve's bent
                // part is evaluated as well as its linear part.
                const float y = s.process(static_cast<float>(3.0 * std::sin(2.0 * kPi * 440.0 * n / kRate)));
                ASSERT_TRUE(std::isfinite(y)) << c.knee << " " << c.ceiling << " stages " << stages;
            }
        }
    }
    // A knee of 0 is the smallest knee: a near-hard clip at the threshold.
    vn::SatStage hard = makeStage(0.0f);
    EXPECT_NEAR(2.0 + hard.correction(2.0), 1.0, 1e-3);
}

TEST(SatStageTest, OutputLowpassAndEmphasisSwitches) {
    vn::SatStage s = makeStage();
    EXPECT_EQ(s.lpCoef_, 1.0);  // at 0.49 of the rate: off
    s.lpHz_ = 0.5f * static_cast<float>(kRate);
    s.updateCoeffs();
    EXPECT_EQ(s.lpCoef_, 1.0);
    s.lpHz_ = 9600.0f;
    s.updateCoeffs();
    // One-pole coefficient: at 9600 Hz and a rate of 48 kHz it is 1 - exp(-0.4 pi), about 0.715. A
    // coefficient of 1 makes the output follow the input at once, which is why it stands for off.
    EXPECT_NEAR(s.lpCoef_, 1.0 - std::exp(-2.0 * kPi * 9600.0 / kRate), 1e-15);

    EXPECT_EQ(s.emphOn_, 0);
    EXPECT_EQ(s.b0_, 1.0);
    EXPECT_EQ(s.b1_, 0.0);
    EXPECT_EQ(s.a1_, 0.0);

    s.emphDb_ = 6.0f;
    s.updateCoeffs();
    EXPECT_EQ(s.emphOn_, 1);
    // Gain 10^(-6/20) at DC and 1 at Nyquist.
    EXPECT_NEAR((s.b0_ + s.b1_) / (1.0 + s.a1_), std::pow(10.0, -0.3), 1e-12);
    // At Nyquist z^-1 is -1, so b1 and a1 change sign against the DC check.
    EXPECT_NEAR((s.b0_ - s.b1_) / (1.0 - s.a1_), 1.0, 1e-12);
}

TEST(SatStageTest, EmphasisIsUndoneExactlyInTheLinearRegion) {
    vn::SatStage plain = makeStage();
    vn::SatStage tilted = makeStage();
    tilted.emphDb_ = 9.0f;
    tilted.updateCoeffs();
    // The input peaks at 0.5 at most and the emphasis only cuts, so the signal stays below the
    // threshold. The curve then adds nothing, and the de-emphasis can cancel the emphasis.
    for (int n = 0; n < 2000; ++n) {
        const float x = static_cast<float>(0.3 * std::sin(2.0 * kPi * 200.0 * n / kRate) +
                                           0.2 * std::sin(2.0 * kPi * 5000.0 * n / kRate));
        ASSERT_NEAR(tilted.process(x), plain.process(x), 1e-6) << n;
    }
}

TEST(SatStageTest, OversampledPathsHaveUnitDcGainAndDoNotAllocate) {
    for (int stages = 1; stages <= 2; ++stages) {
        vn::SatStage s = makeStage(0.5f, stages);
        // With the pole at 0.999999 a constant input loses only about 0.03 % in 300 samples. The
        // 10 Hz pole would let it fall to about two thirds and hide the filters' DC gain.
        s.dcHz_ = 0.0f;  // the blocker's pole clamps at 0.999999
        s.updateCoeffs();
        float y = 0.0f;
        // Created after the set-up, so that only allocations made while processing are counted.
        vn::test::AllocGuard guard;
        for (int n = 0; n < 300; ++n) y = s.process(0.5f);
        EXPECT_EQ(guard.count(), 0u);
        EXPECT_NEAR(y, 0.5f, 1e-3f) << "stages " << stages;
    }
}

}  // namespace

namespace {

TEST(SatStageTest, SineMakeupRestoresTheRmsTheCurveTakesAway) {
    vn::SatStage s = makeStage(2.2f);
    s.ceiling_ = 10.0f;  // never reached: the curve is the identity
    s.updateCoeffs();
    // The arguments are the sine's peak and the RMS wanted after the curve; an unclipped sine
    // already has peak / sqrt 2, so the gain is 1.
    EXPECT_NEAR(s.sineMakeup(0.37, 0.37 / std::sqrt(2.0)), 1.0, 1e-12);

    // A low ceiling flattens the sine; the makeup brings its static RMS back to the target.
    s.ceiling_ = 0.09f;
    s.updateCoeffs();
    const double gain = s.sineMakeup(0.37, 0.37 / std::sqrt(2.0));
    double sum = 0.0;
    for (int n = 0; n < 96; ++n) {
        const double x = 0.37 * std::sin(2.0 * kPi * n / 96);
        // Applies the static curve directly, without the filters or the clipper's memory, over one
        // whole cycle of 96 points.
        const double y = gain * (x + s.correction(x));
        sum += y * y;
    }
    EXPECT_GT(gain, 1.5);
    EXPECT_NEAR(std::sqrt(sum / 96), 0.37 / std::sqrt(2.0), 1e-9);
}

}  // namespace
