// Graph dormancy: what sleeps in a plain patch, what wakes a node, that the refresh compiles only
// when something changed, and that sleeping nodes never change the sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

#include "alloc_guard.h"
#include "mod_matrix.h"
#include "voice.h"
#include "voice_test_patch.h"

namespace {

using vn::ModDestination;
using vn::ModSource;
using vn::Voice;
using vn::toIndex;
using vn::test::defaultVoice;

// Reads the flag that the last refresh left, so a changed setting shows here only after
// refreshGraphDormancy has run again.
bool dormant(const Voice& v, std::int32_t node) { return v.graph_.dormant[static_cast<std::size_t>(node)] != 0; }
// Gives the index of the input that a bypassed node hands on, or -1 when the node runs itself. A
// wire gives 0; the filter mix in SERIES gives 1.
std::int32_t passed(const Voice& v, std::int32_t node) { return v.graph_.passThrough[static_cast<std::size_t>(node)]; }

TEST(VoiceDormancy, EverythingOffSleepsAndTheMainChainStillSounds) {
    auto v = defaultVoice();
    EXPECT_TRUE(v->refreshGraphDormancy());
    const std::int32_t sleeping[] = {v->nOsc2_,      v->nOsc3_,   v->nOsc4_,  v->nNoise_,        v->nNoiseTap_,
                                     v->nFilter2_,   v->nFeedback_, v->nExtIn_, v->nSpare_,      v->nCutoffDrift_,
                                     v->nVelCutoff_, v->nKeyCutoff1_, v->nLfo2Cutoff_};
    for (std::int32_t n : sleeping) EXPECT_TRUE(dormant(*v, n)) << "node " << n;
    for (std::int32_t n : {v->nOsc1_, v->nMixer_, v->nFilter1_, v->nVca1_, v->nEnv1_}) EXPECT_FALSE(dormant(*v, n));
    // These stay in the signal path as plain wires from their first input, so the main chain is
    // not cut where they do nothing.
    for (std::int32_t n : {v->nRingMod_, v->nShaper1_, v->nShaper2Pre_, v->nShaper2Post_, v->nFilterMix_})
        EXPECT_EQ(passed(*v, n), 0) << "node " << n;
    // The flag alone is not enough: a sleeping node must also be missing from the compiled order,
    // or it would still run at each sample.
    for (std::int32_t n : sleeping)
        EXPECT_EQ(std::count(v->compiled_.order.begin(), v->compiled_.order.end(), n), 0) << "node " << n;

    v->noteOn(69, 1.0f, 0.0, 1);
    // The first 24000 samples, 0.5 s at 48000 Hz, are thrown away so that the note's start does
    // not disturb the count. Note 69 is A at 440 Hz.
    vn::test::renderVoice(*v, 24000);
    const auto held = vn::test::renderVoice(*v, 24000);
    EXPECT_NEAR(vn::test::zeroCrossingHz(held, 48000.0), 440.0, 0.05);
}

TEST(VoiceDormancy, WhatKeepsAnOscillatorAwake) {
    // The two matrices use oscillators from opposite ends: one route writes a level, the other
    // reads the oscillator as its source. They are declared before the cases because the lambdas
    // hold them by reference.
    vn::ModMatrix toOsc2Level;
    toOsc2Level.place(toIndex(ModSource::ModWheel), toIndex(ModDestination::Osc2Level), 1.0f);
    vn::ModMatrix fromOsc3;
    fromOsc3.place(toIndex(ModSource::Osc3), toIndex(ModDestination::Cutoff), 1.0f);
    // Each case starts from a voice whose oscillator sleeps and changes one thing that should wake
    // it.
    struct Case {
        const char* name;
        int osc;  // 1..3: oscillators 2..4
        std::function<void(Voice&)> setUp;
    };
    const Case cases[] = {
        {"its level", 1, [](Voice& v) { v.oscLevelBase_[1] = 0.1f; }},
        {"a route to its level",
         1,
         [&](Voice& v) {
             v.matrix_ = &toOsc2Level;
             // The mask is derived from the matrix, so it is refreshed once the new matrix is in
             // place and before the dormancy refresh.
             v.refreshRouteSourceMask();
         }},
        {"the next oscillator syncs to it", 1, [](Voice& v) { v.oscSync_[0] = 1; }},
        {"it modulates the next oscillator", 1, [](Voice& v) { v.fmBase_[0] = 0.5f; }},
        {"Osc Pull", 3, [](Voice& v) { v.setOscPull(0.5f); }},
        {"Crosstalk", 2, [](Voice& v) { v.mixer_.crosstalk_ = 0.1f; }},
        {"an audio-rate route reads it",
         2,
         [&](Voice& v) {
             v.matrix_ = &fromOsc3;
             v.refreshRouteSourceMask();
         }},
        {"it is patched into a jack",
         2,
         [](Voice& v) {
             v.audioJack_[1] = 10;  // OSC 3 into filter1_in
             // The jack edit is marked dirty before applyAudioPatches is called to take it up. A
             // failing ASSERT inside the lambda leaves only the lambda, not the whole test.
             v.patchesDirty_ = 1;
             ASSERT_TRUE(v.applyAudioPatches());
         }},
        {"it feeds a hop with cable feedback",
         3,
         [](Voice& v) {
             // Set before the patches are applied, together with a cable from the oscillator to
             // itself.
             v.cableFeedback_ = 1;
             v.audioJack_[9] = 11;  // OSC 4 into its own FM input, through hop 9
             v.patchesDirty_ = 1;
             ASSERT_TRUE(v.applyAudioPatches());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = defaultVoice();
        const std::int32_t node = c.osc == 1 ? v->nOsc2_ : (c.osc == 2 ? v->nOsc3_ : v->nOsc4_);
        v->refreshGraphDormancy();
        // Shows that the oscillator slept before the change, so its waking below is owed to setUp.
        ASSERT_TRUE(dormant(*v, node));
        c.setUp(*v);
        EXPECT_TRUE(v->refreshGraphDormancy());
        EXPECT_FALSE(dormant(*v, node));
        // Asks the deciding function directly as well. The scan has to be filled by scanConsumers
        // first, since the answer depends on who reads the oscillator.
        Voice::DormancyScan scan;
        v->scanConsumers(scan);
        EXPECT_FALSE(v->oscillatorIsDormant(c.osc, scan));
    }
    auto v = defaultVoice();
    Voice::DormancyScan scan;
    v->scanConsumers(scan);
    // Index 0 is oscillator 1, which stays awake in a plain patch. Index 4 is past the last
    // oscillator and must also answer false.
    EXPECT_FALSE(v->oscillatorIsDormant(0, scan));
    EXPECT_FALSE(v->oscillatorIsDormant(4, scan));
}

// The ring modulator and shaper 1 at mix 0 are wires until their mix can move or a route reads
// them; one that runs again holds the copy it would have made at the last sample.
TEST(VoiceDormancy, WhatMakesTheRingModulatorAndShaper1RunAgain) {
    // Two of the routes aim at a mix and could move it away from 0; the other two read the node's
    // output as a source, which needs a real value even at mix 0.
    vn::ModMatrix toRingMix;
    toRingMix.place(toIndex(ModSource::ModWheel), toIndex(ModDestination::RingMix), 1.0f);
    vn::ModMatrix toShape1Mix;
    toShape1Mix.place(toIndex(ModSource::ModWheel), toIndex(ModDestination::Shape1Mix), 1.0f);
    vn::ModMatrix fromRing;
    fromRing.place(toIndex(ModSource::Ring), toIndex(ModDestination::Cutoff), 1.0f);
    vn::ModMatrix fromShape1;
    fromShape1.place(toIndex(ModSource::Shape1), toIndex(ModDestination::Cutoff), 1.0f);
    // A case has either a mix above 0 or a matrix, not both, so each cause of waking is tested
    // alone.
    struct Case {
        const char* name;
        bool ring;  // else shaper 1
        vn::ModMatrix* matrix;
        float mix;
    };
    const Case cases[] = {
        {"ring mix", true, nullptr, 0.2f},          {"a route to Ring Mix", true, &toRingMix, 0.0f},
        {"a route reads Ring", true, &fromRing, 0.0f}, {"shape mix", false, nullptr, 0.2f},
        {"a route to Shape 1 Mix", false, &toShape1Mix, 0.0f}, {"a route reads Shape 1", false, &fromShape1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = defaultVoice();
        const std::int32_t node = c.ring ? v->nRingMod_ : v->nShaper1_;
        v->refreshGraphDormancy();
        ASSERT_EQ(passed(*v, node), 0);
        v->noteOn(57, 1.0f, 0.0, 1);
        // Rendering while the node is still a wire leaves a sounding sample in the mixer's slot,
        // the one to be copied.
        vn::test::renderVoice(*v, 300);
        if (c.ring)
            v->ringMod_.mix_ = c.mix;
        else
            v->shaper1_.mix_ = c.mix;
        if (c.matrix != nullptr) {
            v->matrix_ = c.matrix;
            // Follows the change of matrix and comes before the refresh, so that the refresh works
            // from the new routes.
            v->resetModDestinations();
        }
        // No tick runs between this refresh and the checks, so the refresh itself has to fill the
        // node's output slot.
        EXPECT_TRUE(v->refreshGraphDormancy());
        EXPECT_EQ(passed(*v, node), -1);
        // Looks up a node's first output value. The offset is read anew on each call, because a
        // compile may lay the values out differently.
        const auto slot = [&](std::int32_t n) {
            return v->compiled_.values[static_cast<std::size_t>(v->compiled_.outOffset[static_cast<std::size_t>(n)])];
        };
        EXPECT_EQ(slot(node), slot(v->nMixer_));
        // Guards against a silent mixer, where two zeros would match whether or not anything was
        // copied.
        EXPECT_NE(slot(node), 0.0f);
    }
}

TEST(VoiceDormancy, RefreshCompilesOnlyWhenSomethingChanged) {
    auto v = defaultVoice();
    EXPECT_TRUE(v->refreshGraphDormancy());
    // The wires' edits move the graph's edit count once more; after that nothing changes.
    EXPECT_FALSE(v->refreshGraphDormancy());
    // A third call shows that the refresh has come to rest: without an edit it stays false.
    EXPECT_FALSE(v->refreshGraphDormancy());
    // The fingerprint sums up the settings that dormancy depends on. The refresh keeps it in
    // dormancyHash_, so equal values mean there is nothing to compile.
    const auto fp = v->dormancyFingerprint();
    EXPECT_EQ(fp, v->dormancyHash_);
    v->noiseLevelBase_ = 0.5f;
    EXPECT_NE(v->dormancyFingerprint(), fp);
    // Counts allocations from here on. This refresh does compile, and still must make none, since
    // an allocation on an audio thread can block it.
    vn::test::AllocGuard g;
    EXPECT_TRUE(v->refreshGraphDormancy());
    EXPECT_FALSE(dormant(*v, v->nNoise_));
    EXPECT_EQ(g.count(), 0u);
}

TEST(VoiceDormancy, FilterMixLeavesPassThroughFromTheSlotItPassed) {
    auto v = defaultVoice();
    v->filterRouting_ = 1;  // SERIES: the mix passes filter slot 2
    v->applyFilterRouting();
    v->refreshGraphDormancy();
    ASSERT_EQ(passed(*v, v->nFilterMix_), 1);
    v->noteOn(60, 1.0f, 0.0, 1);
    // The mix is bypassed for these 500 samples, so its own retained output is not kept up by
    // running.
    vn::test::renderVoice(*v, 500);
    v->feedbackBase_ = 0.3f;  // the feedback return now reads the mix's retained output
    v->refreshGraphDormancy();
    EXPECT_EQ(passed(*v, v->nFilterMix_), -1);
    // On leaving pass-through, the mix must take over filter 2's last value, the input it had been
    // passing. Otherwise the feedback would start from a stale sample.
    EXPECT_EQ(v->filterMix_.last_, v->compiled_.values[static_cast<std::size_t>(
                                       v->compiled_.outOffset[static_cast<std::size_t>(v->nFilter2_)])]);
    // Rules out a match between two silent values.
    EXPECT_NE(v->filterMix_.last_, 0.0f);
}

// LFO 1 and its closed path into the cutoffs sleep while nothing reads LFO 1 every sample; its
// phase moves on and the display still reads its true value, block by block, against a voice
// that ticks it in the graph; a pulse-width depth that reads it wakes it where it stands.
TEST(VoiceDormancy, Lfo1SleepsUnreadAndShowsItsTrueValue) {
    // The shapes differ in how a sleeping LFO gets its value, so each needs its own run.
    struct Case {
        const char* name;
        float shape;    // SINE, TRI (the phase alone), SAW UP (ticked whole while asleep)
        double offset;  // the stack spread's phase offset
    };
    const Case cases[] = {{"sine", 0.0f, 0.0}, {"tri, offset", 1.0f, 0.3}, {"saw up", 2.0f, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds both voices from the same settings, which leaves the refresh as the only
        // difference between them.
        auto make = [&] {
            auto v = defaultVoice();
            v->lfo1_.setShape(c.shape);
            v->lfo1_.setHz(5.3);
            v->lfo1_.setPhaseOffset(c.offset);
            return v;
        };
        auto asleep = make(), awake = make();
        // Only this voice is refreshed here. The other one never is, so its LFO 1 stays in the
        // graph as the reference.
        asleep->refreshGraphDormancy();
        EXPECT_TRUE(dormant(*asleep, asleep->nLfo1_));
        EXPECT_TRUE(dormant(*asleep, asleep->nLfoScale_));
        EXPECT_FALSE(dormant(*awake, awake->nLfo1_));
        asleep->noteOn(57, 1.0f, 0.0, 1);
        awake->noteOn(57, 1.0f, 0.0, 1);
        float shown[2][vn::kModSourceCount];
        std::vector<float> values;
        // 12 blocks of 256 samples are 3072 samples, or 0.064 s at 48000 Hz. At 5.3 Hz that is
        // about a third of an LFO cycle.
        for (int block = 0; block < 12; ++block) {
            if (block == 8) {  // a width depth reads LFO 1 every sample from now on
                // Changes both voices alike, after 8 x 256 = 2048 samples. The base and the
                // working depth are written together, since nothing here copies one into the
                // other.
                asleep->pwmDepthBase_[0] = awake->pwmDepthBase_[0] = 0.4f;
                asleep->pwmDepth_[0] = awake->pwmDepth_[0] = 0.4f;
                asleep->refreshGraphDormancy();
                EXPECT_FALSE(dormant(*asleep, asleep->nLfo1_));
            }
            // The comparison is exact and runs across the wake at block 8, so an LFO that resumed
            // even slightly off its phase would fail here.
            for (int i = 0; i < 256; ++i) ASSERT_EQ(asleep->tick(), awake->tick()) << block << " " << i;
            // Must come before the capture: it brings the display values up to the block's end for
            // whatever slept through it.
            asleep->settleDisplay();
            awake->settleDisplay();
            asleep->captureModSourceValues(shown[0]);
            awake->captureModSourceValues(shown[1]);
            const float a = shown[0][toIndex(ModSource::Lfo1)], b = shown[1][toIndex(ModSource::Lfo1)];
            // Comparing the bits is stricter than comparing floats: it also tells -0 from +0.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)) << block;
            EXPECT_EQ(asleep->lfo1_.phase(), awake->lfo1_.phase()) << block;
            values.push_back(a);
        }
        std::sort(values.begin(), values.end());
        // std::unique drops only neighbouring duplicates, hence the sort. More than 8 of the 12
        // values must differ; an LFO that stood still would leave 1.
        EXPECT_GT(std::unique(values.begin(), values.end()) - values.begin(), 8);  // it moves
    }
}

// One patch rendered with and without the refresh: sleeping nodes never change a sample.
TEST(VoiceDormancy, SleepingNodesNeverChangeTheSound) {
    // The routes keep LFO 1 and envelope 2 in use, so the refresh must leave awake what they need
    // while it puts the rest to sleep.
    vn::ModMatrix m;
    m.place(toIndex(ModSource::Lfo1), toIndex(ModDestination::Osc1Pw), 0.2f);
    m.place(toIndex(ModSource::Env2), toIndex(ModDestination::Reso), 2.0f);
    // Both renders go through the same code, and refresh is the only thing that differs. Each call
    // builds its own voice, so no state carries over.
    auto render = [&](bool refresh) {
        auto v = defaultVoice();
        v->matrix_ = &m;
        v->resetModDestinations();
        v->osc_[0].setWave(3);  // PLS, width moved by LFO 1
        v->lfo1_.setHz(3.0);
        v->oscLevelBase_[1] = 0.0f;
        v->oscSync_[2] = 0;
        // The mix base and the shaper's own mix are set to the same value. At 0.5 shaper 1 really
        // runs and is not just a wire.
        v->shapeMixBase_[0] = 0.5f;
        v->shaper1_.mix_ = 0.5f;
        v->shaper1_.drive_ = 4.0f;
        v->setOutLevel(0, 0.8f);
        std::vector<float> out;
        // Plays notes 50, 57 and 64 on the same voice, so later notes start from the state that
        // the earlier ones and their sleeping nodes left.
        for (int note = 0; note < 3; ++note) {
            if (refresh) v->refreshGraphDormancy();
            v->noteOn(50 + 7 * note, 0.9f, 0.0, static_cast<std::uint64_t>(note + 1));
            for (int block = 0; block < 40; ++block) {
                // Refreshes at each block of 256 samples, so going to sleep is also tested in the
                // middle of a held note.
                if (refresh) v->refreshGraphDormancy();
                for (int i = 0; i < 256; ++i) out.push_back(v->tick());
            }
            v->noteOff();
            // The release runs without a refresh, so what sleeps stays as the last block left it.
            // One render gives 3 x (40 x 256 + 2000) = 36720 samples.
            for (int i = 0; i < 2000; ++i) out.push_back(v->tick());
        }
        return out;
    };
    const auto plain = render(false);
    const auto sleeping = render(true);
    // The sizes must agree before the loop indexes both vectors by the length of one.
    ASSERT_EQ(plain.size(), sleeping.size());
    float peak = 0.0f;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // Exact equality, not a tolerance: sleeping may not change even the rounding. ASSERT stops
        // at the first sample that differs.
        ASSERT_EQ(plain[i], sleeping[i]) << "sample " << i;
        peak = std::max(peak, std::fabs(plain[i]));
    }
    // Makes sure the voice sounded, as two silent renders would also be equal.
    EXPECT_GT(peak, 0.1f);
}

}  // namespace
