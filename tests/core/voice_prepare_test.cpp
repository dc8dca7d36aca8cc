// Voice preparation and reset: start values, seeds from the pool index, reproducibility, and the
// envelope stage pushes.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "alloc_guard.h"
#include "dsp_hash.h"
#include "voice.h"
#include "test_constants.h"

namespace {

using vn::test::kRate;

// These tests check that a voice's start state depends only on its pool index and sample rate, and
// that `reset` restores it. `voiceAt` sets `poolIndex_` before `prepare`, since the seeds are
// derived from it there. `seedsOf` gathers seeds and drift rates into one list, so two voices, or
// one voice before and after a reset, can be compared at once. The envelope tests then follow
// stage values from the voice into its envelopes, including limits and repeated pushes.
std::unique_ptr<vn::Voice> voiceAt(std::int32_t poolIndex, double rate = kRate) {
    auto v = std::make_unique<vn::Voice>();
    v->poolIndex_ = poolIndex;
    v->prepare(vn::Context{rate, 1, 2});
    return v;
}

// Everything the random generators of a voice start from.
std::vector<double> seedsOf(const vn::Voice& v) {
    // A double holds any 32-bit integer exactly, so mixing seeds and rates in one vector loses
    // nothing in the comparison.
    std::vector<double> s;
    for (const vn::DriftWalk& w : v.driftWalk_) s.push_back(w.seed);
    for (int k = 0; k < 4; ++k) {
        s.push_back(v.osc_[k].seed_);
        s.push_back(v.oscDriftRate_[k]);
        s.push_back(v.oscDriftKeep_[k]);
    }
    s.push_back(v.lfo1_.seed());
    s.push_back(v.lfo2_.seed());
    s.push_back(v.lfo3_.seed());
    s.push_back(v.dropout_.seed);
    return s;
}

TEST(VoicePrepare, RateNotPositiveRunsAt96k) {
    for (double rate : {0.0, -44100.0}) {
        auto v = voiceAt(0, rate);
        EXPECT_EQ(v->sampleRate_, 96000.0);
        for (const vn::DriftWalk& w : v->driftWalk_) {
            // The coefficient is worked out from the substituted 96 kHz, about 3.27e-5. Using the
            // given rate of 0 would divide by zero.
            EXPECT_DOUBLE_EQ(w.c, 1.0 - std::exp(-3.141592653589793 / 96000.0));
            EXPECT_TRUE(std::isfinite(w.g));
        }
    }
}

TEST(VoicePrepare, SeedsComeFromThePoolIndex) {
    auto v = voiceAt(3);
    EXPECT_EQ(v->driftWalk_[0].seed, vn::fmix32(2u * 3u + 1u));
    EXPECT_EQ(v->driftWalk_[1].seed, vn::fmix32(2u * 3u + 0x2545f492u));
    // Walks 2 to 5 belong to the four oscillators, so walk 5 is number 3 of its group. The sums
    // are unsigned and may wrap, which is well defined.
    EXPECT_EQ(v->driftWalk_[5].seed, vn::fmix32(8u * 3u + 0x27d4eb2fu + 3u));
    EXPECT_EQ(v->driftWalk_[8].seed, vn::fmix32(2u * 3u + 0x85ebca6bu + 2u));
    EXPECT_EQ(v->dropout_.seed, vn::fmix32(2u * 3u + 0xb5297a4eu));
    EXPECT_EQ(v->osc_[1].seed_, vn::fmix32(4u * 3u + 0x6a09e667u + 1u));
    EXPECT_EQ(v->lfo3_.seed(), vn::fmix32(4u * 3u + 0x9e3779b9u + 2u));
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t h = vn::fmix32(v->driftWalk_[2 + k].seed ^ 0x9e3779b1u);
        // The top 24 bits of the hash become a fraction from 0 up to but not including 1, scaled
        // into 0.15 to 0.4. A hash of 0x80000001 gives 0.5 * 0.25 + 0.15 = 0.275, positive because
        // the lowest bit is set.
        const double rate = static_cast<double>(h >> 8) * 0x1p-24 * 0.25 + 0.15;
        EXPECT_EQ(v->oscDriftRate_[k], (h & 1u) ? rate : -rate);
        // The kept share uses the size of the rate without its sign: 0.275 leaves 0.725 for either
        // direction.
        EXPECT_EQ(v->oscDriftKeep_[k], 1.0 - rate);
        EXPECT_GE(std::abs(v->oscDriftRate_[k]), 0.15);
        EXPECT_LT(std::abs(v->oscDriftRate_[k]), 0.4);
    }
    EXPECT_NE(seedsOf(*voiceAt(0)), seedsOf(*voiceAt(1)));
}

