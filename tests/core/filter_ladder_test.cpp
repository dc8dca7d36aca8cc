// The ladder model: its small-signal responses against the linear ladder, the warp that keeps the
// resonance on the cutoff, oversampling, the coefficient cache, the saturator history mode, the
// bounded output and its limits.

#include "filter_ladder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <utility>
#include <vector>

#include "alloc_guard.h"
#include "fast_math.h"
#include "filter_exercise.h"
#include "filter_measure.h"

namespace {

using vn::Ladder;
using vn::test::contextAt;
using vn::test::kPi;
using vn::test::sineResponse;
using Cx = std::complex<double>;

// Measured against the linear model, |measured - theory| as a fraction of the input: at 1e-4 the
// tanh's cubic term is 3e-9 and the float output rounding about 1e-8; 1e-6 is -120 dB.
constexpr double kResponseTol = 1e-6;
// The warp is exact to first order in fc / R; at fc <= R / 40 the loop phase misses pi by < 0.015°.
constexpr double kLoopPhaseTolDeg = 0.05;
// Self-oscillation is nonlinear; measured pitches sit within 0.005 % of the cutoff below R / 40.
constexpr double kPitchTol = 0.001;
// Half-band passband ripple of the 23-tap stages below 0.25 x the host rate, measured under 0.002 dB.
constexpr double kOversampledDbTol = 0.005;

// The linear ladder for one-pole gain g: stages H = g (1 + z^-1) / (1 - (1 - 2g) z^-1), and the
// anti-aliased saturator averages successive arguments, A = (1 + z^-1) / 2, inside the loop.
struct LinearLadder {
    Cx H, A, t;  // t: the saturator output per unit input
    LinearLadder(double g, double k, double f, double rate) {
        const Cx zi = std::polar(1.0, -2.0 * kPi * f / rate);
        H = g * (1.0 + zi) / (1.0 - (1.0 - 2.0 * g) * zi);
        A = (1.0 + zi) / 2.0;
        t = A / (1.0 + k * A * H * H * H * H);
    }
    Cx loop() const { return A * H * H * H * H; }
};

struct ResponseCase {
    const char* name;
    int poles;
    bool highpass, bandpass;
    Cx (*shape)(Cx H);  // response per unit saturator output
};

const ResponseCase kResponses[] = {
    {"LP1", 1, false, false, [](Cx H) { return H; }},
    {"LP2", 2, false, false, [](Cx H) { return H * H; }},
    {"LP3", 3, false, false, [](Cx H) { return H * H * H; }},
    {"LP4", 4, false, false, [](Cx H) { return H * H * H * H; }},
    {"HP1", 1, true, false, [](Cx H) { return 1.0 - H; }},
    {"HP2", 2, true, false, [](Cx H) { return (1.0 - H) * (1.0 - H); }},
    {"HP3", 3, true, false, [](Cx H) { return (1.0 - H) * (1.0 - H) * (1.0 - H); }},
    {"HP4", 4, true, false, [](Cx H) { return (1.0 - H) * (1.0 - H) * (1.0 - H) * (1.0 - H); }},
    {"BP2", 2, false, true, [](Cx H) { return 2.0 * H * (1.0 - H); }},
    {"BP4", 4, false, true, [](Cx H) { return 4.0 * H * H * (1.0 - H) * (1.0 - H); }},
    // Band-pass takes precedence over high-pass, and 3 poles give the 4-pole band-pass.
    {"BP3HP", 3, true, true, [](Cx H) { return 4.0 * H * H * (1.0 - H) * (1.0 - H); }},
};

TEST(Ladder, SmallSignalResponsesMatchTheLinearLadder) {
    const double rate = 48000.0;
    for (const ResponseCase& rc : kResponses) {
        for (float res : {0.0f, 2.5f}) {
            Ladder m;
            m.prepare(contextAt(rate));
            m.setCutoff(1500.0);
            m.setResonance(res);
            m.setPoles(rc.poles);
            m.setHighpass(rc.highpass);
            m.bandpass_ = rc.bandpass;
            const double g = m.makeTickCoefficients(0.0, rate).g;
            for (int f : {150, 1500, 6000}) {
                const LinearLadder lin(g, res, f, rate);
                const Cx expected = rc.shape(lin.H) * lin.t;
                EXPECT_LT(std::abs(sineResponse(m, rate, f) - expected), kResponseTol)
                    << rc.name << " res " << res << " at " << f << " Hz";
            }
        }
    }
}

TEST(Ladder, WarpTurnsTheLoopByPiAtTheCutoffAndSelfOscillatesThere) {
    for (double rate : {48000.0, 96000.0}) {
        for (double fc : {200.0, 1000.0}) {
            Ladder m;
            m.prepare(contextAt(rate));
            m.setCutoff(fc);
            m.setResonance(4.2f);
            const LinearLadder lin(m.makeTickCoefficients(0.0, rate).g, 0.0, fc, rate);
            EXPECT_NEAR(std::abs(std::arg(lin.loop())) * 180.0 / kPi, 180.0, kLoopPhaseTolDeg) << fc;

            // An impulse starts a sustained oscillation at the cutoff that stays bounded.
            const float kick[2] = {0.1f, 0.0f}, zero[2] = {0.0f, 0.0f};
            float y;
            m.tick(kick, &y);
            std::vector<float> tail;
            double energy = 0.0;
            for (int n = 0; n < int(rate); ++n) {
                m.tick(zero, &y);
                ASSERT_LE(std::fabs(y), Ladder::kMakeupLimit);
                if (n >= int(rate) / 2) {
                    tail.push_back(y);
                    energy += double(y) * y;
                }
            }
            EXPECT_GT(std::sqrt(energy / double(tail.size())), 0.05) << "oscillation died at " << fc;
            EXPECT_NEAR(vn::test::zeroCrossingHz(tail, rate) / fc, 1.0, kPitchTol) << fc << " at " << rate;
        }
    }
}

TEST(Ladder, SettledDcLevels) {
    struct Case {
        const char* name;
        float input, res, thickness, drive, expected, tol;
    };
    const Case cases[] = {
        {"unity at resonance 0", 0.01f, 0.0f, 0.0f, 1.0f, 0.0099997f, 1e-7f},  // tanh(0.01)
        {"resonance loses bass", 1e-4f, 3.0f, 0.0f, 1.0f, 1e-4f / 4.0f, 1e-10f},  // 1 / (1 + k)
        {"thickness gives it back", 1e-4f, 3.0f, 1.0f, 1.0f, 1e-4f, 1e-10f},
        {"makeup 1 / drive below 1", 1e-4f, 0.0f, 0.0f, 0.5f, 1e-4f, 1e-10f},
        // Drive above 1 reads the fast table, whose tanh is good to about 1e-9 here.
        {"no makeup above 1", 1e-4f, 0.0f, 0.0f, 2.0f, 2e-4f, 1e-9f},
    };
    for (const Case& c : cases) {
        Ladder m;
        m.prepare(contextAt(48000.0));
        m.setResonance(c.res);
        m.setThickness(c.thickness);
        m.setDrive(c.drive);
        EXPECT_NEAR(vn::test::settledOutput(m, c.input, 48000), c.expected, c.tol) << c.name;
    }
    Ladder m;
    m.setDrive(0.5f);
    EXPECT_EQ(m.makeTickCoefficients(0.0, 48000.0).makeup, 2.0);
    m.setDrive(2.0f);
    EXPECT_EQ(m.makeTickCoefficients(0.0, 48000.0).makeup, 1.0);
}

TEST(Ladder, QualityPicksTheOversamplingFactor) {
    for (double rate : {44100.0, 48000.0}) {
        for (int quality = 0; quality <= 4; ++quality) {
            const int factor = quality == 3 ? 2 : (quality == 4 ? 4 : 1);
            Ladder m;
            m.prepare(contextAt(rate));
            m.quality_ = quality;
            m.refreshFastHistoryMode();
            m.setCutoff(2000.0);
            m.setResonance(2.0f);
            const float in[2] = {0.0f, 0.0f};
            float y;
            m.tick(in, &y);
            ASSERT_EQ(m.keyRate_, rate * factor) << quality;
            if (factor == 1) continue;

            // The core runs the linear ladder of the oversampled rate; the half-band chain passes it.
            const double core = rate * factor;
            const double g = m.makeTickCoefficients(0.0, core).g;
            for (int f : {100, 2000, 10000}) {
                const LinearLadder lin(g, 2.0, f, core);
                const double expectedDb = vn::test::toDb(std::abs(lin.H * lin.H * lin.H * lin.H * lin.t));
                EXPECT_NEAR(vn::test::toDb(std::abs(sineResponse(m, rate, f))), expectedDb, kOversampledDbTol)
                    << "quality " << quality << " at " << f << " Hz, " << rate;
            }
        }
    }
}

TEST(Ladder, CoefficientsAreReusedOnAnExactKeyAndWithinTheQualityOneTolerance) {
    Ladder m;
    m.prepare(contextAt(48000.0));
    m.makeTickCoefficients(0.0, 48000.0);
    m.coeffs_.g = -1.0;  // a marker: survives only while the cache is reused
    EXPECT_EQ(m.makeTickCoefficients(0.0, 48000.0).g, -1.0);
    m.setCutoff(900.0);
    EXPECT_GT(m.makeTickCoefficients(0.0, 48000.0).g, 0.0);
    // Every setting the coefficients depend on drops the cache on a change, and only then.
    const std::pair<const char*, void (*)(Ladder&, float)> setters[] = {
        {"cutoff", [](Ladder& l, float v) { l.setCutoff(900.0 + v); }},
        {"resonance", [](Ladder& l, float v) { l.setResonance(v); }},
        {"drive", [](Ladder& l, float v) { l.setDrive(1.0f + v); }},
        {"thickness", [](Ladder& l, float v) { l.setThickness(v); }},
        {"quality", [](Ladder& l, float v) { l.setQuality(v > 0.5f ? 3 : 2); }},
    };
    for (const auto& [name, set] : setters) {
        set(m, 0.0f);
        m.makeTickCoefficients(0.0, 48000.0);
        m.coeffs_.g = -1.0;
        set(m, 0.0f);
        EXPECT_EQ(m.makeTickCoefficients(0.0, 48000.0).g, -1.0) << name << " unchanged";
        set(m, 1.0f);
        EXPECT_GT(m.makeTickCoefficients(0.0, 48000.0).g, 0.0) << name << " changed";
        set(m, 0.0f);
    }

    // Offsets drifting in small steps: at quality 1 the key moves only once the offset is 0.0001
    // octave from the last computed one; at quality 2 every change recomputes.
    struct Step {
        float offset;
        float keyAtQ1;
    };
    const Step steps[] = {{0.0f, 0.0f},           {0.00004f, 0.0f},       {0.00008f, 0.0f},
                          {0.00012f, 0.00012f},   {0.00016f, 0.00012f},   {0.00021f, 0.00012f},
                          {0.00023f, 0.00023f},   {0.00011f, 0.00011f}};
    for (int quality : {1, 2}) {
        m.setQuality(quality);
        for (const Step& s : steps) {
            const float in[2] = {0.0f, s.offset};
            float y;
            m.tick(in, &y);
            EXPECT_EQ(m.keyOctaves_, double(quality == 1 ? s.keyAtQ1 : s.offset))
                << "quality " << quality << ", offset " << s.offset;
        }
    }
}

TEST(Ladder, HistoryModeFollowsDriveAndQualityAndRecomputesTheStoredLogCosh) {
    struct Case {
        float drive;
        int quality;
        bool fast;
    };
    const Case cases[] = {{0.5f, 0, false}, {1.0f, 2, false}, {2.0f, 0, true},
                          {0.5f, 3, true},  {1.0f, 4, true},  {0.5f, 1, false}};
    for (const Case& c : cases) {
        Ladder m;
        m.quality_ = c.quality;
        m.setDrive(c.drive);
        m.reset();
        EXPECT_EQ(m.fastHistory_, c.fast) << c.drive << " at quality " << c.quality;
    }

    // Switching modes recomputes F of the stored argument with the new mode's function.
    Ladder m;
    m.prepare(contextAt(48000.0));
    m.setDrive(0.5f);
    m.setResonance(1.0f);
    for (int n = 0; n < 100; ++n) {
        const float in[2] = {float(0.9 * std::sin(0.05 * n)), 0.0f};
        float y;
        m.tick(in, &y);
    }
    const double u = m.prevU_;
    ASSERT_NE(u, 0.0);
    // The exact mode's history: log cosh of the stored argument in the exact-math build; elsewhere
    // its tanh, which the series solve carries from step to step.
    if (vn::fast_math::kExact)
        EXPECT_EQ(m.prevF_, vn::FastNonlinearTable::exactLogCosh(u));
    else
        EXPECT_NEAR(m.prevT_, std::tanh(u), 1e-15);
    m.setDrive(2.0f);
    double f, t;
    Ladder::fastTable().logCoshTanh(u, f, t);
    EXPECT_TRUE(m.fastHistory_);
    EXPECT_EQ(m.prevF_, f);
    m.setDrive(0.5f);
    EXPECT_FALSE(m.fastHistory_);
    EXPECT_EQ(m.prevF_, vn::FastNonlinearTable::exactLogCosh(u));
    EXPECT_EQ(m.prevT_, std::tanh(u));
}

// A bright input at a low cutoff leaves the series' reach nearly every step; the log cosh the
// series path carries from one such step to the next stays that of its argument (no drift).
TEST(Ladder, LogCoshCarriedBeyondTheSeriesStaysTheArgumentsOwn) {
    if (vn::fast_math::kExact) GTEST_SKIP() << "the quotient path keeps log cosh of every argument";
    Ladder m;
    m.prepare(contextAt(96000.0));
    m.setCutoff(350.0);
    m.setResonance(0.3f);
    m.setPoles(2);
    m.setHighpass(true);
    int far = 0, carried = 0;
    for (int n = 0; n < 20000; ++n) {
        const double before = m.prevU_;
        const float in[2] = {float(1.5 * std::sin(2.0 * kPi * 0.21 * n) + 0.4 * std::sin(0.003 * n)), 0.0f};
        float y;
        m.tick(in, &y);
        if (std::fabs(m.prevU_ - before) > vn::adaa_detail::TanhSeries::kReach) ++far;
        if (m.prevFArg_ != m.prevU_) continue;
        ++carried;
        ASSERT_NEAR(m.prevF_, vn::FastNonlinearTable::exactLogCosh(m.prevU_), 1e-15 * (1.0 + std::fabs(m.prevU_)))
            << "step " << n;
    }
    EXPECT_GT(far, 15000);
    EXPECT_GT(carried, 15000);
}

TEST(Ladder, ZeroInputFromResetIsExactSilenceAtEveryQuality) {
    for (int quality = 0; quality <= 4; ++quality) {
        for (const ResponseCase& rc : kResponses) {
            Ladder m;
            m.prepare(contextAt(44100.0));
            m.setQuality(quality);
            m.setResonance(4.2f);
            m.setDrive(3.0f);
            m.setThickness(1.0f);
            m.setPoles(rc.poles);
            m.setHighpass(rc.highpass);
            m.bandpass_ = rc.bandpass;
            for (int n = 0; n < 500; ++n) {
                const float in[2] = {0.0f, float(std::sin(0.01 * n))};
                float y;
                m.tick(in, &y);
                ASSERT_EQ(y, 0.0f) << rc.name << " at quality " << quality;
            }
        }
    }
}

TEST(Ladder, OutputIsBoundedAfterTheMakeup) {
    // Drive 0.1 gives makeup 10: the high-pass passes a step's saturated edge at ~10 before the clamp.
    Ladder m;
    m.prepare(contextAt(48000.0));
    m.setHighpass(true);
    m.setDrive(0.1f);
    m.setResonance(4.2f);
    float peak = 0.0f;
    for (int n = 0; n < 4800; ++n) {
        const float in[2] = {(n / 100) % 2 ? 60.0f : -60.0f, 0.0f};
        float y;
        m.tick(in, &y);
        ASSERT_LE(std::fabs(y), Ladder::kMakeupLimit);
        peak = std::fmax(peak, std::fabs(y));
    }
    EXPECT_EQ(peak, 4.9999995f);
}

TEST(Ladder, NewtonSolveConvergesWithinItsLimit) {
    struct Case {
        double y0, base, k;
        bool fast;
    };
    const Case cases[] = {{0.0, 0.3, 4.2, false}, {0.5, -2.0, 4.2, true}, {-1.0, 50.0, 3.0, false},
                          {0.0, 1e-3, 0.0, true}};
    const double g = 0.2, g4 = g * g * g * g, S = 0.1, uPrev = 0.05;
    const double fPrev = vn::FastNonlinearTable::exactLogCosh(uPrev);
    for (const Case& c : cases) {
        const Ladder::NewtonResult r = Ladder::solveStage4(c.y0, c.base, c.k, g4, S, uPrev, fPrev, c.fast);
        ASSERT_LE(r.steps, Ladder::kMaxNewtonSteps);
        double t, dt;
        Ladder::adaa1(c.base - c.k * r.y, uPrev, fPrev, c.fast, t, dt);
        // r'(y) >= 1, so the residual is at most the last step, below the tolerance.
        EXPECT_LT(std::fabs(r.y - g4 * t - S), Ladder::kNewtonTolerance) << c.base;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Ladder::solveStage4(0.0, nan, 1.0, g4, S, uPrev, fPrev, false).steps, Ladder::kMaxNewtonSteps);
}

TEST(Ladder, NonFiniteInputAtQualityZeroIsForgotten) {
    Ladder m;
    m.prepare(contextAt(48000.0));
    m.setQuality(0);
    m.setResonance(2.0f);
    (void)vn::test::settledOutput(m, 0.3f, 50);
    const float nan[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    float y;
    m.tick(nan, &y);
    EXPECT_TRUE(std::isnan(y));
    for (double s : m.s_) EXPECT_EQ(s, 0.0);
    EXPECT_TRUE(std::isfinite(vn::test::settledOutput(m, 0.3f, 1)));
}

// A fault in one stage state or in the kept saturator argument (a blow-up, a denormal left by a
// decay into silence) is gone after the next tick, on the exact and on the series path.
TEST(Ladder, GuardClearsFaultyStateAfterOneTick) {
    const double faults[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             1e-310, -1e-31};
    const auto kept = [](double v) { return v == 0.0 || (std::fabs(v) >= 1e-30 && std::isfinite(v)); };
    for (int quality : {0, 2}) {
        for (double f : faults) {
            for (int at = 0; at <= 4; ++at) {
                Ladder m;
                m.prepare(contextAt(48000.0));
                m.setQuality(quality);
                m.setResonance(1.0f);
                (at < 4 ? m.s_[std::size_t(at)] : m.prevU_) = f;
                const float silence[2] = {0.0f, 0.0f};
                float y;
                m.tick(silence, &y);
                for (double s : m.s_) EXPECT_TRUE(kept(s)) << quality << " " << f << " at " << at << ": " << s;
                EXPECT_TRUE(kept(m.prevU_)) << quality << " " << f << " at " << at << ": " << m.prevU_;
                EXPECT_TRUE(std::isfinite(vn::test::settledOutput(m, 0.3f, 1))) << quality << " " << f;
            }
        }
    }
}

TEST(Ladder, SettersClampAndThicknessNeedsResonance) {
    Ladder m;
    m.setCutoff(5.0);
    EXPECT_EQ(m.cutoff_, 20.0);
    m.setCutoff(30000.0);
    EXPECT_EQ(m.cutoff_, 20000.0);
    m.setResonance(-1.0f);
    EXPECT_EQ(m.resonance_, 0.0f);
    m.setResonance(9.0f);
    EXPECT_EQ(m.resonance_, 4.2f);
    m.setDrive(0.0f);
    EXPECT_EQ(m.drive_, 0.1f);
    m.setDrive(1000.0f);
    EXPECT_EQ(m.drive_, 100.0f);
    const int poles[][2] = {{-3, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {7, 4}};
    for (const auto& p : poles) {
        m.setPoles(p[0]);
        EXPECT_EQ(m.poles_, p[1]) << p[0];
    }

    Ladder t;
    t.setThickness(0.5f);
    EXPECT_FALSE(t.makeTickCoefficients(0.0, 48000.0).thicknessActive);
    EXPECT_EQ(t.coeffs_.preEmphasisAmount, 0.0);
    t.setResonance(1.0f);
    EXPECT_TRUE(t.makeTickCoefficients(0.0, 48000.0).thicknessActive);
    EXPECT_GT(t.coeffs_.preEmphasisAmount, 0.0);
}

TEST(Ladder, TicksAllocateNothingAtAnyQuality) {
    for (int quality = 0; quality <= 4; ++quality) {
        Ladder m;
        m.prepare(contextAt(48000.0));
        m.setQuality(quality);
        m.setDrive(quality % 2 ? 3.0f : 0.5f);  // both history modes
        m.setResonance(3.0f);
        m.setThickness(0.5f);
        vn::test::AllocGuard guard;
        vn::test::tickSweep(m, 1000);
        EXPECT_EQ(guard.count(), 0u) << quality;
    }
}

}  // namespace
