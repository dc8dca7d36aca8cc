// The modules the tick runs outside the graph: LFO 2 and 3 on their control path, the patch
// modules fed from the selected sources, and the selector-fed value sources.

#include <gtest/gtest.h>

#include <cmath>

#include "voice.h"
#include "voice_test_patch.h"

namespace {

using vn::ModSource;
using vn::toIndex;
using vn::test::defaultVoice;

// Selectors read this sample's source values: the tick refreshes them first.
void feedSources(vn::Voice& v) {
    v.updateSelectorsInUse();
    v.updateModSourcesNeeded();
}

TEST(VoiceGenerators, CvAmplifierAndCombinerStayOnTheRail) {
    struct Case {
        float source, cv, out;
    };
    for (const Case c : {Case{1.0f, 1.0f, 1.0f}, Case{5.0f, 5.0f, 10.0f}, Case{-5.0f, 5.0f, -10.0f}}) {
        auto v = defaultVoice();
        v->macro_[0] = c.source;
        v->macro_[1] = c.cv;
        v->setPatchVcaSource(0, toIndex(ModSource::Macro1));
        v->patchVcaSel_[0].cv = toIndex(ModSource::Macro2);
        v->combSrc_[0] = toIndex(ModSource::Macro1);
        v->combSrc_[1] = toIndex(ModSource::Macro2);
        v->combiner_.mode_ = vn::Combiner::Mode::Mul;
        feedSources(*v);
        v->tick();
        EXPECT_EQ(v->patchVcaOut_[0], c.out) << c.source << " x " << c.cv;
        EXPECT_EQ(v->combinerOut_, c.out);
    }
}

TEST(VoiceGenerators, LagWithoutTimesPassesItsSource) {
    auto v = defaultVoice();
    v->setSlewSource(0, toIndex(ModSource::ModWheel));
    for (float x : {0.3f, -0.7f, 0.1234567f}) {
        v->modWheel_ = x;
        for (int i = 0; i < 3; ++i) {  // the wheel glides to x; the lag passes every value it takes
            v->tick();
            EXPECT_EQ(v->slew1_.value_, static_cast<double>(v->modSrc_[toIndex(ModSource::ModWheel)]));
        }
    }
}

TEST(VoiceGenerators, SampleHoldDroopsToZeroWithoutSampling) {
    auto v = defaultVoice();
    v->shInputSrc_ = toIndex(ModSource::Noise);  // noise at level 0 is 0
    feedSources(*v);
    v->sampleHold_.value_ = 0.001;
    v->sampleHold_.droop_ = 1.0f;
    v->sampleHold_.updateRates();  // rate 0: the internal clock never fires
    v->tick();
    EXPECT_DOUBLE_EQ(v->sampleHold_.value_, 0.001 - 1.0 / 48000.0);
    for (int i = 0; i < 100; ++i) v->tick();
    EXPECT_EQ(v->sampleHold_.value_, 0.0);
}

TEST(VoiceGenerators, WithoutSelectorsThePatchSourcesStandStill) {
    auto v = defaultVoice();
    v->patchVcaOut_[1] = 0.25f;
    v->combinerOut_ = -0.5f;
    v->slew2_.value_ = 0.75;
    v->ringCarrier_.value_ = 0.125f;
    v->noteOn(60, 1.0f, 0.0, 1);
    vn::test::renderVoice(*v, 100);
    EXPECT_EQ(v->patchVcaOut_[1], 0.25f);
    EXPECT_EQ(v->combinerOut_, -0.5f);
    EXPECT_EQ(v->slew2_.value_, 0.75);
    EXPECT_EQ(v->ringCarrier_.value_, 0.125f);
}

TEST(VoiceGenerators, SelectorFedValueSources) {
    auto v = defaultVoice();
    v->macro_[2] = 0.6f;
    v->ringCarrierSrc_ = toIndex(ModSource::Macro3);
    v->spareSrc_ = toIndex(ModSource::Macro3);
    v->filterEnvSrc_[1] = toIndex(ModSource::Macro3);
    v->filterEnvSrcInUse_ = 1;
    v->vca1EnvSrc_ = toIndex(ModSource::Macro3);
    v->vca1EnvFromSources_ = 1;
    feedSources(*v);
    v->envSource1_.value_ = 0.9f;  // selector none: kept
    v->tick();
    EXPECT_EQ(v->ringCarrier_.value_, 0.6f);
    EXPECT_EQ(v->spare_.value_, 0.6f);
    EXPECT_EQ(v->envSource1_.value_, 0.9f);
    EXPECT_EQ(v->envSource2_.value_, 0.6f);
    EXPECT_EQ(v->vca1Env_.value_, 0.6f);
}

TEST(VoiceGenerators, LfoTwoRunsAtAudioRateOnlyWhenHeard) {
    auto control = defaultVoice();
    auto full = defaultVoice();
    for (auto* v : {control.get(), full.get()}) {
        v->lfo2_.setHz(9.0);
        v->lfo3_.setHz(0.0);
    }
    full->spareSrc_ = toIndex(ModSource::Lfo2);  // the spare source needs every sample
    double worst = 0.0;
    for (int i = 0; i < 4800; ++i) {
        const double phase = full->lfo2_.phase();  // the sample is read before the phase moves
        control->tick();
        full->tick();
        const double exact = std::sin(2.0 * 3.141592653589793 * phase);
        EXPECT_NEAR(full->lfo2_.last(), exact, 1e-5);
        worst = std::max(worst, std::fabs(double(control->lfo2_.last()) - double(full->lfo2_.last())));
        ASSERT_EQ(control->lfo2Out_.value_, control->lfo2_.last());
    }
    // The 8-sample control path interpolates between its points.
    EXPECT_GT(worst, 0.0);
    EXPECT_LT(worst, 1e-4);
    // At 0 Hz LFO 3 is not ticked: its phase stands.
    EXPECT_EQ(control->lfo3_.phase(), 0.0);
}

}  // namespace
