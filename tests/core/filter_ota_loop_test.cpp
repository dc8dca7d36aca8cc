// The four-stage loop models (CASCADE, PRO 3, PRO 2): their per-rate tables against the loop they
// are designed for, the resonance that starts self-oscillation, the Newton step's linear solve, and
// the 2x path of CASCADE and PRO 3 with its switch.

#include "filter_ota_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "filter_cem3320.h"
#include "filter_measure.h"
#include "filter_roland_ota.h"
#include "filter_ssm2040.h"
#include "ota_loop_reference.h"

namespace {

using vn::test::contextAt;
using vn::test::kPi;
using vn::test::ota_loop::gridCutoff;
using vn::test::ota_loop::stageResponse;
using cd = std::complex<double>;

// The tables come from 80-step bisections: the phase condition holds to rounding.
constexpr double kPhaseTol = 1e-9;
constexpr double kLoopGainTol = 1e-9;
// Resonance at which the measured ringing neither grows nor decays, found by interpolating the
// growth rates at 3.95 and 4.05 in log resonance. The interpolation itself is good to about 2e-4;
// 5e-4 in loop gain is far below anything audible, and a PRO 3 threshold at 4 instead of its
// 4 x coupling (a 1e-3 difference) would still fail.
constexpr double kThresholdTol = 0.002;
// Ringing at the threshold sits on the cutoff; linear interpolation of the table between its grid
// points (19 per octave) moves the crossover by a few parts in 10^4.
constexpr double kRingFrequencyTol = 0.002;

// Loop of the four stages (the first at `ratio` x g) and the ADAA's half-sample average.
cd loopAt(double g, double hz, double rate, double ratio) {
    const cd z = vn::test::unitDelay(hz, rate);
    const cd h = stageResponse(g, z);
    return stageResponse(ratio * g, z) * h * h * h * 0.5 * (1.0 + z);
}

double loopPhase(double g, double hz, double rate, double ratio) {
    const cd z = vn::test::unitDelay(hz, rate);
    const cd h = stageResponse(g, z);
    return std::arg(stageResponse(ratio * g, z)) + 3.0 * std::arg(h) + std::arg(0.5 * (1.0 + z));
}

// Every entry either puts the loop's -pi point on its cutoff with K x 4 x L x factor = 1, or sits at
// the top gain 3 because the cutoff lies beyond reach; those share the feedback scale of the highest
// reachable crossover.
void checkTable(const double* g, const double* scale, double rate, double ratio, double factor) {
    int unreachable = 0;
    for (int i = 0; i < vn::ota_detail::kTablePoints; ++i) {
        const double f = gridCutoff(i, rate);
        if (g[i] == 3.0) {
            EXPECT_LT(loopPhase(3.0, f, rate, ratio), -kPi) << "entry " << i;
            EXPECT_EQ(scale[i], scale[vn::ota_detail::kTablePoints - 1]) << "entry " << i;
            ++unreachable;
            continue;
        }
        ASSERT_LT(g[i], 3.0);
        EXPECT_NEAR(loopPhase(g[i], f, rate, ratio), -kPi, kPhaseTol) << "entry " << i;
        EXPECT_NEAR(scale[i] * 4.0 * std::abs(loopAt(g[i], f, rate, ratio)) * factor, 1.0, kLoopGainTol)
            << "entry " << i;
    }
    // At 48 kHz the top of the grid (21.6 kHz) lies beyond the reach of four stages and the average.
    EXPECT_GT(unreachable, 0);
    EXPECT_LT(unreachable, 40);
}

TEST(OtaLoopTables, EachModelsTablePutsTheCrossoverOnTheCutoff) {
    const double rate = 48000.0;
    vn::RolandOta cascade;
    vn::Cem3320 pro3;
    vn::Ssm2040 pro2;
    cascade.prepare(contextAt(rate));
    pro3.prepare(contextAt(rate));
    pro2.prepare(contextAt(rate));
    checkTable(cascade.base_.tables_->g, cascade.base_.tables_->feedbackScale, rate, 1.0, 1.0);
    checkTable(pro3.base_.tables_->g, pro3.base_.tables_->feedbackScale, rate, 1.0, 0.9960099401945455);
    checkTable(pro2.tables_->g, pro2.tables_->feedbackScale, rate, 1.018609206660137, 1.0);

    // The 2x sets hold the tables of twice the rate; the two models share no table.
    EXPECT_EQ(cascade.doubled_.rate_, 2.0 * rate);
    EXPECT_EQ(cascade.doubled_.maxCutoff_, 0.45 * 2.0 * rate);
    EXPECT_NE(static_cast<const void*>(cascade.base_.tables_), static_cast<const void*>(pro3.base_.tables_));
    EXPECT_NE(cascade.base_.tables_->feedbackScale[100], pro3.base_.tables_->feedbackScale[100]);
    EXPECT_EQ(cascade.base_.tables_->g[100], pro3.base_.tables_->g[100]);

    EXPECT_EQ(vn::RolandOta::solveGForCutoff(20000.0, rate), 3.0);
    EXPECT_NEAR(loopPhase(vn::RolandOta::solveGForCutoff(1000.0, rate), 1000.0, rate, 1.0), -kPi, kPhaseTol);
}

TEST(OtaLoopTables, NewtonStepSolvesTheBidiagonalSystemWithItsCorner) {
    const double b[4] = {1.3, 1.1, 2.0, 1.05};
    const double l[4] = {0.0, -0.4, 0.7, -0.25};
    const double c = 0.6;
    const double r[4] = {0.2, -0.1, 0.05, 0.3};
    double D[4];
    vn::ota_detail::solveLoopStep(b, l, c, r, D);
    // Multiply back through the full matrix.
    const double back[4] = {b[0] * D[0] + c * D[3], l[1] * D[0] + b[1] * D[1], l[2] * D[1] + b[2] * D[2],
                            l[3] * D[2] + b[3] * D[3]};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(back[j], r[j], 1e-14) << j;
}

struct Ring {
    double threshold;  // resonance where growth crosses zero
    double hz;         // ringing frequency at resonance 4
};

template <typename Model>
vn::test::Ringing ringAt(double rate, double fc, float res, float drive) {
    Model m;
    m.prepare(contextAt(rate));
    m.setCutoff(fc);
    m.setResonance(res);
    m.setDrive(drive);
    const double period = rate / fc;
    const int n = int(period * 100.0);
    // An impulse small enough that 60 periods of growth at 4.05 stay linear.
    const auto y = vn::test::impulseResponse(m, n, 1e-3f / drive);
    return vn::test::measureRinging(y, rate, int(period * 40.0), n, int(period * 10.0));
}

template <typename Model>
Ring ringOf(double rate, double fc, float drive) {
    constexpr float kLo = 3.95f, kHi = 4.05f;
    const double g1 = ringAt<Model>(rate, fc, kLo, drive).growth;
    const double g2 = ringAt<Model>(rate, fc, kHi, drive).growth;
    const double t = std::exp(std::log(double(kLo)) + (-g1) / (g2 - g1) * std::log(double(kHi) / double(kLo)));
    return {t, ringAt<Model>(rate, fc, 4.0f, drive).hz};
}

struct ThresholdCase {
    const char* model;
    Ring (*measure)(double, double, float);
    double rate, fc;
    float drive;
    double expected;
};

// PRO 3's table folds four couplings into the loop magnitude while the loop holds three (the
// feedback enters the first cell without one), so its threshold sits at 4 x the coupling.
const ThresholdCase kThresholdCases[] = {
    {"CASCADE", ringOf<vn::RolandOta>, 44100.0, 300.0, 1.0f, 4.0},
    {"CASCADE", ringOf<vn::RolandOta>, 96000.0, 9000.0, 1.0f, 4.0},
    {"CASCADE 2x", ringOf<vn::RolandOta>, 48000.0, 2000.0, 4.0f, 4.0},
    {"PRO 3", ringOf<vn::Cem3320>, 44100.0, 2000.0, 1.0f, 4.0 * vn::Cem3320::kCoupling},
    {"PRO 3 2x", ringOf<vn::Cem3320>, 44100.0, 9000.0, 4.0f, 4.0 * vn::Cem3320::kCoupling},
    {"PRO 2", ringOf<vn::Ssm2040>, 44100.0, 300.0, 1.0f, 4.0},
    {"PRO 2", ringOf<vn::Ssm2040>, 96000.0, 9000.0, 1.0f, 4.0},
};

TEST(OtaLoopModels, ResonanceFourStartsSelfOscillationAtTheCutoff) {
    for (const ThresholdCase& c : kThresholdCases) {
        const Ring r = c.measure(c.rate, c.fc, c.drive);
        EXPECT_NEAR(r.threshold, c.expected, kThresholdTol) << c.model << " at " << c.fc << " Hz, " << c.rate;
        EXPECT_NEAR(r.hz / c.fc, 1.0, kRingFrequencyTol) << c.model << " at " << c.fc << " Hz, " << c.rate;
    }
}

// CASCADE and PRO 3 share the 2x path, its switch and its priming.
template <typename Model>
class OversampledPath : public ::testing::Test {};
using PathModels = ::testing::Types<vn::RolandOta, vn::Cem3320>;
TYPED_TEST_SUITE(OversampledPath, PathModels);

template <typename Model>
void tickBlock(Model& m, int n, double& phase) {
    for (int i = 0; i < n; ++i) {
        phase += 0.013;
        const float in[2] = {0.3f * float(std::sin(phase)), 0.0f};
        float y;
        m.tick(in, &y);
    }
}

TYPED_TEST(OversampledPath, EntersAboveDriveTwoFromPrimedStages) {
    TypeParam m;
    m.prepare(contextAt(48000.0));
    m.setCutoff(1500.0);
    double phase = 0.0;
    m.setDrive(2.0f);
    tickBlock(m, 300, phase);
    EXPECT_FALSE(m.oversamplingPrimed_);

    const float last = m.lastOutput();
    ASSERT_NE(last, 0.0f);
    m.setDrive(2.01f);
    const float in[2] = {0.25f, 0.0f};
    float y;
    m.tick(in, &y);
    EXPECT_TRUE(m.oversamplingPrimed_);
    // The interpolator holds only the current input; the decimator, besides the two samples just
    // written at positions 0 and 1, only the last output.
    for (float v : m.interp_.hist_) EXPECT_EQ(v, 0.25f);
    constexpr int N = 23;
    for (int k = 0; k < 2 * N; ++k) {
        if (k % N < 2) continue;
        EXPECT_EQ(m.decim_.hist_[k], last) << k;
    }
    EXPECT_EQ(m.decim_.pos_, 2);
    EXPECT_TRUE(std::isfinite(y));
}

TYPED_TEST(OversampledPath, LeavesOnlyWellBelowDriveTwo) {
    TypeParam m;
    m.prepare(contextAt(48000.0));
    m.setCutoff(1500.0);
    double phase = 0.0;
    struct Step {
        float drive;
        bool oversampled;
    };
    const Step steps[] = {{2.0f, false}, {2.01f, true},  {1.95f, true},  {2.0f, true},
                          {1.9f, false}, {1.95f, false}, {2.0f, false}, {2.01f, true}};
    for (const Step& s : steps) {
        m.setDrive(s.drive);
        tickBlock(m, 64, phase);
        EXPECT_EQ(m.oversamplingPrimed_, s.oversampled) << "drive " << s.drive;
    }

    // A drive hovering at 2 from block to block changes the path once, not on every block.
    TypeParam h;
    h.prepare(contextAt(48000.0));
    h.setCutoff(1500.0);
    int changes = 0;
    bool was = h.oversamplingPrimed_;
    for (int block = 0; block < 64; ++block) {
        h.setDrive(block % 2 ? 2.02f : 1.98f);
        tickBlock(h, 64, phase);
        changes += h.oversamplingPrimed_ != was;
        was = h.oversamplingPrimed_;
    }
    EXPECT_EQ(changes, 1);
}

// An effective cutoff of 30 kHz at 48 kHz is held at 21.6 kHz on the base path and kept on the 2x
// path, whose limit is 43.2 kHz.
TYPED_TEST(OversampledPath, EachPathLimitsTheCutoffAtItsOwnRate) {
    struct Case {
        float drive;
        double hzA, hzB;
        bool same;
    };
    const Case cases[] = {{1.0f, 30000.0, 21600.0, true},
                          {4.0f, 30000.0, 21600.0, false},
                          {4.0f, 60000.0, 43200.0, true}};
    for (const Case& c : cases) {
        TypeParam a, b;
        for (TypeParam* m : {&a, &b}) {
            m->prepare(contextAt(48000.0));
            m->setCutoff(20000.0);
            m->setResonance(2.0f);
            m->setDrive(c.drive);
        }
        const float octA = float(std::log2(c.hzA / 20000.0)), octB = float(std::log2(c.hzB / 20000.0));
        double maxDiff = 0.0;
        for (int i = 0; i < 400; ++i) {
            const float x = 0.05f * float(std::sin(0.37 * i)) / c.drive;
            const float inA[2] = {x, octA}, inB[2] = {x, octB};
            float ya, yb;
            a.tick(inA, &ya);
            b.tick(inB, &yb);
            maxDiff = std::fmax(maxDiff, std::fabs(double(ya) - double(yb)));
        }
        if (c.same)
            EXPECT_EQ(maxDiff, 0.0) << c.hzA << " vs " << c.hzB << " at drive " << c.drive;
        else
            EXPECT_GT(maxDiff, 1e-4) << c.hzA << " vs " << c.hzB << " at drive " << c.drive;
    }
}

TYPED_TEST(OversampledPath, SilentBeforePrepareOnBothPaths) {
    for (float drive : {1.0f, 4.0f}) {
        TypeParam m;
        m.setDrive(drive);
        for (int i = 0; i < 100; ++i) {
            const float in[2] = {0.5f, 0.0f};
            float y = 1.0f;
            m.tick(in, &y);
            ASSERT_EQ(y, 0.0f) << "drive " << drive;
        }
    }
}

}  // namespace
