// The modulation slot: line sizes per rate, the chorus and flanger delays, the phaser's centre,
// stability at full feedback, the stereo spread, mix 0, ENSEMBLE pass-through, the limiter and
// the rest test, and no allocation per sample.

#include "fx/modulation.h"

#include "fx/chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "alloc_guard.h"
#include "filter_measure.h"
#include "test_context.h"
#include "test_constants.h"
#include "white_noise.h"

namespace vn {
namespace {

using test::contextAt;

using vn::test::kRate;

// Settings first, so prepare starts the glides at them.
std::unique_ptr<Modulation> engaged(Modulation::Mode mode, float depth, float feedback, float mix, double rate = kRate) {
    auto m = std::make_unique<Modulation>();
    m->bypassed_ = 0;
    m->setMode(static_cast<float>(mode));
    m->setDepth(depth);
    m->setFeedback(feedback);
    m->setMix(mix);
    m->prepare(contextAt(rate));
    return m;
}

using vn::test::noise;

TEST(Modulation, LineHoldsThirtyMillisecondsAsAPowerOfTwo) {
    struct Case {
        double rate;
        int size;
    };
    const Case cases[] = {{500.0, 64}, {22050.0, 1024}, {44100.0, 2048}, {48000.0, 2048}, {96000.0, 4096}, {192000.0, 8192}};
    for (const Case& c : cases) {
        Modulation m;
        m.prepare(contextAt(c.rate));
        for (const auto& ch : m.channels_) {
            EXPECT_EQ(ch.size, c.size) << c.rate;
            EXPECT_EQ(ch.buf.size(), static_cast<std::size_t>(c.size)) << c.rate;
        }
        EXPECT_EQ(m.sampleRate_, std::max(c.rate, 1000.0));
    }
}

TEST(Modulation, ChorusAtDepthZeroDelaysBySeventeenAndAHalfMilliseconds) {
    auto m = engaged(Modulation::kChorus, 0.0f, 0.0f, 0.5f);
    std::vector<float> y(1000);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = m->process(i == 0 ? 1.0f : 0.0f);
    // 840 samples at 48 kHz: the interpolator is exact on a whole delay (to the rounding of 0.0175 r).
    for (std::size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], i == 0 || i == 840 ? 0.5f : 0.0f, 1e-9) << i;
    EXPECT_NEAR(m->delayNow(), 840.0, 1e-9);
}

TEST(Modulation, DelaysSwingOverTheirRangesAtFullDepth) {
    struct Case {
        Modulation::Mode mode;
        double lowMs, highMs;
    };
    const Case cases[] = {{Modulation::kChorus, 5.0, 30.0}, {Modulation::kFlanger, 0.1, 10.0}};
    for (const Case& c : cases) {
        auto m = engaged(c.mode, 1.0f, 0.0f, 0.5f);
        m->setRate(10.0f);
        double lo = 1e9, hi = 0.0;
        for (int i = 0; i < 4800; ++i) {
            m->process(0.0f);
            lo = std::min(lo, m->delayNow());
            hi = std::max(hi, m->delayNow());
        }
        EXPECT_NEAR(lo / kRate * 1000.0, c.lowMs, 0.001) << c.mode;
        EXPECT_NEAR(hi / kRate * 1000.0, c.highMs, 0.001) << c.mode;
    }
}

TEST(Modulation, PhaserCentresOnTheGeometricMeanOfItsRange) {
    // At depth 0 every all-pass turns at 447.2 Hz: four stages give 360 degrees there (the wet
    // adds to the dry) and 180 degrees at tan(22.5 deg) x 447.2 Hz (a notch).
    const double centre = std::exp(Modulation::kSweepCentre);
    EXPECT_NEAR(centre, 447.2136, 1e-3);
    EXPECT_NEAR(std::exp(Modulation::kSweepCentre + Modulation::kSweepSpan), 2000.0, 1e-6);
    EXPECT_NEAR(std::exp(Modulation::kSweepCentre - Modulation::kSweepSpan), 100.0, 1e-6);
    auto m = engaged(Modulation::kPhaser, 0.0f, 0.0f, 0.5f);
    std::vector<double> h(16384);
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = m->process(i == 0 ? 1.0f : 0.0f);
    EXPECT_NEAR(std::abs(test::spectrumAt(h, centre, kRate)), 1.0, 1e-4);
    EXPECT_LT(std::abs(test::spectrumAt(h, centre * std::tan(3.14159265358979 / 8.0), kRate)), 1e-3);
}

TEST(Modulation, FullFeedbackStaysStableAndDiesAway) {
    struct Case {
        Modulation::Mode mode;
        float feedback;
        int stages;
    };
    const Case cases[] = {{Modulation::kFlanger, 1.0f, 0}, {Modulation::kFlanger, -1.0f, 0}, {Modulation::kPhaser, -1.0f, 3},
                          {Modulation::kPhaser, 1.0f, 3}};
    for (const Case& c : cases) {
        auto m = engaged(c.mode, 1.0f, c.feedback, 1.0f);
        m->setStages(static_cast<float>(c.stages));
        std::uint32_t seed = 7;
        float peak = 0.0f;
        for (int i = 0; i < 4800; ++i) peak = std::max(peak, std::fabs(m->process(noise(seed))));
        EXPECT_LT(peak, 4.0f) << c.mode << " fb " << c.feedback;
        int n = 0;
        while (!m->restedWhileSilent() && n < 20 * static_cast<int>(kRate)) {
            m->process(0.0f);
            ++n;
        }
        // Rest needs every state at exactly 0 (below 1e-30): the phaser's loop at its low corner,
        // some 400 samples round at 0.85, takes seconds to get there.
        EXPECT_TRUE(m->restedWhileSilent()) << c.mode << " fb " << c.feedback;
        EXPECT_LT(n, 8 * static_cast<int>(kRate)) << c.mode << " fb " << c.feedback;
    }
}

TEST(Modulation, RestsOnlyOnceTheLineHoldsOnlyZeros) {
    auto m = engaged(Modulation::kChorus, 0.5f, 0.0f, 0.5f);
    m->process(0.25f);
    int n = 0;
    while (!m->restedWhileSilent()) {
        m->process(0.0f);
        ++n;
    }
    EXPECT_EQ(n, m->channels_[0].size);
    // A silent step moves the sweep but not the line.
    const int write = m->channels_[0].writeIndex;
    const double phase = m->sinePhase_;
    m->advanceSilent();
    EXPECT_EQ(m->channels_[0].writeIndex, write);
    EXPECT_DOUBLE_EQ(m->sinePhase_, phase + 0.5 / kRate);
    EXPECT_TRUE(m->restedWhileSilent());
}

TEST(Modulation, LimiterHoldsTheWetAtItsCeilingAndOpensFullyAfterwards) {
    // Feedback drives the flanger's loop far above the ceiling; the limited wet meets it.
    auto m = engaged(Modulation::kFlanger, 0.5f, 1.0f, 1.0f);
    for (int i = 0; i < 4800; ++i) m->process(i % 200 < 100 ? 50.0f : -50.0f);
    // The gain drops at once to what a sample needs and recovers by an 80 ms step, so a sample
    // just quieter than the last can pass the ceiling by that step (well under 5 % here).
    EXPECT_LT(m->limiterGain_, 0.5f);
    EXPECT_LE(m->outputMeter_.peak, Modulation::kWetCeiling * 1.05f);
    // After silence the gain returns to exactly 1 (a float recovery alone would stall short of it),
    // so the slot can rest again.
    int n = 0;
    while (!m->restedWhileSilent() && n < 10 * static_cast<int>(kRate)) {
        m->process(0.0f);
        ++n;
    }
    EXPECT_EQ(m->limiterGain_, 1.0f);
    EXPECT_TRUE(m->restedWhileSilent());
}

TEST(Modulation, ChainFallsAsleepAgainAfterTheSlotHasLimited) {
    auto chain = std::make_unique<FxChain>();
    FxChain& c = *chain;
    c.prepare(contextAt(kRate));
    c.modulation_.bypassed_ = 0;
    c.modulation_.setMode(static_cast<float>(Modulation::kFlanger));
    c.modulation_.setFeedback(1.0f);
    c.setIdlePermitted(true);
    for (int i = 0; i < 4800; ++i) c.process(i % 200 < 100 ? 50.0f : -50.0f);
    ASSERT_LT(c.modulation_.limiterGain_, 0.5f);
    int n = 0;
    while (!c.asleep_ && n < 10 * static_cast<int>(kRate)) {
        c.process(0.0f);
        ++n;
    }
    EXPECT_TRUE(c.asleep_);
}

TEST(Modulation, MixZeroReturnsTheDryInputButStillMeters) {
    auto m = engaged(Modulation::kFlanger, 1.0f, 0.5f, 0.0f);
    std::uint32_t seed = 3;
    for (int i = 0; i < 2000; ++i) {
        const float x = noise(seed);
        ASSERT_EQ(m->process(x), x) << i;
    }
    EXPECT_EQ(m->outputMeter_.count, 2000u);
    EXPECT_GT(m->outputMeter_.peak, 0.0f);
}

TEST(Modulation, SpreadOffsetsTheRightSweep) {
    // Spread 0: identical channels; spread 1: the right sweep a quarter cycle (1200 samples at
    // 10 Hz) ahead of the left, so a mono input comes out as a stereo pair.
    for (Modulation::Mode mode : {Modulation::kChorus, Modulation::kFlanger, Modulation::kPhaser}) {
        for (float spread : {0.0f, 1.0f}) {
            auto m = engaged(mode, 1.0f, 0.3f, 1.0f);
            m->setRate(10.0f);
            m->setSpread(spread);
            std::vector<double> left, right;
            std::uint32_t seed = 11;
            float maxDiff = 0.0f;
            for (int i = 0; i < 4800; ++i) {
                float l = noise(seed), r = l;
                m->processStereo(l, r);
                maxDiff = std::max(maxDiff, std::fabs(l - r));
                left.push_back(m->channels_[0].delayNow);
                right.push_back(m->channels_[1].delayNow);
            }
            if (spread == 0.0f) {
                EXPECT_EQ(maxDiff, 0.0f) << mode;
            } else {
                EXPECT_GT(maxDiff, 0.01f) << mode;
                if (mode != Modulation::kPhaser) {
                    for (std::size_t i = 0; i + 1200 < left.size(); i += 97)
                        EXPECT_NEAR(right[i], left[i + 1200], 1e-6) << mode << " " << i;
                }
            }
        }
    }
}

TEST(Modulation, EnsembleModeAndBypassPassTheInputAndRest) {
    auto m = engaged(Modulation::kChorus, 0.5f, 0.0f, 0.5f);
    m->process(0.5f);
    m->setMode(static_cast<float>(Modulation::kEnsemble));
    EXPECT_TRUE(m->restedWhileSilent());
    EXPECT_EQ(m->process(0.3f), 0.3f);
    float l = 0.1f, r = -0.2f;
    m->processStereo(l, r);
    EXPECT_EQ(l, 0.1f);
    EXPECT_EQ(r, -0.2f);
    // A mode change has cleared the lines: back in CHORUS the slot rests at once.
    m->setMode(static_cast<float>(Modulation::kChorus));
    EXPECT_TRUE(m->restedWhileSilent());
    m->bypassed_ = 1;
    EXPECT_EQ(m->process(0.3f), 0.3f);
}

TEST(Modulation, RandomShapesBlendTheRightPairBySpread) {
    auto m = engaged(Modulation::kChorus, 1.0f, 0.0f, 1.0f);
    m->setLfoShape(static_cast<float>(Lfo::kDrunk));
    m->setRate(5.0f);
    m->setSpread(0.0f);
    for (int i = 0; i < 2000; ++i) {
        float l = 0.1f, r = 0.1f;
        m->processStereo(l, r);
        ASSERT_EQ(l, r) << i;
    }
}

TEST(Modulation, SeededSweepsRenderAlikeAfterEveryPrepare) {
    auto m = engaged(Modulation::kFlanger, 1.0f, 0.5f, 1.0f);
    m->setLfoShape(static_cast<float>(Lfo::kRandom));
    m->setRate(10.0f);
    m->setSpread(1.0f);
    std::vector<float> first;
    for (int pass = 0; pass < 2; ++pass) {
        m->prepare(contextAt(kRate));
        std::uint32_t seed = 21;
        for (int i = 0; i < 4800; ++i) {
            float l = noise(seed), r = l;
            m->processStereo(l, r);
            if (pass == 0) {
                first.push_back(l);
                first.push_back(r);
            } else {
                ASSERT_EQ(l, first[2 * static_cast<std::size_t>(i)]) << i;
                ASSERT_EQ(r, first[2 * static_cast<std::size_t>(i) + 1]) << i;
            }
        }
    }
}

TEST(Modulation, EveryModeAndShapeRunsWithoutAllocating) {
    for (int mode = Modulation::kChorus; mode <= Modulation::kPhaser; ++mode) {
        for (int shape = Lfo::kSine; shape <= Lfo::kRossler; ++shape) {
            auto m = engaged(Modulation::Mode(mode), 1.0f, -0.7f, 0.5f);
            m->setLfoShape(static_cast<float>(shape));
            m->setSpread(0.6f);
            m->setRate(7.0f);
            m->setStages(3.0f);
            std::uint32_t seed = 5;
            test::AllocGuard guard;
            float peak = 0.0f;
            m->process(std::nanf(""));
            for (int i = 0; i < 2400; ++i) {
                float l = noise(seed), r = noise(seed);
                m->processStereo(l, r);
                peak = std::max({peak, std::fabs(l), std::fabs(r), std::fabs(m->process(l))});
                m->advanceSilent();
            }
            EXPECT_EQ(guard.count(), 0u) << mode << " " << shape;
            EXPECT_TRUE(std::isfinite(peak)) << mode << " " << shape;
            EXPECT_LT(peak, 4.0f) << mode << " " << shape;
        }
    }
}

}  // namespace
}  // namespace vn
