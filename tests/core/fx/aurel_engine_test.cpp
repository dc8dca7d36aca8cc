// The reverb engine: construction and reset, the processing laws with their numbers (equal-power
// mix, freeze, shimmer quantising, the limiter, gated and reverse envelopes with the reverse swell's
// restart free of clicks, the mode crossfade), and one-sample calls giving what one long call gives.

#include "fx/aurel_engine.h"
#include "test_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace aurelis {
namespace {

using vn::test::kRate;
constexpr std::uint32_t kSeed = 0x41555253u;

std::unique_ptr<Engine> make(const Params& p) {
    auto e = std::make_unique<Engine>(kRate, p, kSeed);
    e->reset();
    return e;
}

// Runs n samples of a constant (or an impulse when `impulse`), returns the largest |output|.
double run(Engine& e, int n, float level, bool impulse = false, std::vector<float>* outL = nullptr) {
    double peak = 0.0;
    for (int i = 0; i < n; ++i) {
        const float x = impulse ? (i == 0 ? level : 0.0f) : level;
        float l, r;
        e.process(&x, &x, &l, &r, 1);
        peak = std::max({peak, std::fabs(double(l)), std::fabs(double(r))});
        if (outL != nullptr) outL->push_back(l);
    }
    return peak;
}

TEST(AurelEngine, ConstructionTakesItsStartFromTheBlock) {
    Params p;
    p.mix = 0.5;
    p.output = -6.0;
    p.width = 0.4;
    p.predelay = 100.0;
    p.mode = 12;  // behaves as the last mode
    const auto e = make(p);
    EXPECT_EQ(e->activeMode_, 9);
    EXPECT_NEAR(e->dryNow_, 0.70710678, 1e-8);
    EXPECT_NEAR(e->wetNow_, 0.70710678, 1e-8);
    EXPECT_NEAR(e->outputNow_, std::pow(10.0, -6.0 / 20.0), 1e-12);
    EXPECT_EQ(e->widthNow_, 0.4);
    EXPECT_EQ(e->predelayNow_, 4800.0);
    EXPECT_EQ(e->predelayLength_, 148808);
    ASSERT_EQ(e->modes_.size(), 10u);
    EXPECT_EQ(e->modes_[kRealRoom].taps.size(), 64u);
    EXPECT_EQ(e->modes_[kHall].taps.size(), 6u);
    EXPECT_EQ(e->modes_[kHall].taps[0].targetL, std::floor(8.1 * 48.0 + 0.5));
    EXPECT_EQ(e->shifters_[0]->window, 7680);
    EXPECT_EQ(e->shifters_[0]->buffer.size(), 7680u + 2400u + 8u);
}

TEST(AurelEngine, EqualPowerMixAndDryPassage) {
    Params p;
    p.mix = 0.5;
    const auto e = make(p);
    run(*e, 1, 0.0f);
    EXPECT_NEAR(e->derived_.dryTarget, 0.7071, 1e-4);
    EXPECT_NEAR(e->derived_.wetTarget, 0.7071, 1e-4);
    // Mix 0: only the dry input, times the output gain.
    Params dry;
    dry.mix = 0.0;
    dry.output = -6.0;
    const auto d = make(dry);
    const float x = 0.3f;
    float l, r;
    for (int i = 0; i < 2000; ++i) d->process(&x, &x, &l, &r, 1);
    EXPECT_NEAR(l, 0.3 * std::pow(10.0, -6.0 / 20.0), 1e-7);
    EXPECT_NEAR(r, l, 1e-9);
}

TEST(AurelEngine, FreezeHoldsTheTankAndShutsItsInputs) {
    Params p;
    p.mix = 1.0;
    p.decay = 0.5;
    p.shimmer = 0.7;
    const auto e = make(p);
    run(*e, 4800, 0.2f);
    e->params_.freeze = 1.0;
    run(*e, 1, 0.0f);
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(e->derived_.lowGain[j], 0.999999);
        EXPECT_EQ(e->derived_.highGain[j], 0.999999);
    }
    EXPECT_EQ(e->derived_.shimmerGain, 0.0);
    // A held tail barely fades over a second, though the decay is half a second; new input is not taken.
    std::vector<float> out;
    run(*e, 48000, 0.0f, false, &out);
    const auto rms = [&](std::size_t from) {
        double s = 0.0;
        for (std::size_t i = from; i < from + 4800; ++i) s += double(out[i]) * out[i];
        return std::sqrt(s / 4800.0);
    };
    EXPECT_GT(rms(43200), 0.3 * rms(4800));
    e->params_.freeze = 0.0;
    run(*e, 1, 0.0f);
    EXPECT_LT(e->derived_.lowGain[0], 0.9);
    EXPECT_NEAR(e->derived_.shimmerGain, 1.4, 1e-12);
}

