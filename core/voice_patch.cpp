// Audio patching: the ten audio jacks as graph edits. A source earlier in the chain than the
// jack's input becomes a direct edge; a source at or after it goes through the jack's feedback hop
// (one sample late) while cable feedback is allowed, so the graph never holds a cycle. A bay that
// still does not compile is reverted whole to the normal wiring.

#include "voice.h"

namespace vn {

namespace {

constexpr std::int32_t kJackFilter2In = 2;  // filter2_in
constexpr std::int32_t kFirstFmJack = 6;    // osc1_fm_in .. osc4_fm_in are 6..9
constexpr std::int32_t kLfo2Value = 15;
constexpr std::int32_t kLfo3Value = 16;
constexpr std::int32_t kRoutingSeries = 1;

}  // namespace

std::int32_t Voice::audioJackAt(std::int32_t j) const {
    const std::int32_t dst[kAudioJackCount] = {nShaper1_, nFilter1_, nFilter2_, nShaper2Post_, nVca1_,
                                               nVca2_,    nOsc1_,    nOsc2_,    nOsc3_,        nOsc4_};
    return j >= 0 && j < kAudioJackCount ? dst[j] : -1;
}

std::int32_t Voice::audioJackNormalNode(std::int32_t j) const {
    // Oscillator 4's FM input has no normal source.
    const std::int32_t src[kAudioJackCount] = {nRingMod_, nShaper2Pre_, nShaper2Pre_, nFilterMix_, nShaper2Post_,
                                               nFilter2_, nOsc2_,       nOsc3_,       nOsc4_,      -1};
    return j >= 0 && j < kAudioJackCount ? src[j] : -1;
}

std::int32_t Voice::audioSourceNode(std::int32_t value) const {
    // MIX, RING, SHAPE 1, PRE, FILT 1, FILT 2, F.MIX, SHAPE 2, OSC 1..4, NOISE, EXT, LFO 1..3.
    const std::int32_t src[kAudioSourceCount] = {nMixer_,   nRingMod_, nShaper1_, nShaper2Pre_, nFilter1_, nFilter2_,
                                                 nFilterMix_, nShaper2Post_, nOsc1_, nOsc2_,   nOsc3_,    nOsc4_,
                                                 nNoiseTap_, nExtIn_,   nLfo1_,    nLfo2Src_,    nLfo3Src_};
    return value >= 0 && value < kAudioSourceCount ? src[value] : -1;
}

std::int32_t Voice::audioStageRank(std::int32_t node) const {
    if (node < 0) return -1;
    if (node == nExtIn_ || node == nNoiseTap_ || node == nNoise_) return 0;
    if (node == nOsc4_) return 1;
    if (node == nOsc3_) return 2;
    if (node == nOsc2_) return 3;
    if (node == nOsc1_) return 4;
    if (node == nMixer_) return 5;
    if (node == nRingMod_) return 6;
    if (node == nShaper1_) return 7;
    if (node == nShaper2Pre_) return 8;
    if (node == nFilter1_) return 9;
    if (node == nFilter2_) return 10;
    if (node == nFilterMix_) return 11;
    if (node == nShaper2Post_) return 12;
    if (node == nVca1_ || node == nVca2_) return 13;
    return -1;
}

bool Voice::wireAudioInput(std::int32_t src, std::int32_t dst, std::int32_t port) {
    Graph& g = graph_;
    const std::int32_t n = g.nodeCount();
    const bool dstOk = dst >= 0 && dst < n && port >= 0 &&
                       port < static_cast<std::int32_t>(g.inputs[static_cast<std::size_t>(dst)].size());
    if (src < 0) {
        // Disconnecting something that is not there is not a failure.
        if (!dstOk) return true;
        Graph::Src& in = g.inputs[static_cast<std::size_t>(dst)][static_cast<std::size_t>(port)];
        if (in.node == -1) return true;
        in = Graph::Src{};
        ++g.editCount;
        return true;
    }
    if (src >= n || !dstOk || src == dst || g.nodes[static_cast<std::size_t>(src)]->numOuts() < 1) return false;
    g.inputs[static_cast<std::size_t>(dst)][static_cast<std::size_t>(port)] = Graph::Src{src, 0};
    ++g.editCount;
    return true;
}

void Voice::releaseHop(std::int32_t j) {
    hops_[j].source_ = -1;
    graph_.setHopRoot(j, -1);
}

bool Voice::applyAudioPatches() {
    if (patchesDirty_ == 0) return true;
    patchesDirty_ = 0;
    rejectedJacks_ = 0;

    for (std::int32_t j = 0; j < kAudioJackCount; ++j) {
        const std::int32_t d = audioJackAt(j);
        const std::int32_t normal = audioJackNormalNode(j);
        const bool isNorm = audioJack_[j] == -1;
        const std::int32_t s = isNorm ? normal : audioSourceNode(audioJack_[j]);
        releaseHop(j);
        const auto refuse = [&] {
            rejectedJacks_ = static_cast<std::uint16_t>(rejectedJacks_ | (1u << j));
            audioJack_[j] = -1;
            wireAudioInput(normal, d, 0);
        };
        if (!isNorm && s == -1) {
            refuse();
        } else if (!isNorm && cableFeedback_ != 0 && audioStageRank(s) >= audioStageRank(d)) {
            // Backward (or same-stage) source: replayed one sample late through hop j.
            hops_[j].source_ = s;
            graph_.setHopRoot(j, s);
            wireAudioInput(nHop_[j], d, 0);
        } else if (!wireAudioInput(s, d, 0)) {
            refuse();  // e.g. SHAPE 2 into its own input without cable feedback
        }
    }

    filter2_.inputSel_ = (audioJack_[kJackFilter2In] == -1 && filterRouting_ == kRoutingSeries) ? 1 : 0;
    applyOscSyncEdges();
    applyOutputStageEdges();
    graph_.recompileInto(compiled_);

    if (compiled_.error != nullptr) {
        revertAudioPatches();
        return false;
    }
    bool lfo2 = false, lfo3 = false;
    for (std::int32_t v : audioJack_) {
        lfo2 = lfo2 || v == kLfo2Value;
        lfo3 = lfo3 || v == kLfo3Value;
    }
    lfo2Audio_ = lfo2 ? 1 : 0;
    lfo3Audio_ = lfo3 ? 1 : 0;
    return true;
}

void Voice::revertAudioPatches() {
    // Typically a backward patch made while cable feedback is off: the whole bay plays NORM.
    for (std::int32_t j = 0; j < kAudioJackCount; ++j) {
        releaseHop(j);
        if (audioJack_[j] != -1) rejectedJacks_ = static_cast<std::uint16_t>(rejectedJacks_ | (1u << j));
        audioJack_[j] = -1;
        wireAudioInput(audioJackNormalNode(j), audioJackAt(j), 0);
    }
    filter2_.inputSel_ = filterRouting_ == kRoutingSeries ? 1 : 0;
    applyOscSyncEdges();
    graph_.recompileInto(compiled_);
    lfo2Audio_ = 0;
    lfo3Audio_ = 0;
}

void Voice::applyOscSyncEdges() {
    Graph& g = graph_;
    bool fmPatched = false;
    for (std::int32_t j = kFirstFmJack; j < kAudioJackCount; ++j) fmPatched = fmPatched || audioJack_[j] != -1;
    const std::int32_t osc[4] = {nOsc1_, nOsc2_, nOsc3_, nOsc4_};
    const std::int32_t n = g.nodeCount();
    for (int k = 0; k < 3; ++k) {
        const std::int32_t dst = osc[k];
        const std::int32_t src = osc[k + 1];
        if (dst < 0 || dst >= n || src < 0 || src >= n) continue;
        auto& ins = g.inputs[static_cast<std::size_t>(dst)];
        if (ins.size() < 2) continue;
        if (!fmPatched || oscSync_[k] != 0) {
            // A patched FM cable could close a cycle with a sync edge, so only syncing slots keep one.
            if (g.nodes[static_cast<std::size_t>(src)]->numOuts() < 2) continue;
            ins[1] = Graph::Src{src, 1};
            ++g.editCount;
        } else if (ins[1].node != -1) {
            ins[1] = Graph::Src{};
            ++g.editCount;
        }
    }
}

void Voice::applyOutputStageEdges() {
    Graph& g = graph_;
    const std::int32_t n = g.nodeCount();
    auto wireEnvelope = [&](std::int32_t vca, std::int32_t envSrc, std::int32_t fromSources) {
        const std::int32_t node = envSrc == toIndex(ModSource::Env1)   ? nEnv1_
                                  : envSrc == toIndex(ModSource::Env2) ? nEnv2_
                                                                       : fromSources;
        if (node >= 0 && node < n && node != vca && vca >= 0 && vca < n &&
            g.nodes[static_cast<std::size_t>(node)]->numOuts() >= 1 &&
            g.inputs[static_cast<std::size_t>(vca)].size() >= 2) {
            g.inputs[static_cast<std::size_t>(vca)][1] = Graph::Src{node, 0};
            ++g.editCount;
        }
        return node;
    };
    vca1CvNode_ = wireEnvelope(nVca1_, vca1EnvSrc_, nVca1Env_);
    vca2CvNode_ = wireEnvelope(nVca2_, vca2EnvSrc_, nVca2Env_);

    if (g.error == nullptr) {
        g.setAuxOutput(outBActive_ != 0 ? nVca2_ : -1);
        if (g.error == nullptr) g.setScopeTap(scopeNode_);
    }
    applyFilterRouting();
}

}  // namespace vn