TEST(VoicePrepare, TwoResetsReplayTheSameDrift) {
    auto v = voiceAt(5);
    // Drift is switched on for the pitch, the filter and the second LFO, so the recording follows
    // moving values.
    v->drift_ = 50.0f;
    v->filterDrift_ = 1.0f;
    v->lfoDriftOn_[1] = 1;
    auto record = [&] {
        std::vector<double> r;
        for (int i = 0; i < 300; ++i) {
            v->stepDriftWalks();
            v->updateCutoffDrift();
            r.push_back(v->driftCents_);
            r.push_back(v->oscDriftCents_[2]);
            r.push_back(v->lfo2_.rateMul());
            r.push_back(v->cutoffDrift_.value_);
        }
        return r;
    };
    const std::vector<double> seeds = seedsOf(*v);
    // Both recordings start from a reset, and the values must match exactly, not just closely.
    v->reset();
    const std::vector<double> first = record();
    v->reset();
    EXPECT_EQ(seedsOf(*v), seeds);
    EXPECT_EQ(record(), first);
}

TEST(VoicePrepare, ResetReturnsToTheStartState) {
    // The fields below are moved off their start values first, so a field that `reset` skips fails
    // its check.
    auto v = voiceAt(2);
    v->note_ = 64;
    v->noteId_ = 9;
    v->velocity_ = 0.5f;
    v->arpVel_ = 0.2f;
    v->arpMod_ = 0.3f;
    v->alternate_ = -1.0f;
    v->env1VelLevel_ = 0.9f;
    v->stackLevel_ = 0.3f;
    v->stackLevelSnap_ = 0;
    v->stackLevelStep_ = 0.1f;
    v->modSrc_[7] = 1.0f;
    v->modDest_[200] = 1.0f;
    v->glide_ = vn::Glide{100.0, 100.0, 0.5, 0.1, 1};
    v->duoActive_ = 1;
    v->duoKeyPos_ = 1.0f;
    v->contactHumCents_ = 5.0;
    v->oscDriftCents_[1] = 3.0;
    v->patchVcaOut_[1] = 2.0f;
    v->cutoffDrift_.value_ = 0.5f;
    v->hops_[4].value_ = 0.7f;
    v->auxOut_ = 0.4f;
    v->mapValue_ = 0.6f;
    v->dropout_.gain = 0.1f;
    v->dropout_.hold = 40;
    v->compiled_.values[5] = 0.25f;
    v->resetTimeBase_ = 150.0;
    v->reset();
    EXPECT_EQ(v->note_, -1);
    EXPECT_EQ(v->noteId_, 0u);
    EXPECT_EQ(v->velocity_, 0.0f);
    // Not all fields return to 0. Levels such as `arpVel_`, `env3VelLevel_` and `stackLevel_` rest
    // at 1, and an idle glide has a progress of 1, as after a finished one.
    EXPECT_EQ(v->arpVel_, 1.0f);
    EXPECT_EQ(v->arpMod_, 0.0f);
    EXPECT_EQ(v->alternate_, 0.0f);
    EXPECT_EQ(v->env1VelLevel_, 0.0f);
    EXPECT_EQ(v->env3VelLevel_, 1.0f);
    EXPECT_EQ(v->stackLevel_, 1.0f);
    EXPECT_EQ(v->stackLevelSnap_, 1);
    EXPECT_EQ(v->stackLevelStep_, 0.0f);
    EXPECT_EQ(v->modSrc_[7], 0.0f);
    EXPECT_EQ(v->modDest_[200], 0.0f);
    EXPECT_EQ(v->glide_.active, 0);
    EXPECT_EQ(v->glide_.progress, 1.0);
    EXPECT_EQ(v->duoActive_, 0);
    EXPECT_EQ(v->duoKeyPos_, 0.0f);
    EXPECT_EQ(v->contactHumCents_, 0.0);
    EXPECT_EQ(v->oscDriftCents_[1], 0.0);
    EXPECT_EQ(v->patchVcaOut_[1], 0.0f);
    EXPECT_EQ(v->cutoffDrift_.value_, 0.0f);
    EXPECT_EQ(v->hops_[4].value_, 0.0f);
    EXPECT_EQ(v->auxOut_, 0.0f);
    EXPECT_EQ(v->mapValue_, 0.0f);
    EXPECT_EQ(v->dropout_.gain, 1.0f);
    EXPECT_EQ(v->dropout_.target, 1.0f);
    EXPECT_EQ(v->dropout_.hold, 0);
    EXPECT_EQ(v->dropout_.counter, 0u);
    EXPECT_EQ(v->compiled_.values[5], 0.0f);
    EXPECT_EQ(v->env1_.stage(), vn::Adsr::kIdle);
    // The oscillators return to 100 even though `resetTimeBase_` was set to 150 just before the
    // reset.
    for (const vn::OscSlot& o : v->osc_) EXPECT_EQ(o.va().resetUs_, 100.0);
    for (const vn::DriftWalk& w : v->driftWalk_) {
        EXPECT_EQ(w.counter, 0u);
        EXPECT_EQ(w.x, 0.0);
    }
}