TEST(AurelEngine, ShimmerPitchesSnapToTheScale) {
    struct Case {
        double pitch, pitch2, scale, ratio1, ratio2;
    };
    const Case cases[] = {
        {3, 0, 1, std::pow(2.0, 2.0 / 12.0), 2.0},                     // MAJOR: tie 2/4 takes 2
        {1, 0, 4, 1.0, 2.0},                                            // FIFTHS: 0
        {3, -3, 1, std::pow(2.0, 2.0 / 12.0), std::pow(2.0, -2.0 / 12.0)},
        {3, 0, 0, std::pow(2.0, 3.0 / 12.0), 2.0},                     // CHROMATIC: as set
        {6, 0, 3, std::pow(2.0, 7.0 / 12.0), 2.0},                     // PENTATONIC: nearest is 7
    };
    for (const Case& c : cases) {
        Params p;
        p.shimPitch = c.pitch;
        p.shimPitch2 = c.pitch2;
        p.shimScale = c.scale;
        const auto e = make(p);
        run(*e, 1, 0.0f);
        EXPECT_NEAR(e->shifters_[0]->ratio, c.ratio1, 1e-12) << c.pitch << " " << c.scale;
        EXPECT_NEAR(e->shifters_[2]->ratio, c.ratio2, 1e-12) << c.pitch2 << " " << c.scale;
        EXPECT_EQ(e->derived_.secondVoice, c.pitch2 != 0.0);
    }
}

TEST(AurelEngine, LimiterHoldsALoudWetSignalNearTheCeiling) {
    Params p;
    p.mix = 1.0;
    p.wetGain = 12.0;
    p.earlyLate = 0.0;  // the early field alone: a steady, loud wet signal
    p.decay = 20.0;
    const auto e = make(p);
    const double peak = run(*e, 24000, 1.0f);
    EXPECT_GT(peak, 0.9);
    EXPECT_LT(peak, 0.98 + 0.01);
}

TEST(AurelEngine, VintageQuantisesAndDampsAtLeastItsFloor) {
    Params p;
    p.mode = kVintage;
    p.damping = 0.0;
    const auto e = make(p);
    run(*e, 1, 0.0f);
    EXPECT_EQ(e->derived_.quantSteps, 1024.0);
    EXPECT_EQ(e->derived_.dampCoeff, 0.35);
}

TEST(AurelEngine, EarlyLateBalance) {
    Params p;
    p.mix = 1.0;
    p.earlyLate = 0.0;
    const auto early = make(p);
    run(*early, 1, 0.0f);
    EXPECT_EQ(early->derived_.earlyGain, 1.0);
    EXPECT_EQ(early->derived_.lateGain, 0.0);
    EXPECT_GT(run(*early, 4800, 0.5f, true), 0.01);
    p.earlyBypass = 1.0;
    const auto none = make(p);
    EXPECT_LT(run(*none, 4800, 0.5f, true), 1e-12);  // nothing from the wet path (cos(pi/2) of dry only)
}

TEST(AurelEngine, DuckingOfZeroDecibelsNeverReducesTheWetSignal) {
    Params p;
    p.duck = 0.0;
    p.duckThresh = -60.0;
    const auto e = make(p);
    for (int i = 0; i < 4800; ++i) {
        run(*e, 1, 0.9f);
        ASSERT_EQ(e->duckGain_, 1.0);
    }
    p.duck = 12.0;
    const auto d = make(p);
    run(*d, 4800, 0.9f);
    EXPECT_NEAR(d->duckGain_, std::pow(10.0, -12.0 / 20.0), 1e-3);
}

