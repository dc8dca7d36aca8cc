// Audio patching: direct edges, feedback hops, rejected jacks and whole-bay reverts, sync edges,
// the VCA envelope inputs and the aux output; recompiling allocates nothing after prepare.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "alloc_guard.h"
#include "voice.h"
#include "voice_test_patch.h"

namespace {

using vn::test::preparedVoice;

// kAudioSource values (choice index minus 1).
constexpr std::int32_t kRing = 1, kFilt2 = 5, kShape2 = 7, kOsc1 = 8, kOsc3 = 10, kLfo1 = 14, kLfo2 = 15;
// A jack number is at once the index into audioJack_, nHop_ and hops_ and the bit position in
// rejectedJacks_. A jack value of -1 is NORM.
constexpr std::int32_t kJackShape1 = 0, kJackFilter1 = 1, kJackFilter2 = 2, kJackShape2 = 3, kJackVca = 4;
constexpr std::int32_t kJackOsc1Fm = 6, kJackOsc3Fm = 8, kJackOsc4Fm = 9;

// An input names the node it reads and which of that node's outputs. Node -1 means unconnected.
vn::Graph::Src inputOf(const vn::Voice& v, std::int32_t node, std::int32_t port) {
    return v.graph_.inputs[static_cast<std::size_t>(node)][static_cast<std::size_t>(port)];
}

// A node can exist in the graph and still be left out of the compiled order when nothing that is
// heard reads it, so wiring and running are checked separately.
bool runs(const vn::Voice& v, std::int32_t node) {
    return std::find(v.compiled_.order.begin(), v.compiled_.order.end(), node) != v.compiled_.order.end();
}

// The fields are written directly, so the dirty mark has to be set by hand; without it
// applyAudioPatches() returns without doing anything. The result is false when the whole bay was
// put back to NORM.
bool patch(vn::Voice& v, std::int32_t jack, std::int32_t value, bool cable) {
    v.audioJack_[jack] = value;
    v.cableFeedback_ = cable ? 1 : 0;
    v.patchesDirty_ = 1;
    return v.applyAudioPatches();
}

// There are three outcomes. A jack may be wired directly or through its hop. It may be refused
// alone, where the call still returns true and only its bit is set. Or the graph may not compile,
// and the call returns false with the bay reverted.
TEST(VoicePatch, SingleJacks) {
    struct Case {
        const char* name;
        std::int32_t jack, value;
        bool cable;
        // True together with a bit in rejected means that the other jacks were kept. The value 17
        // ends that way, as it names no source.
        bool accepted;           // applyAudioPatches' result
        std::uint16_t rejected;  // rejectedJacks_
        // The oscillators run from 4 down to 1, so OSC 3 reaches osc1_fm_in in the same sample,
        // while OSC 1 into osc3_fm_in runs backward and needs the hop. Cable feedback alone does
        // not force one: LFO 1 stays direct with it on.
        bool throughHop;         // the destination reads hop `jack`
    };
    const Case cases[] = {
        {"FILT 2 into filter1_in with cable feedback", kJackFilter1, kFilt2, true, true, 0, true},
        {"FILT 2 into filter1_in without", kJackFilter1, kFilt2, false, false, 1u << kJackFilter1, false},
        {"SHAPE 2 into shape2_in without", kJackShape2, kShape2, false, true, 1u << kJackShape2, false},
        {"SHAPE 2 into shape2_in with", kJackShape2, kShape2, true, true, 0, true},
        {"OSC 3 into osc1_fm_in is forward", kJackOsc1Fm, kOsc3, false, true, 0, false},
        {"OSC 1 into osc3_fm_in is backward", kJackOsc3Fm, kOsc1, false, false, 1u << kJackOsc3Fm, false},
        {"OSC 1 into osc3_fm_in with cable feedback", kJackOsc3Fm, kOsc1, true, true, 0, true},
        {"OSC 1 into osc4_fm_in needs cable feedback", kJackOsc4Fm, kOsc1, false, false, 1u << kJackOsc4Fm, false},
        {"LFO 1 is always direct", kJackVca, kLfo1, true, true, 0, false},
        {"RING into shape1_in (its own normal) with cable feedback", kJackShape1, kRing, true, true, 0, false},
        {"a value beyond the list is refused alone", kJackShape1, 17, false, true, 1u << kJackShape1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = preparedVoice(96000.0, 2);
        // Both nodes are looked up before patching, so the expectations do not depend on what the
        // call does to the jacks.
        const std::int32_t dst = v->audioJackAt(c.jack);
        const std::int32_t src = v->audioSourceNode(c.value);
        EXPECT_EQ(patch(*v, c.jack, c.value, c.cable), c.accepted);
        EXPECT_EQ(v->rejectedJacks_, c.rejected);
        EXPECT_EQ(v->compiled_.error, nullptr);
        // Even after a refusal there must be a program to run, or the voice would fall silent.
        EXPECT_FALSE(v->compiled_.steps.empty());
        const vn::Graph::Src in = inputOf(*v, dst, 0);
        if (c.throughHop) {
            EXPECT_EQ(in.node, v->nHop_[c.jack]);
            EXPECT_EQ(v->hops_[c.jack].source_, src);
            // With the hop in between, no edge leads from the source to the destination any more.
            // Listing the source as a root keeps it in the compiled order, so the hop has
            // something to read.
            EXPECT_EQ(v->graph_.hopRoots[c.jack], src);
            EXPECT_TRUE(runs(*v, src));
        } else if (c.rejected == 0) {
            EXPECT_EQ(in.node, src);
            EXPECT_EQ(v->audioJack_[c.jack], c.value);
        } else {
            // Refused: the jack plays NORM and no hop is held.
            EXPECT_EQ(v->audioJack_[c.jack], -1);
            EXPECT_EQ(in.node, v->audioJackNormalNode(c.jack));
            EXPECT_EQ(v->hops_[c.jack].source_, -1);
        }
    }
}

TEST(VoicePatch, RevertedBayPlaysTheNormalWiringAndFlagsEveryPatchedJack) {
    auto v = preparedVoice(96000.0, 2);
    v->audioJack_[kJackOsc1Fm] = kOsc3;     // fine on its own
    v->audioJack_[kJackFilter1] = kFilt2;   // backward without cable feedback: a cycle
    v->patchesDirty_ = 1;
    EXPECT_FALSE(v->applyAudioPatches());
    // The good patch is flagged as well, since it was undone together with the bad one: bits 1 and
    // 6, or 66.
    EXPECT_EQ(v->rejectedJacks_, (1u << kJackFilter1) | (1u << kJackOsc1Fm));
    for (std::int32_t j = 0; j < vn::Voice::kAudioJackCount; ++j) {
        EXPECT_EQ(v->audioJack_[j], -1);
        EXPECT_EQ(inputOf(*v, v->audioJackAt(j), 0).node, v->audioJackNormalNode(j)) << "jack " << j;
    }
    EXPECT_EQ(v->compiled_.error, nullptr);
    // This pins the size of the compiled normal wiring and has to be updated when nodes join or
    // leave it.
    EXPECT_EQ(v->compiled_.steps.size(), 34u);
}

// The hop breaks the cycle by running ahead of its own source: filter slot 1 reads what filter
// slot 2 made one sample earlier.
TEST(VoicePatch, HopReplaysItsSourceOneSampleLate) {
    auto v = preparedVoice(96000.0, 2);
    ASSERT_TRUE(patch(*v, kJackFilter1, kFilt2, true));
    // The hop runs before filter slot 1 and filter slot 2 after it.
    const auto& o = v->compiled_.order;
    const auto at = [&](std::int32_t n) { return std::find(o.begin(), o.end(), n) - o.begin(); };
    EXPECT_LT(at(v->nHop_[kJackFilter1]), at(v->nFilter1_));
    EXPECT_LT(at(v->nFilter1_), at(v->nFilter2_));
    const std::size_t slot = static_cast<std::size_t>(v->compiled_.outOffset[static_cast<std::size_t>(v->nFilter2_)]);
    // Writing into the slot where filter 2 leaves its output stands in for a rendered sample, so
    // the hop can be fed without running the graph.
    v->compiled_.values[slot] = -4.0f;
    v->compiled_.feedHops(v->hops_, vn::Voice::kAudioJackCount);
    // The hop does not pass the sample on unchanged: -4 arrives as about -3.924.
    EXPECT_FLOAT_EQ(v->hops_[kJackFilter1].value_, -3.9242344f);
    // Back to NORM releases the hop.
    ASSERT_TRUE(patch(*v, kJackFilter1, -1, true));
    EXPECT_EQ(v->hops_[kJackFilter1].source_, -1);
    // The root has to go too, or the old source would still be kept running for a hop that no
    // longer reads it.
    EXPECT_EQ(v->graph_.hopRoots[kJackFilter1], -1);
    EXPECT_EQ(inputOf(*v, v->nFilter1_, 0).node, v->nShaper2Pre_);
}

TEST(VoicePatch, SyncEdgesStayOnlyWhereSyncingOnceAnFmJackIsPatched) {
    auto v = preparedVoice(96000.0, 2);
    const std::int32_t osc[4] = {v->nOsc1_, v->nOsc2_, v->nOsc3_, v->nOsc4_};
    // Marking the bay dirty without a patch forces a compile of the normal wiring, in which each
    // oscillator's sync input is connected to the next one's second output, used or not.
    v->patchesDirty_ = 1;
    ASSERT_TRUE(v->applyAudioPatches());
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(inputOf(*v, osc[k], 1).node, osc[k + 1]);
        EXPECT_EQ(inputOf(*v, osc[k], 1).port, 1);
    }
    // The index counts from 0, so entry 1 is oscillator 2, and its edge to oscillator 3 is the one
    // that survives below.
    v->oscSync_[1] = 1;  // oscillator 2 syncs to oscillator 3
    ASSERT_TRUE(patch(*v, kJackOsc1Fm, kOsc3, false));
    EXPECT_EQ(inputOf(*v, osc[0], 1).node, -1);
    EXPECT_EQ(inputOf(*v, osc[1], 1).node, osc[2]);
    EXPECT_EQ(inputOf(*v, osc[2], 1).node, -1);
    EXPECT_EQ(inputOf(*v, osc[3], 0).node, -1);  // osc4_fm_in at NORM stays unconnected
}

// The wiring is followed through three changes: which node feeds the envelope input of VCA 1, and
// whether VCA 2 is compiled at all. A node that loses its last reader must also drop out of the
// order.
TEST(VoicePatch, OutputStageEdges) {
    auto v = preparedVoice(96000.0, 2);
    // An envelope that is neither Env 1 nor Env 2 comes from the VCA's envelope source node,
    // which then runs because VCA 1 reads it.
    v->vca1EnvSrc_ = 0;
    v->patchesDirty_ = 1;
    ASSERT_TRUE(v->applyAudioPatches());
    EXPECT_EQ(inputOf(*v, v->nVca1_, 1).node, v->nVca1Env_);
    EXPECT_EQ(v->vca1CvNode_, v->nVca1Env_);
    EXPECT_TRUE(runs(*v, v->nVca1Env_));

    v->vca1EnvSrc_ = 2;
    v->setOutLevel(1, 0.5f);  // output 2 in use: marks the patches dirty
    // Here the setter marks the patches dirty by itself, so the envelope source written just
    // before is picked up by the same compile.
    EXPECT_EQ(v->patchesDirty_, 1);
    ASSERT_TRUE(v->applyAudioPatches());
    EXPECT_EQ(inputOf(*v, v->nVca1_, 1).node, v->nEnv2_);
    // Output 2 is a second root of the graph. While its level is 0 the root is -1 and VCA 2 costs
    // nothing.
    EXPECT_EQ(v->graph_.auxRoot.node, v->nVca2_);
    EXPECT_TRUE(runs(*v, v->nVca2_));
    EXPECT_FALSE(runs(*v, v->nVca1Env_));

    v->setOutLevel(1, 0.0f);
    ASSERT_TRUE(v->applyAudioPatches());
    EXPECT_EQ(v->graph_.auxRoot.node, -1);
    EXPECT_FALSE(runs(*v, v->nVca2_));
}

// The LFO flag is set while LFO 2 is patched as an audio source and cleared when the jack returns
// to NORM, so it must be derived again on each compile.
TEST(VoicePatch, FlagsAndSerialSwitch) {
    auto v = preparedVoice(96000.0, 2);
    ASSERT_TRUE(patch(*v, kJackVca, kLfo2, false));
    EXPECT_EQ(v->lfo2Audio_, 1);
    EXPECT_EQ(v->lfo3Audio_, 0);
    EXPECT_TRUE(runs(*v, v->nLfo2Src_));

    v->filterRouting_ = 1;  // SERIES
    // Sending the VCA jack back to NORM also marks the bay dirty, which is what makes the new
    // filter routing take effect.
    ASSERT_TRUE(patch(*v, kJackVca, -1, false));
    EXPECT_EQ(v->lfo2Audio_, 0);
    EXPECT_EQ(v->filter2_.inputSel_, 1);
    ASSERT_TRUE(patch(*v, kJackFilter2, kOsc1, false));  // a patched filter 2 input ends the serial feed
    EXPECT_EQ(v->filter2_.inputSel_, 0);
}

// The edit counter shows that the graph was not touched: the jack already holds LFO 1, yet VCA 1
// still reads its normal source. Code that writes a jack therefore has to set the mark as well.
TEST(VoicePatch, NothingDirtyChangesNothing) {
    auto v = preparedVoice(96000.0, 2);
    v->audioJack_[kJackVca] = kLfo1;  // not marked dirty
    const std::uint32_t edits = v->graph_.editCount;
    EXPECT_TRUE(v->applyAudioPatches());
    EXPECT_EQ(v->graph_.editCount, edits);
    EXPECT_EQ(inputOf(*v, v->nVca1_, 0).node, v->nShaper2Post_);
}

TEST(VoicePatch, RecompilingAfterPrepareAllocatesNothing) {
    auto v = preparedVoice(96000.0, 2);
    // Counting starts after preparation, which is where the memory for later compiles is taken.
    // The calls below cover a hop, a full revert, a single refusal, the second output and a scope
    // root.
    vn::test::AllocGuard g;
    patch(*v, kJackFilter1, kFilt2, true);
    patch(*v, kJackOsc3Fm, kOsc1, false);  // reverted whole
    patch(*v, kJackShape2, kShape2, false);
    v->setOutLevel(1, 1.0f);
    v->scopeNode_ = v->nRingMod_;
    // This compile runs because setOutLevel() left the patches dirty; it takes in the scope node
    // written in between.
    v->applyAudioPatches();
    v->compiled_.run();
    EXPECT_EQ(g.count(), 0u);
}

// False means a bad request. Removing an edge that is not there counts as done and gives true,
// even for a destination that does not exist. The edit counter moves only when an edge really
// changes, so a caller can use it to see whether a new compile is needed.
TEST(VoicePatch, WireAudioInputRefusals) {
    auto v = preparedVoice(96000.0, 2);
    const std::uint32_t edits = v->graph_.editCount;
    EXPECT_FALSE(v->wireAudioInput(v->nMixer_, v->nMixer_, 0));  // onto itself
    EXPECT_FALSE(v->wireAudioInput(50, v->nMixer_, 0));          // not a node
    EXPECT_FALSE(v->wireAudioInput(v->nMixer_, v->nVca1_, 2));   // no such input
    EXPECT_FALSE(v->wireAudioInput(v->nMixer_, -1, 0));
    EXPECT_TRUE(v->wireAudioInput(-1, 99, 0));                   // nothing to disconnect
    EXPECT_TRUE(v->wireAudioInput(-1, v->nOsc4_, 0));            // already unconnected
    EXPECT_EQ(v->graph_.editCount, edits);
    EXPECT_TRUE(v->wireAudioInput(v->nLfo1_, v->nVca1_, 0));
    EXPECT_EQ(v->graph_.editCount, edits + 1);
}

// Ranks rise along the audio path, so comparing two of them tells a forward patch from a backward
// one: oscillator 4 at 1 comes before oscillator 1 at 4. Nodes outside the path, such as LFO 1,
// and invalid numbers give -1.
TEST(VoicePatch, StageRanks) {
    auto v = preparedVoice(96000.0, 2);
    EXPECT_EQ(v->audioStageRank(v->nExtIn_), 0);
    EXPECT_EQ(v->audioStageRank(v->nOsc4_), 1);
    EXPECT_EQ(v->audioStageRank(v->nOsc1_), 4);
    EXPECT_EQ(v->audioStageRank(v->nFilter2_), 10);
    EXPECT_EQ(v->audioStageRank(v->nVca2_), 13);
    EXPECT_EQ(v->audioStageRank(v->nLfo1_), -1);
    EXPECT_EQ(v->audioStageRank(-1), -1);
}

}  // namespace
