// PRO 2: its small-signal response against the loop its table is built for, its output and state
// limits, and its cutoff range. The table design and the self-oscillation threshold are in
// filter_ota_loop_test.cpp.

#include "filter_ssm2040.h"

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

// Small signals: four inverting trapezoidal integrators, the first at 1.0186 G, the input and the
// feedback at 1/20 into the first and the output at 20 x the last, and the feedback clip's ADAA
// average A: v / x = drive P / (1 + K r A P) with P = H1(1.0186 G) H1(G)^3. Unity at DC and r = 0.
cd pro2Response(double G, double K, float res, float drive, double hz, double rate) {
    const cd z = vn::test::unitDelay(hz, rate);
    const cd h = stageResponse(G, z);
    const cd p = stageResponse(vn::Ssm2040::kFirstCellRatio * G, z) * h * h * h;
    return double(drive) * p / (1.0 + K * double(res) * 0.5 * (1.0 + z) * p);
}

TEST(Ssm2040, SmallSignalResponseFollowsTheLoopEquation) {
    struct Case {
        double rate;
        int entry;
        float res, drive;
    };
    const Case cases[] = {{48000.0, 60, 0.0f, 1.0f}, {48000.0, 130, 2.0f, 1.0f}, {96000.0, 100, 3.8f, 1.0f},
                          {44100.0, 170, 1.0f, 3.0f}};
    for (const Case& c : cases) {
        vn::Ssm2040 m;
        m.prepare(contextAt(c.rate));
        const double fc = gridCutoff(c.entry, c.rate);
        m.setCutoff(fc);
        m.setResonance(c.res);
        m.setDrive(c.drive);
        const double G = m.tables_->g[c.entry];
        const double K = m.tables_->feedbackScale[c.entry];
        // Small enough that the taps (linear from -0.18 to 0.1) and the feedback clip stay linear.
        const auto h = vn::test::impulseResponse(m, kImpulseLength, 1e-4f / c.drive);
        for (double ratio : {0.0, 0.3, 0.8, 1.0, 1.5, 3.0}) {
            const double f = ratio * fc;
            const cd want = pro2Response(G, K, c.res, c.drive, f, c.rate);
            const cd got = vn::test::spectrumAt(h, f, c.rate);
            EXPECT_LT(std::abs(got - want) / std::abs(want), kLinearTol)
                << fc << " Hz, res " << c.res << ", at " << f << " Hz";
        }
    }
}

TEST(Ssm2040, LoudInputStaysWithinTheOutputAndStateLimits) {
    for (float res : {0.0f, 4.76f}) {
        vn::Ssm2040 m;
        m.prepare(contextAt(44100.0));
        m.setCutoff(2000.0);
        m.setResonance(res);
        m.setDrive(50.0f);
        for (int i = 0; i < 20000; ++i) {
            const float in[2] = {3.0f * float(std::sin(0.031 * i)) + (i % 101 == 0 ? -40.0f : 0.0f),
                                 float(3.0 * std::sin(0.0005 * i))};
            float y;
            m.tick(in, &y);
            ASSERT_LE(std::fabs(y), 3.0f) << "res " << res << ", sample " << i;
            for (double s : m.cellState_) ASSERT_LE(std::fabs(s), 0.4) << "res " << res << ", sample " << i;
        }
    }
}

// Below 20 Hz the lookup uses the first table entry, above 0.45 x rate the last.
TEST(Ssm2040, EffectiveCutoffIsHeldAtTheTableEnds) {
    struct Case {
        double cutoff;
        float offsetA, offsetB;
    };
    const Case cases[] = {{20.0, -3.0f, 0.0f}, {20000.0, 2.0f, float(std::log2(21600.0 / 20000.0))}};
    for (const Case& c : cases) {
        vn::Ssm2040 a, b;
        for (vn::Ssm2040* m : {&a, &b}) {
            m->prepare(contextAt(48000.0));
            m->setCutoff(c.cutoff);
            m->setResonance(3.0f);
        }
        for (int i = 0; i < 500; ++i) {
            const float x = 0.01f * float(std::sin(0.2 * i));
            const float inA[2] = {x, c.offsetA}, inB[2] = {x, c.offsetB};
            float ya, yb;
            a.tick(inA, &ya);
            b.tick(inB, &yb);
            ASSERT_EQ(ya, yb) << c.cutoff << " Hz, sample " << i;
        }
    }
}

TEST(Ssm2040, SettersClampToTheirRanges) {
    vn::Ssm2040 m;
    struct Case {
        float res, want;
    };
    for (const Case& c : {Case{4.75f, 4.75f}, Case{5.0f, 4.76f}, Case{-0.5f, 0.0f}}) {
        m.setResonance(c.res);
        EXPECT_EQ(m.resonance_, c.want);
    }
    m.setCutoff(1.0);
    EXPECT_EQ(m.cutoff_, 20.0);
    m.setDrive(200.0f);
    EXPECT_EQ(m.drive_, 100.0f);
    m.prepare(contextAt(48000.0));
    EXPECT_EQ(m.maxCutoff_, 21600.0);
}

TEST(Ssm2040, SilenceBeforeAndAfterPrepareNonFiniteInputAndNoAllocation) {
    vn::Ssm2040 unprepared;
    float y = 1.0f;
    const float loud[2] = {0.5f, 0.0f};
    unprepared.tick(loud, &y);
    EXPECT_EQ(y, 0.0f);

    vn::Ssm2040 m;
    m.prepare(contextAt(96000.0));
    m.setResonance(4.0f);
    vn::test::AllocGuard g;
    for (int i = 0; i < 50; ++i) {
        const float zero[2] = {0.0f, 0.0f};
        m.tick(zero, &y);
        ASSERT_EQ(y, 0.0f);
    }
    const float bad[][2] = {{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                            {-std::numeric_limits<float>::infinity(), 0.0f},
                            {0.1f, std::numeric_limits<float>::infinity()}};
    for (const auto& in : bad) {
        m.tick(in, &y);
        for (int i = 0; i < 200; ++i) {
            const float ok[2] = {0.2f * float(std::sin(0.03 * i)), 0.0f};
            m.tick(ok, &y);
            ASSERT_TRUE(std::isfinite(y)) << "sample " << i;
        }
    }
    EXPECT_EQ(g.count(), 0u);
}

}  // namespace