// The gate opens on the key's peak above 0.008, holds for clamp(0.12 decay, 0.08, 1.2) s after it
// falls below, then closes with an 18 ms release.
TEST(AurelEngine, GateFollowsTheKeyPeakAndItsHold) {
    Params p;
    p.mode = kGated;
    p.decay = 2.0;  // hold 0.24 s
    const auto e = make(p);
    run(*e, 480, 0.0079f);  // below the threshold: stays shut
    EXPECT_EQ(e->gateEnv_, 0.0);
    run(*e, 480, 0.0081f);
    EXPECT_GT(e->gateEnv_, 0.99);
    const int hold = static_cast<int>(0.24 * kRate + 0.5);
    run(*e, hold - 1, 0.0f);
    EXPECT_GT(e->gateEnv_, 0.99);
    run(*e, static_cast<int>(0.018 * kRate) + 1, 0.0f);
    EXPECT_NEAR(e->gateEnv_, std::exp(-1.0), 0.01);
    run(*e, 9600, 0.0f);
    EXPECT_LT(e->gateEnv_, 1e-4);
}

TEST(AurelEngine, AfterResetTheEnvelopedModesWaitForTheirThresholds) {
    struct Case {
        int mode;
        float quiet, loud;
    };
    for (const Case& c : {Case{kGated, 0.0079f, 0.0081f}, Case{kReverse, 0.0119f, 0.0121f}}) {
        Params p;
        p.mode = c.mode;
        p.earlyBypass = 1.0;
        p.mix = 1.0;
        const auto e = make(p);
        EXPECT_LT(run(*e, 9600, c.quiet), 1e-12) << c.mode;  // the dry share at mix 1 is cos(pi/2)
        EXPECT_GT(run(*e, 9600, c.loud), 0.0) << c.mode;
    }
}

TEST(AurelEngine, ReverseSwellRisesRestartsAndFades) {
    Params p;
    p.mode = kReverse;
    p.decay = 4.0;  // swell 0.6 s, hold 1.0 s
    const auto e = make(p);
    run(*e, static_cast<int>(0.6 * kRate), 0.1f);
    EXPECT_NEAR(e->reverseEnv_, 1.0 - std::exp(-1.0), 0.01);
    // A sustained input swells again and again; each restart falls from above 0.98 to 0 in a straight
    // 10 ms line rather than in one step.
    const int drop = static_cast<int>(0.01 * kRate);
    int restarts = 0;
    for (int i = 0; i < static_cast<int>(6.0 * kRate); ++i) {
        const double before = e->reverseEnv_;
        run(*e, 1, 0.1f);
        if (before > 0.98 && e->reverseEnv_ < before) {
            ++restarts;
            const double step = before - e->reverseEnv_;
            for (int k = 1; k < drop; ++k) {
                const double was = e->reverseEnv_;
                run(*e, 1, 0.1f);
                ASSERT_NEAR(was - e->reverseEnv_, step, 1e-9) << k;
            }
            EXPECT_EQ(e->reverseEnv_, 0.0);
            i += drop - 1;
        }
    }
    EXPECT_GE(restarts, 2);
    // Quiet: once the hold ends the swell fades with a 0.5 s time constant.
    run(*e, static_cast<int>(1.0 * kRate) + 1, 0.0f);
    const double start = e->reverseEnv_;
    run(*e, static_cast<int>(0.5 * kRate), 0.0f);
    EXPECT_NEAR(e->reverseEnv_ / start, std::exp(-1.0), 0.01);
}

// The largest ratio, over y, of a sample's second difference to the RMS of the second differences
// in the 20 ms around it (a few samples either side left out): a step in the signal stands far
// above its neighbours, a smooth one does not.
double worstClick(const std::vector<float>& y) {
    const int n = static_cast<int>(y.size());
    const auto at = [](int i) { return static_cast<std::size_t>(i); };
    std::vector<double> sq(at(n) + 1, 0.0), d(at(n), 0.0);
    for (int i = 2; i < n; ++i) d[at(i)] = double(y[at(i)]) - 2.0 * y[at(i - 1)] + y[at(i - 2)];
    for (int i = 0; i < n; ++i) sq[at(i) + 1] = sq[at(i)] + d[at(i)] * d[at(i)];
    const int half = 480, gap = 4;
    double worst = 0.0;
    for (int i = half; i + half < n; ++i) {
        const double around = sq[at(i + half)] - sq[at(i + gap)] + sq[at(i - gap)] - sq[at(i - half)];
        const double rms = std::sqrt(around / (2.0 * (half - gap)));
        if (rms > 0.0) worst = std::max(worst, std::fabs(d[at(i)]) / rms);
    }
    return worst;
}

