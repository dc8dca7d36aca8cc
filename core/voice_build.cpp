// The voice's construction: the fixed patch of the instrument as a graph of fifty nodes.

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "voice.h"

namespace vn {

Voice::Voice()
    : filter1_(&mixer_.sideOut_),
      filter2_(&mixer_.sideOut_, &filter1_.out2_),
      filterMix_(&filter1_.out2_, &filter2_.out2_),
      shaperTapPre_(&shaper2_),
      shaperTapPost_(&shaper2_) {
    // Nothing is pushed yet, so the first push of any value reaches the envelope.
    for (auto& env : envPushed_)
        for (float& v : env) v = std::numeric_limits<float>::quiet_NaN();
    // The bases start at the envelopes' own settings.
    for (int e = 0; e < 3; ++e) {
        const Adsr& a = envelope(e);
        envBase_[e][0] = a.attack();
        envBase_[e][1] = a.decay();
        envBase_[e][2] = a.sustain();
        envBase_[e][3] = a.release();
    }
    buildGraph();
}

Voice::~Voice() = default;

void Voice::buildGraph() {
    Graph& g = graph_;

    // 1. Nodes 0..33, in the order that is also the run order's tie-break.
    nOsc1_ = g.addNode(&osc_[0]);
    nOsc2_ = g.addNode(&osc_[1]);
    nOsc3_ = g.addNode(&osc_[2]);
    nOsc4_ = g.addNode(&osc_[3]);
    nNoise_ = g.addNode(&noise_);
    nMixer_ = g.addNode(&mixer_);
    nShaper1_ = g.addNode(&shaper1_);
    nLfo1_ = g.addNode(&lfo1_);
    nLfoScale_ = g.addNode(&lfoScale_);
    nLfo2Cutoff_ = g.addNode(&lfo2Cutoff_);
    nEnvDepth1_ = g.addNode(&envDepth1_);
    nEnvDepth2_ = g.addNode(&envDepth2_);
    nEnvSource1_ = g.addNode(&envSource1_);
    nEnvSource2_ = g.addNode(&envSource2_);
    nSum1_ = g.addNode(&sum1_);
    nSum2_ = g.addNode(&sum2_);
    nFilter1_ = g.addNode(&filter1_);
    nEnv1_ = g.addNode(&env1_);
    nEnv2_ = g.addNode(&env2_);
    nVca1_ = g.addNode(&vca1_);
    nStack_ = g.addNode(&stackSrc_);
    nCutoffDrift_ = g.addNode(&cutoffDrift_);
    nVelCutoff_ = g.addNode(&velCutoffSrc_);
    nFeedback_ = g.addNode(&feedbackSrc_);
    nKeyCutoff1_ = g.addNode(&keyCutoff1_);
    nKeyCutoff2_ = g.addNode(&keyCutoff2_);
    nExtIn_ = g.addNode(&extIn_);
    nFilter2_ = g.addNode(&filter2_);
    nFilterMix_ = g.addNode(&filterMix_);
    nNoiseTap_ = g.addNode(&noiseTap_);
    nRingCarrier_ = g.addNode(&ringCarrier_);
    nRingMod_ = g.addNode(&ringMod_);
    nShaper2Pre_ = g.addNode(&shaperTapPre_);
    nShaper2Post_ = g.addNode(&shaperTapPost_);

    // 2. The oscillator chain runs from oscillator 4 down: each slot's FM and sync come from the
    // next one. Then the mixer's inputs.
    const std::int32_t osc[4] = {nOsc1_, nOsc2_, nOsc3_, nOsc4_};
    for (int k = 0; k < 3; ++k) {
        g.connect(osc[k + 1], 0, osc[k], 0);
        g.connect(osc[k + 1], 1, osc[k], 1);
    }
    for (int k = 0; k < 4; ++k) g.connect(osc[k], 0, nMixer_, k);
    g.connect(nNoise_, 0, nNoiseTap_, 0);
    g.connect(nNoiseTap_, 0, nMixer_, 4);
    g.connect(nFeedback_, 0, nMixer_, 5);
    g.connect(nExtIn_, 0, nMixer_, 6);

    // 3. The spare source.
    nSpare_ = g.addNode(&spare_);
    g.connect(nSpare_, 0, nMixer_, 7);

    // 4. The audio chain and the cutoff network.
    g.connect(nMixer_, 0, nRingMod_, 0);
    g.connect(nRingCarrier_, 0, nRingMod_, 1);
    g.connect(nRingMod_, 0, nShaper1_, 0);
    g.connect(nShaper1_, 0, nShaper2Pre_, 0);
    g.connect(nShaper2Pre_, 0, nFilter1_, 0);
    g.connect(nLfo1_, 0, nLfoScale_, 0);
    g.connect(nEnv2_, 0, nEnvDepth1_, 0);
    g.connect(nEnvSource1_, 0, nEnvDepth1_, 1);
    g.connect(nEnv2_, 0, nEnvDepth2_, 0);
    g.connect(nEnvSource2_, 0, nEnvDepth2_, 1);
    const std::int32_t sum1In[6] = {nLfoScale_, nEnvDepth1_, nCutoffDrift_, nVelCutoff_, nKeyCutoff1_, nLfo2Cutoff_};
    const std::int32_t sum2In[6] = {nLfoScale_, nEnvDepth2_, nCutoffDrift_, nVelCutoff_, nKeyCutoff2_, nLfo2Cutoff_};
    for (int i = 0; i < 6; ++i) g.connect(sum1In[i], 0, nSum1_, i);
    for (int i = 0; i < 6; ++i) g.connect(sum2In[i], 0, nSum2_, i);
    g.connect(nSum1_, 0, nFilter1_, 1);
    g.connect(nShaper2Pre_, 0, nFilter2_, 0);
    g.connect(nFilter1_, 0, nFilter2_, 1);
    g.connect(nSum2_, 0, nFilter2_, 2);
    g.connect(nFilter1_, 0, nFilterMix_, 0);
    g.connect(nFilter2_, 0, nFilterMix_, 1);
    g.connect(nFilterMix_, 0, nShaper2Post_, 0);
    g.connect(nShaper2Post_, 0, nVca1_, 0);
    g.connect(nEnv1_, 0, nVca1_, 1);

    // 5. Main output.
    g.setOutput(nVca1_);

    // 6. Output 2 and the two VCA envelope sources.
    nVca2_ = g.addNode(&vca2_);
    nVca1Env_ = g.addNode(&vca1Env_);
    nVca2Env_ = g.addNode(&vca2Env_);
    g.connect(nFilter2_, 0, nVca2_, 0);
    g.connect(nEnv1_, 0, nVca2_, 1);
    vca1CvNode_ = nEnv1_;
    vca2CvNode_ = nEnv1_;

    // 7. Nodes that always run, and filter 2's cutoff sum for the display: while filter 2 sleeps it
    // is computed once a block (Voice::settleDisplay).
    g.addRoot(nEnv1_);
    g.addRoot(nEnv2_);
    g.addDisplayRoot(nSum2_);

    // 8. The feedback hops and the LFO 2 / LFO 3 sources; nothing reaches them until patched.
    for (int j = 0; j < kAudioJackCount; ++j) nHop_[j] = g.addNode(&hops_[j]);
    nLfo2Src_ = g.addNode(&lfo2Out_);
    nLfo3Src_ = g.addNode(&lfo3Out_);

    // 9. First compile; the voice loop runs filter 1's call of several voices together, and filter 2's.
    g.watchedNode = nFilter1_;
    g.watchedNode2 = nFilter2_;
    g.shrinkNodeLists();
    CompiledGraph first;
    g.reserveFor(first);
    g.recompileInto(first);
    compiled_ = std::move(first);

    // 10. A fixed patch that does not compile is a program error.
    if (compiled_.error != nullptr) {
        std::fprintf(stderr, "vn::Voice: graph failed to compile (%s) -- the voice would render silence\n",
                     compiled_.error);
        std::abort();
    }
}

std::int32_t Voice::scopeTapNode(std::int32_t tap) const {
    if (tap < kScopeTapFirst || tap > kScopeTapLast) return -1;
    // In tap order: oscillators 1..4, noise tap, mixer, ring, shape 1, pre-filter tap, filters 1
    // and 2, filter mix, post-filter tap, VCA 1, envelopes 1 and 2, LFO 1, cutoff sum 1.
    const std::int32_t nodes[kScopeTapLast - kScopeTapFirst + 1] = {
        nOsc1_,    nOsc2_,    nOsc3_,      nOsc4_,        nNoiseTap_, nMixer_, nRingMod_, nShaper1_, nShaper2Pre_,
        nFilter1_, nFilter2_, nFilterMix_, nShaper2Post_, nVca1_,     nEnv1_,  nEnv2_,    nLfo1_,    nSum1_};
    return nodes[tap - kScopeTapFirst];
}

}  // namespace vn
