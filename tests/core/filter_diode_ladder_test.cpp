// The diode ladder: unity DC and -3 dB at the cutoff, the time-domain solve against the linear
// analysis the table is built from, the feedback's DC loss, the shared per-rate table, the Newton
// limits and the cutoff caps.

#include "filter_diode_ladder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "alloc_guard.h"
#include "filter_exercise.h"
#include "filter_measure.h"

namespace {

using vn::DiodeLadder;
using vn::test::contextAt;
using vn::test::sineResponse;

// The sine level: the law's asymmetry biases the stages by about the level, which moves the
// small-signal gain by a similar fraction (measured 7e-5 at 1e-5, 0.1 % at 1e-3).
constexpr double kAmp = 1e-5;
// A constant level, where the square term does move the gain (by ~0.3 x level) and the residual
// limit leaves up to 1e-4 at g >= 0.08 (cutoffs from 1 kHz).
constexpr double kDcLevel = 1e-4;
constexpr double kDcTol = 2e-4;
// Linear interpolation of the table between log-spaced entries, measured under 0.001 dB.
constexpr double kCutoffDbTol = 0.01;
// Time-domain solve against the linear analysis at the same gain (measured 0.0006 dB).
constexpr double kLinearDbTol = 0.002;

vn::test::SineSetup small() {
    vn::test::SineSetup s;
    s.amp = kAmp;
    s.settleSeconds = 0.5;
    return s;
}

TEST(DiodeLadder, UnityDcAndMinusThreeDecibelsAtTheCutoff) {
    // Up to 0.2 x rate; beyond about 0.29 x rate no integrator gain reaches -3 dB and the table
    // holds the bisection's upper end.
    for (double rate : {44100.0, 96000.0}) {
        for (double fc : {100.0, 1000.0, 1234.0, 5000.0, 8000.0}) {
            DiodeLadder m;
            m.prepare(contextAt(rate));
            m.setCutoff(fc);
            if (fc >= 1000.0) {
                EXPECT_NEAR(vn::test::settledOutput(m, float(kDcLevel), int(rate)) / kDcLevel, 1.0, kDcTol) << fc;
            }
            EXPECT_NEAR(vn::test::toDb(std::abs(sineResponse(m, rate, int(fc), small()))), -3.0103, kCutoffDbTol)
                << fc << " Hz at " << rate;
        }
    }
}

TEST(DiodeLadder, TimeDomainSolveMatchesTheLinearAnalysis) {
    const double rate = 48000.0;
    DiodeLadder m;
    m.prepare(contextAt(rate));
    m.setCutoff(700.0);
    (void)vn::test::settledOutput(m, 0.0f, 1);
    const double g = m.cachedG_;
    for (int f : {50, 350, 700, 2800, 9000}) {
        const double expected = vn::test::toDb(DiodeLadder::magnitudeAt(g, f, rate) * DiodeLadder::kOutputScale);
        EXPECT_NEAR(vn::test::toDb(std::abs(sineResponse(m, rate, f, small()))), expected, kLinearDbTol) << f;
    }
    // At DC the analysis gives 1 / 5.5471 whatever the gain.
    for (double gain : {0.01, 1.0, 50.0}) EXPECT_NEAR(DiodeLadder::magnitudeAt(gain, 0.0, rate), 1.0 / 5.5471, 1e-12);
}

TEST(DiodeLadder, FeedbackLowersTheDcGain) {
    // With u0 = x - k y3 - y0 the ladder sees x - k y3, so y3 = x / (5.5471 + k). (Full mapped
    // resonance, 29.59, self-oscillates.)
    for (float k : {2.0f, 8.0f}) {
        DiodeLadder m;
        m.prepare(contextAt(48000.0));
        m.setCutoff(2000.0);
        m.setResonance(k);
        EXPECT_NEAR(vn::test::settledOutput(m, float(kDcLevel), 48000) / kDcLevel, 5.5471 / (5.5471 + k), kDcTol)
            << k;
    }
}

TEST(DiodeLadder, TableIsSharedPerRateAndPutsTheTargetMagnitudeOnEachCutoff) {
    DiodeLadder a, b, c;
    a.prepare(contextAt(48000.0));
    b.prepare(contextAt(48000.0));
    c.prepare(contextAt(37000.0));
    EXPECT_EQ(a.table_, b.table_);
    EXPECT_NE(a.table_, c.table_);
    EXPECT_DOUBLE_EQ(a.highestHz_, 21600.0);

    const double rate = 48000.0;
    const double lo = std::log(20.0), hi = std::log(0.45 * rate);
    for (int i : {0, 40, 100, 140}) {
        const double f = std::exp(lo + i / 159.0 * (hi - lo));
        EXPECT_NEAR(DiodeLadder::magnitudeAt(a.table_->g[std::size_t(i)], f, rate), DiodeLadder::kCutoffMagnitude,
                    1e-12)
            << i;
    }
    // The output scale is the inverse of the DC gain, and the target that gain over sqrt 2.
    EXPECT_NEAR(DiodeLadder::magnitudeAt(1.0, 0.0, rate) * DiodeLadder::kOutputScale, 1.0, 1e-10);
    EXPECT_NEAR(DiodeLadder::kCutoffMagnitude * std::sqrt(2.0) * DiodeLadder::kOutputScale, 1.0, 1e-10);
}

TEST(DiodeLadder, CutoffOffsetsAreCappedToTheTableRange) {
    const double rate = 48000.0;
    DiodeLadder m;
    m.prepare(contextAt(rate));
    m.setCutoff(800.0);
    const float offsets[][2] = {{-20.0f, 20.0f}, {20.0f, float(0.45 * rate)}, {1.0f, 1600.0f},
                                {std::numeric_limits<float>::quiet_NaN(), 20.0f}};
    for (const auto& o : offsets) {
        (void)vn::test::settledOutput(m, 0.1f, 1, o[0]);
        EXPECT_FLOAT_EQ(float(m.cachedCutoff_), o[1]) << o[0];
    }
    // The capped lookups read the table's end entries.
    (void)vn::test::settledOutput(m, 0.1f, 1, 20.0f);
    EXPECT_DOUBLE_EQ(m.cachedG_, m.table_->g[159]);
    (void)vn::test::settledOutput(m, 0.1f, 1, -20.0f);
    EXPECT_DOUBLE_EQ(m.cachedG_, m.table_->g[0]);
}

TEST(DiodeLadder, NewtonConvergesQuadraticallyWithinItsLimit) {
    // A saw with noise through the stiffest settings (full mapped resonance, high drive, a cutoff
    // where the table holds its largest gain). With the exact Jacobian every sample meets the
    // residual limit in a few steps (measured mean 2 to 4.7, max 9); a wrong entry still converges
    // but only linearly, and takes many more.
    constexpr double kMaxMeanSteps = 5.5;
    for (float k : {0.0f, 29.5877f}) {
        for (float drive : {1.0f, 10.0f}) {
            for (double fc : {3000.0, 15000.0}) {
                DiodeLadder m;
                m.prepare(contextAt(48000.0));
                m.setCutoff(fc);
                m.setResonance(k);
                m.setDrive(drive);
                (void)vn::test::settledOutput(m, 0.0f, 1);
                unsigned seed = 1;
                double phase = 0.0;
                long steps = 0;
                for (int n = 0; n < 4800; ++n) {
                    phase += 220.0 / 48000.0;
                    if (phase >= 1.0) phase -= 1.0;
                    seed = seed * 1664525u + 1013904223u;
                    const float x =
                        float(0.4 * (2.0 * phase - 1.0) + 0.1 * double(int(seed >> 8) - (1 << 23)) / double(1 << 23));
                    // The solve the next tick will run, from the same state.
                    double y[4] = {m.nodes_[0], m.nodes_[1], m.nodes_[2], m.nodes_[3]};
                    const DiodeLadder::NewtonResult r = m.solveNodes(double(x) * drive, m.cachedG_, y);
                    ASSERT_TRUE(r.converged) << "k " << k << ", drive " << drive << ", " << fc << " Hz, sample " << n;
                    ASSERT_LE(r.steps, DiodeLadder::kMaxNewtonSteps);
                    steps += r.steps;
                    (void)vn::test::settledOutput(m, x, 1);
                }
                EXPECT_LT(double(steps) / 4800.0, kMaxMeanSteps) << "k " << k << ", drive " << drive << ", " << fc;
            }
        }
    }
    // A NaN input runs the whole limit and reports no convergence.
    DiodeLadder m;
    m.prepare(contextAt(48000.0));
    double y[4] = {0.0, 0.0, 0.0, 0.0};
    const DiodeLadder::NewtonResult r = m.solveNodes(std::numeric_limits<double>::quiet_NaN(), 0.1, y);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.steps, DiodeLadder::kMaxNewtonSteps);
}