TEST(VoicePrepare, ResetAllocatesNothing) {
    auto v = voiceAt(0);
    // The guard is created after the voice, so the allocations of building and preparing it are
    // not counted.
    vn::test::AllocGuard g;
    v->reset();
    EXPECT_EQ(g.count(), 0u);
}

TEST(VoicePrepare, EnvelopeStagePushes) {
    auto v = voiceAt(0);
    v->pushEnvelopeStage(0, 1, 0.0f);
    // A raw 0 is raised to a shortest decay of 0.001.
    EXPECT_EQ(v->env1_.decay(), 0.001f);
    // Setting the envelope directly leaves a marker: a second push of the same raw value would
    // bring back 0.001 if it were not skipped.
    v->env1_.setDecay(0.5f);
    v->pushEnvelopeStage(0, 1, 0.0f);  // the raw value was pushed already
    EXPECT_EQ(v->env1_.decay(), 0.5f);
    v->pushEnvelopeStage(0, 2, 1.5f);
    EXPECT_EQ(v->env1_.sustain(), 1.0f);
    v->pushEnvelopeStage(2, 9, 0.75f);  // any other stage is the release
    EXPECT_EQ(v->env3_.release(), 0.75f);
    v->pushEnvelopeStage(3, 0, 2.0f);   // no such envelope
    v->pushEnvelopeStage(-1, 0, 2.0f);
    // The out-of-range envelope numbers 3 and -1 were ignored, so the first envelope still has its
    // base attack rather than 2.
    EXPECT_EQ(v->env1_.attack(), v->envBase_[0][0]);

    // An attack pushed while a counted attack runs keeps its length once the count has started.
    v->env2_.setPersonality(vn::Adsr::kSnap);
    v->env2_.gate(false);
    v->pushEnvelopeStage(1, 0, 0.02f);
    // 0.02 s at 48 kHz is 960 samples. Before the first tick the pushed attack still sets the
    // length.
    EXPECT_EQ(v->env2_.attackLength(), 960);
    float out = 0.0f;
    v->env2_.tick(nullptr, &out);
    v->pushEnvelopeStage(1, 0, 0.05f);
    // The new time is stored, but the running count keeps its 960 samples instead of the 2400 that
    // 0.05 s would need.
    EXPECT_EQ(v->env2_.attack(), 0.05f);
    EXPECT_EQ(v->env2_.attackLength(), 960);
}

TEST(VoicePrepare, RestoreEnvelopeBasesPushesEveryStage) {
    auto v = voiceAt(0);
    const float bases[4] = {0.2f, 0.3f, 0.4f, 0.6f};
    for (int e = 0; e < 3; ++e)
        for (int s = 0; s < 4; ++s) {
            // Scaling by 1/3, 2/3 and 1 makes a stage differ between envelopes, so a mix-up is
            // noticed: the attacks are about 0.067, 0.133 and 0.2. The values also stay clear of
            // the sustain and decay limits.
            v->envBase_[e][s] = bases[s] * static_cast<float>(e + 1) / 3.0f;
            // The remembered modulation starts at 1, so the zeros checked below must come from
            // `restoreEnvelopeBases`.
            v->envModLast_[e][s] = 1.0f;
        }
    v->restoreEnvelopeBases();
    for (int e = 0; e < 3; ++e) {
        const vn::Adsr& a = v->envelope(e);
        EXPECT_EQ(a.attack(), v->envBase_[e][0]);
        EXPECT_EQ(a.decay(), v->envBase_[e][1]);
        EXPECT_EQ(a.sustain(), v->envBase_[e][2]);
        EXPECT_EQ(a.release(), v->envBase_[e][3]);
        for (int s = 0; s < 4; ++s) EXPECT_EQ(v->envModLast_[e][s], 0.0f);
    }
}

}  // namespace
