// CASCADE: its small-signal response against the loop equation of its table, its limits, and what
// it does with silence and non-finite input. The table design, the self-oscillation threshold and
// the 2x path are in filter_ota_loop_test.cpp.

#include "filter_roland_ota.h"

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

// Small signals: four trapezoidal integrators H1 and the feedback's half-sample average A around a
// loop of gain k = K r, with the input scaled by (1 + 0.6 r):
//   y / x = drive (1 + 0.6 r) A H1^4 / (1 + k A H1^4).
cd cascadeResponse(double G, double K, float res, float drive, double hz, double rate) {
    const cd z = vn::test::unitDelay(hz, rate);
    const cd h1 = stageResponse(G, z);
    const cd a = 0.5 * (1.0 + z);
    const cd open = a * h1 * h1 * h1 * h1;
    return double(drive) * (1.0 + 0.6 * double(res)) * open / (1.0 + K * double(res) * open);
}

TEST(RolandOta, SmallSignalResponseFollowsTheLoopEquation) {
    struct Case {
        double rate;
        int entry;  // a grid cutoff of the table, so G and K are read without interpolation
        float res, drive;
    };
    const Case cases[] = {{48000.0, 60, 0.0f, 1.0f}, {48000.0, 120, 2.0f, 1.0f}, {96000.0, 100, 3.5f, 1.0f},
                          {96000.0, 150, 1.0f, 0.5f}, {44100.0, 90, 3.9f, 2.0f}};
    for (const Case& c : cases) {
        vn::RolandOta m;
        m.prepare(contextAt(c.rate));
        const double fc = gridCutoff(c.entry, c.rate);
        m.setCutoff(fc);
        m.setResonance(c.res);
        m.setDrive(c.drive);
        const double G = m.base_.tables_->g[c.entry];
        const double K = m.base_.tables_->feedbackScale[c.entry];
        const auto h = vn::test::impulseResponse(m, kImpulseLength, 1e-3f);
        for (double ratio : {0.0, 0.3, 0.8, 1.0, 1.4, 3.0}) {
            const double f = ratio * fc;
            const cd want = cascadeResponse(G, K, c.res, c.drive, f, c.rate);
            const cd got = vn::test::spectrumAt(h, f, c.rate);
            EXPECT_LT(std::abs(got - want) / std::abs(want), kLinearTol)
                << fc << " Hz, res " << c.res << ", at " << f << " Hz: " << std::abs(got) << " vs " << std::abs(want);
        }
    }
}

TEST(RolandOta, UnityDcGainAtResonanceZeroAndLevelCompensationAbove) {
    // DC: y / x = (1 + 0.6 r) / (1 + K r); at r = 0 exactly 1.
    for (float res : {0.0f, 2.0f}) {
        vn::RolandOta m;
        m.prepare(contextAt(48000.0));
        m.setCutoff(2000.0);
        m.setResonance(res);
        float y = 0.0f;
        for (int i = 0; i < 20000; ++i) {
            const float in[2] = {1e-3f, 0.0f};
            m.tick(in, &y);
        }
        const vn::ota_detail::TableLookup at(2000.0, m.base_.logMin_, m.base_.logSpan_);
        const double K = at(m.base_.tables_->feedbackScale);
        EXPECT_NEAR(double(y) / 1e-3, (1.0 + 0.6 * res) / (1.0 + K * res), 1e-5) << "res " << res;
    }
}

TEST(RolandOta, SettersClampToTheirRanges) {
    vn::RolandOta m;
    struct Case {
        double cutoff;
        float res, drive;
        double wantCutoff;
        float wantRes, wantDrive;
    };
    const Case cases[] = {{10.0, -1.0f, 0.05f, 20.0, 0.0f, 0.1f},
                          {25000.0, 9.0f, 500.0f, 20000.0, 4.5f, 100.0f},
                          {440.0, 4.2f, 2.5f, 440.0, 4.2f, 2.5f},
                          {std::nan(""), std::nanf(""), std::nanf(""), 20.0, 0.0f, 0.1f}};
    for (const Case& c : cases) {
        m.setCutoff(c.cutoff);
        m.setResonance(c.res);
        m.setDrive(c.drive);
        EXPECT_EQ(m.cutoff_, c.wantCutoff);
        EXPECT_EQ(m.resonance_, c.wantRes);
        EXPECT_EQ(m.drive_, c.wantDrive);
    }
}

TEST(RolandOta, SilenceStaysSilentAndNonFiniteInputIsForgotten) {
    vn::RolandOta m;
    m.prepare(contextAt(48000.0));
    m.setCutoff(800.0);
    m.setResonance(3.0f);
    float y = 1.0f;
    for (int i = 0; i < 100; ++i) {
        const float zero[2] = {0.0f, 0.0f};
        m.tick(zero, &y);
        ASSERT_EQ(y, 0.0f);
    }
    for (int i = 0; i < 500; ++i) {
        const float in[2] = {0.4f * float(std::sin(0.05 * i)), 0.0f};
        m.tick(in, &y);
    }
    const float bad[][2] = {{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                            {std::numeric_limits<float>::infinity(), 0.0f},
                            {0.3f, std::numeric_limits<float>::quiet_NaN()}};
    for (const auto& in : bad) {
        m.tick(in, &y);
        // The guard keeps the poisoned sample out of the state.
        for (int j = 0; j < 4; ++j) ASSERT_TRUE(std::isfinite(m.s_[j]) && std::isfinite(m.p_[j]));
        ASSERT_TRUE(std::isfinite(m.pF_));
        const float next[2] = {0.2f, 0.0f};
        m.tick(next, &y);
        EXPECT_TRUE(std::isfinite(y));
    }
}

TEST(RolandOta, TickingAllocatesNothing) {
    vn::RolandOta m;
    m.prepare(contextAt(96000.0));
    m.setResonance(3.0f);
    vn::test::AllocGuard g;
    for (float drive : {1.0f, 8.0f}) {
        m.setDrive(drive);
        for (int i = 0; i < 2000; ++i) {
            const float in[2] = {0.5f * float(std::sin(0.01 * i)), float(std::sin(0.001 * i))};
            float y;
            m.tick(in, &y);
        }
    }
    EXPECT_EQ(g.count(), 0u);
}

}  // namespace
