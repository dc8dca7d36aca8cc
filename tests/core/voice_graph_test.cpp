// The voice's fixed patch: node order, edges, roots and the compiled run order of a new voice.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "voice.h"

namespace {

// The run order of a freshly built voice: oscillator 4 first, VCA 1 last.
constexpr std::int32_t kGoldenOrder[] = {3,  2,  1,  0,  4,  7,  8,  9,  12, 13, 17, 18, 10, 11, 21, 22, 23,
                                         24, 14, 25, 15, 26, 29, 30, 34, 5,  31, 6,  32, 16, 27, 28, 33, 19};

// The voice lives on the heap and is handed over by pointer, so its address stays fixed. That
// matters because its modules point at other members of the same voice, and moving the object
// would leave those pointers behind.
std::unique_ptr<vn::Voice> newVoice() { return std::make_unique<vn::Voice>(); }

TEST(VoiceGraph, NewVoiceHasTheFixedPatch) {
    auto v = newVoice();
    const vn::Graph& g = v->graph_;
    EXPECT_EQ(g.nodeCount(), vn::Voice::kNodeCount);
    int connected = 0;
    // An input port without a source holds node -1, so only ports with a real source add to the
    // count.
    for (const auto& ins : g.inputs)
        for (const auto& s : ins) connected += s.node != -1 ? 1 : 0;
    EXPECT_EQ(connected, 48);
    EXPECT_EQ(g.editCount, 52u);  // 48 connections, the main root, two extra roots and a display root
    EXPECT_EQ(g.mainRoot.node, v->nVca1_);
    EXPECT_EQ(g.mainRoot.port, 0);
    // The vectors compare in order as well as content: envelope 1 has to be registered before
    // envelope 2.
    EXPECT_EQ(g.extraRoots, (std::vector<std::int32_t>{v->nEnv1_, v->nEnv2_}));
    EXPECT_EQ(g.displayRoots, (std::vector<std::int32_t>{v->nSum2_}));
    // From here on, -1 stands for a root that is not set; a new voice sets no auxiliary, scope or
    // hop root.
    EXPECT_EQ(g.auxRoot.node, -1);
    EXPECT_EQ(g.scopeRoot, -1);
    for (std::int32_t h : g.hopRoots) EXPECT_EQ(h, -1);
    EXPECT_EQ(g.error, nullptr);
}

TEST(VoiceGraph, NodeIndicesFollowTheNodeTable) {
    auto v = newVoice();
    // Every node-index member, with the module the graph holds at that index.
    struct Row {
        std::int32_t index;
        const vn::Module* module;
        std::int32_t expected;
    };
    // The hops are checked at both ends of their array: hop 0 at node 38 puts hop 9 at 38 + 9 =
    // 47.
    const Row rows[] = {
        {v->nOsc1_, &v->osc_[0], 0},        {v->nOsc4_, &v->osc_[3], 3},          {v->nNoise_, &v->noise_, 4},
        {v->nMixer_, &v->mixer_, 5},        {v->nShaper1_, &v->shaper1_, 6},      {v->nLfo1_, &v->lfo1_, 7},
        {v->nLfoScale_, &v->lfoScale_, 8},  {v->nLfo2Cutoff_, &v->lfo2Cutoff_, 9}, {v->nEnvDepth1_, &v->envDepth1_, 10},
        {v->nSum1_, &v->sum1_, 14},         {v->nFilter1_, &v->filter1_, 16},     {v->nEnv1_, &v->env1_, 17},
        {v->nVca1_, &v->vca1_, 19},         {v->nStack_, &v->stackSrc_, 20},      {v->nVelCutoff_, &v->velCutoffSrc_, 22},
        {v->nFeedback_, &v->feedbackSrc_, 23}, {v->nExtIn_, &v->extIn_, 26},      {v->nFilter2_, &v->filter2_, 27},
        {v->nFilterMix_, &v->filterMix_, 28}, {v->nNoiseTap_, &v->noiseTap_, 29}, {v->nRingMod_, &v->ringMod_, 31},
        {v->nShaper2Pre_, &v->shaperTapPre_, 32}, {v->nShaper2Post_, &v->shaperTapPost_, 33},
        {v->nSpare_, &v->spare_, 34},       {v->nVca2_, &v->vca2_, 35},           {v->nVca2Env_, &v->vca2Env_, 37},
        {v->nHop_[0], &v->hops_[0], 38},    {v->nHop_[9], &v->hops_[9], 47},      {v->nLfo2Src_, &v->lfo2Out_, 48},
        {v->nLfo3Src_, &v->lfo3Out_, 49},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.index, r.expected);
        // A negative index ends the test here, since the cast below would turn -1 into a huge
        // subscript.
        ASSERT_GE(r.index, 0);
        EXPECT_EQ(v->graph_.nodes[static_cast<std::size_t>(r.index)], r.module) << "node " << r.expected;
    }
}

