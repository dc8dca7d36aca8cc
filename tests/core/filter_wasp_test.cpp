// The CMOS-inverter model: natural frequency at the cutoff, the notch, the passband, both variants'
// rails and oversampling thresholds with their hysteresis, the notch as the sum of its parts, the
// damping-network refresh and recovery from bad input.

#include "filter_wasp.h"
#include "filter_wasp_integrator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "alloc_guard.h"
#include "filter_exercise.h"
#include "filter_measure.h"

namespace {

using vn::WaspFilter;
using vn::test::contextAt;
using vn::test::kPi;
using vn::test::sineGainDbFromReset;

constexpr double kRatioTolDb = 0.01;  // LP and HP share every averaging stage; RMS noise ~0.003 dB
constexpr double kNotchDepthDb = -60.0;
constexpr double kPassbandTolDb = 0.1;  // a second-order low-pass a decade below its corner, damping 0.5..1

struct WaspConfig {
    double rate;
    int variant;
    float drive;  // above the variant's threshold the 4x path runs
    double cutoff;
    float resonance;
};

WaspFilter* make(WaspFilter& m, const WaspConfig& s, int response) {
    m.prepare(contextAt(s.rate));
    m.setVariant(s.variant);
    m.setResponse(response);
    m.setCutoff(s.cutoff);
    m.setResonance(s.resonance);
    m.setDrive(s.drive);
    return &m;
}

// The summing node scales its feedback by gfrac and each integrator by 1 / sqrt(gfrac), so the
// loop's natural frequency, where the two integrators together have gain 1 / gfrac, is the cutoff:
// there |LP| / |HP| = 1 / gfrac.
TEST(WaspFilter, NaturalFrequencyIsTheCutoff) {
    const WaspConfig configs[] = {
        {48000.0, WaspFilter::kDoepfer, 1.0f, 300.0, 0.0f},
        {48000.0, WaspFilter::kDoepfer, 1.0f, 2000.0, 2.0f},
        {96000.0, WaspFilter::kDoepfer, 1.0f, 8000.0, 0.0f},
        {48000.0, WaspFilter::kDoepfer, 2.0f, 2000.0, 0.0f},
        {96000.0, WaspFilter::kEdp, 1.0f, 1000.0, 2.0f},
        {44100.0, WaspFilter::kEdp, 1.0f, 8000.0, 0.0f},
    };
    for (const WaspConfig& s : configs) {
        WaspFilter lp, hp;
        const double amp = 1e-3 / s.drive;
        const double lpDb = sineGainDbFromReset(*make(lp, s, WaspFilter::kLowpass), s.rate, s.cutoff, amp);
        const double hpDb = sineGainDbFromReset(*make(hp, s, WaspFilter::kHighpass), s.rate, s.cutoff, amp);
        ASSERT_EQ(lp.oversampling_, s.drive > lp.osThreshold_);
        const WaspFilter::RateSet& rs = lp.oversampling_ ? lp.quadSet_ : lp.baseSet_;
        EXPECT_NEAR(lpDb - hpDb, -20.0 * std::log10(rs.gfrac), kRatioTolDb)
            << s.cutoff << " Hz at " << s.rate << ", variant " << s.variant << ", drive " << s.drive;
    }
}

// The notch adds LP and HP; their sum nulls where the two integrators have unity gain together,
// tan(pi fn / R) = tan(pi fc / R) / sqrt(gfrac), slightly above the cutoff.
TEST(WaspFilter, NotchNullsWhereTheIntegratorsReachUnity) {
    const WaspConfig configs[] = {
        {48000.0, WaspFilter::kDoepfer, 1.0f, 500.0, 0.0f},
        {96000.0, WaspFilter::kDoepfer, 1.0f, 4000.0, 2.0f},
        {48000.0, WaspFilter::kDoepfer, 3.0f, 2000.0, 0.0f},
        {44100.0, WaspFilter::kEdp, 1.0f, 6000.0, 0.0f},
    };
    for (const WaspConfig& s : configs) {
        WaspFilter m;
        make(m, s, WaspFilter::kNotch);
        const bool quad = s.drive > m.osThreshold_;
        const WaspFilter::RateSet& rs = quad ? m.quadSet_ : m.baseSet_;
        const double fn = rs.rate / kPi * std::atan(std::tan(kPi * s.cutoff / rs.rate) / std::sqrt(rs.gfrac));
        EXPECT_LT(sineGainDbFromReset(m, s.rate, fn, 1e-3 / s.drive), kNotchDepthDb) << s.cutoff << " Hz";
        EXPECT_GT(sineGainDbFromReset(m, s.rate, 0.8 * fn, 1e-3 / s.drive), -20.0) << s.cutoff << " Hz";
    }
}

TEST(WaspFilter, LowpassPassbandIsUnity) {
    // A decade below the cutoff and far above the 26.8 Hz input coupling, the low-pass passes the
    // driven input at unity (the 3x input gain and the 1/3 output scale cancel).
    for (int variant : {WaspFilter::kEdp, WaspFilter::kDoepfer}) {
        for (float drive : {1.0f, 2.0f}) {
            for (double fc : {4000.0, 8000.0}) {
                WaspFilter m;
                make(m, {96000.0, variant, drive, fc, 0.0f}, WaspFilter::kLowpass);
                EXPECT_NEAR(sineGainDbFromReset(m, 96000.0, fc / 10.0, 1e-3 / drive), 20.0 * std::log10(drive),
                            kPassbandTolDb)
                    << fc << " Hz, variant " << variant << ", drive " << drive;
            }
        }
    }
}

TEST(WaspFilter, VariantRailsAndOversamplingThresholds) {
    struct Case {
        int variant;
        double hi, lo;
        float threshold;
    };
    const Case cases[] = {{WaspFilter::kEdp, 2.6041666666666665, 2.3958333333333335, 0.5989583f},
                          {WaspFilter::kDoepfer, 6.25, 5.75, 1.4375f}};
    for (const Case& c : cases) {
        WaspFilter m;
        m.prepare(contextAt(48000.0));
        m.setVariant(c.variant);
        EXPECT_NEAR(m.nodeClip_.hi, c.hi, 1e-12);
        EXPECT_NEAR(m.nodeClip_.lo, c.lo, 1e-12);
        EXPECT_NEAR(m.nodeClip_.khi, 0.125 * c.hi, 1e-12);
        EXPECT_FLOAT_EQ(m.osThreshold_, c.threshold);
        EXPECT_EQ(m.baseSet_.rate, 48000.0);
        EXPECT_EQ(m.quadSet_.rate, 192000.0);
    }
    WaspFilter m;
    m.setVariant(7);
    EXPECT_EQ(m.variant_, WaspFilter::kDoepfer);
    m.setVariant(-2);
    EXPECT_EQ(m.variant_, WaspFilter::kEdp);
    m.setResponse(9);
    EXPECT_EQ(m.response_, WaspFilter::kNotch);
    m.setResponse(-1);
    EXPECT_EQ(m.response_, WaspFilter::kLowpass);
}

TEST(WaspFilter, OversamplingSwitchesWithHysteresis) {
    // DOEPFER: on above 1.4375, off only at 0.95 x 1.4375 = 1.365625 or below (both f32).
    struct Step {
        float drive;
        bool expected;
    };
    const Step fromRest[] = {{1.43f, false}, {1.44f, true},  {1.37f, true}, {1.366f, true},
                             {1.36f, false}, {1.43f, false}, {1.44f, true}};
    WaspFilter m;
    m.prepare(contextAt(48000.0));
    const float in[2] = {0.1f, 0.0f};
    float y;
    for (const Step& s : fromRest) {
        m.setDrive(s.drive);
        m.tick(in, &y);
        EXPECT_EQ(m.oversampling_, s.expected) << s.drive;
        EXPECT_TRUE(std::isfinite(y));
    }
    m.reset();
    EXPECT_FALSE(m.oversampling_);
}

TEST(WaspFilter, NotchIsTheSumOfLowpassAndHighpass) {
    // Loud enough to clip the nodes, so the sum is of the clipped outputs.
    for (float drive : {1.0f, 4.0f}) {
        WaspFilter lp, hp, notch;
        const WaspConfig s{48000.0, WaspFilter::kDoepfer, drive, 1500.0, 3.0f};
        make(lp, s, WaspFilter::kLowpass);
        make(hp, s, WaspFilter::kHighpass);
        make(notch, s, WaspFilter::kNotch);
        for (int n = 0; n < 3000; ++n) {
            const float in[2] = {float(2.0 * std::sin(2.0 * kPi * 220.0 * n / 48000.0)), 0.0f};
            float a, b, c;
            lp.tick(in, &a);
            hp.tick(in, &b);
            notch.tick(in, &c);
            ASSERT_NEAR(c, a + b, 2e-6f * (1.0f + std::fabs(c))) << n;
        }
    }
}

TEST(WaspFilter, ResonanceRefreshesTheDampingNetworkAndCutoffDoesNot) {
    WaspFilter m;
    m.prepare(contextAt(48000.0));
    const double b0 = m.baseSet_.b0, quadB0 = m.quadSet_.b0;
    m.setCutoff(5000.0);
    EXPECT_EQ(m.baseSet_.b0, b0);
    m.setResonance(2.0f);
    EXPECT_NE(m.baseSet_.b0, b0);
    EXPECT_NE(m.quadSet_.b0, quadB0);
    // At resonance 4, Ra = 0: the damping section loses its zero, so b1 equals b0.
    m.setResonance(9.0f);
    EXPECT_EQ(m.resonance_, 4.0f);
    EXPECT_NEAR(m.baseSet_.b1, m.baseSet_.b0, 1e-15);
    EXPECT_NEAR(m.quadSet_.b1, m.quadSet_.b0, 1e-15);
    m.setDrive(0.0f);
    EXPECT_EQ(m.drive_, 0.1f);
    m.setCutoff(30000.0);
    EXPECT_EQ(m.cutoff_, 20000.0);
}

TEST(WaspFilter, NonFiniteInputLeavesNoTraceInTheState) {
    for (int response : {WaspFilter::kLowpass, WaspFilter::kHighpass, WaspFilter::kNotch}) {
        for (float drive : {1.0f, 3.0f}) {
            WaspFilter m;
            make(m, {48000.0, WaspFilter::kDoepfer, drive, 1000.0, 3.0f}, response);
            float y;
            for (int n = 0; n < 200; ++n) {
                const float in[2] = {float(0.5 * std::sin(0.05 * n)), 0.0f};
                m.tick(in, &y);
            }
            const float nan[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
            m.tick(nan, &y);
            for (double s : {m.bpState_, m.lpState_, m.prevHp_, m.newtonStart_, m.prevInt1_, m.prevInt2_,
                             m.dampState_, m.couplingState_})
                EXPECT_TRUE(std::isfinite(s));
            EXPECT_TRUE(std::isfinite(vn::test::settledOutput(m, 0.2f, 4)))
                << "response " << response << ", drive " << drive;
        }
    }
}

// The integrators' tanh is carried from sample to sample by their series and taken afresh every
// TanhRefresh::kEvery samples: on a loud, bright input it stays within 1e-13 of the exact value.
TEST(WaspFilter, CarriedTanhStaysExact) {
    WaspFilter m;
    m.prepare(contextAt(48000.0));
    m.setResonance(3.0f);
    unsigned seed = 7u;
    for (int n = 0; n < 20000; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const float in[2] = {float(int(seed >> 8) - (1 << 23)) / float(1 << 23) * (n % 4000 < 2000 ? 1.0f : 0.1f),
                             float(n % 300) / 100.0f - 1.5f};
        float y;
        m.tick(in, &y);
        if (!m.tanhKnown_) continue;
        ASSERT_NEAR(m.tanh1_, std::tanh(m.prevInt1_), 1e-13) << n;
        ASSERT_NEAR(m.tanh2_, std::tanh(m.prevInt2_), 1e-13) << n;
    }
}

// An integrator's try beyond the series' reach, after an earlier try there whose quotient the later
// ones continue by the series about its argument: against long double, within the library
// quotient's own rounding (1e-15 of the log cosh values over the step), for steps from that
// argument within each of the series' forms and beyond them all; the slope likewise over the step
// squared and tanh of the try to 1e-15.
TEST(WaspFilter, IntegratorBeyondTheSeriesKeepsTheQuotientsPrecision) {
    auto logCoshL = [](long double u) {
        const long double a = fabsl(u);
        return a + log1pl(expl(-2.0L * a)) - logl(2.0L);
    };
    for (double p : {-15.0, -1.2, -0.15, 0.0, 0.2, 1.5, 12.0})
        for (double first : {0.0501, -0.08, 0.35, -1.5, 6.0})
            for (double delta : {0.0, 1e-9, -1.5e-3, 6e-3, -0.025, 0.03, 0.15}) {
                const double w = p + first + delta;
                if (std::fabs(w - p) <= 0.05) continue;
                vn::wasp_detail::IntegratorAbout integrator(p, std::tanh(p));
                integrator.at(std::numeric_limits<double>::quiet_NaN());
                integrator.at(p + first);
                const vn::wasp_detail::IntAdaa got = integrator.at(w);
                const long double d = static_cast<long double>(w) - p;
                const long double lw = logCoshL(w), lp = logCoshL(p);
                const double bound = 1e-15 * double(1.0L + fabsl(lw) + fabsl(lp));
                EXPECT_NEAR(got.value, double((lw - lp) / d), bound / std::fabs(double(d))) << p << " " << first << " " << delta;
                const long double slope = (tanhl(w) * d - (lw - lp)) / (d * d);
                EXPECT_NEAR(got.slope, double(slope), 2.0 * (bound + 1e-15 * std::fabs(double(d))) / double(d * d)) << p << " " << first << " " << delta;
                EXPECT_NEAR(got.t, double(tanhl(w)), 1e-15) << p << " " << first << " " << delta;
            }
}

TEST(WaspFilter, AudioThreadCallsAllocateNothing) {
    WaspFilter m;
    m.prepare(contextAt(44100.0));
    vn::test::AllocGuard g;
    vn::test::tickWithChanges(m, [&](int n) {
        m.setResponse(n / 100 % 4);
        m.setVariant(n / 200 % 2);
        m.setResonance(float(n) / 250.0f);
        m.setDrive(n % 200 == 0 ? 1.0f : 3.0f);  // both paths
    });
    EXPECT_EQ(g.count(), 0u);
}

}  // namespace
