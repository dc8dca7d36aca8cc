// The voice sample: a held note end to end, the one-sample lags, the feedback return curves, the
// output stage with its bends, the glitch dropouts and the real-time rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "alloc_guard.h"
#include "mod_matrix.h"
#include "voice.h"
#include "voice_test_patch.h"

namespace {

using vn::ModDestination;
using vn::ModSource;
using vn::toIndex;
using vn::test::defaultVoice;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(VoiceTick, HeldNoteSoundsAtItsPitch) {
    struct Case {
        int note;
        double rate;
        double hz;
    };
    for (const Case c : {Case{45, 48000.0, 110.0}, Case{57, 48000.0, 220.0}, Case{69, 96000.0, 440.0},
                         Case{81, 96000.0, 880.0}}) {
        SCOPED_TRACE(c.note);
        auto v = defaultVoice(c.rate);
        vn::test::openFilters(*v);
        v->noteOn(c.note, 1.0f, 0.0, 1);
        const auto attack = vn::test::renderVoice(*v, static_cast<std::size_t>(0.5 * c.rate));
        const auto held = vn::test::renderVoice(*v, static_cast<std::size_t>(0.5 * c.rate));
        float peak = 0.0f;
        for (float x : attack) ASSERT_TRUE(std::isfinite(x));
        for (float x : held) {
            ASSERT_TRUE(std::isfinite(x));
            peak = std::max(peak, std::fabs(x));
        }
        // The saw at the sustain level 0.7, with the band-limiting overshoot of its edge.
        EXPECT_GT(peak, 0.5f);
        EXPECT_LT(peak, 1.0f);
        EXPECT_NEAR(vn::test::zeroCrossingHz(held, c.rate), c.hz, c.hz * 1e-4);
        EXPECT_TRUE(v->busy());

        // The release (0.15 s) silences the voice and frees it.
        v->noteOff();
        vn::test::renderVoice(*v, static_cast<std::size_t>(1.5 * c.rate));
        EXPECT_FALSE(v->busy());
        EXPECT_EQ(v->tick(), 0.0f);
    }
}

// The same note through the default patch as it stands (1200 Hz, resonance 0.6, Env 2 closing
// the cutoff): finite, within the output limit and still at the note's pitch.
TEST(VoiceTick, HeldNoteThroughTheDefaultPatch) {
    for (const int note : {45, 69, 81}) {
        SCOPED_TRACE(note);
        const double rate = 48000.0;
        const double hz = 440.0 * std::exp2((note - 69) / 12.0);
        auto v = defaultVoice(rate);
        v->noteOn(note, 1.0f, 0.0, 1);
        vn::test::renderVoice(*v, static_cast<std::size_t>(0.5 * rate));
        const auto held = vn::test::renderVoice(*v, static_cast<std::size_t>(0.5 * rate));
        float peak = 0.0f;
        for (float x : held) {
            ASSERT_TRUE(std::isfinite(x));
            peak = std::max(peak, std::fabs(x));
        }
        EXPECT_GT(peak, 0.1f);
        EXPECT_LT(peak, 1.0f);
        // The closing cutoff adds a slowly growing phase delay, so the crossings run a hair late.
        EXPECT_NEAR(vn::test::zeroCrossingHz(held, rate), hz, hz * 5e-4);
    }
}

TEST(VoiceTick, WithoutModulationTheOutputIsVca1TimesTheLevels) {
    auto v = defaultVoice();
    v->noteOn(60, 0.5f, 0.0, 1);
    v->velEnvLevel_[0] = 0.5f;
    v->applyVelocity(0.5f);  // ve = 0.75
    v->setOutLevel(0, 1.5f);
    v->setStackIndex(1, 4);  // a start snaps the level to 1/2
    for (int i = 0; i < 2000; ++i) {
        const float out = v->tick();
        ASSERT_EQ(out, v->compiled_.mainOut() * 0.75f * 0.5f * 1.5f) << i;
    }
}

TEST(VoiceTick, PitchFollowsItsModulationOneSampleLate) {
    auto v = defaultVoice();
    vn::ModMatrix m;
    m.place(toIndex(ModSource::ModWheel), toIndex(ModDestination::Pitch), 1.0f);
    v->matrix_ = &m;
    v->resetModDestinations();
    v->noteOn(69, 1.0f, 0.0, 1);
    v->tick();
    const double before = v->osc_[0].hz_;
    v->modWheel_ = 1.0f;
    v->tick();  // the sum moves in this sample (the wheel's glide begins), the pitch in the next
    EXPECT_EQ(v->osc_[0].hz_, before);
    const float sum = v->modDest_[toIndex(ModDestination::Pitch)];
    ASSERT_GT(sum, 0.0f);
    v->tick();
    const double semis = 12.0 * std::log2(v->osc_[0].hz_ / before);
    EXPECT_NEAR(semis, static_cast<double>(sum), 1e-6);
}

TEST(VoiceTick, NonFinitePitchInputsLeaveTheFrequenciesAlone) {
    auto v = defaultVoice();
    v->noteOn(69, 1.0f, 0.0, 1);
    v->masterPitchDepth_ = 12.0;
    v->masterPitchSrc_ = toIndex(ModSource::ModWheel);
    v->modSrc_[toIndex(ModSource::ModWheel)] = kNaN;
    v->modDest_[toIndex(ModDestination::Pitch)] = kNaN;
    v->updatePitch();
    for (const vn::OscSlot& o : v->osc_) EXPECT_DOUBLE_EQ(o.hz_, 440.0);
    const auto out = vn::test::renderVoice(*v, 256);
    for (float x : out) ASSERT_TRUE(std::isfinite(x));
}

TEST(VoiceTick, GlideLandsOnTheNoteAndStopsRepitching) {
    auto v = defaultVoice();
    v->glideMode_ = 1;  // ALWAYS
    v->glideTime_ = 0.01;
    v->noteOn(57, 1.0f, 0.0, 1);
    v->stealTo(69, 1.0f, 0.0, 2);
    ASSERT_TRUE(v->glide_.active);
    EXPECT_DOUBLE_EQ(v->glide_.startCents, -1200.0);
    int samples = 0;
    while (v->glide_.active && samples < 1000) {
        v->tick();
        ++samples;
    }
    EXPECT_NEAR(samples, 480, 1);  // 0.01 s at 48 kHz; the progress sums 1/480 steps
    EXPECT_EQ(v->glide_.offsetCents, 0.0);
    EXPECT_DOUBLE_EQ(v->osc_[0].hz_, 440.0);  // re-pitched on the landing sample
    v->osc_[0].hz_ = 123.0;                   // and not on the next
    v->tick();
    EXPECT_EQ(v->osc_[0].hz_, 123.0);
}

TEST(VoiceTick, DriftTurnedOffRepitchesOnceAndThenHoldsStill) {
    auto v = defaultVoice();
    v->drift_ = 20.0f;
    v->noteOn(69, 1.0f, 0.0, 1);
    for (int i = 0; i < 64; ++i) v->tick();
    ASSERT_NE(v->osc_[0].hz_, 440.0);
    v->drift_ = 0.0f;
    v->tick();  // the drifts fall to 0 in this sample and the pitch follows at once
    EXPECT_DOUBLE_EQ(v->osc_[0].hz_, 440.0);
    v->osc_[0].hz_ = 123.0;  // nothing moves any more: no re-pitch
    v->tick();
    v->tick();
    EXPECT_EQ(v->osc_[0].hz_, 123.0);
}

TEST(VoiceTick, AHeldStillPitchFollowsEachInputThatStartsMoving) {
    // Each input starts to move on a voice whose pitch held still; every sample's pitch must then
    // equal a full re-pitch from the same members.
    float hum = 0.0f;
    struct Case {
        const char* name;
        void (*start)(vn::Voice&, float&);
    };
    const Case cases[] = {
        {"drift", [](vn::Voice& v, float&) { v.drift_ = 20.0f; }},
        {"contact hum", [](vn::Voice& v, float& h) { v.setContact(0.5f, 0); h = 0.8f; }},
        {"glide", [](vn::Voice& v, float&) { v.glideMode_ = 1; v.glideTime_ = 0.01; v.stealTo(57, 1.0f, 0.0, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = defaultVoice();
        hum = 0.0f;
        v->humIn_ = &hum;
        v->noteOn(69, 1.0f, 0.0, 1);
        for (int i = 0; i < 64; ++i) v->tick();
        ASSERT_EQ(v->osc_[0].hz_, 440.0);
        c.start(*v, hum);
        for (int i = 0; i < 200; ++i) {
            if (hum != 0.0f) hum = 0.8f - 0.002f * static_cast<float>(i);
            v->tick();
            double hz[4];
            for (int k = 0; k < 4; ++k) hz[k] = v->osc_[k].hz_;
            v->updatePitch();
            for (int k = 0; k < 4; ++k) ASSERT_EQ(v->osc_[k].hz_, hz[k]) << "sample " << i << " osc " << k;
        }
        EXPECT_NE(v->osc_[0].hz_, 440.0);
    }
}

TEST(VoiceTick, StackLevelRampsOverEightMilliseconds) {
    auto v = defaultVoice();
    v->noteOn(60, 1.0f, 0.0, 1);
    v->setStackIndex(0, 1);  // snapped to 1
    v->setStackIndex(0, 4);  // not a start: ramps to 1/2 over 384 samples at 48 kHz
    EXPECT_FLOAT_EQ(v->stackLevelStep_, -0.5f / 384.0f);
    int n = 0;
    while (v->stackLevel_ != v->stackLevelTarget_ && n < 1000) {
        v->tick();
        ++n;
    }
    EXPECT_NEAR(n, 384, 1);
    EXPECT_EQ(v->stackLevel_, 0.5f);
    EXPECT_EQ(v->stackLevelStep_, 0.0f);
}

// c(y) of each curve through feedbackReturn (drive 1, so y = x and the makeup is 1). The ends of
// DIODE and FOLD are exact; the transcendental values are compared to 4 ulp.
TEST(VoiceTick, FeedbackCurves) {
    struct Case {
        int curve;
        float x;
        float expected;
    };
    const Case cases[] = {
        {3, 1.3f, 1.0f},          // DIODE: flat from 1.3 ...
        {3, 0.7f, 0.7f},          // ... linear to 0.7
        {3, -1.3f, -1.0f},        //
        {3, 1.0f, 1.0f - 0.8333333f * 0.3f * 0.3f},
        {4, 4.712389f, -1.0f},    // FOLD at three half pi
        {4, 5.0f, -1.0f},         // pinned beyond it
        {4, -5.0f, 1.0f},
        {4, 1.0f, 0.84147098f},     // sin 1
        {1, 0.5f, 0.46211716f},     // TAPE: tanh 0.5
        {2, 1.0f, 0.85870018f},     // TUBE, positive: 1.4 tanh(0.71428573)
        {2, -1.0f, -0.62396144f},   // TUBE, negative: 0.7 tanh(-1.4285715)
    };
    auto v = defaultVoice();
    v->feedbackDrive_ = 1.0f;
    v->feedbackMakeup_ = 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "curve " << c.curve << " x " << c.x);
        v->feedbackSat_ = c.curve;
        v->filterMix_.last_ = c.x;
        const float r = v->feedbackReturn();
        if (std::fabs(c.expected) == 1.0f || c.expected == c.x)
            EXPECT_EQ(r, c.expected);
        else
            EXPECT_FLOAT_EQ(r, c.expected);
        EXPECT_EQ(v->feedbackPost_, r);
        EXPECT_EQ(v->feedbackPre_, c.x);
    }
}

TEST(VoiceTick, FeedbackReturnAroundTheCurves) {
    auto v = defaultVoice();
    v->filterMix_.last_ = 0.8f;
    // MIXER at 0.5: the return is unchanged while the display shows the driven value.
    v->feedbackSat_ = 0;
    v->feedbackDrive_ = 0.5f;
    v->feedbackMakeup_ = 0.0f;
    EXPECT_EQ(v->feedbackReturn(), 0.8f);
    EXPECT_EQ(v->feedbackPost_, 0.4f);
    // A drive at or below 0.0001 returns the raw value even for TAPE.
    v->feedbackSat_ = 1;
    v->feedbackDrive_ = 0.00005f;
    EXPECT_EQ(v->feedbackReturn(), 0.8f);
    // The makeup restores the level: TAPE at drive 0.5 gives tanh(0.4) / 0.5.
    v->feedbackDrive_ = 0.5f;
    v->feedbackMakeup_ = 2.0f;
    EXPECT_EQ(v->feedbackReturn(), std::tanh(0.4f) * 2.0f);
    // A non-finite driven value returns 0.
    v->filterMix_.last_ = std::numeric_limits<float>::infinity();
    EXPECT_EQ(v->feedbackReturn(), 0.0f);
    EXPECT_EQ(v->feedbackPost_, 0.0f);
}

TEST(VoiceTick, AmpDestinationScalesAndLimitsBothChannels) {
    struct Case {
        float amp;
        float factor;
        bool stereo;  // one channel takes the output stage's short path
    };
    for (const Case c : {Case{-1.0f, 0.0f, true}, Case{3.0f, 2.0f, true}, Case{0.5f, 1.5f, true},
                         Case{kNaN, 1.0f, true}, Case{-1.0f, 0.0f, false}, Case{3.0f, 2.0f, false},
                         Case{0.5f, 1.5f, false}, Case{kNaN, 1.0f, false}}) {
        SCOPED_TRACE(testing::Message() << c.amp << (c.stereo ? " stereo" : " mono"));
        auto v = defaultVoice();
        if (c.stereo) {
            v->oscPan_[0] = -1.0f;
            v->oscSpreadOn_ = 1;
            v->applyOscSpread();
        }
        ASSERT_EQ(v->spreadStereo_, c.stereo ? 1 : 0);
        v->setOutLevel(0, 4.0f);
        vn::test::openFilters(*v);
        v->noteOn(60, 1.0f, 0.0, 1);
        vn::test::renderVoice(*v, 500);
        v->modDest_[toIndex(ModDestination::Amp)] = c.amp;
        float most = 0.0f;
        for (int i = 0; i < 2000; ++i) {
            const float out = v->tick();
            const float raw = v->compiled_.mainOut() * v->env1VelLevel_ * v->stackLevel_ * 4.0f;
            ASSERT_EQ(out, std::clamp(raw * c.factor, -4.9999995f, 4.9999995f)) << i;
            most = std::max({most, std::fabs(out), std::fabs(v->rightOut_)});
        }
        EXPECT_LE(most, 4.9999995f);
        if (c.factor == 0.0f && c.stereo) {
            EXPECT_EQ(v->rightOut_, 0.0f);
        }
        if (c.factor == 2.0f) {
            EXPECT_EQ(most, 4.9999995f);  // level 4 x 2 reaches the limit
        }
    }
}

TEST(VoiceTick, AuxOutputFollowsAmpBAndKeepsItsValueWhenUnused) {
    auto v = defaultVoice();
    v->noteOn(60, 1.0f, 0.0, 1);
    v->setOutLevel(1, 2.0f);
    ASSERT_TRUE(v->applyAudioPatches());
    vn::test::renderVoice(*v, 1000);
    v->modDest_[toIndex(ModDestination::AmpB)] = -0.5f;
    v->tick();
    EXPECT_EQ(v->auxOut_, v->env1VelLevel_ * v->compiled_.auxOut() * v->stackLevel_ * 2.0f * 0.5f);
    EXPECT_NE(v->auxOut_, 0.0f);
    const float kept = v->auxOut_;
    v->setOutLevel(1, 0.0f);
    vn::test::renderVoice(*v, 100);
    EXPECT_EQ(v->auxOut_, kept);
}

TEST(VoiceTick, OutputBendsActOnOutputOneOnly) {
    auto v = defaultVoice();
    v->noteOn(60, 1.0f, 0.0, 1);
    vn::test::renderVoice(*v, 1000);
    float hum = 0.5f;
    v->humIn_ = &hum;
    v->setContact(1.0f, 2);  // VCA
    v->bridge_ = 0.5f;
    v->setStarve(0.5f);
    for (int i = 0; i < 200; ++i) {
        const float out = v->tick();
        float m = v->compiled_.mainOut() * v->env1VelLevel_ * v->stackLevel_ * v->outLevel_[0];
        m += v->contactVcaHum_ * v->filterMix_.last_ * v->stackLevel_;
        m += 0.5f * std::clamp(v->mixer_.last_ * m, -5.0f, 5.0f);
        m *= 0.7f;  // 1 - 0.6 x 0.5
        ASSERT_EQ(out, m) << i;
    }
    EXPECT_EQ(v->contactVcaHum_, (0.35f * 0.5f) * 0.03f);
}

TEST(VoiceTick, GlitchDropsOutAtItsRateAndForAtLeast384Samples) {
    auto v = defaultVoice();
    v->glitch_ = 1.0f;
    int starts = 0, freeDraws = 0, shortest = 1 << 30, running = 0;
    for (int i = 0; i < 2000000; ++i) {
        const bool wasFree = v->dropout_.hold == 0;
        v->outputStage();
        if (wasFree) {
            ++freeDraws;
            if (v->dropout_.hold > 0) {
                ++starts;
                running = 0;
            }
        }
        if (v->dropout_.target == 0.0f) ++running;
        if (!wasFree && v->dropout_.hold == 0) shortest = std::min(shortest, running);
    }
    EXPECT_EQ(v->dropout_.counter, 2000000u);
    // 0.00018 per free sample: about 200 starts here.
    EXPECT_NEAR(static_cast<double>(starts) / freeDraws, 0.00018, 0.00004);
    EXPECT_GE(shortest, 384);

    // Glitch 0 in the middle of a dropout: the full level at once, the sequence stands still.
    while (v->dropout_.hold == 0) v->outputStage();
    v->outputStage();
    ASSERT_LT(v->dropout_.gain, 1.0f);
    const auto counter = v->dropout_.counter;
    v->glitch_ = 0.0f;
    v->noteOn(60, 1.0f, 0.0, 1);
    vn::test::renderVoice(*v, 300);
    const float out = v->tick();
    EXPECT_EQ(out, v->compiled_.mainOut() * v->env1VelLevel_ * v->stackLevel_ * v->outLevel_[0]);
    EXPECT_EQ(v->dropout_.counter, counter);
}

TEST(VoiceTick, NothingAllocatesFromNoteOnToRelease) {
    auto v = defaultVoice(96000.0);
    vn::ModMatrix m;
    m.place(toIndex(ModSource::Lfo1), toIndex(ModDestination::Cutoff), 2.0f);
    m.place(toIndex(ModSource::Env2), toIndex(ModDestination::Osc1Pw), 0.3f);
    m.place(toIndex(ModSource::Velocity), toIndex(ModDestination::Lfo2Rate), 1.0f);
    v->matrix_ = &m;
    v->drift_ = 10.0f;
    v->glitch_ = 0.5f;
    v->filter2_.bank_.setModel(vn::FilterBank::Model::LowpassGate);
    float sources[50], amounts[216], stages[3], progress[3];
    std::uint8_t live[216];
    vn::test::AllocGuard g;
    v->resetModDestinations();
    v->refreshGraphDormancy();
    v->noteOn(57, 0.8f, 0.0, 1);
    for (int i = 0; i < 20000; ++i) v->tick();
    v->stealTo(60, 0.5f, 0.0, 2);
    for (int i = 0; i < 2000; ++i) v->tick();
    v->noteOff();
    for (int i = 0; i < 20000; ++i) v->tick();
    v->noteOn(64, 1.0f, 0.0, 3);
    v->damp();
    for (int i = 0; i < 2000; ++i) v->tick();
    v->captureModulation(sources, amounts, live);
    v->captureEnvelopeDisplay(stages, progress);
    EXPECT_EQ(g.count(), 0u);
}

}  // namespace