TEST(VoiceGraph, CompilesToTheGoldenRunOrder) {
    auto v = newVoice();
    const vn::CompiledGraph& c = v->compiled_;
    EXPECT_EQ(c.error, nullptr);
    // The golden order has 34 entries, nodes 0 to 34 without 20.
    ASSERT_EQ(c.steps.size(), std::size(kGoldenOrder));
    // The match is element by element, so another order that also respects the edges fails too.
    EXPECT_TRUE(std::equal(c.order.begin(), c.order.end(), std::begin(kGoldenOrder)));
    // What no root reaches does not run: the stack source, VCA 2 and its envelope sources, the
    // hops and the LFO 2 / LFO 3 sources.
    for (std::int32_t n : {20, 35, 36, 37, 38, 47, 48, 49})
        EXPECT_EQ(std::count(c.order.begin(), c.order.end(), n), 0) << "node " << n;
    // The offset table is indexed by node and gives the place of its output among the compiled
    // values. The main root is port 0 of VCA 1, so its slot equals that offset with nothing added.
    EXPECT_EQ(c.mainSlot, c.outOffset[static_cast<std::size_t>(v->nVca1_)]);
    EXPECT_EQ(c.auxSlot, -1);
}

TEST(VoiceGraph, SecondChannelAndTapsPointIntoTheVoice) {
    auto v = newVoice();
    // Addresses are compared, not samples, so a link into another voice would fail even with equal
    // values.
    EXPECT_EQ(v->filter1_.source2_, &v->mixer_.sideOut_);
    EXPECT_EQ(v->filter2_.source2_[0], &v->mixer_.sideOut_);
    EXPECT_EQ(v->filter2_.source2_[1], &v->filter1_.out2_);
    EXPECT_EQ(v->filterMix_.side1_, &v->filter1_.out2_);
    EXPECT_EQ(v->filterMix_.side2_, &v->filter2_.out2_);
    // Both taps share one shaper. In the golden order the first, node 32, runs before filter 1 and
    // the second, node 33, after the filter mix.
    EXPECT_EQ(v->shaperTapPre_.target_, &v->shaper2_);
    EXPECT_EQ(v->shaperTapPost_.target_, &v->shaper2_);
    EXPECT_EQ(v->extIn_.source_, &vn::ExtInputSource::kSilence);
    // These pointers are read straight after construction, so each must already lead to a readable
    // zero.
    EXPECT_EQ(*v->extEnvIn_, 0.0f);
    EXPECT_EQ(*v->humIn_, 0.0f);
    EXPECT_EQ(*v->clockSeconds_, 0.0);
}

TEST(VoiceGraph, ScopeTapsNameTheirStages) {
    auto v = newVoice();
    EXPECT_EQ(v->scopeTapNode(3), v->nOsc1_);
    EXPECT_EQ(v->scopeTapNode(7), v->nNoiseTap_);
    EXPECT_EQ(v->scopeTapNode(16), v->nVca1_);
    EXPECT_EQ(v->scopeTapNode(20), v->nSum1_);
    // A tap without a node in the voice gives -1, whether its number lies among the valid ones, as
    // 0 and 2 do, or just outside, as -1 and 21.
    for (int tap : {-1, 0, 2, 21}) EXPECT_EQ(v->scopeTapNode(tap), -1);
}

}  // namespace