TEST(AurelEngine, ReverseSwellsRestartWithoutAClick) {
    Params p;
    p.mode = kReverse;
    p.decay = 2.2;  // a swell every 1.29 s under a held chord
    p.mix = 0.35;
    const auto e = make(p);
    std::vector<float> out;
    for (int i = 0; i < static_cast<int>(4.0 * kRate); ++i) {
        double x = 0.0;
        for (const double hz : {220.0, 277.2, 329.6}) x += 0.1 * std::sin(2.0 * std::numbers::pi * hz * i / kRate);
        const auto in = static_cast<float>(x);
        float l, r;
        e->process(&in, &in, &l, &r, 1);
        out.push_back(l);
    }
    EXPECT_LT(worstClick(out), 8.0);
}

TEST(AurelEngine, ModeSwitchFadesFromTheHeldPairIntoAnEmptyTank) {
    Params p;
    p.mix = 1.0;
    const auto e = make(p);
    run(*e, 4800, 0.3f);
    const double held = e->lastOut_[0];
    e->params_.mode = kPlate;
    float l, r;
    const float z = 0.0f;
    e->process(&z, &z, &l, &r, 1);
    EXPECT_EQ(e->activeMode_, kPlate);
    const double step = 1.0 / (0.025 * kRate);
    EXPECT_NEAR(e->modeFade_, step, 1e-12);
    // The new tank is empty and the input is silent: the output is the held pair's share alone.
    EXPECT_NEAR(l, held * (1.0 - step), 1e-6);
    run(*e, static_cast<int>(0.025 * kRate), 0.0f);
    EXPECT_EQ(e->modeFade_, 1.0);
}

// Whatever the modes before it left ringing, a mode switched to starts from silence: once the
// held pair has faded, silent input gives silence (the output filters' last 1e-20 or so aside),
// through a round of every mode and back.
TEST(AurelEngine, EveryModeSwitchedToStartsSilentWhateverRangBefore) {
    Params p;
    p.mix = 1.0;
    p.mode = kHall;
    const auto e = make(p);
    const int fade = static_cast<int>(0.025 * kRate) + 1;
    for (int step = 1; step <= kModeCount; ++step) {
        run(*e, 4800, 0.5f, true);                 // an impulse rings the mode's tank
        run(*e, 2400, 0.0f);                       // the pre-delay's memory runs out of it
        e->params_.mode = step % kModeCount;
        run(*e, fade, 0.0f);
        EXPECT_LT(run(*e, 9600, 0.0f), 1e-15) << "after switching to mode " << step % kModeCount;
    }
}

TEST(AurelEngine, OneSampleCallsMatchOneLongCall) {
    Params p;
    p.mix = 0.6;
    p.shimmer = 0.4;
    p.shimPitch2 = -5.0;
    p.shape = 0.4;
    p.drive = 6.0;
    p.duck = 6.0;
    p.clarity = 0.5;
    p.lowCut = 120.0;
    p.highCut = 9000.0;
    p.mode = kRealRoom;
    const auto a = make(p), b = make(p);
    constexpr int n = 6000;
    std::vector<float> inL(n), inR(n), la(n), ra(n);
    for (int i = 0; i < n; ++i) {
        inL[static_cast<std::size_t>(i)] = 0.4f * std::sin(0.01f * i);
        inR[static_cast<std::size_t>(i)] = i % 700 == 0 ? 0.8f : 0.0f;
    }
    a->process(inL.data(), inR.data(), la.data(), ra.data(), n);
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        float l, r;
        b->process(&inL[k], &inR[k], &l, &r, 1);
        ASSERT_EQ(l, la[k]) << i;
        ASSERT_EQ(r, ra[k]) << i;
    }
}

TEST(AurelEngine, ShapeBankIsBuiltForTheShapeInUse) {
    Params p;
    p.shape = 0.5;
    const auto e = make(p);
    run(*e, 1, 0.0f);
    const auto& st = e->modes_[kHall];
    EXPECT_EQ(st.bankShape, 0.5);
    EXPECT_NEAR(st.bank[0].delayL, st.bank[0].targetL * p.size, 1e-9);
    e->params_.shape = 0.8;
    run(*e, 1, 0.0f);
    EXPECT_EQ(st.bankShape, 0.8);
    EXPECT_NE(st.bank[0].delayL, st.bank[0].targetL * p.size);  // gliding to the new taps
    EXPECT_EQ(e->derived_.earlyCos, std::cos(3.14159265358979323846 / 2.0));
}

}  // namespace
}  // namespace aurelis
