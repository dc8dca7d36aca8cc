// Graph dormancy: nodes whose output nobody can hear (silent oscillators, the noise, filter slot 2
// under SINGLE routing, unused level and cutoff sources) are marked dormant so the compile leaves
// them out, and the ring modulator, the shapers and the filter mix become plain wires when they
// would only copy a signal. The sound does not change. A 64-bit fingerprint of everything the decision reads keeps
// the usual call to one hash.

#include <bit>
#include <utility>

#include "mod_matrix.h"
#include "voice.h"

namespace vn {

namespace {

constexpr std::uint16_t D(ModDestination d) { return toIndex(d); }

// The candidates, in scan order.
enum Candidate : int {
    kOsc2 = 0,
    kOsc3,
    kOsc4,
    kNoise,
    kNoiseTap,
    kFilter2,
    kFeedback,
    kExt,
    kSpare,
    kCutoffDrift,
    kVelCutoff,
    kKeyCutoff1,
    kLfo2Cutoff,
    kLfoScale,
    kLfo1,
};
static_assert(kLfo1 + 1 == Voice::kDormancyCandidates);

constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

struct Fingerprint {
    std::uint64_t h = 0x14650fb0739d0383ull;
    void add(std::uint64_t w) { h = (h ^ w) * kFnvPrime; }
    void add(float f) { add(std::uint64_t{std::bit_cast<std::uint32_t>(f)}); }
    void addSigned(std::int32_t v) { add(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
};

// The value input 0 of node carried at the last sample, read through the wires as the compile
// resolves it.
float lastInputValue(const Graph& g, const CompiledGraph& cg, std::int32_t node) {
    const std::int32_t n = g.nodeCount();
    Graph::Src s = g.inputs[static_cast<std::size_t>(node)][0];
    for (std::int32_t guard = 0; guard <= n && s.node >= 0 && s.node < n && s.port == 0; ++guard) {
        const std::int32_t mark = g.passThrough[static_cast<std::size_t>(s.node)];
        if (mark < 0) break;
        s = g.inputs[static_cast<std::size_t>(s.node)][static_cast<std::size_t>(mark)];
    }
    // A node's outputs are consecutive, but not always next to the following node's: they may sit
    // in their reader's input block.
    if (s.node < 0 || s.node >= n || s.port < 0 || static_cast<std::size_t>(s.node) + 1 >= cg.outOffset.size())
        return 0.0f;
    const auto slot = static_cast<std::size_t>(cg.outOffset[static_cast<std::size_t>(s.node)] + s.port);
    return slot < cg.values.size() ? cg.values[slot] : 0.0f;
}

}  // namespace

std::uint64_t Voice::dormancyFingerprint() const {
    // The destinations whose presence among the routes changes the decision.
    static constexpr std::uint16_t kWatched[19] = {
        D(ModDestination::Osc1Level), D(ModDestination::Osc2Level), D(ModDestination::Osc3Level),
        D(ModDestination::Osc4Level), D(ModDestination::Osc1Fm),    D(ModDestination::Osc2Fm),
        D(ModDestination::Osc3Fm),    D(ModDestination::Osc4Fm),    D(ModDestination::NoiseLevel),
        D(ModDestination::Feedback),  D(ModDestination::ExtLevel),  D(ModDestination::SpareLevel),
        D(ModDestination::Cutoff),    D(ModDestination::RingMix),   D(ModDestination::Shape1Mix),
        D(ModDestination::Osc1Pwm),   D(ModDestination::Osc2Pwm),   D(ModDestination::Osc3Pwm),
        D(ModDestination::Osc4Pwm)};

    Fingerprint f;
    for (int k = 0; k < 4; ++k) {
        f.add(oscLevelBase_[k]);
        f.add(fmBase_[k]);
        f.addSigned(oscSync_[k]);
    }
    for (float v : {oscPull_, mixer_.crosstalk_, noiseLevelBase_, feedbackBase_, extLevelBase_, spareLevelBase_,
                    filterDrift_, starve_, contact_, velCutoff_, filterKeyTrack_[0], lfo2ToCutoff_, ringMod_.mix_,
                    shaper1_.mix_, lfoScale_.gain_, pwmDepthBase_[0], pwmDepthBase_[1], pwmDepthBase_[2],
                    pwmDepthBase_[3], drift_})
        f.add(v);
    std::uint64_t flags = (filter2_.active_ != 0 ? 1u : 0u) + (outBActive_ != 0 ? 2u : 0u) +
                          static_cast<std::uint64_t>(static_cast<std::uint32_t>(filterMix_.mode_)) * 4u;
    flags |= std::uint64_t{lfo2CutoffOn_ != 0} << 4 | std::uint64_t{shaperTapPre_.engaged_ != 0} << 5 |
             std::uint64_t{shaperTapPost_.engaged_ != 0} << 6 | std::uint64_t{shaper2Feedback_ != 0} << 7 |
             std::uint64_t{mixer_.spreadOn_ != 0} << 8 | std::uint64_t{cableFeedback_ != 0} << 9 |
             std::uint64_t{destModulated_[D(ModDestination::RingMix)] != 0} << 10 |
             std::uint64_t{destModulated_[D(ModDestination::Shape1Mix)] != 0} << 11 |
             std::uint64_t{lfo1Read()} << 12 | std::uint64_t{driftAtRest_ != 0} << 13 |
             std::uint64_t{((refreshedSources() >> toIndex(ModSource::Drift)) & 1u) != 0} << 14;
    f.add(flags);
    f.add(std::uint64_t{graph_.editCount});
    std::uint64_t watched = 0;
    for (int i = 0; i < 19; ++i)
        if (destPresent(kWatched[i])) watched |= std::uint64_t{1} << i;
    f.add(watched);
    f.add(audioSrcMask_);
    return f.h;
}

void Voice::scanConsumers(DormancyScan& scan) const {
    const std::int32_t node[kDormancyCandidates] = {nOsc2_,       nOsc3_,       nOsc4_,       nNoise_,    nNoiseTap_,
                                                    nFilter2_,    nFeedback_,   nExtIn_,      nSpare_,    nCutoffDrift_,
                                                    nVelCutoff_,  nKeyCutoff1_, nLfo2Cutoff_, nLfoScale_, nLfo1_};
    const Graph& g = graph_;
    for (int c = 0; c < kDormancyCandidates; ++c) {
        const std::int32_t n = node[c];
        bool free = n >= 0 && n != g.mainRoot.node && n != g.auxRoot.node && n != g.scopeRoot;
        for (std::int32_t r : g.extraRoots) free = free && r != n;
        if (cableFeedback_ != 0)
            for (const FeedbackHop& h : hops_) free = free && h.source_ != n;
        scan.flags[c] = free ? 1 : 0;
    }
    if (g.nodeCount() > 128) return;

    // The edges a candidate may have without counting as heard: its weight is a level or amount
    // that the refresh checks on its own.
    struct Edge {
        std::int32_t node, input;
    };
    const Edge kDefault[kDormancyCandidates][3] = {
        {{nMixer_, 1}, {nOsc1_, 0}, {nOsc1_, 1}},
        {{nMixer_, 2}, {nOsc2_, 0}, {nOsc2_, 1}},
        {{nMixer_, 3}, {nOsc3_, 0}, {nOsc3_, 1}},
        {{nNoiseTap_, 0}, {-1, -1}, {-1, -1}},
        {{nMixer_, 4}, {-1, -1}, {-1, -1}},
        {{nFilterMix_, 1}, {nVca2_, 0}, {-1, -1}},
        {{nMixer_, 5}, {-1, -1}, {-1, -1}},
        {{nMixer_, 6}, {-1, -1}, {-1, -1}},
        {{nMixer_, 7}, {-1, -1}, {-1, -1}},
        {{nSum1_, 2}, {nSum2_, 2}, {-1, -1}},
        {{nSum1_, 3}, {nSum2_, 3}, {-1, -1}},
        {{nSum1_, 4}, {-1, -1}, {-1, -1}},
        {{nSum1_, 5}, {nSum2_, 5}, {-1, -1}},
        {{nSum1_, 0}, {nSum2_, 0}, {-1, -1}},
        {{nLfoScale_, 0}, {-1, -1}, {-1, -1}},
    };
    std::int8_t candidateOf[128];
    for (std::int8_t& c : candidateOf) c = -1;
    for (int c = 0; c < kDormancyCandidates; ++c)
        if (node[c] >= 0 && node[c] < 128) candidateOf[node[c]] = static_cast<std::int8_t>(c);

    for (std::int32_t n = 0; n < g.nodeCount(); ++n) {
        const auto& ins = g.inputs[static_cast<std::size_t>(n)];
        for (std::int32_t p = 0; p < static_cast<std::int32_t>(ins.size()); ++p) {
            const std::int32_t src = ins[static_cast<std::size_t>(p)].node;  // not resolved through wires
            if (src < 0 || src >= 128) continue;
            const int c = candidateOf[src];
            if (c < 0 || scan.flags[c] == 0) continue;
            bool isDefault = false;
            for (const Edge& e : kDefault[c]) isDefault = isDefault || (e.node == n && e.input == p);
            if (!isDefault) scan.flags[c] = 0;
        }
    }
}

bool Voice::oscillatorIsDormant(std::int32_t k, const DormancyScan& scan) const {
    // The FM destination of the oscillator that oscillator k + 1 modulates.
    static constexpr std::uint16_t kFmDest[3] = {D(ModDestination::Osc1Fm), D(ModDestination::Osc2Fm),
                                                 D(ModDestination::Osc3Fm)};
    if (k < 1 || k > 3) return false;
    const std::int32_t n = k == 1 ? nOsc2_ : (k == 2 ? nOsc3_ : nOsc4_);
    if (cableFeedback_ != 0)
        for (const FeedbackHop& h : hops_)
            if (h.source_ == n) return false;
    if (((audioSrcMask_ >> (toIndex(ModSource::Osc1) + k)) & 1u) != 0) return false;
    if (oscPull_ > 0.0f) return false;
    if (!(oscLevelBase_[k] == 0.0f)) return false;  // a NaN level counts as not 0
    if (mixer_.crosstalk_ != 0.0f) return false;
    if (destPresent(D(ModDestination::Osc1Level) + static_cast<std::uint32_t>(k))) return false;
    if (fmBase_[k - 1] != 0.0f || destPresent(kFmDest[k - 1])) return false;
    if (oscSync_[k - 1] != 0) return false;
    return scan.flags[k - 1] != 0;
}

bool Voice::lfo1Read() const {
    // The sources the tick refreshes, the pulse widths' LFO depths and their routes.
    if (((refreshedSources() >> toIndex(ModSource::Lfo1)) & 1u) != 0 || voice_detail::anyNonZero(pwmDepthBase_))
        return true;
    for (int k = 0; k < 4; ++k)
        if (destPresent(D(ModDestination::Osc1Pwm) + 2 * static_cast<std::uint32_t>(k))) return true;
    return false;
}

bool Voice::refreshGraphDormancy() {
    plainControls_ = controlsPlain() ? 1 : 0;  // every block: its inputs are not in the fingerprint
    const std::uint64_t fp = dormancyFingerprint();
    if (fp == dormancyHash_) return false;
    dormancyHash_ = fp;
    settleDriftWalks();  // counted under the decision made last time

    DormancyScan scan;
    scanConsumers(scan);

    Graph& g = graph_;
    bool changed = false;
    auto mark = [&](std::int32_t node, bool dormant) {
        if (node < 0) return;
        if ((g.dormant[static_cast<std::size_t>(node)] != 0) != dormant) changed = true;
        g.setDormant(node, dormant);
    };
    auto free = [&](int c) { return scan.flags[c] != 0; };
    const float crosstalk = mixer_.crosstalk_;

    mark(nOsc2_, oscillatorIsDormant(1, scan));
    mark(nOsc3_, oscillatorIsDormant(2, scan));
    mark(nOsc4_, oscillatorIsDormant(3, scan));

    const bool noiseFree = noiseLevelBase_ == 0.0f && !destPresent(D(ModDestination::NoiseLevel)) && free(kNoiseTap);
    mark(nNoiseTap_, noiseFree);
    mark(nNoise_, noiseFree && free(kNoise));

    const bool filter2Idle = filter2_.active_ == 0 && outBActive_ == 0 && filterMix_.mode_ == 0;
    mark(nFilter2_, filter2Idle && free(kFilter2));

    auto levelSource = [&](std::int32_t node, float level, ModDestination dest, int c) {
        mark(node, level == 0.0f && crosstalk == 0.0f && !destPresent(D(dest)) && free(c));
    };
    levelSource(nFeedback_, feedbackBase_, ModDestination::Feedback, kFeedback);
    levelSource(nExtIn_, extLevelBase_, ModDestination::ExtLevel, kExt);
    levelSource(nSpare_, spareLevelBase_, ModDestination::SpareLevel, kSpare);

    const bool driftFree = filterDrift_ == 0.0f && starve_ == 0.0f && contact_ == 0.0f && free(kCutoffDrift);
    mark(nCutoffDrift_, driftFree);
    cutoffDriftAsleep_ = driftFree ? 1 : 0;  // its walk steps on; its value waits until it wakes
    walksDeferred_ = driftWalksUnread() ? 1 : 0;
    mark(nVelCutoff_, velCutoff_ == 0.0f && free(kVelCutoff));
    mark(nKeyCutoff1_, !destPresent(D(ModDestination::Cutoff)) && filterKeyTrack_[0] == 0.0f && free(kKeyCutoff1));
    mark(nLfo2Cutoff_, lfo2ToCutoff_ == 0.0f && lfo2CutoffOn_ == 0 && free(kLfo2Cutoff));
    // LFO 1 and its fixed path into the cutoffs, which stays closed (a NaN gain counts as open),
    // sleep together while nothing else reads LFO 1 every sample: the run reaches LFO 1 only
    // through that path. Asleep, the tick moves it (tickControls) and the display takes its value up
    // after the block (settleDisplay).
    const bool lfo1Unread = lfoScale_.gain_ == 0.0f && free(kLfoScale) && free(kLfo1) && !lfo1Read();
    if (lfo1Asleep_ != 0 && !lfo1Unread) lfo1_.takeUp();
    mark(nLfoScale_, lfo1Unread);
    mark(nLfo1_, lfo1Unread);
    lfo1Asleep_ = lfo1Unread ? 1 : 0;

    // Wires: the ring modulator and shaper 1 at mix 0 copy input 0 and keep every state, so they
    // pass it while nothing can move the mix and no route reads their output (a root still runs);
    // a tap that does not shape copies its input; the filter mix passes one slot when nothing
    // reads its retained output (feedback, Body Contact, the second channel).
    auto idleAtMixZero = [&](float mix, ModDestination dest, ModSource src) {
        const std::uint16_t d = D(dest);
        return mix <= 0.0f && !destPresent(d) && destModulated_[d] == 0 &&
               ((audioSrcMask_ >> toIndex(src)) & 1u) == 0;
    };
    const bool ringWire = idleAtMixZero(ringMod_.mix_, ModDestination::RingMix, ModSource::Ring);
    const bool shaper1Wire = idleAtMixZero(shaper1_.mix_, ModDestination::Shape1Mix, ModSource::Shape1);
    // A wire leaves its own slot unwritten; one that runs again first holds the copy it would
    // have made, since a route may read it before the next sample's run.
    for (const auto& [node, wire] : {std::pair{nRingMod_, ringWire}, std::pair{nShaper1_, shaper1Wire}}) {
        if (wire || node < 0 || g.passThrough[static_cast<std::size_t>(node)] != 0 ||
            static_cast<std::size_t>(node) + 1 >= compiled_.outOffset.size())
            continue;
        const auto slot = static_cast<std::size_t>(compiled_.outOffset[static_cast<std::size_t>(node)]);
        if (slot < compiled_.values.size()) compiled_.values[slot] = lastInputValue(g, compiled_, node);
    }
    g.setPassThrough(nRingMod_, ringWire ? 0 : -1);
    g.setPassThrough(nShaper1_, shaper1Wire ? 0 : -1);
    g.setPassThrough(nShaper2Pre_, shaperTapPre_.engaged_ != 0 ? -1 : 0);
    const bool shape2Heard = ((audioSrcMask_ >> toIndex(ModSource::Shape2)) & 1u) != 0;
    g.setPassThrough(nShaper2Post_, (shaperTapPost_.engaged_ != 0 || shape2Heard) ? -1 : 0);

    // The inputs of the mixer and of the cutoff sums that read a sleeping producer's +0 (jacks
    // never rewire these).
    const auto silentOf = [&](const std::int32_t* in, int count) {
        std::uint8_t mask = 0;
        for (int i = 0; i < count; ++i)
            if (in[i] >= 0 && g.dormant[static_cast<std::size_t>(in[i])] != 0) mask = static_cast<std::uint8_t>(mask | (1u << i));
        return mask;
    };
    const std::int32_t mixerIn[Mixer::kInputs] = {-1, nOsc2_, nOsc3_, nOsc4_, nNoiseTap_, nFeedback_, nExtIn_, nSpare_};
    mixer_.setSilentInputs(silentOf(mixerIn, Mixer::kInputs));
    const std::int32_t sum1In[Sum::kIns] = {nLfoScale_, -1, nCutoffDrift_, nVelCutoff_, nKeyCutoff1_, nLfo2Cutoff_};
    const std::int32_t sum2In[Sum::kIns] = {nLfoScale_, -1, nCutoffDrift_, nVelCutoff_, nKeyCutoff2_, nLfo2Cutoff_};
    sum1_.setSilentInputs(silentOf(sum1In, Sum::kIns));
    sum2_.setSilentInputs(silentOf(sum2In, Sum::kIns));

    const bool mixQuiet = shaper2Feedback_ == 0 && contact_ == 0.0f && feedbackBase_ == 0.0f && crosstalk == 0.0f &&
                          !destPresent(D(ModDestination::Feedback)) && spreadStereo_ == 0;
    std::int32_t mixMark = -1;
    if (mixQuiet && filterMix_.mode_ <= 1) mixMark = static_cast<std::int32_t>(filterMix_.mode_);
    const std::int32_t oldMark = g.passThrough[static_cast<std::size_t>(nFilterMix_)];
    if (oldMark != mixMark && (oldMark == 0 || oldMark == 1)) {
        // The feedback return continues from the slot the mix was passing.
        filterMix_.last_ = nodeOutput(oldMark == 0 ? nFilter1_ : nFilter2_);
    }
    g.setPassThrough(nFilterMix_, mixMark);

    if (changed) {
        dormancyEdit_ = g.editCount;
        g.recompileInto(compiled_);
        return true;
    }
    if (g.editCount != dormancyEdit_) {
        dormancyEdit_ = g.editCount;
        g.recompileInto(compiled_);
        return true;
    }
    return false;
}

}  // namespace vn
