// The wah: the circuit's resistance law and resonance at both ends of the treadle, the sweep laws
// of the other models, the octave shifts, the ENV follower's direction and its stop at -90 dB, a
// model change that keeps the signal state, the silent step and no allocation per sample.

#include "fx/wah.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "alloc_guard.h"
#include "filter_measure.h"
#include "test_context.h"
#include "test_constants.h"

namespace vn {
namespace {

using test::contextAt;

using vn::test::kRate;

std::unique_ptr<Wah> engaged(Wah::Model model, float pedal, double rate = kRate) {
    auto w = std::make_unique<Wah>();
    w->prepare(contextAt(rate));
    w->bypass_ = 0;
    w->setModel(model);
    w->setPedal(pedal);
    w->reset();  // the position and the treadle stand at the pedal
    return w;
}

std::vector<double> impulseResponse(Wah& w, int n) {
    std::vector<double> h(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) h[static_cast<std::size_t>(i)] = w.process(i == 0 ? 1.0f : 0.0f);
    return h;
}

// The frequency of the largest response between lo and hi, to about 0.5 Hz.
double peakHz(const std::vector<double>& h, double rate, double lo, double hi) {
    double best = lo, bestMag = 0.0;
    const auto scan = [&](double from, double to, double step) {
        for (double f = from; f <= to; f += step) {
            const double m = std::abs(test::spectrumAt(h, f, rate));
            if (m > bestMag) bestMag = m, best = f;
        }
    };
    scan(lo, hi, 10.0);
    scan(best - 10.0, best + 10.0, 0.5);
    return best;
}

TEST(Wah, VoiceResistanceFollowsTheResonance) {
    struct Case {
        float resonance;
        double ohms;
    };
    const Case cases[] = {{0.0f, 22000.0}, {0.75f, 22000.0 * std::sqrt(1.5)}, {1.5f, 33000.0}, {4.2f, 100000.0}, {9.0f, 100000.0}};
    for (const Case& c : cases) {
        Wah w;
        w.prepare(contextAt(kRate));
        w.setResonance(0.1f);  // away from each case, so every setting is a change
        w.setResonance(c.resonance);
        EXPECT_NEAR(w.voiceResistance_, c.ohms, 0.01) << c.resonance;
    }
}

TEST(Wah, CircuitResonatesAtTheTreadleEnds) {
    // The corner the meters show is the circuit's LC resonance; the measured peak of the whole
    // circuit (input branch and warping included) sits within 1.5 % of it.
    struct Case {
        float pedal;
        float lowShift;
        double hz;
    };
    const Case cases[] = {{0.0f, 0.0f, 451.7}, {1.0f, 0.0f, 2110.8}, {0.0f, 1.0f, 903.4}};
    for (const Case& c : cases) {
        auto w = engaged(Wah::kVox, c.pedal);
        w->setSweepLowOct(c.lowShift);
        w->reset();
        EXPECT_NEAR(w->cornerHz(), c.hz, 0.1) << c.pedal << " shift " << c.lowShift;
        const std::vector<double> h = impulseResponse(*w, 8192);  // rings out within 100 ms
        EXPECT_NEAR(peakHz(h, kRate, 200.0, 4000.0) / c.hz, 1.0, 0.015) << c.pedal << " shift " << c.lowShift;
    }
}

TEST(Wah, SweepLawsAtMidTreadle) {
    struct Case {
        Wah::Model model;
        double hz;
    };
    const Case cases[] = {{Wah::kMuTron, 800.0},        {Wah::kMorley, 948.683},    {Wah::kSynLadder, 848.528},
                          {Wah::Model(Wah::kSynLadder + 9), 848.528}, {Wah::kSynPro2, 848.528}};
    for (const Case& c : cases) {
        auto w = engaged(c.model, 0.5f);
        EXPECT_NEAR(w->cornerHz(), c.hz, 0.01) << c.model;
    }
}

TEST(Wah, StateVariableModelsPeakAtUnityOnTheSweepFrequency) {
    // MU-TRON's band-pass is scaled by its damping and MORLEY's boost is normalised: both peak at
    // 0 dB exactly at the sweep frequency; MORLEY lets the rest through at -20 log10 A.
    for (Wah::Model model : {Wah::kMuTron, Wah::kMorley}) {
        auto w = engaged(model, 0.5f);
        const double f = w->cornerHz();
        const std::vector<double> h = impulseResponse(*w, static_cast<int>(kRate));
        EXPECT_NEAR(test::toDb(std::abs(test::spectrumAt(h, f, kRate))), 0.0, 0.01) << model;
        if (model == Wah::kMorley) {
            const double a = 1.5 + 18.5 * (1.5 / 4.2);
            EXPECT_NEAR(test::toDb(std::abs(test::spectrumAt(h, 30.0, kRate))), -test::toDb(a), 0.1);
        }
    }
}

TEST(Wah, EnvelopeWithNegativeSensitivityMovesTheSweepDownAndSilenceReturnsIt) {
    auto w = engaged(Wah::kMuTron, 1.0f);
    w->setMode(Wah::kEnv);
    w->setSensitivity(-1.0f);
    const double top = w->cornerHz();
    for (int i = 0; i < 4800; ++i) w->process(0.8f * static_cast<float>(std::sin(0.05 * i)));
    EXPECT_LT(w->cornerHz(), 0.7 * top);
    for (int i = 0; i < 5 * static_cast<int>(kRate); ++i) w->process(0.0f);
    EXPECT_EQ(w->envelope_, 0.0f);
    EXPECT_DOUBLE_EQ(w->cornerHz(), top);
}

TEST(Wah, FollowerStopsBelowMinus90DecibelsWithNothingComingIn) {
    auto w = engaged(Wah::kVox, 0.5f);
    for (int i = 0; i < 480; ++i) w->process(0.5f);
    ASSERT_GT(w->envelope_, 0.1f);
    int n = 0;
    while ((w->envelope_ != 0.0f || w->peak_ != 0.0f) && n < 10 * static_cast<int>(kRate)) {
        w->advanceControl(0.0f);
        ++n;
    }
    // A 160 ms release from 0.5 to -90 dB takes about 1.7 s; an exponential would never end.
    EXPECT_EQ(w->envelope_, 0.0f);
    EXPECT_EQ(w->peak_, 0.0f);
    EXPECT_LT(n, 3 * static_cast<int>(kRate));
}

TEST(Wah, ModelChangeKeepsTheCircuitAndTheFollower) {
    auto w = engaged(Wah::kVox, 0.3f);
    for (int i = 0; i < 1000; ++i) w->process(0.3f * static_cast<float>(std::sin(0.07 * i)));
    const auto circuit = w->circuit_;
    const float envelope = w->envelope_;
    w->setModel(Wah::Model(5));
    w->setModel(Wah::kVox);
    EXPECT_EQ(w->circuit_, circuit);
    EXPECT_EQ(w->envelope_, envelope);
}

TEST(Wah, SilentStepSettlesTheGlidesAndThenStops) {
    auto w = engaged(Wah::kVox, 0.0f);
    for (int i = 0; i < 480; ++i) w->process(0.5f);
    w->setPedal(1.0f);  // the treadle conductance glides to the toe
    for (int i = 0; i < 10 * static_cast<int>(kRate); ++i) w->advanceSilent();
    EXPECT_EQ(w->envelope_, 0.0f);
    EXPECT_EQ(w->treadleConductance_, w->treadleConductanceTarget_);
    EXPECT_NEAR(w->cornerHz(), 2110.8, 0.1);
    // From rest a silent step changes nothing the next sample would read.
    const auto before = w->treadleConductance_;
    w->advanceSilent();
    EXPECT_EQ(w->treadleConductance_, before);
    EXPECT_EQ(w->controlCounter_, 0);
}

TEST(Wah, PairSharesTheSweepAndKeepsChannelsApart) {
    auto w = engaged(Wah::kMuTron, 0.5f);
    for (int i = 0; i < 2000; ++i) {
        float l = 0.2f * static_cast<float>(std::sin(0.03 * i)), r = 0.0f;
        w->processPair(l, r);
        ASSERT_EQ(r, 0.0f) << i;
    }
    w->bypass_ = 1;
    float l = 0.25f, r = -0.5f;
    w->processPair(l, r);
    EXPECT_EQ(l, 0.25f);
    EXPECT_EQ(r, -0.5f);
}

TEST(Wah, BadInputDoesNotLatchAndNothingAllocates) {
    for (int model = 0; model <= Wah::kSynPro2; ++model) {
        auto w = engaged(Wah::Model(model), 0.5f);
        w->setMode(Wah::kEnv);
        w->setSweepHighOct(1.0f);
        test::AllocGuard guard;
        w->process(std::nanf(""));
        w->process(1e30f);
        float y = 0.0f;
        for (int i = 0; i < 4800; ++i) {
            float l = 0.1f * static_cast<float>(std::sin(0.02 * i)), r = -l;
            w->processPair(l, r);
            y = w->process(l);
            w->advanceSilent();
        }
        EXPECT_EQ(guard.count(), 0u) << model;
        EXPECT_TRUE(std::isfinite(y)) << model;
        EXPECT_LT(std::fabs(y), 4.0f) << model;
    }
}

}  // namespace
}  // namespace vn
