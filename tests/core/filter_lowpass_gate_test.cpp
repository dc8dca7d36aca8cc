// The low-pass gate: its -3 dB design point, the load and make-up of each mode, resonance, the
// vactrol's LED law and decay, the cutoff cache and limits, and recovery from bad input.

#include "filter_lowpass_gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "alloc_guard.h"
#include "filter_exercise.h"
#include "filter_measure.h"

namespace {

using vn::LowpassGate;
using vn::test::contextAt;
using vn::test::kPi;
using vn::test::settledOutputFromReset;
using vn::test::sineGainDbFromReset;

// The table interpolates ln r linearly between 160 log-spaced cutoffs; measured against the exact
// network this costs well under 0.005 dB, and the sine RMS adds about 0.001 dB.
constexpr double kGateDbTol = 0.01;

// The anti-aliased drive stage averages successive samples in its linear region: cos(pi f / fs).
double adaaDb(double f, double rate) { return 20.0 * std::log10(std::cos(kPi * f / rate)); }

TEST(LowpassGate, MinusThreeDecibelsAtTheCutoffWithTheGateOpen) {
    for (double rate : {48000.0, 96000.0}) {
        for (int mode : {LowpassGate::kBoth, LowpassGate::kLowpass}) {
            for (double fc : {100.0, 1000.0, 5000.0}) {
                LowpassGate m;
                m.setMode(mode);
                m.prepare(contextAt(rate));
                m.setCutoff(fc);
                // The make-up inverts the network's DC gain (uncapped at these cutoffs).
                EXPECT_NEAR(settledOutputFromReset(m, 1e-3f, int(rate / 2)) / 1e-3f, 1.0, 1e-4) << fc;
                EXPECT_NEAR(sineGainDbFromReset(m, rate, fc), -3.0103 + adaaDb(fc, rate), kGateDbTol)
                    << "mode " << mode << ", " << fc << " Hz at " << rate;
            }
        }
    }
}

TEST(LowpassGate, VcaModeLoadsTheOutputAndCapsTheMakeup) {
    // The 5 kohm load makes the DC gain 5000 / (2 e^T + 5000); the make-up restores it up to +12 dB.
    const double rate = 48000.0;
    struct Case {
        double cutoff;
        bool capped;
    };
    for (const Case c : {Case{100.0, true}, Case{1000.0, true}, Case{10000.0, false}}) {
        LowpassGate m;
        m.prepare(contextAt(rate));
        m.setMode(LowpassGate::kVca);
        EXPECT_EQ(m.rb_, 5000.0);
        EXPECT_EQ(m.cx_, 0.0);
        m.setCutoff(c.cutoff);
        const double dc = settledOutputFromReset(m, 1e-3f, int(rate / 2)) / 1e-3;
        const double networkDc = 5000.0 / (2.0 * std::exp(m.cachedLogResistance_) + 5000.0);
        if (c.capped) {
            EXPECT_EQ(m.cachedMakeup_, 3.9810717055349727) << c.cutoff;
            EXPECT_NEAR(dc, 3.9810717055349727 * networkDc, 1e-5) << c.cutoff;
            EXPECT_LT(dc, 0.5) << c.cutoff;
        } else {
            EXPECT_LT(m.cachedMakeup_, 3.9810717055349727);
            EXPECT_NEAR(dc, 1.0, 1e-5);
        }
    }
}

TEST(LowpassGate, ResonanceActsOnlyThroughTheFeedbackCapacitor) {
    const double rate = 48000.0;
    // BOTH and VCA have no feedback capacitor: resonance changes nothing.
    for (int mode : {LowpassGate::kBoth, LowpassGate::kVca}) {
        LowpassGate a, b;
        for (LowpassGate* m : {&a, &b}) {
            m->setMode(mode);
            m->prepare(contextAt(rate));
            m->setCutoff(1000.0);
        }
        b.setResonance(4.0f);
        unsigned seed = 7u;
        for (int n = 0; n < 4000; ++n) {
            seed = seed * 1664525u + 1013904223u;
            const float in[2] = {float(int(seed >> 8) - (1 << 23)) / float(1 << 24), 0.0f};
            float ya, yb;
            a.tick(in, &ya);
            b.tick(in, &yb);
            ASSERT_EQ(ya, yb) << "mode " << mode << ", sample " << n;
        }
    }

    // LOWPASS: resonance lifts the response above the cutoff, yet the loop stays below oscillation
    // (0.8 of the critical loop gain at resonance 4), so an impulse dies away.
    LowpassGate m;
    m.setMode(LowpassGate::kLowpass);
    m.prepare(contextAt(rate));
    m.setCutoff(1000.0);
    const double flat = sineGainDbFromReset(m, rate, 2000.0);
    m.setResonance(4.0f);
    EXPECT_GT(sineGainDbFromReset(m, rate, 2000.0), flat + 6.0);
    m.reset();
    double early = 0.0, late = 0.0;
    for (int n = 0; n < int(rate); ++n) {
        const float in[2] = {n == 0 ? 0.01f : 0.0f, 0.0f};
        float y;
        m.tick(in, &y);
        (n < int(rate / 10) ? early : late) += double(y) * y;
    }
    EXPECT_GT(early, 0.0);
    EXPECT_LT(late, 1e-12 * early);
}

TEST(LowpassGate, LedLawAndVactrolSteadyStates) {
    EXPECT_EQ(LowpassGate::ledCurrentFor(1.0f), 0.001);
    EXPECT_EQ(LowpassGate::ledCurrentFor(0.0f), 0.0);
    EXPECT_EQ(LowpassGate::ledCurrentFor(-1.0f), 0.0);
    EXPECT_EQ(LowpassGate::ledCurrentFor(std::numeric_limits<float>::quiet_NaN()), 0.0);
    EXPECT_NEAR(LowpassGate::ledCurrentFor(0.5f), 0.0005 / std::sqrt(1000.0), 1e-17);  // x 1000^(-1/2)

    // Lit: the cell sits at its full-current resistance, fully open, and the network uses e^T.
    LowpassGate lit;
    lit.prepare(contextAt(48000.0));
    EXPECT_EQ(lit.openness_, 1.0);
    EXPECT_NEAR(std::log(lit.resistance_), lit.logFullResistance_, 1e-12);
    const float in[2] = {0.0f, 0.0f};
    float y;
    for (int n = 0; n < 100; ++n) lit.tick(in, &y);
    EXPECT_NEAR(lit.effectiveResistance_ / std::exp(lit.cachedLogResistance_), 1.0, 1e-9);

    // Dark: both states empty, 10 Mohm, closed.
    LowpassGate dark;
    dark.ledLevel_ = 0.0f;
    dark.prepare(contextAt(48000.0));
    EXPECT_EQ(dark.vactrolA_, 0.0);
    EXPECT_EQ(dark.vactrolB_, 0.0);
    EXPECT_EQ(dark.resistance_, 1e7);
    EXPECT_EQ(dark.openness_, 0.0);
    EXPECT_EQ(dark.ledCurrent_, 0.0);

    // A reset starts from the settled state of the level it finds, whatever it settled before.
    for (float level : {0.5f, 0.0f, 1.0f}) {
        dark.ledLevel_ = level;
        dark.reset();
        LowpassGate fresh;
        fresh.ledLevel_ = level;
        fresh.prepare(contextAt(48000.0));
        EXPECT_EQ(dark.vactrolA_, fresh.vactrolA_) << level;
        EXPECT_EQ(dark.vactrolB_, fresh.vactrolB_) << level;
        EXPECT_EQ(dark.resistance_, fresh.resistance_) << level;
    }
}

TEST(LowpassGate, GateClosesGraduallyAndReopensWhenRelit) {
    const double rate = 48000.0;
    LowpassGate m;
    m.prepare(contextAt(rate));
    m.setCutoff(2000.0);
    long n = 0;
    auto rmsOver = [&](int samples) {
        double sum = 0.0;
        for (int k = 0; k < samples; ++k, ++n) {
            const float in[2] = {float(0.1 * std::sin(2.0 * kPi * 300.0 * double(n) / rate)), 0.0f};
            float y;
            const double openBefore = m.openness_, rBefore = m.effectiveResistance_;
            m.tick(in, &y);
            if (m.ledLevel_ == 0.0f) {
                // The cutoff falls continuously: no sample raises the openness or jumps the resistance.
                EXPECT_LE(m.openness_, openBefore);
                EXPECT_LT(m.effectiveResistance_, 1.01 * rBefore);
            }
            sum += double(y) * y;
        }
        return std::sqrt(sum / samples);
    };
    const double lit = rmsOver(4800);

    m.ledLevel_ = 0.0f;
    m.ledCurrent_ = LowpassGate::ledCurrentFor(0.0f);
    const double justAfter = rmsOver(480);  // the first 10 ms still sound
    rmsOver(int(rate));
    const double later = rmsOver(4800);
    EXPECT_GT(justAfter, 0.5 * lit);
    EXPECT_LT(later, 1e-3 * lit);
    EXPECT_LT(m.openness_, 0.2);

    m.ledLevel_ = 1.0f;
    m.ledCurrent_ = LowpassGate::ledCurrentFor(1.0f);
    rmsOver(int(rate / 10));
    EXPECT_NEAR(m.openness_, 1.0, 1e-6);
    EXPECT_NEAR(rmsOver(4800), lit, 0.01 * lit);
}

TEST(LowpassGate, CutoffCacheModeSelectionAndLimits) {
    const double rate = 48000.0;
    LowpassGate m;
    m.prepare(contextAt(rate));
    m.setCutoff(1000.0);
    const float in[2] = {0.0f, 0.0f};
    float y;
    m.tick(in, &y);
    ASSERT_TRUE(m.cacheValid_);
    // A held cutoff reads the cache: a planted T shows up in the effective resistance.
    m.cachedLogResistance_ = 5.0;
    m.tick(in, &y);
    EXPECT_NEAR(m.effectiveResistance_, std::exp(m.logResistance_ - m.logFullResistance_ + 5.0), 1e-9);

    struct ModeCase {
        int asked, mode;
        double cx, rb;
        const double* table;
    };
    const ModeCase modes[] = {{-3, 0, 0.0, 5e6, m.tables_->open},
                              {1, 1, 0.0, 5e3, m.tables_->open},
                              {2, 2, 4.7e-9, 5e6, m.tables_->feedback},
                              {9, 2, 4.7e-9, 5e6, m.tables_->feedback}};
    for (const ModeCase& c : modes) {
        m.cacheValid_ = true;
        m.setMode(c.asked);
        EXPECT_EQ(m.mode_, c.mode);
        EXPECT_EQ(m.cx_, c.cx);
        EXPECT_EQ(m.rb_, c.rb);
        EXPECT_EQ(m.active_, c.table);
        EXPECT_FALSE(m.cacheValid_);
    }

    // Past 0.45 fs the last entry, below 20 Hz the first.
    const float high[2] = {0.0f, 10.0f}, low[2] = {0.0f, -10.0f};
    m.tick(high, &y);
    EXPECT_EQ(m.cachedLogResistance_, m.active_[LowpassGate::kTableSize - 1]);
    m.tick(low, &y);
    EXPECT_EQ(m.cachedLogResistance_, m.active_[0]);

    m.setCutoff(5.0);
    EXPECT_EQ(m.cutoff_, 20.0);
    EXPECT_EQ(m.logCutoff_, std::log(20.0));
    m.setCutoff(1e6);
    EXPECT_EQ(m.cutoff_, 20000.0);
    m.setResonance(5.0f);
    EXPECT_EQ(m.resonance_, 4.0f);
    m.setResonance(-1.0f);
    EXPECT_EQ(m.resonance_, 0.0f);
    m.setDrive(0.0f);
    EXPECT_EQ(m.drive_, 0.1f);
    m.setDrive(1000.0f);
    EXPECT_EQ(m.drive_, 100.0f);
}

TEST(LowpassGate, NonFiniteInputIsForgotten) {
    LowpassGate m;
    m.setMode(LowpassGate::kLowpass);
    m.prepare(contextAt(48000.0));
    m.setResonance(3.0f);
    (void)vn::test::settledOutput(m, 0.3f, 100);
    const float nan[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    float y;
    m.tick(nan, &y);
    EXPECT_TRUE(std::isnan(y));
    for (double s : {m.node1_, m.node2_, m.capState_, m.prevOutputVoltage_, m.prevDriveIn_})
        EXPECT_TRUE(std::isfinite(s));
    for (int n = 0; n < 10; ++n) {
        const float in[2] = {0.3f, 0.0f};
        m.tick(in, &y);
        ASSERT_TRUE(std::isfinite(y));
    }
    // A non-finite LED current leaves the cell dark rather than poisoning it.
    m.ledCurrent_ = std::numeric_limits<double>::quiet_NaN();
    const float in[2] = {0.3f, 0.0f};
    m.tick(in, &y);
    EXPECT_TRUE(std::isfinite(y));
    EXPECT_TRUE(std::isfinite(m.resistance_));
}

TEST(LowpassGate, AudioThreadCallsAllocateNothing) {
    LowpassGate m;
    m.prepare(contextAt(44100.0));  // builds or finds the table
    vn::test::AllocGuard g;
    vn::test::tickWithChanges(m, [&](int n) {
        m.setMode(n / 100 % 3);
        m.setCutoff(100.0 + n);
        m.ledLevel_ = float(n / 100 % 2);
        m.ledCurrent_ = LowpassGate::ledCurrentFor(m.ledLevel_);
    });
    EXPECT_EQ(g.count(), 0u);
}

}  // namespace
