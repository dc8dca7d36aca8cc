// The voice's control setters: output levels, selectors, oscillator spread, filter routing,
// patch-surface sections, shaper quality and the source masks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "alloc_guard.h"
#include "mod_matrix.h"
#include "voice.h"
#include "voice_test_patch.h"

namespace {

using vn::test::preparedVoice;

using vn::ModSource;
using vn::toIndex;

// Calls the voice's setters and apply functions directly and reads back the members they write,
// without rendering any samples. Setters such as setOutLevel and setSlewSource refresh the state
// derived from their value themselves. Where a test writes a member by hand, it must then call the
// matching apply, refresh or update function before checking. Each test builds its own prepared
// voice, but the steps inside a test build on one another, so their order matters.
TEST(VoiceSetters, OutputLevels) {
    auto v = preparedVoice();
    v->applyFilterRouting();  // SINGLE
    // Filter 2 has to start off here, or the check after setOutLevel could not show that raising
    // output 2 switched it on.
    ASSERT_EQ(v->filter2_.active_, 0);
    v->setOutLevel(1, 0.5f);
    EXPECT_EQ(v->outBActive_, 1);
    EXPECT_EQ(v->patchesDirty_, 1);
    EXPECT_EQ(v->filter2_.active_, 1);  // output 2 on NORM takes filter 2
    EXPECT_EQ(v->filter2_.inputSel_, 0);

    // Levels are limited on entry: NaN becomes 0 and 9 is cut to 4.
    v->setOutLevel(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(v->outLevel_[0], 0.0f);
    v->setOutLevel(0, 9.0f);
    EXPECT_EQ(v->outLevel_[0], 4.0f);
    // Only indices 0 and 1 exist. Any other index is ignored, so both stored levels must come
    // through unchanged.
    v->setOutLevel(2, 1.0f);
    v->setOutLevel(-1, 1.0f);
    EXPECT_EQ(v->outLevel_[0], 4.0f);
    EXPECT_EQ(v->outLevel_[1], 0.5f);

    // Env 3 shaping output 1 keeps the voice alive while it runs.
    v->vca1EnvSrc_ = toIndex(ModSource::Env3);
    v->setOutLevel(0, 1.0f);
    EXPECT_EQ(v->outEnvA_, &v->env3_);
    EXPECT_EQ(v->outEnvB_, nullptr);
    EXPECT_EQ(v->altEnvGate_, 1);
    v->vca2EnvSrc_ = toIndex(ModSource::Env2);
    // At level 0, output 1 gives up its envelope pointer. Output 2 still has its level of 0.5 from
    // above, so Env 2 alone keeps altEnvGate_ set.
    v->setOutLevel(0, 0.0f);
    EXPECT_EQ(v->outEnvA_, nullptr);
    EXPECT_EQ(v->outEnvB_, &v->env2_);
    EXPECT_EQ(v->altEnvGate_, 1);
}

TEST(VoiceSetters, SelectorsAndSourceMasks) {
    auto v = preparedVoice();
    // Valid sources end at 49, so 50 is the first index past the end. It and any negative index
    // are stored as -1, which means no source and does not count as a selector in use.
    v->setSlewSource(0, 50);
    EXPECT_EQ(v->slewSrc_[0], -1);
    v->setSlewSource(0, -3);
    EXPECT_EQ(v->slewSrc_[0], -1);
    EXPECT_EQ(v->selectorsInUse_, 0);
    EXPECT_EQ(v->sourcesLive_, 0);

    v->setSlewSource(1, toIndex(ModSource::SampleHold));
    v->setPatchVcaSource(0, toIndex(ModSource::Osc2));
    v->setPatchVcaSource(5, toIndex(ModSource::Lfo1));  // no such amplifier
    EXPECT_EQ(v->selectorsInUse_, 1);
    EXPECT_EQ(v->sourcesLive_, 1);
    const std::uint64_t sh = std::uint64_t{1} << toIndex(ModSource::SampleHold);
    const std::uint64_t osc2 = std::uint64_t{1} << toIndex(ModSource::Osc2);
    // Both selected sources enter the selector mask, but only Osc2 runs at audio rate and so also
    // enters audioSrcMask_.
    EXPECT_EQ(v->selectorSrcMask_, sh | osc2);
    EXPECT_EQ(v->audioSrcMask_, osc2);

    v->setSlewSource(1, -1);
    v->setPatchVcaSource(0, -1);
    EXPECT_EQ(v->sourcesLive_, 0);
    v->filterEnvSrcInUse_ = 1;  // a filter envelope source alone still needs every source
    v->filterEnvSrc_[1] = toIndex(ModSource::Lag2);
    v->updateModSourcesNeeded();
    EXPECT_EQ(v->sourcesLive_, 1);
    EXPECT_EQ(v->selectorSrcMask_, std::uint64_t{1} << toIndex(ModSource::Lag2));

    // VCA 2's envelope counts only while output 2 is in use.
    v->vca2EnvFromSources_ = 1;
    v->vca2EnvSrc_ = toIndex(ModSource::Lfo3);
    v->masterPitchOn_ = 1;
    v->masterPitchSrc_ = toIndex(ModSource::Ext);
    v->updateModSourcesNeeded();
    const std::uint64_t ext = std::uint64_t{1} << toIndex(ModSource::Ext);
    // Lfo3 is missing although VCA 2 selects it, because output 2 is still at level 0.
    EXPECT_EQ(v->selectorSrcMask_, (std::uint64_t{1} << toIndex(ModSource::Lag2)) | ext);
    // No updateModSourcesNeeded call follows: setOutLevel must rebuild the masks itself when an
    // output comes into use.
    v->setOutLevel(1, 1.0f);
    EXPECT_EQ(v->selectorSrcMask_ & (std::uint64_t{1} << toIndex(ModSource::Lfo3)),
              std::uint64_t{1} << toIndex(ModSource::Lfo3));
    EXPECT_EQ(v->audioSrcMask_, ext);
}

TEST(VoiceSetters, OscillatorSpread) {
    auto v = preparedVoice();
    v->oscSpreadOn_ = 1;
    v->oscPan_[0] = -1.0f;
    v->oscPan_[1] = 0.0f;
    v->oscPan_[2] = 1.0f;
    v->applyOscSpread();
    // A hard pan of -1 gives mid and side sqrt(2)/2, about 0.7071 each, while a centred oscillator
    // gets exactly 1 and 0.
    const float h = std::sqrt(2.0f) / 2.0f;
    EXPECT_NEAR(v->mixer_.mid_[0], h, 1e-6f);
    EXPECT_NEAR(v->mixer_.side_[0], h, 1e-6f);
    EXPECT_EQ(v->mixer_.mid_[1], 1.0f);
    EXPECT_EQ(v->mixer_.side_[1], 0.0f);
    EXPECT_EQ(v->spreadStereo_, 1);
    EXPECT_EQ(v->filter1_.stereo_, 1);
    EXPECT_EQ(v->filter2_.stereo_, 1);
    EXPECT_EQ(v->filterMix_.stereo_, 1);

    // Unchanged settings push nothing.
    v->mixer_.side_[0] = 0.5f;
    v->applyOscSpread();
    EXPECT_EQ(v->mixer_.side_[0], 0.5f);

    // Ring Mix 1 leaves nothing to spread: mono whatever the pans.
    v->rightOut_ = 0.3f;
    v->ringMix_ = 1.0f;
    v->applyOscSpread();
    for (float s : v->mixer_.side_) EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(v->spreadStereo_, 0);
    EXPECT_EQ(v->filter1_.stereo_, 0);
    EXPECT_EQ(v->filterMix_.stereo_, 0);
    EXPECT_EQ(v->rightOut_, 0.0f);
}

TEST(VoiceSetters, FilterRouting) {
    struct Case {
        const char* name;
        std::int32_t routing, poolIndex;
        std::uint8_t active1, active2, inputSel;
        std::uint32_t mixMode;
    };
    // SPLIT picks the filter by the parity of the pool index: voice 4 runs filter 1 with mix mode
    // 0, voice 5 runs filter 2 with mix mode 1. Only SERIES feeds filter 2 from filter 1 (inputSel
    // 1).
    const Case cases[] = {
        {"SINGLE", 0, 0, 1, 0, 0, 0},   {"SERIES", 1, 0, 1, 1, 1, 1}, {"PARALLEL", 2, 0, 1, 1, 0, 2},
        {"SPLIT even", 3, 4, 1, 0, 0, 0}, {"SPLIT odd", 3, 5, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        auto v = preparedVoice(48000.0, 1, c.poolIndex);
        v->filterRouting_ = c.routing;
        v->applyFilterRouting();
        EXPECT_EQ(v->filter1_.active_, c.active1) << c.name;
        EXPECT_EQ(v->filter2_.active_, c.active2) << c.name;
        EXPECT_EQ(v->filter2_.inputSel_, c.inputSel) << c.name;
        EXPECT_EQ(v->filterMix_.mode_, c.mixMode) << c.name;
    }
    // A jack playing FILT 2 keeps filter 2 running; a patched filter 2 input ends the serial feed.
    auto v = preparedVoice();
    v->audioJack_[4] = 5;
    v->applyFilterRouting();
    EXPECT_EQ(v->filter2_.active_, 1);
    v->filterRouting_ = 1;
    // Without this patch, routing 1 would set inputSel_ to 1, as in the SERIES row.
    v->audioJack_[2] = 8;
    v->applyFilterRouting();
    EXPECT_EQ(v->filter2_.inputSel_, 0);
    // Output 2 on another source leaves filter 2 off under SINGLE.
    auto w = preparedVoice();
    w->audioJack_[5] = 4;
    w->setOutLevel(1, 1.0f);
    EXPECT_EQ(w->filter2_.active_, 0);
}

TEST(VoiceSetters, PatchSurfaceSections) {
    auto v = preparedVoice();
    vn::ModMatrix m;
    v->matrix_ = &m;
    v->refreshPatchSurfaceActive();
    EXPECT_EQ(v->patchSurfaceRunAny_, 0);

    m.place(0, 191, 1.0f);  // a character destination: global, no section
    v->refreshPatchSurfaceActive();
    EXPECT_EQ(v->patchSurfaceMask_, 0u);

    m.place(0, 190, 1.0f);  // CombAttenB
    m.place(0, 72, 1.0f);   // NoiseLevel
    m.place(0, 215, 1.0f);  // Lfo3Spread
    v->refreshPatchSurfaceActive();
    // Section bits do not follow destination order: 190 sets bit 13, 72 sets bit 5 and 215 sets
    // bit 14. The route to 191 is still placed and adds no bit.
    EXPECT_EQ(v->patchSurfaceMask_, (1u << 13) | (1u << 5) | (1u << 14));
    EXPECT_EQ(v->patchSurfaceRun_, v->patchSurfaceMask_);
    EXPECT_EQ(v->patchSurfaceRunAny_, 1);

    // Key-following LFO rates run with the sections too.
    v->matrix_ = nullptr;
    v->lfoKeyTrack_[1] = 0.5f;
    v->refreshPatchSurfaceActive();
    EXPECT_EQ(v->patchSurfaceMask_, 0u);
    // Key tracking on index 1 sets bit 0 and on index 2 sets bit 14, in the run mask only. A
    // negative amount counts as well, so the test is for nonzero and not for positive.
    EXPECT_EQ(v->patchSurfaceRun_, 1u);
    v->lfoKeyTrack_[1] = 0.0f;
    v->lfoKeyTrack_[2] = -1.0f;
    v->refreshPatchSurfaceActive();
    EXPECT_EQ(v->patchSurfaceRun_, 1u << 14);
}

TEST(VoiceSetters, ShaperQuality) {
    auto v = preparedVoice();
    v->setShaperQuality(vn::RenderQuality::Eco);
    v->setShaperQuality(static_cast<vn::RenderQuality>(7));  // limited to MASTER
    EXPECT_EQ(v->shaper1_.quality_, 4);
    EXPECT_EQ(v->shaper2_.quality_, 4);
    // Eco is quality 0. It has to be set first so that the jump to 4 has a different path to fade
    // from.
    EXPECT_EQ(v->shaper1_.prevQuality_, 0);
    EXPECT_EQ(v->shaper1_.crossfade_, vn::Shaper::kCrossfadeSamples);  // eco to anti-aliased path
}

TEST(VoiceSetters, NoSetterAllocates) {
    auto v = preparedVoice();
    vn::ModMatrix m;
    m.place(0, 60, 1.0f);
    v->matrix_ = &m;
    // The guard comes after the voice and the matrix are built, so their setup is not counted and
    // only the setter calls below are.
    vn::test::AllocGuard g;
    v->setOutLevel(1, 1.0f);
    v->setSlewSource(0, 3);
    v->setPatchVcaSource(1, 33);
    v->oscSpreadOn_ = 1;
    v->oscPan_[3] = 0.5f;
    v->applyOscSpread();
    v->filterRouting_ = 2;
    v->applyFilterRouting();
    v->refreshPatchSurfaceActive();
    v->setShaperQuality(vn::RenderQuality::Master);
    EXPECT_EQ(g.count(), 0u);
}

}  // namespace