TEST(DiodeLadder, DenseSolverPivotsAndRefusesSingularSystems) {
    // A zero first pivot needs a row swap; the ladder's own Jacobians never do.
    const double a0[4][4] = {{0, 2, 1, 0}, {3, 1, 0, 2}, {1, 0, 4, 1}, {2, 5, 1, 3}};
    const double x0[4] = {1.0, -2.0, 0.5, 3.0};
    double a[4][4], b[4], x[4];
    for (int i = 0; i < 4; ++i) {
        b[i] = 0.0;
        for (int j = 0; j < 4; ++j) {
            a[i][j] = a0[i][j];
            b[i] += a0[i][j] * x0[j];
        }
    }
    ASSERT_TRUE(DiodeLadder::solveNewton4(a, b, x));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], x0[i], 1e-12) << i;

    double singular[4][4] = {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {1, 0, 1, 0}};
    double rhs[4] = {1, 2, 3, 4};
    EXPECT_FALSE(DiodeLadder::solveNewton4(singular, rhs, x));
}

TEST(DiodeLadder, NonFiniteInputLeavesCleanStates) {
    DiodeLadder m;
    m.prepare(contextAt(48000.0));
    m.setResonance(10.0f);
    (void)vn::test::settledOutput(m, 0.4f, 100);
    const float nan[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    float y;
    m.tick(nan, &y);
    EXPECT_FALSE(std::isfinite(y));
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(m.s_[std::size_t(j)], 0.0);
        EXPECT_EQ(m.nodes_[std::size_t(j)], 0.0);
        EXPECT_EQ(m.prevU_[std::size_t(j)], 0.0);
    }
    EXPECT_TRUE(std::isfinite(vn::test::settledOutput(m, 0.4f, 1)));
}

TEST(DiodeLadder, SilentBeforePrepareAndSettersClamp) {
    DiodeLadder m;
    for (int n = 0; n < 50; ++n) {
        const float in[2] = {float(std::sin(0.3 * n)), 0.0f};
        float y = 1.0f;
        m.tick(in, &y);
        ASSERT_EQ(y, 0.0f);
    }
    m.setResonance(-1.0f);
    EXPECT_EQ(m.resonance_, 0.0f);
    m.setResonance(100.0f);
    EXPECT_EQ(m.resonance_, 60.0f);
    m.setCutoff(1.0);
    EXPECT_EQ(m.cutoff_, 20.0);
    m.setCutoff(1e6);
    EXPECT_EQ(m.cutoff_, 20000.0);
    m.setDrive(0.0f);
    EXPECT_EQ(m.drive_, 0.1f);
    m.setDrive(300.0f);
    EXPECT_EQ(m.drive_, 100.0f);
}

TEST(DiodeLadder, TicksAllocateNothing) {
    DiodeLadder m;
    m.prepare(contextAt(48000.0));
    m.setResonance(20.0f);
    vn::test::AllocGuard guard;
    vn::test::tickSweep(m, 1000);
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
