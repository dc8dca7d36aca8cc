// The OTA state-variable filter: every morph point against the bilinear state-variable filter, DC,
// the gain cap at a quarter of the rate, the shared gain table, the Newton limit and its setters.

#include "svf_ota.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "alloc_guard.h"
#include "filter_exercise.h"
#include "filter_measure.h"

namespace {

using vn::SvfOta;
using vn::test::contextAt;
using vn::test::kPi;
using Cx = std::complex<double>;

// Against the linear model, as a fraction of the input. At level 1e-4 the tanh's cubic term is
// negligible; the tabled tanh's slope near 0 is low by ~1.5e-6 (cubic Hermite over 1/256 steps),
// which the resonance (Q up to 2.5) magnifies to at most 3.5e-5 at the peak, measured.
constexpr double kLevel = 1e-4;
constexpr double kResponseTol = 5e-5;

std::complex<double> response(SvfOta& m, double rate, int hz) {
    vn::test::SineSetup s;
    s.amp = kLevel;
    s.settleSeconds = 0.1;  // the slowest decay here, Q 2.5 at 300 Hz, is a few milliseconds
    s.windowsPerSecond = 10;
    return vn::test::sineResponse(m, rate, hz, s);
}

// The bilinear state-variable filter with integrator gain g = tan(pi fc / R) and damping d, behind
// the anti-aliased input stage's average (1 + z^-1) / 2. s = j tan(w / 2) / g.
struct LinearSvf {
    Cx lp, bp, hp, in;
    LinearSvf(double fc, double d, double f, double rate) {
        const double w = 2.0 * kPi * f / rate;
        const Cx s(0.0, std::tan(w / 2.0) / std::tan(kPi * fc / rate));
        in = (1.0 + std::polar(1.0, -w)) / 2.0;
        const Cx den = s * s + d * s + 1.0;
        lp = in / den;
        bp = in * s / den;
        hp = in * s * s / den;
    }
};

TEST(SvfOta, MorphSweepsLowBandHighAndNotchAsTheLinearFilter) {
    struct Morph {
        float m;
        Cx (*pick)(const LinearSvf&);
    };
    const Morph morphs[] = {
        {0.0f, [](const LinearSvf& l) { return l.lp; }},
        {1.0f / 6.0f, [](const LinearSvf& l) { return 0.5 * (l.lp + l.bp); }},
        {1.0f / 3.0f, [](const LinearSvf& l) { return l.bp; }},
        {0.5f, [](const LinearSvf& l) { return 0.5 * (l.bp + l.hp); }},
        {2.0f / 3.0f, [](const LinearSvf& l) { return l.hp; }},
        {1.0f, [](const LinearSvf& l) { return l.hp + l.lp; }},  // the notch
    };
    for (double rate : {48000.0, 96000.0}) {
        for (float res : {0.0f, 2.0f, 4.0f}) {
            const double d = 1.0 / (2.0 * (res * 0.25) + 0.5);
            for (const Morph& mp : morphs) {
                SvfOta m;
                m.prepare(contextAt(rate));
                m.setCutoff(1200.0);
                m.setResonance(res);
                m.morph_ = mp.m;
                for (int f : {300, 1200, 4800}) {
                    const Cx expected = mp.pick(LinearSvf(1200.0, d, f, rate));
                    EXPECT_LT(std::abs(response(m, rate, f) - expected), kResponseTol)
                        << "morph " << mp.m << ", res " << res << ", " << f << " Hz at " << rate;
                }
            }
        }
    }
}

TEST(SvfOta, AtTheCutoffThePassModesGainOneOverTheDamping) {
    // Resonance 0 gives damping 2 (-6.02 dB), resonance 4 gives 0.4 (+7.96 dB); the notch is deep.
    const double rate = 48000.0, fc = 2000.0;
    const double avg = std::cos(kPi * fc / rate);  // the input stage's average
    for (const auto& [res, d] : {std::pair{0.0f, 2.0}, std::pair{4.0f, 0.4}}) {
        SvfOta m;
        m.prepare(contextAt(rate));
        m.setCutoff(fc);
        m.setResonance(res);
        for (float morph : {0.0f, 1.0f / 3.0f, 2.0f / 3.0f}) {
            m.morph_ = morph;
            EXPECT_NEAR(std::abs(response(m, rate, int(fc))), avg / d, kResponseTol) << morph;
        }
        m.morph_ = 1.0f;
        EXPECT_LT(vn::test::toDb(std::abs(response(m, rate, int(fc)))), -80.0);
    }
}

TEST(SvfOta, ConstantInputSettlesToTanhOnTheLowPassAndZeroOnTheBandPass) {
    struct Case {
        float input, drive;
    };
    for (const Case& c : {Case{1e-4f, 1.0f}, Case{0.3f, 2.0f}, Case{-0.5f, 10.0f}}) {
        SvfOta m;
        m.prepare(contextAt(48000.0));
        m.setDrive(c.drive);
        m.setResonance(2.0f);
        const float y = vn::test::settledOutput(m, c.input, 48000);
        // The tabled tanh is good to about 1e-8 in value.
        EXPECT_NEAR(y, std::tanh(double(c.input) * c.drive), 1e-6) << c.input << " x " << c.drive;
        EXPECT_NEAR(m.bandpass_, 0.0, 1e-9);
    }
}

TEST(SvfOta, GainIsCappedAtAQuarterOfTheRateAndOffsetsReadTheTableEnds) {
    const double rate = 48000.0;
    auto run = [&](double cutoff, float offset, float* out, int n) {
        SvfOta m;
        m.prepare(contextAt(rate));
        m.setCutoff(cutoff);
        m.setResonance(1.0f);
        for (int i = 0; i < n; ++i) {
            const float in[2] = {float(std::sin(0.37 * i) + 0.3 * std::sin(2.1 * i)), offset};
            m.tick(in, out + i);
        }
    };
    constexpr int kN = 300;
    float quarter[kN], above[kN], top[kN], lowest[kN], bottom[kN];
    run(13000.0, 0.0f, quarter, kN);
    run(19000.0, 0.0f, above, kN);
    run(800.0, 20.0f, top, kN);
    run(20.0, 0.0f, lowest, kN);
    run(800.0, -20.0f, bottom, kN);
    for (int i = 0; i < kN; ++i) {
        ASSERT_EQ(quarter[i], above[i]) << i;
        ASSERT_EQ(quarter[i], top[i]) << i;
        ASSERT_EQ(lowest[i], bottom[i]) << i;
    }
}

TEST(SvfOta, GainTableIsSharedPerRateAndHoldsTheCappedTangent) {
    SvfOta a, b, c;
    a.prepare(contextAt(44100.0));
    b.prepare(contextAt(44100.0));
    c.prepare(contextAt(44100.5));
    EXPECT_EQ(a.gainTable_, b.gainTable_);
    EXPECT_NE(a.gainTable_, c.gainTable_);
    EXPECT_DOUBLE_EQ(a.logHighest_, std::log2(0.45 * 44100.0));

    const auto& g = a.gainTable_->g;
    EXPECT_DOUBLE_EQ(g[0], std::tan(kPi * 20.0 / 44100.0));
    EXPECT_DOUBLE_EQ(g[4096], 1.0);
    const double lo = std::log2(20.0), hi = std::log2(0.45 * 44100.0);
    for (int i : {1000, 3000}) {
        const double f = std::exp2(lo + (hi - lo) * i / 4096.0);
        EXPECT_DOUBLE_EQ(g[std::size_t(i)], std::fmin(1.0, std::tan(kPi * f / 44100.0))) << i;
    }

    // Unprepared, the empty table holds the integrators still: the output is only the input stage.
    SvfOta cold;
    (void)vn::test::settledOutput(cold, 0.5f, 100);
    EXPECT_EQ(cold.lowpass_, 0.0);
    EXPECT_EQ(cold.bandpass_, 0.0);
}

TEST(SvfOta, NewtonStopsWithinItsLimit) {
    double L, T;
    SvfOta::fastLogCoshTanh(0.2, L, T);
    double Lh, Th;
    SvfOta::fastLogCoshTanh(-0.4, Lh, Th);
    for (double X : {0.0, 0.5, -0.9, 40.0}) {
        const SvfOta::SolveInputs in{0.2, L, T, -0.1, X, 0.4, 1.0, -0.4, Lh};
        const SvfOta::NewtonResult r = SvfOta::solveBandpass(in);
        EXPECT_LE(r.steps, SvfOta::kMaxNewtonSteps) << X;
        EXPECT_TRUE(std::isfinite(r.y));
    }
    const SvfOta::SolveInputs bad{0.2, L, T, -0.1, std::numeric_limits<double>::quiet_NaN(), 0.4, 1.0, -0.4, Lh};
    EXPECT_EQ(SvfOta::solveBandpass(bad).steps, SvfOta::kMaxNewtonSteps);
}

TEST(SvfOta, SettersClampAndNonFiniteInputIsForgotten) {
    SvfOta m;
    m.setResonance(-2.0f);
    EXPECT_EQ(m.resonance_, 0.0f);
    m.setResonance(9.0f);
    EXPECT_EQ(m.resonance_, 4.0f);
    m.setCutoff(3.0);
    EXPECT_EQ(m.cutoff_, 20.0);
    EXPECT_DOUBLE_EQ(m.logCutoff_, std::log2(20.0));
    m.setCutoff(1e5);
    EXPECT_EQ(m.cutoff_, 20000.0);
    m.setDrive(0.0f);
    EXPECT_EQ(m.drive_, 0.1f);
    m.setDrive(200.0f);
    EXPECT_EQ(m.drive_, 100.0f);

    m.prepare(contextAt(48000.0));
    m.setDrive(1.0f);
    m.morph_ = 2.0f / 3.0f;
    (void)vn::test::settledOutput(m, 0.2f, 100);
    const float nan[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    float y;
    m.tick(nan, &y);
    EXPECT_EQ(m.bandpass_, 0.0);
    EXPECT_EQ(m.lowpass_, 0.0);
    EXPECT_EQ(m.prevInput_, 0.0);
    EXPECT_TRUE(std::isfinite(vn::test::settledOutput(m, 0.2f, 1)));
}

TEST(SvfOta, TicksAllocateNothing) {
    SvfOta m;
    m.prepare(contextAt(48000.0));
    m.setResonance(3.0f);
    m.morph_ = 0.5f;
    vn::test::AllocGuard guard;
    vn::test::tickSweep(m, 1000);
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
